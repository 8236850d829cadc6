/*
 * Paints the application icon at 16, 32, 48 and 64 pixels with QPainter on transparent pixmaps and
 * gathers them in one QIcon, so the platform can pick whichever size it needs.
 */
#include "app/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qnv::app {

namespace {

QPixmap DrawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Every coordinate is on a 32-unit grid scaled by s: at 16 px s is 0.5, so the body rect
  // 8,2,16x28 becomes 4,1,8x14.
  const double s = size / 32.0;
  // Phone body and screen.
  p.setPen(QPen(QColor(30, 30, 60), 1.5 * s));
  p.setBrush(QColor(70, 90, 140));
  p.drawRoundedRect(QRectF(8 * s, 2 * s, 16 * s, 28 * s), 3 * s, 3 * s);
  p.setBrush(QColor(200, 230, 255));
  p.drawRect(QRectF(10.5 * s, 5 * s, 11 * s, 13 * s));
  // Download arrow.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 30, 30));
  QPainterPath arrow;
  arrow.moveTo(14 * s, 6.5 * s);
  arrow.lineTo(18 * s, 6.5 * s);
  arrow.lineTo(18 * s, 11 * s);
  arrow.lineTo(20.5 * s, 11 * s);
  arrow.lineTo(16 * s, 16.5 * s);
  arrow.lineTo(11.5 * s, 11 * s);
  arrow.lineTo(14 * s, 11 * s);
  arrow.closeSubpath();
  p.drawPath(arrow);
  // Keypad.
  p.setBrush(QColor(230, 230, 230));
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // Three rows of three keys, 4 units apart across and 3 down: left edges at 11, 15 and 19,
      // tops at 20, 23 and 26.
      p.drawEllipse(QRectF((11 + col * 4) * s, (20 + row * 3) * s, 2.4 * s, 2 * s));
    }
  }
  return pixmap;
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(DrawIcon(size));
  return icon;
}

}  // namespace qnv::app
