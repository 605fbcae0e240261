#include <gtest/gtest.h>

#include "BuildTestUtil.h"
#include "saversettings/ScreenSaverProperties.h"

namespace test_screen_saver_properties {

using namespace qb;
using namespace qb::test;
using B = ByteBuilder;

namespace {

Bytes Blob(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  return Contents(ms);
}

// Loads straight through the chunked-stream reader, so that the reader's position after the
// sub-chunk can be checked.
bool LoadAt(TProperties& p, const Bytes& b, int64_t* PositionAfter = nullptr) {
  TMemoryStream ms;
  Fill(ms, b);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssSimpleStreamReadOnly));
  const bool ok = p.LoadFromKVFStream(*kvf);
  if (PositionAfter) *PositionAfter = kvf->GetStreamPosition();
  return ok;
}

TEST(ScreenSaverProperties, FreshObjectSavesAsThePlayerReadsIt) {
  Owned<TScreenSaverProperties> p(New<TScreenSaverProperties>());
  const Bytes expected{0x17, 0, 0, 0, 0x03, 0, 0, 0, 0xEF, 0xBB, 0xBF, 1, 1, 0,
                       0,    0, 0, 0, 0xB8, 0x0B, 0, 0, 1};
  EXPECT_EQ(Blob(*p), expected);
}

TEST(ScreenSaverProperties, FieldsRoundTripInTheirOrder) {
  Owned<TScreenSaverProperties> p(New<TScreenSaverProperties>());
  p->FennickFile = "/home/ä/show.kfd";
  p->UseSound = false;
  p->ResumeAtLastPos = false;
  p->Shuffle = true;
  p->LastSlideshowTime = -7;
  p->PictureDuration = 12345;
  p->UseDXPlayer = false;
  const Bytes blob = Blob(*p);
  const Bytes expected = B().Sub(B().Str("/home/ä/show.kfd").U8(0).U8(0).U8(1).I32(-7).I32(12345).U8(0)).v;
  EXPECT_EQ(blob, expected);
  Owned<TScreenSaverProperties> q(New<TScreenSaverProperties>());
  ASSERT_TRUE(LoadAt(*q, blob));
  EXPECT_EQ(q->FennickFile, p->FennickFile);
  EXPECT_FALSE(q->UseSound);
  EXPECT_FALSE(q->ResumeAtLastPos);
  EXPECT_TRUE(q->Shuffle);
  EXPECT_EQ(q->LastSlideshowTime, -7);
  EXPECT_EQ(q->PictureDuration, 12345);
  EXPECT_FALSE(q->UseDXPlayer);
}

// Older writers ended before the optional fields; newer ones may add fields after them.
TEST(ScreenSaverProperties, OptionalAndTrailingFields) {
  {
    const Bytes old = B().Sub(B().Str("").U8(1).U8(0).U8(1).I32(5).I32(4000)).v;
    Owned<TScreenSaverProperties> p(New<TScreenSaverProperties>());
    ASSERT_TRUE(LoadAt(*p, old));
    EXPECT_TRUE(p->UseDXPlayer);  // kept
    EXPECT_EQ(p->PictureDuration, 4000);
    p->UseDXPlayer = false;
    ASSERT_TRUE(LoadAt(*p, old));
    EXPECT_FALSE(p->UseDXPlayer);  // kept, not reset
  }
  {
    const Bytes old = B().Sub(B().Str("/d").U8(1).U8(1)).v;
    Owned<TDistributableScreenSaverProperties> p(New<TDistributableScreenSaverProperties>());
    p->SendViaEMail = true;
    ASSERT_TRUE(LoadAt(*p, old));
    EXPECT_FALSE(p->SendViaEMail);
    EXPECT_EQ(p->ScreenSaverDir, "/d");
    EXPECT_TRUE(p->CompressSaver);
    EXPECT_TRUE(p->InstallSaver);
  }
  {
    // Extra bytes of a newer writer, then something that follows the sub-chunk.
    const Bytes newer = B().Sub(B().Str("x").U8(0).U8(1).U8(0).I32(1).I32(2).U8(0).I32(99).I32(98)).I32(77).v;
    Owned<TScreenSaverProperties> p(New<TScreenSaverProperties>());
    int64_t after = 0;
    ASSERT_TRUE(LoadAt(*p, newer, &after));
    EXPECT_EQ(p->FennickFile, "x");
    EXPECT_FALSE(p->UseDXPlayer);
    EXPECT_EQ(after, static_cast<int64_t>(newer.size()) - 4);
  }
}

TEST(ScreenSaverProperties, TruncatedSubChunkFailsAndLeavesTheReaderAtItsEnd) {
  // The sub-chunk claims 9 bytes but holds a string of 3 + 3 bytes and a Boolean only: the
  // integers are missing.
  const Bytes bad = B().Sub(B().Str("").U8(0).U8(1)).I32(55).v;
  Owned<TScreenSaverProperties> p(New<TScreenSaverProperties>());
  int64_t after = 0;
  EXPECT_FALSE(LoadAt(*p, bad, &after));
  EXPECT_EQ(after, static_cast<int64_t>(bad.size()) - 4);
  EXPECT_FALSE(p->UseSound);  // read before the failure
}

TEST(ScreenSaverProperties, WizardSettingsRoundTripAllFourObjects) {
  Owned<TScreenSaverWizardProperties> p(New<TScreenSaverWizardProperties>());
  p->Title = "Urlaub";
  p->BuilderEngine = beDistributableBuild;
  p->DefaultScreenSaverProperties()->PictureDuration = 2500;
  p->DefaultScreenSaverProperties()->UseDXPlayer = false;
  p->LocalScreenSaverProperties()->UseAsDefault = true;
  p->DistributableScreenSaverProperties()->ScreenSaverDir = "/out";
  p->DistributableScreenSaverProperties()->SendViaEMail = true;
  const Bytes blob = Blob(*p);

  // Four sub-chunks one after the other; the last three each hold the nested object's own.
  const Bytes expected =
      B().Sub(B().Str("Urlaub").U8(1))
          .Sub(B().Sub(B().Str("").U8(1).U8(1).U8(0).I32(0).I32(2500).U8(0)))
          .Sub(B().Sub(B().U8(1)))
          .Sub(B().Sub(B().Str("/out").U8(0).U8(0).U8(1)))
          .v;
  EXPECT_EQ(blob, expected);

  Owned<TScreenSaverWizardProperties> q(New<TScreenSaverWizardProperties>());
  TScreenSaverProperties* nested = q->DefaultScreenSaverProperties();
  ASSERT_TRUE(LoadAt(*q, blob));
  EXPECT_EQ(q->DefaultScreenSaverProperties(), nested);  // never replaced
  EXPECT_EQ(q->Title, "Urlaub");
  EXPECT_EQ(q->BuilderEngine, beDistributableBuild);
  EXPECT_EQ(q->DefaultScreenSaverProperties()->PictureDuration, 2500);
  EXPECT_FALSE(q->DefaultScreenSaverProperties()->UseDXPlayer);
  EXPECT_TRUE(q->LocalScreenSaverProperties()->UseAsDefault);
  EXPECT_EQ(q->DistributableScreenSaverProperties()->ScreenSaverDir, "/out");
  EXPECT_TRUE(q->DistributableScreenSaverProperties()->SendViaEMail);

  // Clone goes through the same stream form.
  Owned<TProperties> c = p->Clone();
  auto* cw = dynamic_cast<TScreenSaverWizardProperties*>(c.get());
  ASSERT_NE(cw, nullptr);
  EXPECT_EQ(Blob(*cw), blob);
}

}  // namespace

}  // namespace test_screen_saver_properties
