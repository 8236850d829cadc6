/*
 * Mirrors each watched control's enabled state and the progress bar's value into atomics that
 * workers can compare against without touching widgets. Watch stores the current state and
 * installs this object as an event filter, which refreshes the atomic on each EnabledChange; a
 * valueChanged connection keeps the progress value.
 */
#include "app/shown_states.h"

#include <QEvent>
#include <QProgressBar>
#include <QWidget>

namespace qnv::app {

void ShownStates::Watch(int controlId, QWidget* control) {
  // A control watched again under the same id keeps its atomic and only gets its current state
  // stored, so pointers already held in byControl_ stay valid.
  auto [entry, added] = enabled_.try_emplace(controlId, control->isEnabled());
  if (!added) entry->second.store(control->isEnabled());
  byControl_[control] = &entry->second;
  control->installEventFilter(this);
}

void ShownStates::WatchProgress(QProgressBar* bar) {
  progress_.store(bar->value());
  connect(bar, &QProgressBar::valueChanged, this, [this](int value) { progress_.store(value); });
}

bool ShownStates::ShowsEnabled(int controlId, bool enabled) const {
  const auto it = enabled_.find(controlId);
  return it != enabled_.end() && it->second.load() == enabled;
}

bool ShownStates::ShowsProgress(int value) const {
  return progress_.load() == value;
}

bool ShownStates::eventFilter(QObject* watched, QEvent* event) {
  // The window never disables a parent of its controls, so a control's own
  // setEnabled is what changes what it shows.
  if (event->type() == QEvent::EnabledChange) {
    const auto it = byControl_.find(watched);
    if (it != byControl_.end()) it->second->store(static_cast<QWidget*>(watched)->isEnabled());
  }
  // Returning false lets the control handle the event as usual.
  return false;
}

}  // namespace qnv::app
