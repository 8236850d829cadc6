#pragma once

#include <QIcon>

namespace qnv::app {

// The application icon: a phone with a download arrow, drawn at start-up.
QIcon ApplicationIcon();

}  // namespace qnv::app
