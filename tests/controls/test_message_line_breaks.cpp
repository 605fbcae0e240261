// The places where a message box may break a line: long runs without a space (a path, a damaged
// name) get them, after a folder separator where there is one, else after every 40 characters
// (never inside a surrogate pair); ordinary text stays as it was. A hyphen is never one: a path
// in a message box is not broken after one of its hyphens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include "common/WrappedLines.h"
#include "controls/PromptService.h"

namespace test_message_line_breaks {

using qb::controls::WithLineBreakPlaces;

const QChar kBreak(0x200B);
const QChar kNonBreakingHyphen(0x2011);

// The text as written, from the text a message shows.
QString Written(QString Shown) { return Shown.remove(kBreak).replace(kNonBreakingHyphen, u'-'); }

TEST(MessageLineBreaks, LongRunsGetPlacesAndOrdinaryTextStays) {
  const QString words = QStringLiteral("The file \"a.jpg\" cannot be found.\nIt was moved.");
  EXPECT_EQ(WithLineBreakPlaces(words), words);

  // A long path breaks after its folder separators once the run is long.
  const QString path = QStringLiteral("/home/user/Pictures/Holiday 2026/an-extremely-long-folder-name/and/x.jpg");
  const QString broken = WithLineBreakPlaces(path);
  EXPECT_EQ(Written(broken), path) << "nothing but the places (and the hyphens' form) changes";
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

// The program's warning after opening a show whose pictures moved, with the show's path and a
// missing picture's: laid out at any width its box may have, no line ends at a hyphen of a path
// (where the written text does break there), and the box shows exactly that text.
TEST(MessageLineBreaks, APathInAMessageNeverBreaksAtAHyphen) {
  const QString warning = QStringLiteral(
      "Die Fennick \"/home/anna/Bilder/sub-dir/caps-moved.kfd\" wurde geöffnet. Dabei ist Folgendes "
      "aufgefallen:\n\nDie Datei \"/home/anna/Bilder/sub-dir/pics/my-photo-2024-07-01.jpg\" kann nicht gefunden "
      "werden.");
  const QString shown = WithLineBreakPlaces(warning);
  EXPECT_EQ(Written(shown), warning) << "nothing but the places and the hyphens' form changes";
  EXPECT_FALSE(shown.contains(u'-'));
  const QFont font = QApplication::font();
  QString where;
  EXPECT_TRUE(qb::test::BreaksAtAHyphen(warning, font, 60, 700, 2, &where)) << "the written text never breaks at a "
                                                                          "hyphen: the layout shows nothing";
  EXPECT_FALSE(qb::test::BreaksAtAHyphen(shown, font, 60, 700, 2, &where)) << where.toStdString();

  // In a long run without a separator, the places every 40 characters are never beside a hyphen.
  const QString name = QStringLiteral("a-very-long-file-name-without-any-folder-in-it-that-goes-on-and-on.kfd");
  const QString places = WithLineBreakPlaces(name);
  EXPECT_EQ(Written(places), name);
  EXPECT_GT(places.count(kBreak), 0);
  EXPECT_FALSE(places.contains(QString(kNonBreakingHyphen) + kBreak)) << places.toStdString();
  EXPECT_FALSE(places.contains(QString(kBreak) + kNonBreakingHyphen)) << places.toStdString();

  // The box the program's messages go through shows it so.
  QString boxText;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    boxText = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
    box->reject();
  });
  qb::controls::TQtPromptService().MessageBox(nullptr, "", warning.toStdString(), qb::mtWarning, {qb::mbOK});
  EXPECT_EQ(boxText, shown);
}

}  // namespace test_message_line_breaks
