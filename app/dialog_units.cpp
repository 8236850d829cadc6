/*
 * Converts dialog-template units into pixels from one font's metrics, which the constructor
 * measures once.
 */
#include "app/dialog_units.h"

#include <QFontMetrics>

namespace qnv::app {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // Average over the 52 letters, rounded, as dialog templates measure it.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // Half of the 52-letter width divided by 26, rounded: 312 px gives 312/26 = 12, then (12+1)/2 =
  // 6.
  averageCharWidth_ = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  if (averageCharWidth_ <= 0) averageCharWidth_ = 1;
  charHeight_ = metrics.height();
  if (charHeight_ <= 0) charHeight_ = 1;
}

int DialogUnits::X(int units) const {
  // Rounds to the nearest pixel: with an average width of 6, X(3) is (18+2)/4 = 5.
  return (units * averageCharWidth_ + 2) / 4;
}
int DialogUnits::Y(int units) const {
  // With a height of 13, Y(10) is (130+4)/8 = 16.
  return (units * charHeight_ + 4) / 8;
}

}  // namespace qnv::app
