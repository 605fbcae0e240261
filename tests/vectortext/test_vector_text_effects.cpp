#include <cmath>
#include <cstdlib>
#include <fstream>
#include <filesystem>

#include "../fuzz/TextEffectSetHarness.h"
#include "VectorTextFixture.h"
#include "common/DamagedInputs.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Random.h"
#include "vectortext/VectorTextEffects.h"
#include "streams/chunked/StreamBase.h"
#include "streams/settings/ProgramProperties.h"

using namespace qb;
using qb::test::VectorTextTest;

namespace {

class TextEffectsTest : public VectorTextTest {
 protected:
  TextEffectsTest() : Units({&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit}) {}
  UnitScope Units;

  static Owned<TVectorTextExt> Engine(const std::u16string& S) {
    Owned<TVectorTextExt> t = NewOwned<TVectorTextExt>();
    TFont f;
    f.Name = "DejaVu Sans";
    f.Size = 16;
    t->SetFont(f);
    t->SetFontEffect(feNone);
    t->SetText(S);
    return t;
  }
  static Owned<TSimpleZoomVectorTextEffect> Zoom(TVectorTextExt* T, int32_t Duration = 1000) {
    auto z = NewOwned<TSimpleZoomVectorTextEffect>();
    z->SetDuration(Duration);
    z->Initialize(TRect{0, 0, 200, 100}, T);
    return z;
  }
};

}  // namespace

TEST_F(TextEffectsTest, CharacterWindowsFollowTheOrderIndex) {
  auto t = Engine(u"abcdefgh");  // N = 8
  auto z = Zoom(t.get(), 1600);   // slices of 1600 / (8 + 8) = 100 ms
  z->Play(nullptr, 0, 0, 0, true);  // starts the clock at 0
  bool visible;
  float f;
  struct Case {
    bool BlendIn;
    int32_t Time, K;
    bool Visible;
    float Amount;
  };
  const Case cases[] = {
      {true, 0, 3, false, 0},      {true, 300, 3, true, 1},     {true, 700, 3, true, 0.5f},
      {true, 1100, 3, true, 0},    {true, 1600, 7, true, 0},    {false, 0, 3, true, 0},
      {false, 700, 3, true, 0.5f}, {false, 1100, 3, false, 1},  {false, 299, 3, true, 0},
  };
  for (const Case& c : cases) {
    z->FBlendIn = c.BlendIn;
    z->CharProgress(c.Time, c.K, visible, f);
    EXPECT_EQ(visible, c.Visible) << c.BlendIn << " " << c.Time;
    EXPECT_FLOAT_EQ(f, c.Amount) << c.BlendIn << " " << c.Time;
  }
  // 9999 visible characters: every character has the first one's window.
  z->FVisibleChars = 9999;
  z->FBlendIn = true;
  for (int32_t time : {0, 400, 900, 1599}) {
    float f0, f5;
    bool v0, v5;
    z->CharProgress(time, 0, v0, f0);
    z->CharProgress(time, 5, v5, f5);
    EXPECT_EQ(f0, f5);
    EXPECT_EQ(v0, v5);
  }
  // A negative count from a stream counts as 0: no character is ever half transformed or NaN.
  z->FVisibleChars = -8;
  for (int32_t time = 0; time <= 2000; time += 50)
    for (int32_t k = 0; k < 8; ++k) {
      z->CharProgress(time, k, visible, f);
      EXPECT_TRUE(f == 0 || f == 1) << time << " " << k;
    }
}

TEST_F(TextEffectsTest, OrderPerSeedIsFixed) {
  const std::vector<int32_t> golden[10] = {
      {0, 1, 8, 3, 4, 7, 5, 2, 6, 9}, {0, 8, 2, 3, 7, 4, 1, 6, 5, 9}, {0, 7, 5, 3, 1, 9, 2, 6, 4, 8},
      {0, 5, 9, 3, 4, 7, 8, 6, 2, 1}, {1, 4, 2, 6, 9, 3, 7, 0, 8, 5}, {1, 2, 6, 5, 3, 9, 7, 0, 8, 4},
      {1, 0, 9, 6, 5, 4, 3, 7, 8, 2}, {2, 8, 3, 6, 0, 4, 1, 7, 9, 5}, {2, 7, 5, 8, 3, 9, 0, 6, 4, 1},
      {2, 5, 9, 7, 8, 3, 6, 0, 4, 1}};
  for (int32_t seed = 0; seed < 10; ++seed) EXPECT_EQ(TextEffectOrder(10, seed), golden[seed]) << seed;
  // The program-wide generator is not touched: its sequence goes on as seeded.
  RandSeed(42);
  const int32_t expected = qb::Random(1000000);
  RandSeed(42);
  auto t = Engine(u"seeds");
  auto z = Zoom(t.get());
  z->FRandomOrder = true;
  auto canvas = Canvas(100, 50);
  z->Play(canvas.get(), 5, 5, 100, false);
  z->RandomizeProperties();
  EXPECT_EQ(qb::Random(1000000), expected);
}

// The start order is kept between frames while the character count and the order seed stay: a
// frame after either changes is the one a new effect with the same settings measures.
TEST_F(TextEffectsTest, TheStartOrderFollowsTheSeedAndTheText) {
  auto t = Engine(u"abcdefghij");
  auto canvas = Canvas(200, 100);
  auto measure = [&](TSimpleZoomVectorTextEffect& Z) {
    std::vector<TRect> rects;
    Owned<TRectList> list = Z.Play(canvas.get(), 5, 5, 400, true);
    for (int32_t i = 0; list && i < list->Count(); ++i) rects.push_back(list->GetRect(i));
    return rects;
  };
  auto fresh = [&](int32_t Seed) {
    auto z = Zoom(t.get());
    z->FRandomOrder = true;
    z->FVisibleChars = 2;
    z->FOrderRandSeed = Seed;
    z->Play(canvas.get(), 5, 5, 0, true);  // starts the clock
    return measure(*z);
  };
  auto z = Zoom(t.get());
  z->FRandomOrder = true;
  z->FVisibleChars = 2;
  z->FOrderRandSeed = 1;
  z->Play(canvas.get(), 5, 5, 0, true);
  const std::vector<TRect> seed1 = measure(*z);
  EXPECT_EQ(seed1, fresh(1));
  z->FOrderRandSeed = 4;
  const std::vector<TRect> seed4 = measure(*z);
  EXPECT_NE(seed4, seed1);  // the orders differ enough to show in the frame
  EXPECT_EQ(seed4, fresh(4));
  t->SetText(u"abcdefghijklmn");
  EXPECT_EQ(measure(*z), fresh(4));
  t->SetText(u"abc");
  EXPECT_EQ(measure(*z), fresh(4));
  z->FOrderRandSeed = 1;
  t->SetText(u"abcdefghij");
  EXPECT_EQ(measure(*z), seed1);
}

// The random travel path of a stored path seed: the draws of the effect's own generator (seed <-
// seed * 134775813 + 1, Random(n) the high word of seed * n) give the first point, moved onto the
// edge of the fourth draw, and the inner points; the same path on every frame and whatever the
// program-wide generator did meanwhile.
TEST_F(TextEffectsTest, RandomPathsPerSeedAreFixed) {
  auto t = Engine(u"Pfad");
  t->Draw(20, 10, nullptr, 0, true);
  const double h = std::nearbyint(t->LineHeight() / 2.0);
  struct Key {
    double Time, X, Y;
  };
  struct Case {
    int32_t Seed;
    TStartPosition Start;
    std::vector<Key> Keys;  // destination 300 x 200, text origin (20, 10)
  };
  const Case cases[] = {
      // Draws 28, 104, edge 3 (bottom), then (124, 93), (183, 169), (237, 106).
      {3, spRandomEdge,
       {{0, -20 + 28, -10 - h + 200}, {200, -20 + 124, -10 - h + 93}, {400, -20 + 183, -10 - h + 169},
        {600, -20 + 237, -10 - h + 106}, {1000, 0, 0}}},
      // Draws 65, 167, edge 1 (right), then (208, 12), (60, 44), (190, 149).
      {7, spRandomCurve,
       {{0, 300 - 20, -10 - h + 167}, {200, -20 + 208, -10 - h + 12}, {400, -20 + 60, -10 - h + 44},
        {600, -20 + 190, -10 - h + 149}, {1000, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Seed);
    auto z = Zoom(t.get());
    z->SetPointCount(5);
    z->FPathRandSeed = c.Seed;
    z->FStartPosition = c.Start;
    z->FUseMovement = true;
    auto canvas = Canvas(300, 200);
    for (int32_t frame : {0, 500}) {
      RandSeed(static_cast<uint32_t>(frame + 1));  // the program-wide generator plays no part
      z->Play(canvas.get(), 20, 10, frame, false);
      const TVector2DTrack* path = z->TravelPath();
      ASSERT_EQ(path->Count(), static_cast<int32_t>(c.Keys.size()));
      for (int32_t k = 0; k < path->Count(); ++k) {
        const TTimeVector2Df* key = path->GetItem(k);
        EXPECT_EQ(key->Time(), c.Keys[k].Time) << k;
        EXPECT_EQ(key->X(), c.Keys[k].X) << k;
        EXPECT_EQ(key->Y(), c.Keys[k].Y) << k;
        const bool inner = k > 0 && k + 1 < path->Count();
        EXPECT_EQ(key->ValueType(), inner && c.Start == spRandomEdge ? tvtEdge : tvtHermite) << k;
      }
    }
  }
}

TEST_F(TextEffectsTest, AfterTheBlendInTheTextRestsWhereThePlainEngineDrawsIt) {
  auto t = Engine(u"Rest here");
  t->Draw(20, 10, nullptr, 0, true);  // the owner lays the text out first
  auto z = Zoom(t.get(), 1000);
  z->FUseMovement = true;
  z->FStartPosition = spLeft;
  z->FRotationCount = 2;
  auto moving = Canvas(200, 60);
  z->Play(moving.get(), 20, 10, 0, false);
  auto mid = Canvas(200, 60);
  auto rects = z->Play(mid.get(), 20, 10, 600, false);
  EXPECT_GT(rects->Count(), 0);
  auto rest = Canvas(200, 60);
  z->Play(rest.get(), 20, 10, 5000, false);
  auto plain = Engine(u"Rest here");
  auto expected = Canvas(200, 60);
  plain->Draw(20, 10, expected.get(), 0, false);
  int differing = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(rest->GetScanLine(y)[x], expected->GetScanLine(y)[x]);
      differing += mid->GetScanLine(y)[x] != expected->GetScanLine(y)[x];
    }
  EXPECT_GT(differing, 50);
}

// A blend-out draws characters before their window at rest (the plain engine's picture) and
// leaves out the characters whose window has passed.
TEST_F(TextEffectsTest, ABlendOutDrawsWaitingCharactersAtRestAndDropsFinishedOnes) {
  auto t = Engine(u"Auf Wiedersehen");
  t->Draw(20, 10, nullptr, 0, true);
  auto z = Zoom(t.get(), 1500);
  z->FBlendIn = false;
  z->FVisibleChars = 2;  // slices of 1500 / (15 + 2) ms
  z->FZoomFactorWidth = z->FZoomFactorHeight = 1;  // characters keep to their columns
  z->FUseMovement = true;
  z->FStartPosition = spTop;
  auto plain = Engine(u"Auf Wiedersehen");
  auto expected = Canvas(220, 60);
  plain->Draw(20, 10, expected.get(), 0, false);
  auto waiting = Canvas(220, 60);
  z->Play(waiting.get(), 20, 10, 0, false);  // the clock starts: every window lies ahead
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 220; ++x) ASSERT_EQ(waiting->GetScanLine(y)[x], expected->GetScanLine(y)[x]);
  auto gone = Canvas(220, 60);
  auto rects = z->Play(gone.get(), 20, 10, 1500, false);  // every window has passed
  EXPECT_EQ(rects->Count(), 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 220; ++x) ASSERT_EQ(gone->GetScanLine(y)[x], 0xFF000000u);
  // At 1000 ms the first ten characters are gone, "s" and "e" move up, "hen" still rests.
  auto half = Canvas(220, 60);
  z->Play(half.get(), 20, 10, 1000, false);
  const float gone10 = 20 + t->CharVector(10)->X, rest12 = 20 + t->CharVector(12)->X;
  int leftDrawn = 0, rightSame = 0, rightDrawn = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 220; ++x) {
      if (x < gone10 - 2) leftDrawn += half->GetScanLine(y)[x] != 0xFF000000u;
      if (x > rest12 + 1 && expected->GetScanLine(y)[x] != 0xFF000000u) {
        ++rightDrawn;
        rightSame += half->GetScanLine(y)[x] == expected->GetScanLine(y)[x];
      }
    }
  EXPECT_EQ(leftDrawn, 0);
  EXPECT_GT(rightDrawn, 20);
  EXPECT_EQ(rightSame, rightDrawn);
}

TEST_F(TextEffectsTest, DistributedStartsKeepTheStoredPosition) {
  auto t = Engine(u"spread out");
  auto z = Zoom(t.get());
  z->FUseMovement = true;
  z->FStartPosition = spDistributed;
  z->FCustomStartPositionX = 12.5f;
  z->FCustomStartPositionY = 40;
  auto canvas = Canvas(300, 100);
  z->Play(canvas.get(), 10, 10, 0, false);
  z->Play(canvas.get(), 10, 10, 300, false);
  EXPECT_EQ(z->FCustomStartPositionX, 12.5f);
  EXPECT_EQ(z->FCustomStartPositionY, 40);
  // The border points go round the destination: the first character starts at the top-left.
  const auto st = z->CharState(1, 0, 0, 10, 10, 300, 100, 0, 10);
  EXPECT_FLOAT_EQ(st.TransX, -10);
  EXPECT_FLOAT_EQ(st.TransY, -10 - t->LineHeight() / 2.0f);
}

TEST_F(TextEffectsTest, ShortDurationsRandomiseToTwoPointsAndNoRotation) {
  auto t = Engine(u"r");
  auto z = Zoom(t.get(), 800);
  bool sawRandomPath = false;
  for (int i = 0; i < 400; ++i) {
    z->RandomizeProperties();
    EXPECT_EQ(z->FRotationCount, 0);
    EXPECT_NE(z->FStartPosition, spSpecifiedPath);  // S = 0 <= 9: twelve start positions only
    if (z->FUseMovement && (z->FStartPosition == spRandomEdge || z->FStartPosition == spRandomCurve)) {
      EXPECT_EQ(z->PointCount(), 2);
      sawRandomPath = true;
    }
  }
  EXPECT_TRUE(sawRandomPath);
}

TEST_F(TextEffectsTest, ZoomStreamLayouts) {
  auto t = Engine(u"x");
  auto z = Zoom(t.get(), 1234);
  z->FVisibleChars = 17;
  z->FZoomFactorWidth = 0.5f;
  z->FStartPosition = spSpecifiedPath;
  z->FPathClass = &TSpiralPathTextEffectPlugin::StaticClass();
  z->FRotationCenter = rcTopRight;
  z->FXModulation = {meSinus, 2, 3, 4};
  z->FMoveTangential = true;
  TMemoryStream ms;
  ASSERT_TRUE(z->SaveToStream(ms));
  ms.SetPosition(0);
  auto back = NewOwned<TSimpleZoomVectorTextEffect>();
  ASSERT_TRUE(back->LoadFromStream(ms));
  EXPECT_EQ(back->Duration(), 1234);
  EXPECT_EQ(back->FVisibleChars, 17);
  EXPECT_EQ(back->FZoomFactorWidth, 0.5f);
  EXPECT_EQ(back->FStartPosition, spSpecifiedPath);
  EXPECT_EQ(back->FPathClass, &TSpiralPathTextEffectPlugin::StaticClass());
  EXPECT_EQ(back->FRotationCenter, rcTopRight);
  EXPECT_EQ(back->FXModulation.Effect, meSinus);
  EXPECT_EQ(back->FXModulation.PhaseShift, 4);
  EXPECT_TRUE(back->FMoveTangential);

  struct Layout {
    std::vector<int32_t> Ints;
    int32_t Visible;
    float Zoom;
  };
  // The oldest layout: duration, count, two 16.16 zoom factors.
  TMemoryStream old;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&old, ssSimpleStream);
    for (int32_t v : {3000, 12, 327680, 98304}) w->WriteInteger(v);
  }
  old.SetPosition(0);
  auto o = NewOwned<TSimpleZoomVectorTextEffect>();
  ASSERT_TRUE(o->LoadFromStream(old));
  EXPECT_EQ(o->Duration(), 3000);
  EXPECT_EQ(o->FVisibleChars, 12);
  EXPECT_EQ(o->FZoomFactorWidth, 5.0f);
  EXPECT_EQ(o->FZoomFactorHeight, 1.5f);

  // The layout without sub-chunk (-1) with a negative count from a damaged writer: the count
  // reads as 0, so that the character slices stay finite.
  TMemoryStream negative;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&negative, ssSimpleStream);
    w->WriteInteger(2000);
    w->WriteInteger(-1);
    w->WriteInteger(-5);
    w->WriteSingle(2);
    w->WriteSingle(2);
    w->WriteBool(false);
    w->WriteSingle(0);
    w->WriteSingle(0);
    w->WriteByte(spCustom);
    w->WriteBool(false);
    w->WriteBool(false);
    w->WriteInteger(5);
    w->WriteInteger(0);
    w->WriteClass(nullptr);
    w->WriteByte(rcMiddle);
    w->WriteBool(true);
  }
  negative.SetPosition(0);
  auto n = NewOwned<TSimpleZoomVectorTextEffect>();
  ASSERT_TRUE(n->LoadFromStream(negative));
  EXPECT_EQ(n->FVisibleChars, 0);
  EXPECT_EQ(n->FZoomFactorWidth, 2.0f);
  EXPECT_FALSE(n->FPathClass);

  // A stream cut inside the record fails.
  TMemoryStream cut;
  cut.WriteBuffer(ms.Memory(), 20);
  cut.SetPosition(0);
  EXPECT_FALSE(NewOwned<TSimpleZoomVectorTextEffect>()->LoadFromStream(cut));
}

TEST_F(TextEffectsTest, EffectSetsAndFiles) {
  qb::test::TempDir dir;
  // Only a blend-out effect: the first sub-chunk is empty.
  TComplexVectorTextEffect set;
  set.SetCaption("Mein Satz");
  auto out = NewOwned<TSimpleZoomVectorTextEffect>();
  out->FVisibleChars = 3;
  set.SetBlendOutTextEffect(std::move(out));
  const std::string file = (dir.Path() / "satz.kvte").string();
  ASSERT_TRUE(set.SaveToFile(file));
  {
    Owned<TKVFFileWinTypes> f = NewOwned<TKVFFileWinTypes>(file, ssStreamOpenRead);
    EXPECT_EQ(f->GetFormat(), 1286);
    EXPECT_EQ(f->GetFileFormatVersion(), 256);
    TKVFChunkHeader h;
    f->BeginReadChunk(h);
    EXPECT_EQ(h.Type_, 256u);
    EXPECT_EQ(f->ReadString(), "Mein Satz");
    EXPECT_EQ(f->BeginReadSubChunk(), 0);  // no blend-in effect
    f->SkipSubChunk();
    EXPECT_GT(f->BeginReadSubChunk(), 0);
    EXPECT_EQ(f->ReadString(), "TSimpleZoomVectorTextEffect");
    f->SkipSubChunk();
    f->SkipChunk();
    EXPECT_TRUE(f->Eof());  // one chunk
  }
  TComplexVectorTextEffect loaded;
  ASSERT_TRUE(loaded.LoadFromFile(file));
  EXPECT_EQ(loaded.Caption(), "satz");  // named after the file
  EXPECT_FALSE(loaded.BlendInTextEffect());
  ASSERT_TRUE(loaded.BlendOutTextEffect());
  EXPECT_EQ(static_cast<TSimpleZoomVectorTextEffect*>(loaded.BlendOutTextEffect())->FVisibleChars, 3);
  ASSERT_TRUE(loaded.LoadFromFile(file, "Anders"));
  EXPECT_EQ(loaded.Caption(), "Anders");

  // A class that is not registered is left out; the other effect still loads.
  TMemoryStream ms;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    w->WriteString("fremd");
    w->BeginSubChunk(0);
    w->WriteString("TNoSuchTextEffect");
    w->WriteInteger(1000);
    w->EndSubChunk();
    w->BeginSubChunk(0);
    w->WriteClass(&TRandomVectorTextEffect::StaticClass());
    TRandomVectorTextEffect r;
    r.SaveToStream(*w);
    w->EndSubChunk();
  }
  ms.SetPosition(0);
  TComplexVectorTextEffect foreign;
  ASSERT_TRUE(foreign.LoadFromStream(ms));
  EXPECT_FALSE(foreign.BlendInTextEffect());
  ASSERT_TRUE(foreign.BlendOutTextEffect());
  EXPECT_EQ(&foreign.BlendOutTextEffect()->ClassType(), &TRandomVectorTextEffect::StaticClass());
  auto copy = foreign.Clone();
  EXPECT_TRUE(copy->Equals(&foreign));
  ASSERT_TRUE(copy->BlendOutTextEffect());
  EXPECT_NE(copy->BlendOutTextEffect(), foreign.BlendOutTextEffect());

  // A file of another format loads nothing and keeps the caption.
  const std::string other = (dir.Path() / "other.kvf").string();
  {
    Owned<TKVFFileWinTypes> f = NewOwned<TKVFFileWinTypes>(other, ssStreamCreate);
    f->SetFormat(99);
    f->BeginChunk(256);
    f->WriteString("x");
    f->EndChunk();
    f->Close();
  }
  TComplexVectorTextEffect keep;
  keep.SetCaption("bleibt");
  EXPECT_TRUE(keep.LoadFromFile(other));
  EXPECT_EQ(keep.Caption(), "bleibt");
  EXPECT_FALSE(keep.LoadFromFile((dir.Path() / "missing").string()));
}

// Replays the effect-set reader's fuzz seeds and damaged variants of a set holding both effect
// classes with every setting away from its default.
TEST_F(TextEffectsTest, DamagedEffectSetsLoadCleanlyOrNotAtAll) {
  TComplexVectorTextEffect set;
  set.SetCaption("Alle Felder");
  auto in = NewOwned<TSimpleZoomVectorTextEffect>();
  in->FStartPosition = spSpecifiedPath;
  in->FPathClass = &TWavePathTextEffectPlugin::StaticClass();
  in->FYModulation = {meSinus, 1, 2, 3};
  in->FMoveTangential = true;
  set.SetBlendInTextEffect(std::move(in));
  set.SetBlendOutTextEffect(NewOwned<TRandomVectorTextEffect>());
  TMemoryStream ms;
  ASSERT_TRUE(set.SaveToStream(ms));
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  const qb::test::Input all(p, p + ms.GetSize());
  if (std::getenv("QB_WRITE_TEXT_FUZZ_SEED")) {
    std::ofstream(std::string(QB_TEST_DATA_DIR) + "/fuzz/text_effect_set/both_effects.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  }
  std::vector<qb::test::Input> inputs = qb::test::FuzzInputs("text_effect_set");
  ASSERT_FALSE(inputs.empty());
  inputs.push_back(all);
  qb::test::ReplayDamaged(inputs, {.Seed = 37, .Rounds = 300, .MaxEdits = 3}, fuzz::RunTextEffectSetReader);
  for (std::size_t n = 0; n < all.size(); ++n) fuzz::RunTextEffectSetReader(all.data(), n);
}

// The effects' settings object joins the program's settings under "Grundeinstellungen", with no
// editor page of its own.
TEST(TextEffectSettings, JoinTheProgramSettings) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  GetAfterInitialization()->RunList(false);
  TProgramProperties* settings = GetProgramProperties();
  ASSERT_TRUE(settings);
  TPropertiesListItem* item = settings->FindItemByClass(&TVectorTextEffectProperties::StaticClass());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Category, "Grundeinstellungen");
  EXPECT_TRUE(item->OwnsProperties);
  EXPECT_EQ(item->Properties->PropertyEditorClassName(), "");
  EXPECT_EQ(item->Properties->PropertyEditorClass().Count(), 0);
}
