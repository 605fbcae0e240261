// The base player: its settings record, construction, binding a slideshow and the pause state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/ObjectModel.h"
#include "core/Units.h"
#include "bitmap/Bitmap32.h"
#include "document/DocumentUnit.h"
#include "platform/Fonts.h"
#include "streams/chunked/Streams.h"
#include "document/ParallelSlideShowObject.h"
#include "document/PlayableSlideShowObject.h"
#include "player/BaseSlideShowPlayer.h"
#include "streams/chunked/StreamBase.h"

namespace qb {
namespace {

using Bytes = std::vector<uint8_t>;

// The bytes are copied out because the buffer belongs to the local stream, which is gone on
// return. A failed save marks the test as failed but still returns whatever was written.
Bytes Saved(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  const auto* m = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(m, m + ms.GetSize());
}

// Writing leaves the position at the end, so it goes back to 0 before the load; otherwise the load
// would start behind the data. The result is passed on so that a test can also expect a failure.
bool LoadInto(TProperties& p, const Bytes& b) {
  TMemoryStream ms;
  ms.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  ms.SetPosition(0);
  return p.LoadFromStream(ms, 0, 0);
}

// Copies the value as it lies in memory, so the low byte comes first on a little-endian host: 13
// becomes 0D 00 00 00.
Bytes Le32(int32_t v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

TEST(PlayerProperties, RecordIsOneSubChunkAndOlderRecordsKeepTheLookAhead) {
  Owned<TSlideShowPlayerProperties> p(New<TSlideShowPlayerProperties>());
  p->PreloadTime = 7000;
  p->StartWithoutPreloading = true;
  p->AsyncPreloadTime = 45000;
  // The size counts its own four bytes: 4 + 4 for PreloadTime + 1 for the flag + 4 for
  // AsyncPreloadTime = 13.
  Bytes want = Le32(13);
  for (uint8_t x : Le32(7000)) want.push_back(x);
  want.push_back(1);
  for (uint8_t x : Le32(45000)) want.push_back(x);
  EXPECT_EQ(Saved(*p), want);

  Owned<TSlideShowPlayerProperties> q(New<TSlideShowPlayerProperties>());
  ASSERT_TRUE(LoadInto(*q, want));
  EXPECT_EQ(q->PreloadTime, 7000);
  EXPECT_TRUE(q->StartWithoutPreloading);
  EXPECT_EQ(q->AsyncPreloadTime, 45000);

  // An older record ends after the flag: the look-ahead keeps its default.
  Bytes old = Le32(9);
  // Here the size is 4 + 4 + 1 = 9, so the load has to take the end of the record from the size
  // and not expect the last field.
  for (uint8_t x : Le32(2500)) old.push_back(x);
  old.push_back(0);
  Owned<TSlideShowPlayerProperties> r(New<TSlideShowPlayerProperties>());
  ASSERT_TRUE(LoadInto(*r, old));
  EXPECT_EQ(r->PreloadTime, 2500);
  EXPECT_FALSE(r->StartWithoutPreloading);
  EXPECT_EQ(r->AsyncPreloadTime, 30000);

  // A record cut short loads nothing and leaves the settings as they were.
  Bytes cut(want.begin(), want.begin() + 6);
  // The six bytes are the size field, which still says 13, and two of the four bytes of 7000. The
  // 2500 checked next comes from the older record loaded before, so a half-read value would show.
  EXPECT_FALSE(LoadInto(*r, cut));
  EXPECT_EQ(r->PreloadTime, 2500);
}

// A player whose clock is a plain variable.
class TClockPlayer : public TBaseSlideShowPlayer {
  QB_CLASS(TClockPlayer, TBaseSlideShowPlayer)
 public:
  // Nothing advances this clock by itself: it changes only when the test or the player sets it,
  // which lets a test see whether the player moved the time.
  int32_t GetSlideShowTime() override { return Now; }
  void SetSlideShowTime(int32_t Time) override { Now = Time; }
  void SetMusicTime(int32_t Time) override { Music = Time; }
  int32_t GetMusicClockTime() override { return Music; }
  TBitmap32* GetPaintBuffer() override { return Paint; }
  TBitmap32* GetPersistenceBuffer() override { return Persistence; }
  // The buffers are plain pointers and are not freed here; a test that sets them keeps the bitmaps
  // alive for as long as the player uses them.
  TBitmap32* Paint = nullptr;
  TBitmap32* Persistence = nullptr;
  int32_t Now = 0;
  int32_t Music = 0;
};

// Adds no fields, so an object of this class differs from its base only by its runtime class. That
// shows whether the player takes over the values or the class as well.
class TDerivedPlayerProperties : public TSlideShowPlayerProperties {
  QB_CLASS(TDerivedPlayerProperties, TSlideShowPlayerProperties)
};

TEST(BasePlayer, ConstructsWithItsDefaultsAndTheCpuBenchmark) {
  Owned<TClockPlayer> player(New<TClockPlayer>());
  EXPECT_EQ(player->GetMasterVolume(), 255);
  EXPECT_FALSE(player->GetPaused());
  EXPECT_FALSE(player->GetIsPlayStep());
  EXPECT_TRUE(player->GetAllowApplyWatermarks());
  EXPECT_EQ(player->GetSlideShow(), nullptr);
  EXPECT_EQ(player->GetSoundSystem(), nullptr);
  ASSERT_NE(player->PlayerProperties(), nullptr);
  EXPECT_EQ(player->PlayerProperties()->PreloadTime, 10000);
  // The show clock stands still during construction: the benchmark records 1 ms.
  TBenchmarkValueList* cpu = player->GetBenchmark()->FindBenchmark("CPU");
  ASSERT_NE(cpu, nullptr);
  ASSERT_EQ(cpu->Count(), 1);
  EXPECT_EQ(cpu->GetItem(0)->Duration(), 1);
  // Without a sound system the master volume is only stored.
  player->SetMasterVolume(100);
  EXPECT_EQ(player->GetMasterVolume(), 100);
}

TEST(BasePlayer, CreatesThePlayerClassTheShowNames) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  ASSERT_NE(settings, nullptr);
  settings->SetSlideShowPlayerClass(&TClockPlayer::StaticClass());
  Owned<TBaseSlideShowPlayer> player(CreateSlideShowPlayer(show.get()));
  ASSERT_NE(player.get(), nullptr);
  EXPECT_EQ(player->ClassType().ClassName(), "TClockPlayer");
  settings->SetSlideShowPlayerClass(nullptr);
  EXPECT_EQ(CreateSlideShowPlayer(show.get()), nullptr);
  settings->SetSlideShowPlayerClass(&TBaseSlideShowPlayer::StaticClass());  // abstract
  EXPECT_EQ(CreateSlideShowPlayer(show.get()), nullptr);
  EXPECT_EQ(CreateSlideShowPlayer(nullptr), nullptr);
}

TEST(BasePlayer, TakesACopyOfOnlyItsOwnSettingsClass) {
  Owned<TClockPlayer> player(New<TClockPlayer>());
  Owned<TProperties> other(New<TProperties>());
  // Neither a record of an unrelated class nor null replaces the settings: after both calls the
  // player still holds a record of its own class.
  player->SetPlayerProperties(other.get());
  player->SetPlayerProperties(nullptr);
  EXPECT_EQ(player->PlayerProperties()->ClassType().ClassName(), "TSlideShowPlayerProperties");

  Owned<TDerivedPlayerProperties> derived(New<TDerivedPlayerProperties>());
  derived->PreloadTime = 1234;
  // A derived record is accepted, but its values go into the player's own record: the pointer
  // differs, 1234 arrives and the class stays the base one.
  player->SetPlayerProperties(derived.get());
  EXPECT_NE(player->PlayerProperties(), derived.get());
  EXPECT_EQ(player->PlayerProperties()->PreloadTime, 1234);
  EXPECT_EQ(player->PlayerProperties()->ClassType().ClassName(), "TSlideShowPlayerProperties");
}

TEST(BasePlayer, BindsASlideShowWithAnUnexpandedCloneAndItsSettings) {
  Owned<TSlideShow> show(New<TSlideShow>());
  // The settings are filed under the base player class, yet a TClockPlayer picks them up below.
  // The cast relies on the record being of the class given as the second argument.
  auto* settings = static_cast<TSlideShowPlayerProperties*>(
      show->PluginProperties().AddProperties(&TBaseSlideShowPlayer::StaticClass(),
                                             &TSlideShowPlayerProperties::StaticClass(), "", true));
  settings->PreloadTime = 4321;
  Owned<TClockPlayer> player(New<TClockPlayer>());
  // With false the player works on the caller's show itself, so the pointers are equal. The show
  // is declared before the player and therefore outlives it.
  player->SetSlideShow(show.get(), false);
  EXPECT_EQ(player->GetSlideShow(), show.get());
  EXPECT_EQ(player->PlayerProperties()->PreloadTime, 4321);
  EXPECT_NE(player->PlayerProperties(), settings);
  ASSERT_NE(player->SlideShowUnExpanded(), nullptr);
  EXPECT_NE(player->SlideShowUnExpanded(), show.get());

  // A cloned show is the player's own.
  player->SetSlideShow(show.get(), true);
  EXPECT_NE(player->GetSlideShow(), show.get());
  player->SetSlideShow(nullptr, false);
  EXPECT_EQ(player->GetSlideShow(), nullptr);
  EXPECT_EQ(player->SlideShowUnExpanded(), nullptr);
}

TEST(BasePlayer, PauseNotifiesOnlyOnChangesUnlessForced) {
  Owned<TClockPlayer> player(New<TClockPlayer>());
  int notified = 0;
  Ref<IChangeNotifierIntf> n = Query<IChangeNotifierIntf>(player->GetOnPlayerPauseChanged());
  ASSERT_TRUE(n);
  n->AddChangeNotifier([&](IInterface*, IInterface*, IInterface*) { ++notified; }, nullptr);
  player->SetPaused(true);
  player->SetPaused(true);
  EXPECT_TRUE(player->GetPaused());
  EXPECT_EQ(notified, 1);
  // The player is already paused, so SetPaused(true) would stay silent; this call notifies all the
  // same and takes the count from 1 to 2.
  player->DoPause(true);
  EXPECT_EQ(notified, 2);
  player->SetPaused(false);
  player->SetPaused(false);
  EXPECT_FALSE(player->GetPaused());
  EXPECT_EQ(notified, 3);
  // The callback holds a reference to the local counter, which is destroyed before the player, so
  // it is removed while both still exist.
  n->ClearCallbacks();
}

TEST(BasePlayer, CopiesBetweenPaintAndPersistenceBuffers) {
  Owned<TBitmap32> paint(New<TBitmap32>()), persistence(New<TBitmap32>());
  paint->SetSize(4, 3);
  persistence->SetSize(4, 3);
  paint->Clear(0xFF112233u);
  persistence->Clear(0xFF445566u);
  Owned<TClockPlayer> player(New<TClockPlayer>());
  player->Paint = paint.get();
  player->Persistence = persistence.get();
  // Right and bottom are exclusive: the rectangle covers x = 1 and 2 in row y = 1, two pixels of
  // the twelve.
  const TRect part{1, 1, 3, 2};
  player->PersistenceBufferToPaintBuffer(&part);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(paint->GetPixel(x, y), (x >= 1 && x < 3 && y == 1) ? 0xFF445566u : 0xFF112233u) << x << "," << y;
  // Without a rectangle the whole buffer is copied. Pixel (0,0) proves the copy, as it had the
  // other colour before; (1,1) keeps its colour because the paint buffer had received it from
  // here.
  player->PaintBufferToPersistenceBuffer();
  EXPECT_EQ(persistence->GetPixel(0, 0), 0xFF112233u);
  EXPECT_EQ(persistence->GetPixel(1, 1), 0xFF445566u);
  player->PersistenceBufferToPaintBuffer();
  EXPECT_EQ(paint->GetPixel(3, 2), 0xFF112233u);
}

class TPlayObj : public TPlayableSlideShowObject {
  QB_CLASS(TPlayObj, TPlayableSlideShowObject)
};

// The caller hands the returned object straight to a collection and does not free it.
TPlayObj* Timed(int32_t Start, int32_t Duration) {
  auto* o = New<TPlayObj>();
  o->SetStartTime(Start);
  o->SetDuration(Duration);
  return o;
}

TEST(BasePlayer, InitialisesOnceStartsAtAPathAndDeInitialises) {
  Owned<TSlideShow> show(New<TSlideShow>());
  show->Objects()->Add(Timed(0, 3000));
  auto* chapter = New<TParallelSlideShowObject>();
  show->Objects()->Add(chapter);
  chapter->CreateCollection()->Add(Timed(3000, 2000));
  Owned<TClockPlayer> player(New<TClockPlayer>());
  player->DeInitSlideShow();  // never initialised: nothing happens
  EXPECT_FALSE(player->IsSlideShowInitialized());

  player->SetSlideShow(show.get(), false);
  // A chapter is not playable: the show starts at the first playable object after it.
  player->InitSlideShow(0, chapter->Path().get());
  EXPECT_TRUE(player->IsSlideShowInitialized());
  // The start time passed in is 0, so 3000 can come only from the path: the first object fills 0
  // to 3000 and the chapter's child starts at 3000.
  EXPECT_EQ(player->Now, 3000);
  EXPECT_EQ(player->StartTime(), 3000);
  EXPECT_TRUE(show->FExpanded);
  EXPECT_EQ(player->SlideShowTimes()->Count(), 2);
  ASSERT_NE(player->Initialization(), nullptr);
  EXPECT_GE(player->Initialization()->WorkerCount(), 1);
  ASSERT_NE(player->FrameStatistics().InvalidatedRects, nullptr);

  // A second call renews the frame's rectangle list and leaves the run alone.
  TThreadedInitialization* workers = player->Initialization();
  // 777 is neither 0 nor 3000, so a second call that set the clock again would be noticed.
  player->Now = 777;
  player->InitSlideShow(0, nullptr);
  EXPECT_EQ(player->Initialization(), workers);
  EXPECT_EQ(player->Now, 777);
  EXPECT_EQ(player->StartTime(), 3000);

  player->DeInitSlideShow();
  EXPECT_FALSE(player->IsSlideShowInitialized());
  EXPECT_EQ(player->Initialization(), nullptr);
  // The rectangle list exists only between initialising and de-initialising, so code that uses it
  // must not run outside that span.
  EXPECT_EQ(player->FrameStatistics().InvalidatedRects, nullptr);
  player->SetSlideShow(nullptr, false);
}

TEST(BasePlayer, FontsBesideTheShowAreFoundWhileThePlayerLives) {
  namespace fs = std::filesystem;
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
  // Limits the lookup to two known files, so that the fonts installed on the machine cannot change
  // the result.
  platform::UseOnlyFontFiles({dejavu + "DejaVuSans.ttf", dejavu + "DejaVuSansMono.ttf"});
  // The process id in the name keeps test processes running at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("qb_player_fonts_" + std::to_string(::getpid()));
  fs::create_directories(dir / "Fonts" / "more");
  // The font lies one folder below Fonts, so it is found only if the search goes into subfolders.
  const std::string font = (dir / "Fonts" / "more" / "Mono.ttf").string();
  fs::copy_file(dejavu + "DejaVuSansMono.ttf", font, fs::copy_options::overwrite_existing);
  {
    std::FILE* f = std::fopen((dir / "Fonts" / "readme.txt").c_str(), "wb");
    std::fputs("not a font", f);
    std::fclose(f);
  }
  {
    Owned<TSlideShow> show(New<TSlideShow>());
    // Only the folder of this name matters here: the test never creates the show file itself.
    show->SetFilename((dir / "show.kfd").string());
    Owned<TClockPlayer> player(New<TClockPlayer>());
    player->SetSlideShow(show.get(), false);
    player->InitSlideShow(0, nullptr);
    // Both files hold the same font family, so this also shows that the one beside the show wins
    // over the one listed above.
    EXPECT_EQ(platform::FindFontFile("DejaVu Sans Mono").File, font);
    player->DeInitSlideShow();
    player->InitSlideShow(0, nullptr);  // a second run installs them once
    // The exact list also shows that the text file was passed over.
    EXPECT_EQ(platform::PrivateFontFiles(), std::vector<std::string>{font});
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }
  // The player was destroyed at the end of the block, which takes its fonts out again; the next
  // lookup falls back to the listed file.
  EXPECT_TRUE(platform::PrivateFontFiles().empty());
  EXPECT_EQ(platform::FindFontFile("DejaVu Sans Mono").File, dejavu + "DejaVuSansMono.ttf");
  fs::remove_all(dir);
  platform::UseSystemFonts();
}

}  // namespace
}  // namespace qb
