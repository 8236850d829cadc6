#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "link/transfer_callbacks.h"
#include "platform/output_file.h"

namespace qnv {

// The file a dump writes, owned by the dump job: the job's read-back writes
// its blocks into "<chosen>.partial" through Sink(); only a dump
// that completed and reached the disk is renamed to the chosen name, so a
// failed dump never leaves a file under that name that looks complete and an
// existing file there is never left half-overwritten. The work file is made
// new (a stale one or a link planted under its name is removed first, never
// written through), and a FIFO, device or socket at the chosen name is
// refused: the dump never replaces it. Whatever ends the job (a failure,
// Cancel) closes the file on the way out, in one place.
class DumpFile {
 public:
  // `workPath` is where the blocks go while the dump runs; empty means the
  // chosen path with ".partial" added.
  explicit DumpFile(std::string chosenPath, std::string workPath = {});
  ~DumpFile();  // closes a file still open (a failed or cancelled dump)
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  // Creates the work file; false with Failure() naming the path and the
  // reason.
  bool Create();
  // Appends the read-back's blocks to the work file; false (noting why) when
  // a block could not be stored or no file is open, so the read-back stops
  // instead of leaving a short dump that looks complete.
  ReadBackDataSink Sink();
  bool IsOpen() const { return file_ != nullptr; }
  // Flushes and closes the work file and renames it to the chosen name;
  // false when the data did not all reach the disk or the rename failed (the
  // work file is then kept), with Failure() saying why.
  bool Commit();
  // Closes the work file and keeps it; its size in bytes.
  uint64_t KeepPartial();
  // Closes and removes the work file.
  void Discard();

  const std::string& ChosenPath() const { return chosenPath_; }
  const std::string& WorkPath() const { return workPath_; }
  // The path and reason of the last failure.
  const platform::WriteFailure& Failure() const { return failure_; }

 private:
  bool Close();
  std::FILE* file_ = nullptr;
  std::string chosenPath_;
  std::string workPath_;
  platform::WriteFailure failure_;
};

}  // namespace qnv
