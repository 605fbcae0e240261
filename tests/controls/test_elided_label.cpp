// The one-line label of a text that may not fit (the listen window's file name): what does not
// fit ends in "…" at a letter's edge and shows whole in the tooltip; given room, it reads whole.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "QtPrinters.h"
#include "controls/ElidedLabel.h"

namespace test_elided_label {

using namespace qb::controls;

TEST(ElidedLabel, ATextThatDoesNotFitEndsInAnEllipsisAndShowsWholeInTheTooltip) {
  TElidedLabel label;
  label.setContentsMargins(0, 0, 0, 0);
  label.setAttribute(Qt::WA_DontShowOnScreen);
  label.show();
  const QString name = QStringLiteral("Sommerkonzert im Park - zweiter Teil (Aufnahme vom Balkon).mp3");
  const QFontMetrics fm(label.font());
  // label width | the text whole (else cut, whole in the tooltip)
  const struct {
    int Width;
    bool Whole;
  } cases[] = {{fm.horizontalAdvance(name) + 4, true}, {fm.horizontalAdvance(name) / 2, false}, {40, false}};
  label.SetFullText(name);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    label.resize(c.Width, 20);
    if (c.Whole) {
      EXPECT_EQ(label.text(), name);
      EXPECT_TRUE(label.toolTip().isEmpty());
    } else {
      EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
      EXPECT_TRUE(name.startsWith(label.text().chopped(1)));
      EXPECT_LE(fm.horizontalAdvance(label.text()), c.Width);
      EXPECT_EQ(label.toolTip(), name);
    }
  }
  // A long text does not widen the window it is laid out in.
  EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
}

}  // namespace test_elided_label
