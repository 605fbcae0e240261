#pragma once
// The lines a word-wrapped label makes of a text at a width: Qt's own line breaking (the text
// layout a QLabel with word wrap uses), so that a test sees where a shown message breaks.
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

namespace qb::test {

inline QStringList WrappedLines(const QString& Text, const QFont& Font, int Width) {
  QTextLayout layout(Text, Font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(Width);
    lines << Text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

// Whether some line of Text, laid out at a width from MinWidth to MaxWidth (in steps of Step
// pixels), ends with a hyphen (plain or non-breaking; a zero-width break place and blanks after
// it do not count) before a line that goes on: the text was broken at a hyphen.
inline bool BreaksAtAHyphen(const QString& Text, const QFont& Font, int MinWidth, int MaxWidth, int Step = 3,
                            QString* Where = nullptr) {
  for (int width = MinWidth; width <= MaxWidth; width += Step) {
    const QStringList lines = WrappedLines(Text, Font, width);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
      QString end = lines[i];
      while (!end.isEmpty() && (end.back() == QChar(0x200B) || end.back() == u' ')) end.chop(1);
      if (!end.isEmpty() && (end.back() == u'-' || end.back() == QChar(0x2011))) {
        if (Where) *Where = QStringLiteral("width %1: \"%2\" | \"%3\"").arg(width).arg(lines[i], lines[i + 1]);
        return true;
      }
    }
  }
  return false;
}

}  // namespace qb::test
