#include "app/pictures.h"

#include <array>
#include <cstring>
#include <string>

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "app/sizes.h"

namespace morvik {

namespace {

// A 3 x 5 pixel font for the cursors: at 32 x 32 a system font would be blurred or unreadable.
// Each glyph is five rows of three bits, the high bit on the left.
struct TGlyph {
  char Ch;
  std::array<uint8_t, 5> Rows;
};
constexpr TGlyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'C', {7, 4, 4, 4, 7}}, {'u', {0, 5, 5, 5, 7}},
    {'s', {0, 7, 6, 3, 7}}, {'t', {2, 7, 2, 2, 3}}, {'o', {0, 7, 5, 5, 7}}, {'m', {0, 7, 7, 5, 5}},
};

const TGlyph* GlyphOf(char c) {
  for (const TGlyph& g : kGlyphs)
    if (g.Ch == c) return &g;
  return nullptr;
}

int TextWidth(const std::string& text) {
  return text.empty() ? 0 : static_cast<int>(text.size()) * 4 - 1;
}

// Black glyphs on a white halo, so the text reads on dark and light windows alike.
void DrawTinyText(QImage& img, int x, int y, const std::string& text, QRgb ink) {
  for (int pass = 0; pass < 2; ++pass) {
    int cx = x;
    for (char c : text) {
      const TGlyph* g = GlyphOf(c);
      for (int row = 0; g && row < 5; ++row)
        for (int col = 0; col < 3; ++col) {
          if (!(g->Rows[static_cast<size_t>(row)] & (4 >> col))) continue;
          const int px = cx + col, py = y + row;
          if (pass == 0) {
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) {
                const int hx = px + dx, hy = py + dy;
                if (hx >= 0 && hy >= 0 && hx < img.width() && hy < img.height() &&
                    qAlpha(img.pixel(hx, hy)) == 0)
                  img.setPixel(hx, hy, qRgb(255, 255, 255));
              }
          } else if (px >= 0 && py >= 0 && px < img.width() && py < img.height()) {
            img.setPixel(px, py, ink);
          }
        }
      cx += 4;
    }
  }
}

// The standard arrow pointer with its tip at (3, 2).
void DrawArrow(QImage& img) {
  QPainter p(&img);
  const QPolygon arrow({QPoint(0, 0), QPoint(0, 15), QPoint(4, 11), QPoint(7, 17), QPoint(9, 16),
                        QPoint(6, 10), QPoint(11, 10)});
  p.translate(3, 2);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawPolygon(arrow);
}

}  // namespace

QPixmap SizeImage(int index) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  const bool custom = index >= kCustomImageIndex;
  const int step = custom ? 5 : index;
  const int w = 8 + (step * 8) / 5;   // 8 .. 16 wide
  const int h = 6 + (step * 10) / 5;  // 6 .. 16 high
  // Centred in the line: standing on the bottom edge, the small pictures sat below the text.
  const int left = 0, top = (16 - h) / 2;
  const QRgb navy = qRgb(0, 0, 128), frame = qRgb(64, 64, 64);
  // Frame and dark blue title bar with two title buttons.
  for (int x = left; x < left + w; ++x) {
    img.setPixel(x, top, frame);
    img.setPixel(x, top + h - 1, frame);
    img.setPixel(x, top + 1, navy);
    img.setPixel(x, top + 2, navy);
  }
  for (int y = top; y < top + h; ++y) {
    img.setPixel(left, y, frame);
    img.setPixel(left + w - 1, y, frame);
  }
  for (int b = 0; b < 2; ++b) {
    const int bx = left + w - 3 - b * 3;
    if (bx > left + 1) {
      img.setPixel(bx, top + 1, qRgb(192, 192, 192));
      img.setPixel(bx + 1, top + 1, qRgb(192, 192, 192));
    }
  }
  // The client area: dithered half-transparent white, or cyan for the custom size.
  for (int y = top + 3; y < top + h - 1; ++y)
    for (int x = left + 1; x < left + w - 1; ++x) {
      if (custom)
        img.setPixel(x, y, qRgb(0, 255, 255));
      else if ((x + y) % 2 == 0)
        img.setPixel(x, y, qRgb(255, 255, 255));
    }
  return QPixmap::fromImage(img);
}

QPixmap CommandImage(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  switch (index) {
    case 0: {  // undo: a blue arrow curving back to the left
      QPainterPath path;
      path.moveTo(13, 12);
      path.cubicTo(13, 4, 6, 3, 4, 7);
      p.setPen(QPen(QColor(0, 0, 200), 2, Qt::SolidLine, Qt::RoundCap));
      p.drawPath(path);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 200));
      p.drawPolygon(QPolygon({QPoint(1, 4), QPoint(7, 5), QPoint(3, 10)}));
      break;
    }
    case 1: {  // new: a blank page with a folded corner
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(Qt::black);
      p.setBrush(Qt::white);
      p.drawPolygon(
          QPolygon({QPoint(3, 1), QPoint(9, 1), QPoint(12, 4), QPoint(12, 14), QPoint(3, 14)}));
      p.drawPolyline(QPolygon({QPoint(9, 1), QPoint(9, 4), QPoint(12, 4)}));
      break;
    }
    case 2: {  // delete: a black cross
      p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::SquareCap));
      p.drawLine(4, 4, 11, 11);
      p.drawLine(11, 4, 4, 11);
      break;
    }
    default: {  // help: a purple book with a yellow question mark
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QColor(64, 0, 64));
      p.setBrush(QColor(128, 0, 128));
      p.drawRect(2, 1, 11, 13);
      p.setPen(QColor(230, 230, 230));
      p.drawLine(3, 14, 13, 14);
      // The question mark is drawn block by block, two pixels thick: as a glyph it would load a
      // bold font at start-up for this one character.
      const QColor yellow(255, 255, 0);
      for (const QRect& r : {QRect(5, 3, 5, 2), QRect(4, 4, 2, 2), QRect(9, 4, 2, 3),
                             QRect(8, 6, 2, 2), QRect(7, 7, 2, 3), QRect(7, 11, 2, 2)})
        p.fillRect(r, yellow);
      break;
    }
  }
  return pm;
}

QPixmap DragCursorPicture(TCursor number) {
  QImage img(32, 32, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  DrawArrow(img);
  const int index = number - crSize640;
  // The first cursor has colour (dark blue digits); the others are black and white.
  const QRgb ink = number == crSize640 ? qRgb(0, 0, 160) : qRgb(0, 0, 0);
  if (index >= 0 && index < static_cast<int>(kStandardSizes.size())) {
    const std::string_view text = kStandardSizes[static_cast<size_t>(index)];
    const size_t x = text.find('x');
    const std::string w(text.substr(0, x)), h(text.substr(x + 1));
    DrawTinyText(img, 31 - TextWidth(w), 19, w, ink);
    DrawTinyText(img, 31 - TextWidth(h), 25, h, ink);
  } else {
    DrawTinyText(img, 4, 24, "Custom", ink);
  }
  return QPixmap::fromImage(img);
}

QCursor DragCursor(TCursor number) {
  return QCursor(DragCursorPicture(number), 3, 2);
}

}  // namespace morvik
