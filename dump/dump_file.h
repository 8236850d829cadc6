#pragma once

#include <cstdint>
#include <string>

#include "link/transfer_callbacks.h"
#include "platform/output_file.h"

namespace qnv {

struct JobContext;

// The file a dump writes. The blocks go into "<chosen>.partial", which the
// job's DumpDataSink writes through the context's dump file; only a dump
// that completed and reached the disk is renamed to the chosen name, so a
// failed dump never leaves a file under that name that looks complete and an
// existing file there is never left half-overwritten. The work file is made
// new (a stale one or a link planted under its name is removed first, never
// written through), and a FIFO, device or socket at the chosen name is
// refused: the dump never replaces it.
class DumpFile {
 public:
  // `workPath` is where the blocks go while the dump runs; empty means the
  // chosen path with ".partial" added.
  DumpFile(JobContext& ctx, std::string chosenPath, std::string workPath = {});
  ~DumpFile();  // closes a file still open (a failed or cancelled dump)
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  // Creates the work file and makes it the context's dump file; false with
  // Failure() naming the path and the reason.
  bool Create();
  // The job's DumpDataSink, noting why a block could not be stored.
  ReadBackDataSink Sink();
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
  JobContext& ctx_;
  std::string chosenPath_;
  std::string workPath_;
  platform::WriteFailure failure_;
};

}  // namespace qnv
