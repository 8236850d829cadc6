#pragma once

#include <QFont>
#include <QString>

namespace qnv::app {

// A font described as the window's font table describes it: face, height and
// average character width in pixels, weight 0 (the face's own) or 1..1000.
QFont MakeTableFont(const QString& face, int pixelHeight, int averageWidth, int weight);

// The six fonts of the main window.
struct WindowFonts {
  QFont d583;        // hidden D583 button
  QFont start;       // "&START"
  QFont markZero;    // area button, mark 0
  QFont markOne;     // area button, mark 1
  QFont areaNormal;  // area buttons' normal font
  QFont timeBox;     // hidden TIME box

  static WindowFonts Create();
};

// The template font of the dialogs.
QFont TemplateFont(const QString& face, int pointSize);

}  // namespace qnv::app
