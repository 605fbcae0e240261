// Draws the small pictures of the controls into PNG files at build time: the dialog-kind
// glyphs of the glyph button (two 16 x 16 cells: normal and disabled) and the 9 x 9 buttons of
// the headline label. Each comes twice: as named, and drawn twice as fine for scaled screens,
// named "<name>@2x" (two 32 x 32 cells, 18 x 18: the same drawing in the same units, at two
// pixels per unit). Shapes only (no text, so no font is involved): the pictures are the same on
// every machine with the same Qt.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

// The two cells of a kind's glyph, at Scale pixels per unit (the shapes are drawn in units).
QImage Kind(const Draw& draw, int Scale) {
  const int side = 16 * Scale;
  QImage cell(side, side, QImage::Format_ARGB32_Premultiplied);
  cell.fill(Qt::transparent);
  {
    QPainter p(&cell);
    p.setRenderHint(QPainter::Antialiasing);
    if (Scale != 1) p.scale(Scale, Scale);
    draw(p);
  }
  // The second cell: the same shape in grey at half strength.
  QImage grey = cell.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < side; ++y) {
    auto* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < side; ++x) {
      const int g = (qRed(row[x]) * 30 + qGreen(row[x]) * 59 + qBlue(row[x]) * 11) / 100;
      const int v = 128 + g / 2;
      row[x] = qRgba(v, v, v, qAlpha(row[x]) / 2);
    }
  }
  QImage both(2 * side, side, QImage::Format_ARGB32);
  both.fill(Qt::transparent);
  QPainter p(&both);
  p.drawImage(0, 0, cell);
  p.drawImage(side, 0, grey);
  return both;
}

QPen Pen(QColor c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Check(QPainter& p, QColor c, qreal dx = 0) {
  p.setPen(Pen(c, 2.5));
  QPainterPath path;
  path.moveTo(3 + dx, 8.5);
  path.lineTo(6.5 + dx, 12);
  path.lineTo(13 + dx, 4);
  p.drawPath(path);
}

QImage Headline(bool expanded) {
  QImage img(9, 9, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QColor(128, 128, 128));
  p.setBrush(Qt::white);
  p.drawRect(0, 0, 8, 8);
  p.setPen(Qt::black);
  p.drawLine(2, 4, 6, 4);
  if (!expanded) p.drawLine(4, 2, 4, 6);
  return img;
}

// The same button twice as fine (18 x 18 pixels): the frame and the sign of the plain one, one
// unit wide on the same units, the frame's corners rounded a little where the finer pixels can
// show it.
QImage FineHeadline(bool expanded) {
  QImage img(18, 18, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(2, 2);
  p.setPen(QPen(QColor(128, 128, 128), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(0.5, 0.5, 8, 8), 0.75, 0.75);
  p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap));
  p.drawLine(QPointF(2.5, 4.5), QPointF(6.5, 4.5));
  if (!expanded) p.drawLine(QPointF(4.5, 2.5), QPointF(4.5, 6.5));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]) + '/';
  const QColor green(0, 140, 0), red(200, 0, 0), blue(0, 70, 200), dark(60, 60, 60);
  struct Item {
    const char* Name;
    Draw Paint;
  } items[] = {
      {"BBOK", [&](QPainter& p) { Check(p, green); }},
      {"BBCANCEL",
       [&](QPainter& p) {
         p.setPen(Pen(red, 2.5));
         p.drawLine(QPointF(4, 4), QPointF(12, 12));
         p.drawLine(QPointF(12, 4), QPointF(4, 12));
       }},
      {"BBHELP",
       [&](QPainter& p) {
         p.setPen(Pen(blue, 2));
         QPainterPath q;
         q.arcMoveTo(5, 2, 6, 6, 160);
         q.arcTo(5, 2, 6, 6, 160, -250);
         q.lineTo(8, 10);
         p.drawPath(q);
         p.setPen(Qt::NoPen);
         p.setBrush(blue);
         p.drawEllipse(QPointF(8, 13), 1.3, 1.3);
       }},
      {"BBYES", [&](QPainter& p) { Check(p, blue); }},
      {"BBNO",
       [&](QPainter& p) {
         p.setPen(Pen(red, 2));
         p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
         p.drawLine(QPointF(4.2, 11.8), QPointF(11.8, 4.2));
       }},
      {"BBCLOSE",
       [&](QPainter& p) {
         p.setPen(Pen(dark, 1.5));
         p.setBrush(QColor(230, 200, 120));
         p.drawRect(QRectF(4, 2, 8, 12));
         p.setPen(Qt::NoPen);
         p.setBrush(dark);
         p.drawEllipse(QPointF(10, 8.5), 1, 1);
       }},
      {"BBABORT",
       [&](QPainter& p) {
         p.setPen(Qt::NoPen);
         p.setBrush(red);
         QPolygonF oct;
         for (QPointF pt : {QPointF(5.5, 2), QPointF(10.5, 2), QPointF(14, 5.5), QPointF(14, 10.5), QPointF(10.5, 14),
                            QPointF(5.5, 14), QPointF(2, 10.5), QPointF(2, 5.5)})
           oct << pt;
         p.drawPolygon(oct);
         p.setPen(Pen(Qt::white, 2));
         p.drawLine(QPointF(5, 8), QPointF(11, 8));
       }},
      {"BBRETRY",
       [&](QPainter& p) {
         p.setPen(Pen(green, 2));
         p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
         p.setPen(Qt::NoPen);
         p.setBrush(green);
         p.drawPolygon(QPolygonF({QPointF(8, 0.5), QPointF(12, 3), QPointF(8, 5.5)}));
       }},
      {"BBIGNORE",
       [&](QPainter& p) {
         p.setPen(Pen(dark, 2.5));
         p.drawLine(QPointF(3, 8), QPointF(13, 8));
       }},
      {"BBALL",
       [&](QPainter& p) {
         Check(p, green, -1.5);
         Check(p, QColor(0, 100, 0), 2);
       }},
  };
  int failures = 0;
  for (const Item& item : items) {
    if (!Kind(item.Paint, 1).save(dir + item.Name + ".png", "PNG")) ++failures;
    if (!Kind(item.Paint, 2).save(dir + item.Name + "@2x.png", "PNG")) ++failures;
  }
  if (!Headline(true).save(dir + "HeadlineLabelExpanded.png", "PNG")) ++failures;
  if (!Headline(false).save(dir + "HeadlineLabelCollapsed.png", "PNG")) ++failures;
  if (!FineHeadline(true).save(dir + "HeadlineLabelExpanded@2x.png", "PNG")) ++failures;
  if (!FineHeadline(false).save(dir + "HeadlineLabelCollapsed@2x.png", "PNG")) ++failures;
  if (failures) std::fprintf(stderr, "could not write %d pictures to %s\n", failures, argv[1]);
  return failures ? 1 : 0;
}
