/*
 * Shared code for the program's output files: it reports write failures, writes through a C
 * stream, and moves finished work files onto their targets, leaving system calls to the
 * output_file_backend functions (Exists, Rename, KeepAside). A single move checks the target again
 * and renames. A pair move checks both targets, gives the first target's old file a second name,
 * renames the first and then the second work file, and on any failure puts the old first target
 * back and removes both work files.
 */
#include "platform/output_file.h"

#include <cerrno>
#include <system_error>

#include "platform/output_file_backend.h"

namespace qnv::platform {

// Fills the failure only when one was passed, and always returns false, so callers can end with
// `return Fail(...)`.
bool output_file_backend::Fail(WriteFailure* failure, const std::string& path,
                               const std::string& reason) {
  if (failure != nullptr) *failure = {path, reason};
  return false;
}

using output_file_backend::Fail;

std::string SystemReason(int error) {
  return std::generic_category().message(error);
}

bool WriteToFile(std::FILE* file, const void* bytes, size_t count, const std::string& path,
                 WriteFailure* failure) {
  // A zero count succeeds without touching the file, even a null one.
  if (count == 0) return true;
  // Cleared so that a short write that sets no errno is told apart; it is then reported as EIO.
  errno = 0;
  if (file != nullptr && std::fwrite(bytes, 1, count, file) == count) return true;
  const int error = file != nullptr ? errno : EBADF;
  return Fail(failure, path, SystemReason(error != 0 ? error : EIO));
}

bool MoveIntoPlace(const std::string& workPath, const std::string& target, WriteFailure* failure) {
  // Only an unfit target stops here; a folder is left for the rename to refuse.
  if (CheckTarget(target, failure) == TargetState::Unfit) return false;
  return output_file_backend::Rename(workPath, target, failure);
}

bool MovePairIntoPlace(const std::string& firstWork, const std::string& firstTarget,
                       const std::string& secondWork, const std::string& secondTarget,
                       WriteFailure* failure) {
  using output_file_backend::Rename;
  // True once the first work file has been renamed onto its target, so it no longer stands at
  // `firstWork` to be removed.
  auto giveUp = [&](bool firstMoved) {
    if (!firstMoved) RemoveFile(firstWork);
    RemoveFile(secondWork);
    return false;
  };
  for (const std::string* target : {&firstTarget, &secondTarget}) {
    const TargetState state = CheckTarget(*target, failure);
    if (state == TargetState::Folder || state == TargetState::Unfit) return giveUp(false);
  }
  // The first target's old file is kept under a second name until the pair
  // is in place, so a failed second move can put it back.
  std::string aside;
  bool movedAside = false;
  const bool hadFirst = output_file_backend::Exists(firstTarget);
  if (hadFirst && !output_file_backend::KeepAside(firstTarget, &aside, &movedAside, failure)) {
    return giveUp(false);
  }
  if (!Rename(firstWork, firstTarget, failure)) {
    if (hadFirst) {
      // Moved aside, the target name is now empty, so the old file is renamed back. Kept as a hard
      // link, the target never changed, so only the extra name goes.
      if (movedAside) {
        (void)Rename(aside, firstTarget, nullptr);
      } else {
        RemoveFile(aside);
      }
    }
    return giveUp(false);
  }
  if (!Rename(secondWork, secondTarget, failure)) {
    // The first target already holds the new file: the old one is renamed back over it, or the new
    // one is removed when there was none.
    if (hadFirst) {
      (void)Rename(aside, firstTarget, nullptr);
    } else {
      RemoveFile(firstTarget);
    }
    return giveUp(true);
  }
  // Both moves worked; the second name of the old first file is no longer needed.
  if (hadFirst) RemoveFile(aside);
  return true;
}

}  // namespace qnv::platform
