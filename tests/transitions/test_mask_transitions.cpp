// The mask transitions: the generated masks, the pixel-exact and the box mode, the three
// cross-fades along a mask and the random-transition defaults of the members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "TransitionTestUtil.h"
#include "bitmap/ExtJPEGImage.h"
#include "common/TempFolders.h"
#include "core/Units.h"
#include "platform/FilePaths.h"
#include "platform/ResourceStore.h"
#include "transitions/MaskTransitions.h"

namespace test_mask_transitions {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {

// A mask member whose mask the test draws: a 256 x 16 ramp (column x has the value x), or one
// colour.
class TTestMaskTransition : public TBoxPictureTransitionPlugin {
 public:
  // Hands a fresh bitmap to the caller on each call. With Fill at 0 or above the mask is one grey
  // of that value; the default of -1 selects the ramp.
  Owned<TBitmap32> LoadMask() override {
    Owned<TBitmap32> m(New<TBitmap32>());
    if (Fill >= 0) {
      m->SetSize(320, 240);
      m->Clear(Color32(uint8_t(Fill), uint8_t(Fill), uint8_t(Fill), 255));
    } else {
      m->SetSize(256, 16);
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 256; ++x) m->SetPixel(x, y, Color32(uint8_t(x), uint8_t(x), uint8_t(x), 255));
    }
    return m;
  }
  int32_t Fill = -1;
};

// A file that can't be opened gives an empty vector, so a comparison with real mask bytes fails
// instead of passing by accident.
std::vector<uint8_t> FileBytes(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(MaskTransitions, EveryMaskExistsIsGreyOfItsSizeAndIsDrawnTheSameEveryTime) {
  UnitScope units{&MaskTransitionsUnit};
  // Draw the masks once more and compare with the embedded bytes.
  const fs::path dir = TestTempRoot() / "masks-again";
  // The directory must exist before the generator runs, as it is handed over as the place for the
  // .bin files compared below.
  fs::create_directories(dir);
  ASSERT_EQ(std::system((std::string(QB_MAKE_ART) + " --masks " + dir.string()).c_str()), 0);
  std::set<std::string> names;
  // Resources and generated files are looked up by the class name in capitals. The 16 x 16 mask
  // belongs to none of the listed classes and is added by hand: 66 classes and this one make 67.
  // The set would come out smaller if two names were equal.
  for (const MetaClass* c : MaskTransitionClasses()) names.insert(platform::UpperCaseAscii(c->ClassName()));
  names.insert("TBOX16X16TRANSITIONPLUGIN");
  EXPECT_EQ(names.size(), 67u);
  const std::set<std::pair<int32_t, int32_t>> sizes = {{320, 240}, {341, 256}, {256, 256}, {320, 200}, {300, 240}};
  int32_t others = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::span<const unsigned char> data;
    ASSERT_TRUE(platform::ResourceStore::Instance().Find(HInstance(), platform::RT_RCDATA, name, data));
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), FileBytes(dir / (name + ".bin")));
    Owned<TExtJPEGImage> jpeg(New<TExtJPEGImage>());
    jpeg->LoadFromResourceName(HInstance(), name);
    const std::pair<int32_t, int32_t> size{jpeg->GetWidth(), jpeg->GetHeight()};
    if (name == "TBOX16X16TRANSITIONPLUGIN") EXPECT_EQ(size, (std::pair<int32_t, int32_t>{16, 16}));
    else EXPECT_TRUE(sizes.count(size)) << size.first << " x " << size.second;
    // Counts the masks that aren't 320 x 240. The 16 x 16 mask is always one of them, so the lower
    // bound of 2 below asks for at least one more odd size.
    others += size != std::pair<int32_t, int32_t>{320, 240};
    uint8_t lo = 255, hi = 0;
    for (TColor32 c : jpeg->Pixels()) {
      const uint8_t b = c & 0xFF;
      // Grey means that green and red both equal blue; ASSERT stops at the first coloured pixel,
      // so a bad mask doesn't report thousands of failures.
      ASSERT_EQ((c >> 8) & 0xFF, b);
      ASSERT_EQ((c >> 16) & 0xFF, b);
      lo = std::min(lo, b);
      hi = std::max(hi, b);
    }
    // Spread over the whole range (the JPEG may move the ends a little).
    EXPECT_LE(lo, 12);
    EXPECT_GE(hi, 243);
  }
  EXPECT_GE(others, 2);
  EXPECT_LE(others, 12);
}

// The destination is as wide as the ramp, so column 0 lies under mask value 0 and column 255 under
// value 255. Watching these two pixels covers the earliest and the latest start.
TEST(MaskTransitions, PixelExactModeStartsEachPixelByItsMaskValue) {
  for (bool invert : {false, true}) {
    Owned<TBitmap32> box = MakeBitmap(256, 1, 0xFF000000);
    Owned<TBitmap32> pic = MakeBitmap(256, 1, 0xFFFFFFFF);
    Owned<TTestMaskTransition> t(new TTestMaskTransition);
    t->Invert = invert;
    ASSERT_TRUE(t->Init(box->BoundsRect(), pic.get(), tqRealtime));
    ASSERT_TRUE(t->Pixelwise());
    // The embedded transition takes the default box duration of 500 ms as the fade time of one
    // pixel, which leaves 2000 - 500 = 1500 ms for the starts.
    EXPECT_EQ(t->Pixelwise()->PixelBlendDuration, 500.0f);
    auto frame = [&](int32_t Time) {
      // Black again for each frame, since a blend onto the previous frame would add up and spoil
      // the expected values.
      box->Clear(0xFF000000);
      TRect r;
      t->InitDrawTransition(Time, box.get(), r);
      t->DrawTransition(Time, box.get());
      return std::pair<int32_t, int32_t>{int32_t(box->GetPixel(0, 0) & 0xFF), int32_t(box->GetPixel(255, 0) & 0xFF)};
    };
    // Value 0 starts at once, value 255 at duration - box duration (1500 ms); each takes 500 ms.
    const auto early = [&](std::pair<int32_t, int32_t> p) { return invert ? p.second : p.first; };
    // Inversion swaps the two ends, so these helpers pick the pixel by its place in time and the
    // same expectations serve both runs.
    const auto late = [&](std::pair<int32_t, int32_t> p) { return invert ? p.first : p.second; };
    EXPECT_EQ(early(frame(0)), 0);
    // Half of the 500 ms fade from black to white gives 255 / 2 = 127.5, hence the tolerance of 1.
    EXPECT_NEAR(early(frame(250)), 127, 1);
    EXPECT_EQ(early(frame(500)), 255);
    EXPECT_EQ(late(frame(1500)), 0);
    EXPECT_NEAR(late(frame(1750)), 127, 1);
    const auto end = frame(2000);
    EXPECT_EQ(end.first, 255);
    EXPECT_EQ(end.second, 255);
  }
}

TEST(MaskTransitions, BoxModeStartsEveryBoxByTheMaskUnderIt) {
  struct Case {
    int32_t Fill;
    bool Invert;
    // The start is value * 1500 / 255, with 255 - value in place of the value when inverted: 51
    // gives 51 * 1500 / 255 = 300.
    int32_t Start;  // of every box; span = 2000 - 500
  } cases[] = {{255, false, 1500}, {0, false, 0}, {255, true, 0}, {0, true, 1500}, {51, false, 300}};
  for (const Case& c : cases) {
    Owned<TBitmap32> pic = MakeBitmap(160, 120, 0xFFFFFFFF);
    Owned<TTestMaskTransition> t(new TTestMaskTransition);
    t->Fill = c.Fill;
    t->Invert = c.Invert;
    // Chosen before Init, which then fills Boxes and creates no embedded pixelwise transition.
    t->SetPixelExact(false);
    ASSERT_TRUE(t->Init(pic->BoundsRect(), pic.get(), tqRealtime));
    EXPECT_FALSE(t->Pixelwise());
    ASSERT_FALSE(t->Boxes.empty());
    for (const TBoxData& b : t->Boxes) ASSERT_EQ(b.StartTime, c.Start) << c.Fill << " " << c.Invert;
  }
  // A ramp mask: the boxes of a row start later from left to right, sampled at each box's
  // right-hand end.
  Owned<TBitmap32> pic = MakeBitmap(160, 120, 0xFFFFFFFF);
  Owned<TTestMaskTransition> t(new TTestMaskTransition);
  t->SetPixelExact(false);
  // Four boxes along the longer side of 160 give a side of 40, so each box covers 64 columns of
  // the 256-column ramp.
  t->Size = 4;
  t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
  ASSERT_EQ(t->Cols, 4);
  for (int32_t col = 1; col <= 4; ++col) {
    // The last mask column under the box. For col 1 this is 64 - 1 = 63, so the start is 63 * 1500
    // / 255 = 370 in whole numbers; for col 4 it is 255, which gives the full 1500. Indexes 0 to 3
    // of Boxes are the first row.
    const int32_t x = Nearest(col * 256 * (1.0 / 4)) - 1;
    EXPECT_EQ(t->Boxes[size_t(col - 1)].StartTime, x * 1500 / 255) << col;
  }
}

// The box duration of these effects is derived from the total duration in Init, so a value set
// beforehand has no effect. The defaults in the table hold only until then: 1800 for the plasma is
// not three quarters of 2000.
TEST(MaskTransitions, CrossFadesAlongAMaskUseThreeQuartersOfTheDuration) {
  UnitScope units{&MaskTransitionsUnit};
  struct Case {
    Owned<TBoxPictureTransitionPlugin> T;
    const char* Mask;
    int32_t DefaultBox;
  };
  Case cases[] = {{Owned<TBoxPictureTransitionPlugin>(New<TAlphablendingDownEffect>()), "TBOXDOWNEFFECT5TRANSITIONPLUGIN", 1500},
                  {Owned<TBoxPictureTransitionPlugin>(New<TAlphablendingStar>()), "TBOXSTAR4EDGESTRANSITIONPLUGIN", 1500},
                  {Owned<TBoxPictureTransitionPlugin>(New<TAlphablendingPlasma>()), "TBoxPlasmaThickTransitionPlugin", 1800}};
  Owned<TBitmap32> pic = MakeBitmap(64, 48, 0xFFFFFFFF);
  for (Case& c : cases) {
    SCOPED_TRACE(c.T->ClassName());
    EXPECT_EQ(c.T->ResourceName(), c.Mask);
    EXPECT_EQ(c.T->BoxDuration, c.DefaultBox);
    EXPECT_EQ(c.T->Style, btsSizeBoth);
    EXPECT_TRUE(c.T->GetPixelExact());
    EXPECT_EQ(TransitionClass(c.T->ClassType())->PropertyEditorClassName(), "");
    // 1001 checks the whole-number division, 3003 / 4 = 750, and 0 checks that Init still succeeds
    // without any duration.
    for (int32_t duration : {2000, 1001, 0}) {
      c.T->SetDuration(duration);
      // An arbitrary value that none of the three durations yields, so the check below can pass
      // only if Init overwrites it.
      c.T->BoxDuration = 77;
      ASSERT_TRUE(c.T->Init(pic->BoundsRect(), pic.get(), tqRealtime));
      EXPECT_EQ(c.T->BoxDuration, duration * 3 / 4);
      EXPECT_EQ(c.T->Pixelwise()->PixelBlendDuration, float(duration * 3 / 4));
      c.T->DeInit();
    }
  }
}

TEST(MaskTransitions, MembersOutOfTheRandomChoice) {
  const std::set<std::string> excluded = {
      "TBoxHeartTransitionPlugin",         "TBoxDolphinTransitionPlugin",
      "TBoxEindrehen2x2TransitionPlugin",  "TBoxEindrehen2x2SqareTransitionPlugin",
      "TBoxEindrehen4x3TransitionPlugin",  "TBoxEindrehen5x5TransitionPlugin",
      "TBoxEindrehen2x3SchreagTransitionPlugin", "TBoxEindrehen4x3SchreagTransitionPlugin",
      "TBoxRecheckeWildTransitionPlugin",  "TBoxStarsTransitionPlugin",
      "TBoxStrudelTransitionPlugin",       "TBoxPawsTransitionPlugin",
      "TBoxBuddhaTransitionPlugin",        "TBoxBoxTransitionPlugin",
      "TBoxDinoTransitionPlugin",          "TBoxFootballTransitionPlugin",
      "TBoxLightbulbTransitionPlugin",     "TBoxNoteTransitionPlugin",
      "TBoxArrowTransitionPlugin",         "TBoxCardsTransitionPlugin",
      "TBoxPaws2TransitionPlugin",         "TBoxSnowflakesTransitionPlugin",
      "TBoxPuzzle2TransitionPlugin"};
  // A name listed twice would collapse in the set, so this size proves that the 23 names are
  // distinct.
  ASSERT_EQ(excluded.size(), 23u);
  ASSERT_EQ(MaskTransitionClasses().size(), 66u);
  for (const MetaClass* c : MaskTransitionClasses()) {
    // Works in both directions: a listed class must be out of the random choice and every other
    // one must be in it. A new member therefore has to be entered here if it opts out.
    EXPECT_EQ(TransitionClass(*c)->IsDefaultRandomTransition(), !excluded.count(c->ClassName())) << c->ClassName();
    EXPECT_TRUE(c->InheritsFrom(TBoxPictureTransitionPlugin::StaticClass()));
  }
}

TEST(MaskTransitions, RandomSettingsArePixelExactAndSwitchingModeFreesTheEmbeddedTransition) {
  UnitScope units{&MaskTransitionsUnit};
  Owned<TBitmap32> pic = MakeBitmap(64, 48, 0xFFFFFFFF);
  Owned<TBoxHeartTransitionPlugin> t(New<TBoxHeartTransitionPlugin>());
  // Both settings start opposite to what is expected, so the checks fail if RandomProperties
  // leaves either untouched.
  t->SetPixelExact(false);
  t->Blend = false;
  t->RandomProperties();
  EXPECT_TRUE(t->GetPixelExact());
  EXPECT_TRUE(t->Blend);
  ASSERT_TRUE(t->Init(pic->BoundsRect(), pic.get(), tqRealtime));
  ASSERT_TRUE(t->Pixelwise());
  // The time bitmap follows the 64-pixel destination, not the width of the mask.
  EXPECT_EQ(t->Pixelwise()->TimeBitmap()->GetWidth(), 64);
  EXPECT_FALSE(t->NeedsContentInTransitionBuffer());
  // Called after Init on purpose: the switch has to drop the embedded transition at once, without
  // waiting for DeInit.
  t->SetPixelExact(false);
  EXPECT_FALSE(t->Pixelwise());
}

TEST(MaskTransitions, AMissingMaskRaisesOutOfInit) {
  UnitScope units{&MaskTransitionsUnit};
  Owned<TBitmap32> pic = MakeBitmap(64, 48, 0xFFFFFFFF);
  // The family's base class stands in for a member without a mask. The error must leave Init as an
  // exception, where a false result could go unnoticed.
  Owned<TBoxPictureTransitionPlugin> t(New<TBoxPictureTransitionPlugin>());
  EXPECT_THROW(t->Init(pic->BoundsRect(), pic.get(), tqRealtime), Exception);
}

}  // namespace test_mask_transitions
