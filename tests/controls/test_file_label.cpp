#include <gtest/gtest.h>

#include <QFontMetrics>

#include "QtPrinters.h"
#include "controls/FileLabel.h"

namespace test_file_label {

using namespace qb::controls;

namespace {

int Width(const TFileLabel& l, const QString& s) { return QFontMetrics(l.font()).horizontalAdvance(s); }

}  // namespace

TEST(FileLabel, SplitKeepsEmptyPieces) {
  QStringList parts;
  TFileLabel::SplitPath("C:\\a\\b\\file.jpg", "\\", parts);
  EXPECT_EQ(parts, QStringList({"C:", "a", "b", "file.jpg"}));
  parts.clear();
  TFileLabel::SplitPath("/a/", "/", parts);
  EXPECT_EQ(parts, QStringList({"", "a", ""}));
}

TEST(FileLabel, ShortensByWholeFoldersInEitherDirection) {
  struct Case {
    const char* Path;
    const char* Separator;
    TDirection Direction;
    const char* WidthFor;  // the caption the width is made for
    int Extra;             // pixels added to that width
    const char* Expected;
  } cases[] = {
      // A drive, three folders and a file; room for the drive, one folder, "..." and the file.
      {"C:\\Bilder\\Urlaub\\Rom\\img.jpg", "\\", drFromLeft, "C:\\...\\Bilder\\img.jpg", 0, "C:\\...\\Rom\\img.jpg"},
      {"C:\\Bilder\\Urlaub\\Rom\\img.jpg", "\\", drFromRight, "C:\\...\\Bilder\\img.jpg", 0, "C:\\Bilder\\...\\img.jpg"},
      // The leading "/" of an absolute path stays like a drive.
      {"/home/anna/bilder/img.jpg", "/", drFromLeft, "/.../bilder/img.jpg", 0, "/.../bilder/img.jpg"},
      {"/home/anna/bilder/img.jpg", "/", drFromRight, "/home/.../img.jpg", 2, "/home/.../img.jpg"},
      // Not wider than the file name and ".../": the file name alone.
      {"C:\\Bilder\\Urlaub\\Rom\\img.jpg", "\\", drFromLeft, ".../img.jpg", 0, "img.jpg"},
      // No drive: the ellipsis comes first.
      {"server/share/Bilder/img.jpg", "/", drFromLeft, ".../Bilder/img.jpg", 0, ".../Bilder/img.jpg"},
      // Room for the ellipsis and the file but not the drive as well.
      {"C:\\Bilder\\Rom\\img.jpg", "\\", drFromLeft, "C:...\\img.jpg", 0, "...\\img.jpg"},
      // Wide enough: unchanged.
      {"/a/b.jpg", "/", drFromLeft, "/a/b.jpg", 0, "/a/b.jpg"},
  };
  for (const Case& c : cases) {
    TFileLabel label;
    label.SetSeparator(c.Separator);
    label.SetDirection(c.Direction);
    label.SetFileName(c.Path);
    label.resize(Width(label, c.WidthFor) + c.Extra, 20);
    label.show();
    EXPECT_EQ(label.text(), c.Expected) << c.Path << " " << c.Direction;
    EXPECT_LE(Width(label, label.text()), label.width()) << c.Path;
  }
}

TEST(FileLabel, FollowsWidthDirectionAndNameChanges) {
  TFileLabel label;
  label.SetFileName("/home/anna/bilder/img.jpg");
  label.resize(Width(label, "/.../bilder/img.jpg"), 20);
  label.show();
  EXPECT_EQ(label.text(), "/.../bilder/img.jpg");
  label.SetDirection(drFromRight);
  EXPECT_EQ(label.text(), "/home/.../img.jpg");
  label.resize(1000, 20);
  EXPECT_EQ(label.text(), "/home/anna/bilder/img.jpg");
  label.SetFileName("");
  EXPECT_EQ(label.text(), "");
}

}  // namespace test_file_label
