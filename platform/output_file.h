#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qnv::platform {

// Why a file could not be written: the path that failed and the system's
// reason ("No space left on device").
struct WriteFailure {
  std::string path;
  std::string reason;
};

// The system's text for an errno value.
std::string SystemReason(int error);

// What stands at a path the program is about to replace. A symbolic link
// counts as what it names; it is itself replaced, never written through.
enum class TargetState {
  Free,    // nothing there (or a link that leads nowhere)
  File,    // a regular file
  Folder,  // a folder (a rename onto it fails)
  Unfit,   // a FIFO, device or socket, or a path that cannot be checked
};
// Fills `failure` for a folder and an unfit target.
TargetState CheckTarget(const std::string& target, WriteFailure* failure);

// The files the program writes (dumps, file-system images and their lists)
// are written under a work name beside their target and moved onto it only
// when complete, so the target is never half-written. The work file is
// always a new file: created exclusively and never through a symbolic link,
// so a link planted under the work name cannot redirect the data.

// Creates `workPath` for writing after removing a stale file or link of that
// name; refuses when `target` is unfit or a folder, a FIFO or a device
// stands at the work name. Null with the failure filled.
std::FILE* CreateWorkFile(const std::string& target, const std::string& workPath,
                          WriteFailure* failure);
// The same under a new name that only this call uses, beside `target`;
// the name chosen goes into `workPath`.
std::FILE* CreateWorkFileBeside(const std::string& target, std::string* workPath,
                                WriteFailure* failure);
// Writes all of `bytes`; false with the failure (`path` names the file).
bool WriteToFile(std::FILE* file, const void* bytes, size_t count, const std::string& path,
                 WriteFailure* failure);
// Flushes the file to the disk and closes it (closed even on a failure);
// false when a byte written earlier or now did not reach the disk.
bool FinishFile(std::FILE* file, const std::string& path, WriteFailure* failure);

// Moves a finished work file onto its target. An unfit target is refused
// (checked again now: the target may have changed while the file was
// written); a folder is refused by the move itself. The work file stays
// when the move fails.
bool MoveIntoPlace(const std::string& workPath, const std::string& target, WriteFailure* failure);
// Moves two finished work files onto their targets as a pair: both targets
// are checked first (a folder is refused too), and when the second move
// fails the first target is put back as it was. On a failure both work files
// are removed and neither target has changed.
bool MovePairIntoPlace(const std::string& firstWork, const std::string& firstTarget,
                       const std::string& secondWork, const std::string& secondTarget,
                       WriteFailure* failure);

// Byte length of a file (0 when it cannot be measured).
uint64_t FileLength(const std::string& path);
// Removes a file or link; nothing when it is not there.
void RemoveFile(const std::string& path);

}  // namespace qnv::platform
