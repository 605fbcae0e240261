// The window players' settings: defaults, the stream layouts of every document generation, the
// interfaces other code changes them through, and the settings every new slideshow carries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "media/video/DxVideoDecoder.h"  // with the settings header: one E_INVALIDARG for both
#include "player/StandardSlideShowPlayerProperties.h"
#include "streams/chunked/Streams.h"

namespace qb::test_player_settings {
namespace {

using Bytes = std::vector<uint8_t>;

static_assert(E_INVALIDARG == static_cast<HResult>(0x80070057u));

// Answers a copy of the written bytes, because the stream's memory goes away with ms. A failed
// save is noted with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns
// a value.
Bytes Saved(TProperties& p, int32_t Version = 0) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, Version));
  const auto* m = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(m, m + ms.GetSize());
}

// Writing leaves the position at the end, so it goes back to 0 before the load. The load's result
// is handed to the caller, as some tests expect it to fail.
bool LoadInto(TProperties& p, const Bytes& b, int32_t Version) {
  TMemoryStream ms;
  ms.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  ms.SetPosition(0);
  return p.LoadFromStream(ms, 0, Version);
}

void Put32(Bytes& b, int32_t v) {
  uint8_t x[4];
  std::memcpy(x, &v, 4);
  b.insert(b.end(), x, x + 4);
}

// A sub-chunk: its total length (header included), then the content.
Bytes Chunk(const Bytes& Content) {
  Bytes b;
  // The length field counts itself: 9 bytes of content give the value 13.
  Put32(b, static_cast<int32_t>(Content.size() + 4));
  b.insert(b.end(), Content.begin(), Content.end());
  return b;
}

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes b;
  for (const Bytes& p : Parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// 4 + 1 + 4 bytes of content, with the length 13 bytes in total. Offsets further down build on
// this 13.
Bytes BaseChunk(int32_t Preload, bool NoPreload, int32_t Async) {
  Bytes c;
  Put32(c, Preload);
  c.push_back(NoPreload);
  Put32(c, Async);
  return Chunk(c);
}

// The standard sub-chunk with the given sizes and 10 flag bytes.
Bytes StandardChunk(int32_t SW, int32_t SH, int32_t WW, int32_t WH, Bytes Flags) {
  // Four sizes of 4 bytes come first, so flag n (from 0) lies at offset 4 + 16 + n of the chunk.
  // With 10 flags the chunk is 30 bytes long.
  Bytes c;
  Put32(c, SW);
  Put32(c, SH);
  Put32(c, WW);
  Put32(c, WH);
  c.insert(c.end(), Flags.begin(), Flags.end());
  return Chunk(c);
}

template <class T>
Owned<T> Make() {
  return Owned<T>(New<T>());
}

TEST(PlayerSettings, DefaultsAndTheirRecord) {
  auto p = Make<TStandardSlideShowPlayerProperties>();
  EXPECT_EQ(p->ScreenWidth, 800);
  EXPECT_EQ(p->ScreenHeight, 600);
  EXPECT_EQ(p->WindowWidth, 800);
  EXPECT_EQ(p->WindowHeight, 600);
  EXPECT_TRUE(p->FullScreen);
  EXPECT_FALSE(p->ChangeResolution);
  EXPECT_EQ(p->ShowNavigation, snAutomatic);
  EXPECT_TRUE(p->NavigationBarOverPlayer);
  EXPECT_EQ(p->FAllowControls, 63);
  EXPECT_FALSE(p->MouseClickPrevNext);
  EXPECT_FALSE(p->StartPaused);

  // Fourteen fields in one sub-chunk after the base player's (26 bytes of content).
  p->ScreenWidth = 1024;
  p->WindowHeight = 480;
  p->ShowNavigation = snClick;
  p->FAllowControls = AllowBit(acPause) | AllowBit(acMusic);
  p->StartWithoutPreloading = true;
  // 600 and 800 are the untouched screen height and window width. Among the flags the show mode is
  // the fourth byte and the mask of allowed controls the seventh, 0x0A with its two bits.
  const Bytes want = Cat({BaseChunk(10000, true, 30000),
                          StandardChunk(1024, 600, 800, 480, {1, 0, 1, snClick, 1, 0, 0x0A, 0, 0, 1})});
  EXPECT_EQ(Saved(*p), want);
  // Without the 13 bytes of the base chunk 30 remain: 4 of length and 26 of content.
  ASSERT_EQ(want.size() - 13, 30u);

  auto q = Make<TStandardSlideShowPlayerProperties>();
  ASSERT_TRUE(LoadInto(*q, want, 1282));
  // Loading and saving again must give the same bytes, which finds a field that is read and
  // written at different places.
  EXPECT_EQ(Saved(*q), want);

  auto dx = Make<TDXSlideShowPlayerProperties>();
  EXPECT_EQ(dx->FAntialiasingLevel, aalNone);
  EXPECT_EQ(dx->PropertyEditorClassName(), "TDXSlideShowPlayerPropertyFrame");
  // The line break at the front of the name is part of the expected value; a comparison without it
  // fails.
  EXPECT_EQ(p->PropertyEditorClassName(), "\r\nTStandardSlideShowPlayerPropertyFrame");
}

// The version handed to the load selects the layout: 1024 and 0 read the current one, 1023 the old
// one. Each case then compares the same fields.
TEST(PlayerSettings, ReadsEveryDocumentGeneration) {
  const Bytes flags = {0, 1, 0, snAlways, 0, 1, 0x21, 1, 1, 0};
  // The stored screen size is 0 x 768. The cases expect 640 x 480, so a zero width replaces the
  // height as well.
  const Bytes current = Cat({BaseChunk(5000, false, 20000), StandardChunk(0, 768, 640, 400, flags)});
  // The old layout: no base data, two sub-chunks of their own.
  Bytes first;
  // Preload time, a flag byte, four sizes and three flag bytes make 24 bytes of content. No async
  // time is among them, so the old case expects the default 30000.
  Put32(first, 3000);
  first.push_back(1);
  Put32(first, 1280);
  Put32(first, 1024);
  Put32(first, 700);
  Put32(first, 500);
  first.insert(first.end(), {0, 1, 0});
  const Bytes old = Cat({Chunk(first), Chunk({snClick, 0, 1, 0x03, 1, 0, 1})});

  struct Case {
    const char* name;
    const Bytes* data;
    int32_t version;
    int32_t screenW, screenH, windowW, preload, async;
    TShowNavigation mode;
    TAllowControls controls;
  };
  const Case cases[] = {
      // A zero screen width loads as 640 x 480; the window size stays as stored.
      {"current 1024", &current, 1024, 640, 480, 640, 5000, 20000, snAlways, 0x21},
      {"copy version 0", &current, 0, 640, 480, 640, 5000, 20000, snAlways, 0x21},
      {"old 1023", &old, 1023, 1280, 1024, 700, 3000, 30000, snClick, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Make<TStandardSlideShowPlayerProperties>();
    ASSERT_TRUE(LoadInto(*p, *c.data, c.version));
    EXPECT_EQ(p->ScreenWidth, c.screenW);
    EXPECT_EQ(p->ScreenHeight, c.screenH);
    EXPECT_EQ(p->WindowWidth, c.windowW);
    EXPECT_EQ(p->PreloadTime, c.preload);
    EXPECT_EQ(p->AsyncPreloadTime, c.async);
    EXPECT_EQ(p->ShowNavigation, c.mode);
    EXPECT_EQ(p->FAllowControls, c.controls);
  }
  // The old layout read as current (and the reverse) fails instead of loading garbage silently.
  auto p = Make<TStandardSlideShowPlayerProperties>();
  EXPECT_FALSE(LoadInto(*p, current, 1023));
  // A cut record loads nothing.
  auto r = Make<TStandardSlideShowPlayerProperties>();
  EXPECT_FALSE(LoadInto(*r, Bytes(current.begin(), current.end() - 12), 1282));
  // 43 - 12 = 31 bytes are left, so the stored screen width is still in the data; 800 shows that
  // the default was not overwritten by it.
  EXPECT_EQ(r->ScreenWidth, 800);
}

TEST(PlayerSettings, GpuLevelFromVersion1280AndUnknownLevelsLoadAsNone) {
  auto standard = Make<TStandardSlideShowPlayerProperties>();
  const Bytes body = Saved(*standard);
  auto WithLevel = [&](int32_t level) {
    Bytes c;
    Put32(c, level);
    return Cat({body, Chunk(c)});
  };
  struct Case {
    int32_t version;
    int32_t stored;
    TDXAntialiasingLevel want;
  };
  // Version 1279 ignores the stored level, 1280 reads it, and 0 counts as current. aalAutomatic
  // and 7 become aalNone, while 0x103, whose low byte is 3, is expected as aalMedium.
  const Case cases[] = {
      {1279, aalHigh, aalNone},       {1280, aalHigh, aalHigh}, {0, aalMedium, aalMedium},
      {1282, aalAutomatic, aalNone},  {1282, 7, aalNone},       {1282, 0x103, aalMedium},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << "/" << c.stored);
    auto dx = Make<TDXSlideShowPlayerProperties>();
    ASSERT_TRUE(LoadInto(*dx, WithLevel(c.stored), c.version));
    EXPECT_EQ(dx->FAntialiasingLevel, c.want);
  }
  // Read compatibly, a standard record loads and the level is left alone.
  auto dx = Make<TDXSlideShowPlayerProperties>();
  // A level other than the default aalNone, so that one left alone differs from one reset.
  dx->FAntialiasingLevel = aalBetter;
  dx->SetReadStandardSlideShowPlayerCompatible(true);
  ASSERT_TRUE(LoadInto(*dx, body, 1282));
  EXPECT_EQ(dx->FAntialiasingLevel, aalBetter);
  // The GPU record round-trips.
  auto back = Make<TDXSlideShowPlayerProperties>();
  ASSERT_TRUE(LoadInto(*back, Saved(*dx), 0));
  EXPECT_EQ(back->FAntialiasingLevel, aalBetter);
}

TEST(PlayerSettings, InterfacesGuardTheShowModeAndKeepUnknownStoredModes) {
  auto p = Make<TStandardSlideShowPlayerProperties>();
  Ref<INavigationBarProperties> nav = Query<INavigationBarProperties>(p->AsIInterface());
  ASSERT_TRUE(nav);
  // Starts with a value other than the expected one, which proves that the call wrote it.
  TWBSPNavigationBarShowMode mode = smAlways;
  EXPECT_EQ(nav->GetNavigationBarShowMode(mode), S_OK);
  EXPECT_EQ(mode, smAutomatic);

  // A stored mode 4 survives loading; the interface refuses it and leaves the out value.
  Bytes b = Saved(*p);
  // 13 bytes of base chunk, 4 of length, 16 of sizes and 3 flags lead to byte 36, the show mode.
  b[13 + 4 + 16 + 3] = 4;
  ASSERT_TRUE(LoadInto(*p, b, 0));
  EXPECT_EQ(static_cast<int>(p->ShowNavigation), 4);
  EXPECT_EQ(EffectiveShowNavigation(p->ShowNavigation), snNone);
  mode = smClick;
  EXPECT_EQ(nav->GetNavigationBarShowMode(mode), static_cast<HResult>(0x80070057u));
  EXPECT_EQ(mode, smClick);
  EXPECT_EQ(nav->SetNevigationBarShowMode(static_cast<TWBSPNavigationBarShowMode>(4)), E_INVALIDARG);
  EXPECT_EQ(nav->SetNevigationBarShowMode(smClick), S_OK);
  EXPECT_EQ(p->ShowNavigation, snClick);

  p->ShowNavigationAtStart = true;
  TWBSPNavigationBarOptions o = 0;
  EXPECT_EQ(nav->GetNavigationBarOptions(o), S_OK);
  // Both option bits are set: the start flag from above and NavigationBarOverPlayer, which is true
  // by default. Setting 0 clears both fields.
  EXPECT_EQ(o, 3);
  EXPECT_EQ(nav->SetNavigationBarOptions(0), S_OK);
  EXPECT_FALSE(p->ShowNavigationAtStart);
  EXPECT_FALSE(p->NavigationBarOverPlayer);

  // acInfo is offered even when it was taken out.
  p->FAllowControls = AllowBit(acPause);
  EXPECT_EQ(p->GetAllowControls(), AllowBit(acPause) | AllowBit(acInfo));

  Ref<IPlayerWindowProperties> win = Query<IPlayerWindowProperties>(p->AsIInterface());
  ASSERT_TRUE(win);
  win->SetResolution(1920, 1080, true);
  int32_t w = 0, h = 0;
  bool change = false;
  win->GetResolution(w, h, change);
  EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080);
  EXPECT_TRUE(change);
  EXPECT_TRUE(Query<IPlayerControlProperties>(p->AsIInterface()));
}

TEST(PlayerSettings, EveryNewSlideShowCarriesOneObjectOfEachClass) {
  // Declared before the shows, so the units start first and end after the shows are destroyed.
  UnitScope units{&InterfaceFactoryUnit, &PluginsUnit, &StreamsUnit, &DocumentUnit, &PlayerSettingsUnit};
  Owned<TSlideShow> show(New<TSlideShow>());
  for (const MetaClass* cls : {&TStandardSlideShowPlayerProperties::StaticClass(), &TDXSlideShowPlayerProperties::StaticClass()}) {
    SCOPED_TRACE(cls->ClassName());
    TPropertiesListItem* item = show->PluginProperties().FindItemByClass(cls);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Category, "Fennick-Player");
    EXPECT_TRUE(item->OwnsProperties);
  }
  // InheritsFrom also counts derived classes, so the GPU settings count as well as the standard
  // ones: 2 in total, and a doubled registration would give more.
  int32_t players = 0;
  for (int32_t i = 0; i < show->PluginProperties().GetCount(); ++i)
    if (show->PluginProperties().GetPropertiesByIndex(i)->Properties->InheritsFrom(
            TStandardSlideShowPlayerProperties::StaticClass()))
      ++players;
  EXPECT_EQ(players, 2);
  // A copy of the show keeps exactly one of each.
  Owned<TSlideShow> copy(show->Clone());
  // A copy that added the source's objects to those it already carries would count 4.
  players = 0;
  for (int32_t i = 0; i < copy->PluginProperties().GetCount(); ++i)
    if (copy->PluginProperties().GetPropertiesByIndex(i)->Properties->InheritsFrom(
            TStandardSlideShowPlayerProperties::StaticClass()))
      ++players;
  EXPECT_EQ(players, 2);
}

}  // namespace
}  // namespace qb::test_player_settings
