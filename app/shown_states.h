#pragma once

#include <QObject>
#include <atomic>
#include <map>

class QProgressBar;
class QWidget;

namespace qnv::app {

// What the window shows of its controls' enabled states and of the progress
// bar, readable from any thread without a call to the window thread. The
// worker asks to enable Cancel for every 1 KiB piece it sends; a request for
// what the window already shows can be skipped instead of waiting for the
// window thread each time.
class ShownStates : public QObject {
 public:
  // Window thread, before any worker runs: follows the control from now on.
  void Watch(int controlId, QWidget* control);
  void WatchProgress(QProgressBar* bar);

  // Any thread: the control is watched and shows `enabled`.
  bool ShowsEnabled(int controlId, bool enabled) const;
  // Any thread: the progress bar shows `value`.
  bool ShowsProgress(int value) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Their keys are fixed before a worker runs; only the values change.
  std::map<int, std::atomic<bool>> enabled_;
  std::map<const QObject*, std::atomic<bool>*> byControl_;  // window thread
  std::atomic<int> progress_{-1};
};

}  // namespace qnv::app
