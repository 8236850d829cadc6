#pragma once

#include <QMessageBox>

namespace qnv::app {

// Operators paste a box's text into their reports: it can be selected with
// the mouse and the keyboard and copied.
inline void LetTextBeCopied(QMessageBox& box) {
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

}  // namespace qnv::app
