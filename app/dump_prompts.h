#pragma once

#include <QWidget>

#include "app/window_thread_call.h"
#include "dump/dump_jobs.h"

namespace qnv::app {

// The dump jobs' questions as the window asks them: the area dialog and the
// save dialog, shown on the window thread while the worker waits.
class WindowDumpPrompts final : public DumpPrompts {
 public:
  WindowDumpPrompts(QWidget* window, const platform::CancelToken& cancel)
      : window_(window), caller_(window, cancel) {}

  bool AskArea(DumpKind kind, DumpArea* area) override;
  // Proposes the name in the current folder; a name typed without an
  // extension gets ".dmp"; an existing file is overwritten only after asking.
  bool AskSavePath(const std::string& proposedName, std::string* path) override;

  // The window closes: questions from now on are dropped (answered Cancel).
  void Shutdown() { caller_.Shutdown(); }

 private:
  QWidget* window_;
  WindowThreadCaller caller_;
};

}  // namespace qnv::app
