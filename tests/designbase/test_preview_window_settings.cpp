// The preview window's settings record (golden bytes, damaged records) and the preview list's
// look-ups.
#include <gtest/gtest.h>

#include "common/ByteBuilder.h"
#include "common/MemoryStreamBytes.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "designbase/PreviewWindowSettings.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"

namespace test_preview_window_settings {

using namespace qb;
using namespace qb::test;
using B = ByteBuilder;

namespace {

// Saves the settings to a fresh memory stream and hands back the raw bytes, so tests can compare
// them with golden records or pass them to Load. A failed save is reported but doesn't stop the
// test.
Bytes Blob(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  return Contents(ms);
}

bool Load(TProperties& p, const Bytes& b) {
  TMemoryStream ms;
  Fill(ms, b);
  // The reader works on ms, which is declared first and so outlives it.
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssSimpleStreamReadOnly));
  return p.LoadFromKVFStream(*kvf);
}

}  // namespace

TEST(PreviewWindowSettings, TwentyPackedBytesWithTheStrengthAsExtended) {
  Owned<TSlideShowPreviewWindowProperties> p(New<TSlideShowPreviewWindowProperties>());
  // The record in order: ShowRaster (1 byte), RasterSize (4), RasterStrength as a 10-byte
  // extended, MaxPreviewObjects (4), PreviewMergeObjectOnly (1), together 20. The strength's
  // exponent word is 0x3FFD, 2 below the bias 0x3FFF, and only the top mantissa bit is set, giving
  // 2^-2 = 0.25.
  const Bytes defaults = B().U8(0).I32(24).Raw({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFD, 0x3F}).I32(10).U8(1).v;
  EXPECT_EQ(Blob(*p), defaults);
  ASSERT_EQ(defaults.size(), 20u);

  p->ShowRaster = true;
  p->RasterSize = 7;
  p->RasterStrength = 0.1;  // not exact in binary: the extended keeps the double's value
  p->MaxPreviewObjects = -3;
  p->PreviewMergeObjectOnly = false;
  p->ViewerOnly = true;  // not stored
  p->SingleObjectOnly = true;
  const Bytes blob = Blob(*p);
  ASSERT_EQ(blob.size(), 20u);
  Owned<TSlideShowPreviewWindowProperties> q(New<TSlideShowPreviewWindowProperties>());
  ASSERT_TRUE(Load(*q, blob));
  EXPECT_TRUE(q->ShowRaster);
  EXPECT_EQ(q->RasterSize, 7);
  EXPECT_EQ(q->RasterStrength, 0.1);
  EXPECT_EQ(q->MaxPreviewObjects, -3);
  EXPECT_FALSE(q->PreviewMergeObjectOnly);
  EXPECT_FALSE(q->ViewerOnly);
  EXPECT_FALSE(q->SingleObjectOnly);

  Owned<TSlideShowPreviewWindowProperties> r(New<TSlideShowPreviewWindowProperties>());
  ASSERT_TRUE(Load(*r, defaults));
  EXPECT_EQ(r->RasterStrength, 0.25);
}

TEST(PreviewWindowSettings, AShortRecordFailsAndChangesNothing) {
  Owned<TSlideShowPreviewWindowProperties> p(New<TSlideShowPreviewWindowProperties>());
  // Each field differs from its default, so a value taken over from a cut record would show.
  const Bytes full = B().U8(1).I32(99).Raw({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}).I32(3).U8(0).v;
  // Cuts of 0 to 19 bytes go into the same object. From n = 5 on, the flag and the size are
  // complete in the cut, yet neither may reach the properties.
  for (size_t n = 0; n < full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(Load(*p, cut)) << n;
    EXPECT_FALSE(p->ShowRaster);
    EXPECT_EQ(p->RasterSize, 24);
  }
  ASSERT_TRUE(Load(*p, full));
  EXPECT_EQ(p->RasterSize, 99);
  EXPECT_EQ(p->RasterStrength, 1.0);
}

TEST(PreviewWindowSettings, RegisteredByNameWithItsEditorName) {
  UnitScope units{&InterfaceFactoryUnit, &PreviewWindowSettingsUnit};
  EXPECT_EQ(ClassRegistry::GetClass("TSlideShowPreviewWindowProperties"),
            &TSlideShowPreviewWindowProperties::StaticClass());
  Owned<TSlideShowPreviewWindowProperties> p(New<TSlideShowPreviewWindowProperties>());
  const std::string names = p->PropertyEditorClassName();
  // The leading CR LF checks that the editor's name starts a line of its own at the end of the
  // text.
  EXPECT_TRUE(names.ends_with("\r\nTSlideShowPreviewWindowViewPropertyEditorFrame")) << names;
}

TEST(PreviewList, FindsByPathAndByObjectAndRemoves) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit};
  Owned<TDummySlideShowObject> a(New<TDummySlideShowObject>());
  Owned<TDummySlideShowObject> b(New<TDummySlideShowObject>());
  {
    // The inner block destroys the list and its items before a and b are released.
    TPreviewList list;
    // Items 0 and 3 share a path, and item 1 has neither object nor path.
    list.Add({Query<ISlideShowObject>(a.get()), NewPath({0, 1}), nullptr, nullptr});
    list.Add({nullptr, nullptr, nullptr, nullptr});
    list.Add({Query<ISlideShowObject>(b.get()), NewPath({0, 2}), nullptr, nullptr});
    list.Add({nullptr, NewPath({0, 1}), nullptr, nullptr});

    EXPECT_EQ(list.IndexOf(static_cast<IPath*>(nullptr)), 1);  // no path finds the item without path
    // Each look-up builds a new path, so paths match by content, and the first of two equal ones
    // wins.
    EXPECT_EQ(list.IndexOf(NewPath({0, 1}).get()), 0);
    EXPECT_EQ(list.IndexOf(NewPath({0, 2}).get()), 2);
    // A parent path is no match for the paths below it.
    EXPECT_EQ(list.IndexOf(NewPath({0}).get()), -1);
    EXPECT_EQ(list.IndexOf(Query<ISlideShowObject>(b.get()).get()), 2);

    // Returns the index the item had; later items move down, so old item 3 becomes 2.
    EXPECT_EQ(list.Remove(NewPath({0, 1}).get()), 0);
    EXPECT_EQ(list.IndexOf(NewPath({0, 1}).get()), 2);  // the second item of that path now
    EXPECT_EQ(list.Remove(NewPath({5}).get()), -1);
    EXPECT_EQ(list.Remove(Query<ISlideShowObject>(a.get()).get()), -1);

    int asked = 0;
    // Two of the three remaining items have a path, and one call removes both.
    EXPECT_TRUE(list.Remove([&](const TPreviewItem& I) {
      ++asked;
      return I.Path != nullptr;
    }));
    EXPECT_EQ(asked, 3);  // one walk over all
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).Path, nullptr);
    EXPECT_FALSE(list.Remove([](const TPreviewItem&) { return false; }));
  }
}

}  // namespace test_preview_window_settings
