#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logs/session_log_file.h"
#include "platform/clock.h"

namespace qnv {

// The session logs of one front end: each job that its runner starts writes
// the texts of its log into a new file of its own (SessionLogFile), from the
// press of the button that started it to the job's end.
//
// Texts come from any thread through Append, in the order the log takes
// them. The press, the start and Hold/Release run on the window thread; the
// end on the worker. Wire JobStarting and JobEnded to the runner's hooks.
class SessionLog {
 public:
  // A button press begins: its texts are kept until its job starts, since
  // a press may log before it starts the worker. No effect while a job's
  // file is open (the texts go there).
  void BeginPress();
  // The press is over: texts kept for a job that did not start are dropped.
  void EndPress();

  // The runner's starting hook. Creates the job's file in `folder` and writes
  // the press's texts into it; an empty folder writes no log. False when no
  // file could be made, with the reason in `error`; the job goes on without.
  bool JobStarting(const std::string& folder, const platform::LocalDateTime& at,
                   std::string_view port, std::string& error);
  // The runner's ended hook: closes the job's file unless it is held.
  void JobEnded();
  // Keeps the file open past the job's end until Release: Cancel stops the
  // worker first and logs what happened after it.
  void Hold();
  void Release();

  // A text the log took. Returns the reason when writing it failed just now
  // (the file is closed then); empty otherwise.
  std::string Append(std::string_view text);

  // The file of the running job ("" for none), and of the last job.
  std::string OpenPath() const;
  std::string LastPath() const;

 private:
  mutable std::mutex mutex_;
  SessionLogFile file_;                  // guarded by mutex_
  std::string lastPath_;                 // guarded by mutex_
  bool keepingPress_ = false;            // guarded by mutex_
  std::vector<std::string> pressTexts_;  // guarded by mutex_
  bool held_ = false;                    // guarded by mutex_
  bool endedWhileHeld_ = false;          // guarded by mutex_
};

}  // namespace qnv
