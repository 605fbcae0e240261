#pragma once
// The material of the real-use test, made by the test itself: photographs of 12 MP with EXIF
// orientations, a PNG with alpha, a 16:9 and a 4:3 picture, and the colour rules by which a frame
// shows whether a picture is present and upright.
//
// Every picture shows, as it is meant to be seen, four quadrants of fixed colours (red top left,
// green top right, blue bottom left, yellow bottom right, each with a soft gradient) and a disc
// in the middle in a colour of its own. A JPEG with an orientation stores the picture turned the
// other way, so only a reader that applies the orientation shows it upright.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qb::test {

struct TRgb {
  int R, G, B;
};

// The quadrants: top left, top right, bottom left, bottom right.
inline constexpr TRgb kQuadrants[4] = {{215, 40, 40}, {40, 190, 40}, {40, 50, 215}, {225, 210, 40}};

// How a picture is seen (Width x Height as shown) and stored.
struct TPictureSpec {
  std::string Name;  // file name
  int Width, Height;  // as shown
  int Orientation;    // EXIF orientation of the stored JPEG (0: none written)
  bool Png;
  bool Alpha;         // a transparent border around the picture
  TRgb Disc;
};

// The picture as it is meant to be seen.
inline QImage ShownPicture(const TPictureSpec& P) {
  QImage img(P.Width, P.Height, P.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  const int hw = P.Width / 2, hh = P.Height / 2;
  const QRect quads[4] = {{0, 0, hw, hh}, {hw, 0, P.Width - hw, hh}, {0, hh, hw, P.Height - hh},
                          {hw, hh, P.Width - hw, P.Height - hh}};
  for (int i = 0; i < 4; ++i) {
    const TRgb c = kQuadrants[i];
    QLinearGradient g(quads[i].topLeft(), quads[i].bottomRight());
    g.setColorAt(0, QColor(std::min(c.R + 12, 255), std::min(c.G + 12, 255), std::min(c.B + 12, 255)));
    g.setColorAt(1, QColor(std::max(c.R - 12, 0), std::max(c.G - 12, 0), std::max(c.B - 12, 0)));
    p.fillRect(quads[i], g);
  }
  const int r = std::min(P.Width, P.Height) / 5;
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(P.Disc.R, P.Disc.G, P.Disc.B));
  p.drawEllipse(QPoint(hw, hh), r, r);
  if (P.Alpha) {
    // A fully transparent border of a twelfth of each side.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    const int bx = P.Width / 12, by = P.Height / 12;
    p.fillRect(0, 0, P.Width, by, Qt::transparent);
    p.fillRect(0, P.Height - by, P.Width, by, Qt::transparent);
    p.fillRect(0, 0, bx, P.Height, Qt::transparent);
    p.fillRect(P.Width - bx, 0, bx, P.Height, Qt::transparent);
  }
  p.end();
  return img;
}

// The stored picture of an orientation: turned so that applying the orientation shows it as meant.
inline QImage StoredPicture(const QImage& Shown, int Orientation) {
  switch (Orientation) {
    case 3: return Shown.transformed(QTransform().rotate(180));
    case 6: return Shown.transformed(QTransform().rotate(-90));  // shown turned 90 degrees clockwise
    case 8: return Shown.transformed(QTransform().rotate(90));   // shown turned 90 degrees anticlockwise
    default: return Shown;
  }
}

// An APP1 "Exif" segment whose first directory holds only the orientation (little-endian TIFF).
inline QByteArray ExifOrientationSegment(int Orientation) {
  QByteArray s;
  auto u16 = [&](int v) { s.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  auto u32 = [&](uint32_t v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); };
  s.append("Exif", 4).append('\0').append('\0');
  s.append("II", 2), u16(42), u32(8);      // TIFF header, first directory at 8
  u16(1);                                  // one entry
  u16(0x0112), u16(3), u32(1), u16(Orientation), u16(0);  // Orientation, SHORT, 1 value
  u32(0);                                  // no next directory
  QByteArray seg;
  seg.append(char(0xFF)).append(char(0xE1));
  const int len = int(s.size()) + 2;
  seg.append(char(len >> 8)).append(char(len & 0xFF));
  seg.append(s);
  return seg;
}

// Writes the picture file of P to Path.
inline bool WritePicture(const TPictureSpec& P, const std::string& Path) {
  const QImage shown = ShownPicture(P);
  if (P.Png) return shown.save(QString::fromStdString(Path), "PNG", 1);  // fast, large files do not matter
  QByteArray jpeg;
  {
    QImage stored = StoredPicture(shown, P.Orientation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!stored.save(&buffer, "JPEG", 90)) return false;
    jpeg = bytes;
  }
  if (P.Orientation > 0) {
    // After SOI and the JFIF segment, where cameras put it.
    int at = 2;
    if (jpeg.size() > 6 && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0)
      at = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
    jpeg.insert(at, ExifOrientationSegment(P.Orientation));
  }
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(jpeg.constData(), jpeg.size());
  return bool(out);
}

// ---- looking at a frame

inline bool Near(QRgb Pixel, TRgb C, int Tolerance) {
  return std::abs(qRed(Pixel) - C.R) <= Tolerance && std::abs(qGreen(Pixel) - C.G) <= Tolerance &&
         std::abs(qBlue(Pixel) - C.B) <= Tolerance;
}

// Whether the frame shows picture P upright: each quadrant colour covers at least 1 % of the
// frame and the four lie in their places around each other, the disc's colour covers at least
// 0.4 %, and the quadrants together are about as wide for their height as the picture. Why tells
// what is wrong.
inline bool ShowsPictureUpright(const QImage& Frame, const TPictureSpec& P, std::string& Why) {
  const QImage f = Frame.convertToFormat(QImage::Format_RGB32);
  double sx[4] = {}, sy[4] = {}, n[4] = {};
  double disc = 0;
  int minX = f.width(), minY = f.height(), maxX = -1, maxY = -1;
  for (int y = 0; y < f.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(f.constScanLine(y));
    for (int x = 0; x < f.width(); ++x) {
      if (Near(row[x], P.Disc, 40)) ++disc;
      for (int q = 0; q < 4; ++q)
        if (Near(row[x], kQuadrants[q], 45)) {
          sx[q] += x, sy[q] += y, n[q] += 1;
          minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
          break;
        }
    }
  }
  const double all = double(f.width()) * f.height();
  static const char* names[4] = {"red (top left)", "green (top right)", "blue (bottom left)", "yellow (bottom right)"};
  for (int q = 0; q < 4; ++q)
    if (n[q] < 0.01 * all) {
      Why = std::string("the ") + names[q] + " quarter is missing (" + std::to_string(int(n[q])) + " pixels)";
      return false;
    }
  if (disc < 0.004 * all) {
    Why = "the picture's own disc colour is missing (" + std::to_string(int(disc)) + " pixels): another picture?";
    return false;
  }
  double cx[4], cy[4];
  for (int q = 0; q < 4; ++q) cx[q] = sx[q] / n[q], cy[q] = sy[q] / n[q];
  if (!(cx[0] < cx[1] && cx[2] < cx[3] && cy[0] < cy[2] && cy[1] < cy[3])) {
    Why = "the quarters are not in their places: the picture is turned or mirrored";
    return false;
  }
  const double aspect = double(maxX - minX + 1) / double(maxY - minY + 1);
  const double want = double(P.Width) / P.Height;
  if (std::fabs(aspect / want - 1.0) > 0.2) {
    Why = "the picture is shown " + std::to_string(maxX - minX + 1) + " x " + std::to_string(maxY - minY + 1) +
          ", not in its proportions " + std::to_string(P.Width) + " x " + std::to_string(P.Height);
    return false;
  }
  return true;
}

// Pixels of A and B that differ by more than MaxDiff in some channel (sizes must agree), the
// mean of the largest channel difference, and an image of the differences.
struct TFrameDiff {
  double ShareWithin = 0;  // of the pixels within MaxDiff
  double Mean = 0;
  int MaxSeen = 0;
};

inline TFrameDiff CompareFrames(const QImage& A, const QImage& B, int MaxDiff, QImage* Diff = nullptr) {
  TFrameDiff d;
  const QImage a = A.convertToFormat(QImage::Format_RGB32), b = B.convertToFormat(QImage::Format_RGB32);
  if (a.size() != b.size() || a.isNull()) return d;
  if (Diff) *Diff = QImage(a.size(), QImage::Format_RGB32);
  int64_t within = 0, sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int m = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                              std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
      within += m <= MaxDiff;
      sum += m;
      d.MaxSeen = std::max(d.MaxSeen, m);
      if (Diff) Diff->setPixel(x, y, qRgb(std::min(m * 8, 255), std::min(m * 8, 255), std::min(m * 8, 255)));
    }
  }
  const double all = double(a.width()) * a.height();
  d.ShareWithin = within / all;
  d.Mean = sum / all;
  return d;
}

}  // namespace qb::test
