/*
 * Keeps the full path apart from the caption: Split cuts the path into pieces whenever the path or
 * the separator changes, and AdjustCaption composes the caption from them again after a change of
 * path, separator, direction, size or font. Split has to run first, as AdjustCaption reads its
 * pieces and its drive flag. The caption is only derived and is not read back here.
 */
#include "controls/FileLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace qb::controls {

TFileLabel::TFileLabel(QWidget* Parent) : QLabel(Parent) {
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
  // The label shows what fits its width; the full path must not widen it.
  setMinimumWidth(0);
  setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void TFileLabel::SplitPath(const QString& Text, const QString& Separator, QStringList& Parts) {
  if (Separator.isEmpty()) {
    Parts.append(Text);
    return;
  }
  // start stands behind the last separator found, so the rest after the loop is the last piece:
  // "/a/b" gives an empty piece, "a" and "b".
  qsizetype start = 0;
  for (qsizetype at = Text.indexOf(Separator); at >= 0; at = Text.indexOf(Separator, start)) {
    Parts.append(Text.mid(start, at - start));
    start = at + Separator.size();
  }
  Parts.append(Text.mid(start));
}

void TFileLabel::SetFileName(const QString& Value) {
  if (Value == FFileName) return;
  FFileName = Value;
  Split();
  AdjustCaption();
}

void TFileLabel::SetSeparator(const QString& Value) {
  if (Value == FSeparator) return;
  FSeparator = Value;
  Split();
  AdjustCaption();
}

void TFileLabel::SetDirection(TDirection Value) {
  if (Value == FDirection) return;
  FDirection = Value;
  AdjustCaption();
}

void TFileLabel::Split() {
  FParts.clear();
  SplitPath(FFileName, FSeparator, FParts);
  const QString& first = FParts.front();
  // "C:" is a drive; so is the empty piece before the leading separator of an absolute path.
  FHasDrive = FParts.size() > 1 && ((first.size() > 1 && first.endsWith(':')) || first.isEmpty());
}

void TFileLabel::resizeEvent(QResizeEvent* Event) {
  QLabel::resizeEvent(Event);
  AdjustCaption();
}

void TFileLabel::changeEvent(QEvent* Event) {
  QLabel::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) AdjustCaption();
}

void TFileLabel::AdjustCaption() {
  const QFontMetrics fm(font());
  auto width = [&](const QString& s) { return fm.horizontalAdvance(s); };
  const int w = QLabel::width();
  if (FFileName.isEmpty() || width(FFileName) <= w) {
    setText(FFileName);
    return;
  }
  // An empty name has returned above, so Split has run and left at least one piece.
  const QString& last = FParts.back();
  const QString ell = QStringLiteral("...") + FSeparator;
  if (width(last) + width(ell) >= w) {
    setText(last);
    return;
  }
  QString first;
  qsizetype from = 0;
  if (FHasDrive) {
    first = FParts.front() + FSeparator;
    from = 1;
  }
  const int fixed = width(last) + width(ell) + width(first);
  if (fixed >= w) {
    setText(ell + last);
    return;
  }
  const qsizetype folders = FParts.size() - 1;  // the pieces before the file name
  QString middle;
  // "/home/docs/work/a.txt" with room for one folder becomes "/.../work/a.txt" with drFromLeft and
  // "/home/.../a.txt" otherwise. Each loop stops at the first folder that does not fit, so the
  // kept folders stay adjoining.
  if (FDirection == drFromLeft) {
    for (qsizetype i = folders - 1; i >= from; --i) {
      const QString candidate = FParts[i] + FSeparator + middle;
      if (fixed + width(candidate) > w) break;
      middle = candidate;
    }
    setText(first + ell + middle + last);
  } else {
    for (qsizetype i = from; i < folders; ++i) {
      const QString candidate = middle + FParts[i] + FSeparator;
      if (fixed + width(candidate) > w) break;
      middle = candidate;
    }
    setText(first + middle + ell + last);
  }
}

}  // namespace qb::controls
