// The slideshow tree views' settings: the visible-column set and its 32 stored bytes after the
// base data, read back, refused when short; registered with the program's settings.
#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "catalog/SlideShowTreeViewProperties.h"
#include "common/MemoryStreamBytes.h"
#include "streams/chunked/StreamBase.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {
namespace {

using TreeViewSettings = test::CatalogProgramTest;

// A failed save is recorded without ending the test, so the caller still gets whatever bytes were
// written.
test::Bytes Saved(TProperties& Properties) {
  TMemoryStream memory;
  EXPECT_TRUE(Properties.SaveToStream(memory, 0x501, 0x502));
  return test::Contents(memory);
}

TEST_F(TreeViewSettings, EveryColumnButNineShowsByDefaultAndNoneAbove255) {
  TSlideShowTreeViewProperties p;
  EXPECT_EQ(p.TreeColumns[0], 0xFF);
  // Column n is bit n % 8 of byte n / 8, lowest bit first. 0xFD is 1111 1101, so the clear bit 1
  // of byte 1 is column 1 * 8 + 1 = 9.
  EXPECT_EQ(p.TreeColumns[1], 0xFD);
  for (std::size_t i = 2; i < 32; ++i) EXPECT_EQ(p.TreeColumns[i], 0xFF) << i;
  struct TCase {
    int Column;
    bool Visible;
  };
  // The edges of the set: 255 is the last bit of byte 31, while 256 would fall in a byte 32 that
  // does not exist. Columns outside the range, negative ones included, count as hidden.
  for (const TCase c : {TCase{0, true}, TCase{8, true}, TCase{9, false}, TCase{10, true}, TCase{255, true},
                        TCase{256, false}, TCase{-1, false}}) {
    EXPECT_EQ(p.ColumnVisible(c.Column), c.Visible) << c.Column;
  }
  // The call replaces the defaults. Columns 0, 5, 6 and 7 give 1 + 32 + 64 + 128 = 0xE1, column 8
  // gives bit 0 of byte 1, and 300 is dropped without a trace.
  p.SetVisibleColumns({0, 5, 6, 7, 8, 300});
  EXPECT_EQ(p.TreeColumns[0], 0xE1);
  EXPECT_EQ(p.TreeColumns[1], 0x01);
  for (std::size_t i = 2; i < 32; ++i) EXPECT_EQ(p.TreeColumns[i], 0x00) << i;
  EXPECT_EQ(p.EmptyText.substr(0, 21), "Die Fennick ist leer.");
  EXPECT_EQ(p.PropertyEditorClassName(), "TSlideShowTreeViewPropertyEditorFrame");
}

TEST_F(TreeViewSettings, TheStreamIsTheBaseDataPlusTheColumnBytesAndAShortOneIsRefused) {
  TProperties base;
  TSlideShowTreeViewProperties p;
  p.SetVisibleColumns({0, 5, 6, 7, 8});
  const test::Bytes plain = Saved(base);
  const test::Bytes saved = Saved(p);
  // Must hold before the tail is cut out, since saved.end() - 32 needs that many bytes.
  ASSERT_EQ(saved.size(), plain.size() + 32);
  const test::Bytes tail(saved.end() - 32, saved.end());
  test::Bytes expected(32, 0x00);
  expected[0] = 0xE1;
  expected[1] = 0x01;
  EXPECT_EQ(tail, expected);

  TSlideShowTreeViewProperties loaded;
  // Set before loading, so that a load which touched the text would show.
  loaded.EmptyText = "eigener Text";
  TMemoryStream memory;
  test::Fill(memory, saved);
  ASSERT_TRUE(loaded.LoadFromStream(memory, 0x501, 0x502));
  EXPECT_EQ(loaded.TreeColumns, p.TreeColumns);
  EXPECT_EQ(loaded.EmptyText, "eigener Text");  // not stored

  // Cut inside the column bytes: refused, the columns stay as they were.
  TSlideShowTreeViewProperties cut;
  // Leaves 22 of the 32 column bytes. The saved set hides column 1 and the defaults show it, so
  // column 1 below tells whether the bytes that were there got taken over.
  test::Fill(memory, test::Bytes(saved.begin(), saved.end() - 10));
  EXPECT_FALSE(cut.LoadFromStream(memory, 0x501, 0x502));
  EXPECT_FALSE(cut.ColumnVisible(9));
  EXPECT_TRUE(cut.ColumnVisible(1));
}

TEST_F(TreeViewSettings, TheProgramsSettingsHoldOneInstanceUnderSteuerelemente) {
  TSlideShowTreeViewProperties* p = GetSlideShowTreeViewProperties();
  ASSERT_NE(p, nullptr);
  TProgramProperties* list = GetProgramProperties();
  // Compares pointers: the global getter and the settings list must hand out the same object, not
  // two equal ones.
  EXPECT_EQ(list->GetProperties<TSlideShowTreeViewProperties>(), p);
  TPropertiesListItem* item = list->FindItemByClass(&TSlideShowTreeViewProperties::StaticClass());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Category, "Steuerelemente");
}

}  // namespace
}  // namespace qb
