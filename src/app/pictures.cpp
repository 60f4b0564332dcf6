// SPDX-License-Identifier: MIT
#include "app/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvel::app {
namespace {

// Side of the square grid every picture is drawn on: PictureIcon paints at this size, and
// ProgramImage scales the same coordinates to any other size.
constexpr int kSize = 32;
const QColor kInk(40, 48, 64);
const QColor kPaper(250, 250, 244);
const QColor kAccent(38, 110, 190);

// Draws a page whose top-right corner is folded over. The fold is a third of the width, so a sheet
// 18 wide has a 6 by 6 fold. The path cuts that corner off diagonally, and the two lines after the
// fill draw the crease.
void DrawSheet(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kPaper);
  QPainterPath path;
  const qreal fold = r.width() / 3;
  path.moveTo(r.topLeft());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  p.drawPath(path);
  p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
  p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

// Draws a framed window with a 4-pixel accent bar across the top as its title bar.
void DrawWindow(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kPaper);
  p.drawRect(r);
  p.fillRect(QRectF(r.left(), r.top(), r.width(), 4), kAccent);
}

// Every coordinate is a fraction of `r`, so the printer can be drawn into any rectangle and at any
// scale.
void DrawPrinter(QPainter& p, const QRectF& r, const QColor& light) {
  // The receipt is drawn first and runs down to 0.45 of the height. The body starts at 0.38, so it
  // covers the receipt's lower edge and the paper seems to come out of the slot.
  const qreal w = r.width(), h = r.height();
  // Receipt coming out of the top.
  DrawSheet(p, QRectF(r.left() + w * 0.28, r.top(), w * 0.44, h * 0.45));
  // Body.
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(120, 132, 150));
  p.drawRoundedRect(QRectF(r.left() + 1, r.top() + h * 0.38, w - 2, h * 0.5), 3, 3);
  p.setBrush(QColor(70, 78, 92));
  p.drawRect(QRectF(r.left() + w * 0.22, r.top() + h * 0.38, w * 0.56, h * 0.08));
  // `light` colours the lamp. Its diameter is taken from the width on both axes so the lamp stays
  // round.
  p.setBrush(light);
  p.drawEllipse(QRectF(r.right() - w * 0.26, r.top() + h * 0.58, w * 0.14, w * 0.14));
}

// Two open rings and two crossing blades, in fixed coordinates on the 32 grid.
void DrawScissors(QPainter& p) {
  p.setPen(QPen(kInk, 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(5, 20, 8, 8));
  p.drawEllipse(QRectF(19, 20, 8, 8));
  p.drawLine(QPointF(11, 21), QPointF(22, 4));
  p.drawLine(QPointF(21, 21), QPointF(10, 4));
}

// Every case draws in 32-by-32 coordinates on whatever painter it is given. A value with no case
// leaves the surface empty.
void DrawPicture(QPainter& p, TPicture picture) {
  switch (picture) {
    case TPicture::New:
      DrawSheet(p, QRectF(7, 3, 18, 26));
      p.setPen(QPen(kAccent, 2.5));
      p.drawLine(QPointF(12, 18), QPointF(20, 18));
      p.drawLine(QPointF(16, 14), QPointF(16, 22));
      break;
    case TPicture::Open:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(QColor(236, 196, 92));
      p.drawRect(QRectF(3, 9, 24, 18));
      p.setBrush(QColor(248, 216, 120));
      p.drawPolygon(QPolygonF({QPointF(7, 14), QPointF(30, 14), QPointF(26, 27), QPointF(3, 27)}));
      break;
    case TPicture::SaveAs:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(kAccent);
      p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
      p.setBrush(kPaper);
      p.drawRect(QRectF(9, 4, 14, 9));
      p.drawRect(QRectF(8, 18, 16, 10));
      break;
    case TPicture::Cut:
      DrawScissors(p);
      break;
    case TPicture::Copy:
      DrawSheet(p, QRectF(4, 3, 15, 20));
      DrawSheet(p, QRectF(13, 9, 15, 20));
      break;
    case TPicture::Paste:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(QColor(176, 128, 80));
      p.drawRoundedRect(QRectF(5, 5, 20, 24), 2, 2);
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(11, 3, 8, 5));
      DrawSheet(p, QRectF(13, 12, 15, 18));
      break;
    case TPicture::Cascade:
      DrawWindow(p, QRectF(3, 3, 16, 13));
      DrawWindow(p, QRectF(8, 9, 16, 13));
      DrawWindow(p, QRectF(13, 15, 16, 13));
      break;
    case TPicture::TileHorizontal:
      DrawWindow(p, QRectF(3, 3, 26, 12));
      DrawWindow(p, QRectF(3, 17, 26, 12));
      break;
    case TPicture::TileVertical:
      DrawWindow(p, QRectF(3, 3, 12, 26));
      DrawWindow(p, QRectF(17, 3, 12, 26));
      break;
    // Both answer pictures share the three coloured bars; only the tool drawn over them differs.
    case TPicture::EditFixAnswer:
    case TPicture::TestFixAnswer: {
      const QColor colors[] = {QColor(200, 40, 40), QColor(40, 150, 60), QColor(40, 80, 200)};
      for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(kInk, 1));
        p.setBrush(colors[i]);
        p.drawRect(QRectF(3, 4 + i * 8, 18, 6));
      }
      p.setPen(QPen(kInk, 2.5));
      if (picture == TPicture::EditFixAnswer) {
        p.drawLine(QPointF(20, 28), QPointF(29, 14));  // a pencil stroke
      } else {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(19, 16, 9, 9));  // a magnifier
        p.drawLine(QPointF(26, 24), QPointF(30, 29));
      }
      break;
    }
    // The letters are centred in a rectangle that lies inside the sheet, below the fold.
    case TPicture::EditReturnCode:
      DrawSheet(p, QRectF(5, 3, 20, 26));
      p.setPen(QPen(kAccent, 1));
      p.setFont(QFont(QStringLiteral("Sans"), 8, QFont::Bold));
      p.drawText(QRectF(5, 9, 20, 16), Qt::AlignCenter, QStringLiteral("RC"));
      break;
    case TPicture::PortOn:
      DrawPrinter(p, QRectF(2, 4, 28, 26), QColor(60, 210, 80));
      break;
    // Same printer as PortOn but with a grey lamp, crossed out by a red stroke.
    case TPicture::PortOff:
      DrawPrinter(p, QRectF(2, 4, 28, 26), QColor(90, 90, 90));
      p.setPen(QPen(QColor(200, 30, 30), 3));
      p.drawLine(QPointF(4, 28), QPointF(28, 6));
      break;
    case TPicture::Record:
      p.setPen(QPen(kInk, 1.5));
      p.setBrush(QColor(210, 40, 40));
      p.drawEllipse(QRectF(7, 7, 18, 18));
      break;
  }
}

}  // namespace

// Fills with transparent first so the unpainted parts of the icon stay clear rather than holding
// whatever the new pixmap contained.
QIcon PictureIcon(TPicture picture) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  DrawPicture(p, picture);
  // The painter is ended before the pixmap is copied into the icon, so all painting is finished.
  p.end();
  return QIcon(pixmap);
}

// Premultiplied ARGB keeps the antialiased edges over the transparent fill.
QImage ProgramImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 32 grid onto the requested size: for 64 the factor is 2, so a point at (16, 16) lands
  // at (32, 32).
  p.scale(size / qreal(kSize), size / qreal(kSize));
  DrawPrinter(p, QRectF(1, 1, 30, 30), QColor(60, 210, 80));
  p.end();
  return image;
}

// Each size is drawn directly from the vector drawing, so QIcon has a separately drawn pixmap for
// 16, 32, 48 and 64 and can pick the nearest one.
QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(ProgramImage(size)));
  return icon;
}

QPixmap BackgroundTile() {
  // A quiet diagonal pattern of receipt-paper stripes with a small printer mark.
  constexpr int kTile = 96;
  QPixmap tile(kTile, kTile);
  tile.fill(QColor(86, 104, 128));
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(96, 116, 142), 6));
  // Offsets run from -96 to 168 in steps of 24, which is 12 lines at 45 degrees. Starting left of
  // the tile and ending past it lets the stripes cover both corners. Because 96 is a multiple of
  // 24, a stripe leaving one edge meets its continuation on the next tile.
  for (int offset = -kTile; offset < kTile * 2; offset += 24) {
    p.drawLine(QPointF(offset, 0), QPointF(offset + kTile, kTile));
  }
  // The opacity, translation and scale apply only to the printer mark, because the stripes are
  // already drawn.
  p.setOpacity(0.25);
  // At scale 0.75 the 32 grid becomes 24 pixels. Shifting by 48 − 12 = 36 therefore centres the
  // mark, which spans 36 to 60.
  p.translate(kTile / 2.0 - 12, kTile / 2.0 - 12);
  p.scale(0.75, 0.75);
  DrawPrinter(p, QRectF(0, 0, 32, 32), QColor(200, 220, 240));
  p.end();
  return tile;
}

}  // namespace quorvel::app
