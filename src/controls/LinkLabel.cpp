#include "controls/LinkLabel.h"

#include <QMouseEvent>
#include <QPalette>

#include "platform/ShellOpen.h"

namespace qb::controls {

TURL::TURL(QWidget* Parent) : QLabel(Parent) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
  setPalette(p);
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
}

void TURL::mouseReleaseEvent(QMouseEvent* Event) {
  QLabel::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && !FURL.isEmpty())
    platform::ShellOpen(FURL.toStdString());
}

}  // namespace qb::controls
