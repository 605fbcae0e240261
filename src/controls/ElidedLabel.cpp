#include "controls/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace qb::controls {

TElidedLabel::TElidedLabel(QWidget* Parent) : QLabel(Parent) {
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
  // The label shows what fits the room its layout gives it; a long text must not widen it.
  setMinimumWidth(0);
  setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void TElidedLabel::SetFullText(const QString& Value) {
  FFullText = Value;
  Elide();
}

void TElidedLabel::resizeEvent(QResizeEvent* Event) {
  QLabel::resizeEvent(Event);
  Elide();
}

void TElidedLabel::changeEvent(QEvent* Event) {
  QLabel::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) Elide();
}

void TElidedLabel::Elide() {
  const int room = contentsRect().width();
  const QString shown = fontMetrics().elidedText(FFullText, Qt::ElideRight, std::max(room, 0));
  if (text() != shown) setText(shown);
  setToolTip(shown == FFullText ? QString() : FFullText);
}

}  // namespace qb::controls
