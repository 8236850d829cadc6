#pragma once

#include <QFont>
#include <QSize>

namespace qnv::app {

// Dialog units of a template font: one horizontal unit is a quarter of the
// font's average character width, one vertical unit an eighth of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);

  int X(int units) const;
  int Y(int units) const;
  QSize Size(int widthUnits, int heightUnits) const { return {X(widthUnits), Y(heightUnits)}; }

  int AverageCharWidth() const { return averageCharWidth_; }
  int CharHeight() const { return charHeight_; }

 private:
  int averageCharWidth_ = 0;
  int charHeight_ = 0;
};

}  // namespace qnv::app
