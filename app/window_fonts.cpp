/*
 * Turns font-table entries (face, pixel height, average width, weight) into QFonts; Create builds
 * the main window's six fonts from fixed entries, and TemplateFont gives the dialogs' point-size
 * font.
 */
#include "app/window_fonts.h"

#include <QFontMetrics>

namespace qnv::app {

QFont MakeTableFont(const QString& face, int pixelHeight, int averageWidth, int weight) {
  QFont font(face);
  font.setPixelSize(pixelHeight);
  // Faces named "... Black" are heavy whatever weight is asked for; a
  // substitute face only looks the part when it is drawn black.
  if (face.endsWith(QLatin1String(" Black"))) {
    font.setWeight(QFont::Black);
  } else if (weight > 0) {
    // Weights above 1000 are capped at 1000; a weight of 0 or less keeps the face's own weight.
    font.setWeight(static_cast<QFont::Weight>(weight < 1000 ? weight : 1000));
  }
  if (averageWidth > 0) {
    const int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0) {
      // The stretch is the requested average width as a percentage of the face's natural one,
      // clamped to 1..4000: 7 px requested of a face averaging 8 px gives 87.
      const int stretch = averageWidth * 100 / natural;
      font.setStretch(stretch < 1 ? 1 : (stretch > 4000 ? 4000 : stretch));
    }
  }
  return font;
}

WindowFonts WindowFonts::Create() {
  WindowFonts fonts;
  fonts.d583 = MakeTableFont(QStringLiteral("Arial Black"), 35, 10, 1);
  fonts.start = MakeTableFont(QStringLiteral("Arial"), 15, 7, 0);
  fonts.markZero = MakeTableFont(QStringLiteral("Verdana Black"), 16, 6, 0);
  fonts.markOne = MakeTableFont(QStringLiteral("Arial Black"), 20, 7, 90);
  fonts.areaNormal = MakeTableFont(QStringLiteral("Arial"), 14, 5, 0);
  fonts.timeBox = MakeTableFont(QStringLiteral("Arial"), 15, 6, 0);
  return fonts;
}

QFont TemplateFont(const QString& face, int pointSize) {
  QFont font(face);
  font.setPointSize(pointSize);
  return font;
}

}  // namespace qnv::app
