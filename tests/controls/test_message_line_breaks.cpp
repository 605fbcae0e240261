// The places where a message box may break a line: long runs without a space (a path, a damaged
// name) get them, after a folder separator where there is one, else after every 40 characters
// (never inside a surrogate pair); ordinary text stays as it was.
#include <gtest/gtest.h>

#include <QString>

#include "controls/PromptService.h"

namespace test_message_line_breaks {

using qb::controls::WithLineBreakPlaces;

const QChar kBreak(0x200B);

TEST(MessageLineBreaks, LongRunsGetPlacesAndOrdinaryTextStays) {
  const QString words = QStringLiteral("The file \"a.jpg\" cannot be found.\nIt was moved.");
  EXPECT_EQ(WithLineBreakPlaces(words), words);

  // A long path breaks after its folder separators once the run is long.
  const QString path = QStringLiteral("/home/user/Pictures/Holiday 2026/an-extremely-long-folder-name/and/x.jpg");
  const QString broken = WithLineBreakPlaces(path);
  EXPECT_EQ(QString(broken).remove(kBreak), path) << "nothing but the places is added";
  EXPECT_TRUE(broken.contains(QStringLiteral("/") + kBreak)) << broken.toStdString();

  // A run without separators (garbled bytes, a long name) breaks every 40 characters.
  const QString run(100, QLatin1Char('x'));
  const QString places = WithLineBreakPlaces(run);
  EXPECT_EQ(places.count(kBreak), 2);
  for (const QString& part : places.split(kBreak)) EXPECT_LE(part.size(), 40);

  // A run of emoji (each a surrogate pair) after one letter breaks between characters, never
  // inside one.
  QString emoji = QStringLiteral("x");
  for (int i = 0; i < 45; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString between = WithLineBreakPlaces(emoji);
  EXPECT_EQ(QString(between).remove(kBreak), emoji);
  EXPECT_GT(between.count(kBreak), 0);
  for (const QString& part : between.split(kBreak)) {
    ASSERT_FALSE(part.isEmpty());
    EXPECT_FALSE(part.front().isLowSurrogate() || part.back().isHighSurrogate()) << part.size();
  }
}

}  // namespace test_message_line_breaks
