/*
 * Shows an underlined, dark red label that opens its stored address on a left click. The click
 * handler passes the address to OpenAddress, which reports a failed start in an error box over the
 * label's window.
 */
#include "controls/LinkLabel.h"

#include <QMouseEvent>
#include <QPalette>

#include "controls/PromptService.h"
#include "core/Format.h"
#include "platform/ShellOpen.h"

namespace qb::controls {

bool OpenAddress(QWidget* Parent, const std::string& Address) {
  // The opener is started, not waited for: what fails here is that there is none to start.
  if (platform::ShellOpen(Address)) return true;
  GetPromptService().MessageBox(Parent, "", Format(LoadResString(SMainCannotOpenAddress), Address), mtError, {mbOK});
  return false;
}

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
  // Dragging off the label before letting go cancels the click, and an empty address opens
  // nothing.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && !FURL.isEmpty())
    OpenAddress(window(), FURL.toStdString());
}

}  // namespace qb::controls
