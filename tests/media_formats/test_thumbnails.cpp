#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/ExtJPEGImage.h"
#include "core/Units.h"
#include "media/formats/PicFormatPlugins.h"
#include "media/formats/PictureThumbnail.h"
#include "media/formats/ThumbnailProperties.h"
#include "../fuzz/ThumbnailHolderHarness.h"
#include "common/DamagedInputs.h"

namespace test_thumbnails {

using namespace qb;
namespace fs = std::filesystem;

namespace {

std::string Bytes(TMemoryStream& S) {
  return std::string(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize()));
}

std::string SaveHolder(TThumbnailHelper& H) {
  TMemoryStream mem;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
    EXPECT_TRUE(H.SaveToStream(kvf.get()));
  }
  return Bytes(mem);
}

bool LoadHolder(TThumbnailHelper& H, const std::string& Data) {
  TMemoryStream mem;
  if (!Data.empty()) mem.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  mem.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  return H.LoadFromStream(kvf.get());
}

Owned<TBitmap32> Picture(int32_t W, int32_t H, TColor32 Color) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  b->Clear(Color);
  return b;
}

struct TempDir {
  fs::path Path;
  TempDir() {
    char tmpl[] = "/tmp/qb_thumbXXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  std::string File(const std::string& Name, std::size_t Size, time_t MTime) const {
    const std::string p = (Path / Name).string();
    std::ofstream(p, std::ios::binary) << std::string(Size, 'x');
    const utimbuf t{MTime, MTime};
    utime(p.c_str(), &t);
    return p;
  }
};

// What the check sum reads of a file-information object.
class FakeFileInfo : public Implements<TInterfacedObject, IFileInfo> {
  QB_CLASS(FakeFileInfo, TInterfacedObject)
 public:
  std::string GetFullName() override { return {}; }
  uint32_t GetAttributes() override { return 0; }
  TDateTime GetCreationTime() override { return 0; }
  TDateTime GetCreationTimeUtc() override { return 0; }
  std::string GetExtension() override { return {}; }
  bool IsReadOnly() override { return false; }
  TDateTime GetLastAccessTime() override { return LastAccess; }
  TDateTime GetLastAccessTimeUtc() override { return LastAccess; }
  TDateTime GetLastWriteTime() override { return LastWrite; }
  TDateTime GetLastWriteTimeUtc() override { return LastWrite; }
  int64_t GetLength() override { return Length; }
  std::string GetName() override { return {}; }
  bool Exists() override { return Present; }
  Owned<TStream> OpenRead() override { return {}; }
  Owned<TStream> OpenWrite() override { return {}; }
  TDateTime LastAccess = 0, LastWrite = 0;
  int64_t Length = 0;
  bool Present = true;
};

// 2021-06-10 12:00:00 UTC: the tests run with TZ=UTC.
constexpr time_t kNoon = 1623326400;

class ThumbnailCheckSumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    OldTZ = tz ? tz : "";
    HadTZ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (HadTZ)
      setenv("TZ", OldTZ.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string OldTZ;
  bool HadTZ = false;
  TempDir Dir;
};

}  // namespace

// ---- scaling ---------------------------------------------------------------------------------

TEST(ThumbnailScalingTest, FitsAndChoosesPasses) {
  struct Case {
    int32_t W, H, BoxW, BoxH;
    int32_t Width, Height;
    bool TwoPass;
    int32_t PassW, PassH;
  };
  const Case cases[] = {
      {400, 200, 256, 256, 256, 128, false, 0, 0},    // at most twice: one Lanczos pass
      {512, 256, 256, 256, 256, 128, false, 0, 0},    // exactly twice still one pass
      {1000, 500, 256, 256, 256, 128, true, 512, 256},
      {4000, 3000, 256, 256, 256, 192, true, 512, 384},
      {254, 256, 256, 256, 252, 256, false, 0, 0},    // fitted width 254 -> 252
      {3, 300, 256, 256, 3, 256, false, 0, 0},        // a width below 4 stays
      {100, 50, 256, 256, 256, 128, false, 0, 0},     // enlarged into the box
      {600, 40, 200, 150, 200, 13, true, 400, 26},    // only the width is more than twice
      {1, 1, 256, 256, 256, 256, false, 0, 0},
  };
  for (const Case& c : cases) {
    const TThumbnailScaling s = ThumbnailScalingFor(c.W, c.H, c.BoxW, c.BoxH);
    EXPECT_EQ(s.Width, c.Width) << c.W << "x" << c.H;
    EXPECT_EQ(s.Height, c.Height) << c.W << "x" << c.H;
    EXPECT_EQ(s.TwoPass, c.TwoPass) << c.W << "x" << c.H;
    if (c.TwoPass) {
      EXPECT_EQ(s.PassWidth, c.PassW) << c.W << "x" << c.H;
      EXPECT_EQ(s.PassHeight, c.PassH) << c.W << "x" << c.H;
    }
  }
}

TEST(ThumbnailScalingTest, TransparencyShowsTheCheckerboardAndTheCallersBitmapStays) {
  // Left half transparent, right half opaque red; large enough for the two-pass path too.
  for (const int32_t scale : {1, 4}) {
    Owned<TBitmap32> pic = Picture(64 * scale, 32 * scale, 0x00000000);
    for (int32_t y = 0; y < pic->GetHeight(); ++y)
      for (int32_t x = pic->GetWidth() / 2; x < pic->GetWidth(); ++x) pic->SetPixel(x, y, 0xFFFF0000);
    const std::vector<TColor32> before(pic->Bits(), pic->Bits() + pic->GetWidth() * pic->GetHeight());
    Owned<TBitmap32> t = ScaleThumbnailBitmap(pic.get(), 64, 64);
    ASSERT_EQ(t->GetWidth(), 64);
    ASSERT_EQ(t->GetHeight(), 32);
    // Squares of 8 from the origin: grey at (0..7, 0..7), white beside and below it.
    EXPECT_EQ(t->GetPixel(3, 3) & 0xFFFFFF, 0xBFBFBFu) << scale;
    EXPECT_EQ(t->GetPixel(11, 3) & 0xFFFFFF, 0xFFFFFFu) << scale;
    EXPECT_EQ(t->GetPixel(3, 11) & 0xFFFFFF, 0xFFFFFFu) << scale;
    EXPECT_EQ(t->GetPixel(11, 11) & 0xFFFFFF, 0xBFBFBFu) << scale;
    EXPECT_EQ(t->GetPixel(50, 20) & 0xFFFFFF, 0xFF0000u) << scale;
    // The caller's pixels (alpha included) are untouched.
    EXPECT_EQ(std::vector<TColor32>(pic->Bits(), pic->Bits() + pic->GetWidth() * pic->GetHeight()), before);
    EXPECT_EQ(pic->GetDrawMode(), dmOpaque);
  }
}

// ---- the holder ------------------------------------------------------------------------------

TEST(PictureThumbnailHelperTest, StoresDecodesCopiesAndEmpties) {
  Owned<TThumbnailProperties> settings = NewOwned<TThumbnailProperties>();
  TPictureThumbnailHelper h;
  EXPECT_FALSE(h.ThumbnailAvailable());
  EXPECT_EQ(h.GetBitmap(), nullptr);

  Owned<TBitmap32> pic = Picture(1000, 500, 0xFF2040C0);
  ASSERT_TRUE(h.SetBitmap(pic.get(), settings->ThumbnailSaver(), settings->GetThumbnailWidth(),
                          settings->GetThumbnailHeight()));
  EXPECT_TRUE(h.ThumbnailAvailable());
  EXPECT_EQ(h.GetCheckSum(), 0);
  EXPECT_EQ(h.ThumbnailStream()->GetPosition(), 0);
  // A JPEG file of the fitted size.
  const std::string jpeg = Bytes(*h.ThumbnailStream());
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
  TBitmap32* decoded = h.GetBitmap();
  ASSERT_NE(decoded, nullptr);
  Owned<TBitmap32> owned(decoded);
  EXPECT_EQ(decoded->GetWidth(), 256);
  EXPECT_EQ(decoded->GetHeight(), 128);
  const TColor32 c = decoded->GetPixel(100, 60);
  EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), 0x20, 3);
  EXPECT_NEAR(static_cast<int>(c & 0xFF), 0xC0, 3);
  EXPECT_EQ(h.ThumbnailStream()->GetPosition(), 0);

  // Assign: the check sum and a copy of the bytes; a source without a thumbnail empties.
  h.SetCheckSum(77);
  TPictureThumbnailHelper copy;
  copy.Assign(&h);
  EXPECT_EQ(copy.GetCheckSum(), 77);
  ASSERT_TRUE(copy.ThumbnailAvailable());
  EXPECT_NE(copy.ThumbnailStream(), h.ThumbnailStream());
  EXPECT_EQ(Bytes(*copy.ThumbnailStream()), jpeg);
  EXPECT_NE(copy.GetThumbnailAge(), 0u);
  TPictureThumbnailHelper none;
  copy.Assign(&none);
  EXPECT_FALSE(copy.ThumbnailAvailable());
  EXPECT_EQ(copy.GetCheckSum(), 0);

  // Invalidate keeps the picture; FreeThumbnail empties everything.
  h.Invalidate();
  EXPECT_TRUE(h.ThumbnailAvailable());
  EXPECT_EQ(h.GetCheckSum(), 0);
  h.FreeThumbnail();
  EXPECT_FALSE(h.ThumbnailAvailable());
  EXPECT_EQ(h.GetThumbnailAge(), 0u);
  // GetThumbnailStream makes an empty one; bytes that are no JPEG decode to nil.
  h.GetThumbnailStream()->WriteBuffer("nojpeg", 6);
  EXPECT_TRUE(h.ThumbnailAvailable());
  EXPECT_EQ(h.GetBitmap(), nullptr);
}

TEST(PictureThumbnailHelperTest, FailedEncodingLeavesTheHolderEmptyAndAnswersFalse) {
  // The base save plug-in encodes nothing.
  Owned<TPicFormatSavePlugin> none = NewOwned<TPicFormatSavePlugin>();
  Owned<TThumbnailProperties> settings = NewOwned<TThumbnailProperties>();
  Owned<TBitmap32> pic = Picture(40, 30, 0xFF808080);
  TPictureThumbnailHelper h;
  ASSERT_TRUE(h.SetBitmap(pic.get(), settings->ThumbnailSaver()));
  h.SetCheckSum(5);
  EXPECT_FALSE(h.SetBitmap(pic.get(), none.get()));
  EXPECT_FALSE(h.ThumbnailAvailable());
  EXPECT_EQ(h.GetCheckSum(), 0);
  ASSERT_TRUE(h.SetBitmap(pic.get(), settings->ThumbnailSaver()));
  // The sized form answers the encoder's result too.
  EXPECT_FALSE(h.SetBitmap(pic.get(), none.get(), 256, 256));
  EXPECT_FALSE(h.ThumbnailAvailable());
  EXPECT_FALSE(h.IsUpToDate("?virtual", 256, 256));
  EXPECT_FALSE(h.SetBitmap(nullptr, settings->ThumbnailSaver()));
}

TEST(PictureThumbnailHelperTest, StreamFormRoundTripsAndRejectsDamage) {
  // Without a thumbnail: the check sum and a zero length, 8 bytes.
  TPictureThumbnailHelper empty;
  empty.SetCheckSum(0x11223344);
  const std::string e = SaveHolder(empty);
  EXPECT_EQ(e, std::string("\x44\x33\x22\x11\0\0\0\0", 8));
  TPictureThumbnailHelper back;
  ASSERT_TRUE(LoadHolder(back, e));
  EXPECT_EQ(back.GetCheckSum(), 0x11223344);
  EXPECT_FALSE(back.ThumbnailAvailable());

  TPictureThumbnailHelper full;
  full.GetThumbnailStream()->WriteBuffer("ABC", 3);
  full.SetCheckSum(-2);
  const std::string f = SaveHolder(full);
  EXPECT_EQ(f, std::string("\xFE\xFF\xFF\xFF\x03\0\0\0ABC", 11));
  ASSERT_TRUE(LoadHolder(back, f));
  EXPECT_EQ(back.GetCheckSum(), -2);
  ASSERT_TRUE(back.ThumbnailAvailable());
  EXPECT_EQ(Bytes(*back.ThumbnailStream()), "ABC");
  EXPECT_EQ(back.ThumbnailStream()->GetPosition(), 0);

  // Cut records and lengths that point outside fail and leave the holder empty.
  for (const std::string& bad : {f.substr(0, 10), f.substr(0, 6), std::string(),
                                 std::string("\x01\0\0\0\xFF\xFF\xFF\x7F", 8) + "ABC",
                                 std::string("\x01\0\0\0\xFF\xFF\xFF\xFF", 8)}) {
    ASSERT_TRUE(LoadHolder(back, f));
    EXPECT_FALSE(LoadHolder(back, bad)) << bad.size();
    EXPECT_FALSE(back.ThumbnailAvailable());
  }
}

// A stored thumbnail whose coded data was damaged reads and writes back as it is (a reader gives
// back what it read) and decodes to something; the holder tells it from an intact one.
TEST(PictureThumbnailHelperTest, DamagedBytesAreReadAsTheyAreAndToldFromIntactOnes) {
  Owned<TThumbnailProperties> settings = NewOwned<TThumbnailProperties>();
  TPictureThumbnailHelper made;
  EXPECT_FALSE(made.ThumbnailDamaged());  // none
  Owned<TBitmap32> pic = Picture(640, 480, 0xFF306090);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) pic->SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>((x * 7) ^ (y * 13)) * 0x010305u);
  ASSERT_TRUE(made.SetBitmap(pic.get(), settings->ThumbnailSaver(), 256, 256));
  made.SetCheckSum(1234);
  EXPECT_FALSE(made.ThumbnailDamaged());
  std::string record = SaveHolder(made);
  // An end marker in the middle of the coded data: the rest decodes as grey.
  const std::size_t scan = record.find("\xFF\xDA"), middle = (scan + record.size()) / 2;
  ASSERT_NE(scan, std::string::npos);
  record[middle] = '\xFF';
  record[middle + 1] = '\xD9';
  TPictureThumbnailHelper back;
  ASSERT_TRUE(LoadHolder(back, record));
  EXPECT_TRUE(back.ThumbnailDamaged());
  Owned<TBitmap32> shown(back.GetBitmap());
  EXPECT_TRUE(shown);
  EXPECT_EQ(SaveHolder(back), record);
  EXPECT_EQ(back.GetCheckSum(), 1234);
  // An empty thumbnail is none; bytes that are no picture are damaged.
  TPictureThumbnailHelper other;
  other.GetThumbnailStream();
  EXPECT_FALSE(other.ThumbnailDamaged());
  other.GetThumbnailStream()->WriteBuffer("nojpeg", 6);
  EXPECT_TRUE(other.ThumbnailDamaged());
}

// ---- check sums ------------------------------------------------------------------------------

TEST_F(ThumbnailCheckSumTest, FileCheckSumFollowsTimeSizeAndBox) {
  const std::string a = Dir.File("a.jpg", 1000, kNoon);
  const int32_t base = TThumbnailHelper::FileCheckSum(a, 256, 192);
  // 2021-06-10 12:00:00: date (41 << 9 | 6 << 5 | 10), time 12 << 11.
  const int64_t dos = (int64_t{(41 << 9) | (6 << 5) | 10} << 16) | (12 << 11);
  EXPECT_EQ(base, static_cast<int32_t>(static_cast<uint32_t>((-1 + dos + 1000 + 256 + 192) % 0xFFFFFFFF)));
  EXPECT_EQ(TThumbnailHelper::FileCheckSum(a, 192, 256), base);  // swapped: the same
  for (auto [w, h] : {std::pair{257, 192}, {255, 192}, {256, 193}, {256, 191}})
    EXPECT_NE(TThumbnailHelper::FileCheckSum(a, w, h), base) << w << "x" << h;
  // One second may vanish in the two-second steps; two seconds always show.
  Dir.File("a.jpg", 1000, kNoon + 2);
  EXPECT_NE(TThumbnailHelper::FileCheckSum(a, 256, 192), base);
  Dir.File("a.jpg", 1001, kNoon);
  EXPECT_NE(TThumbnailHelper::FileCheckSum(a, 256, 192), base);
  Dir.File("a.jpg", 1000, kNoon);
  EXPECT_EQ(TThumbnailHelper::FileCheckSum(a, 256, 192), base);
  // Missing files, folders, empty and virtual names: -1.
  for (const std::string& n : {(Dir.Path / "missing.jpg").string(), Dir.Path.string(), std::string(),
                               std::string("?pkg/a.jpg")})
    EXPECT_EQ(TThumbnailHelper::FileCheckSum(n, 256, 192), -1) << n;
}

TEST_F(ThumbnailCheckSumTest, IsUpToDateNeedsAThumbnailAndAMatchingSum) {
  const std::string a = Dir.File("a.jpg", 500, kNoon);
  TPictureThumbnailHelper h;
  h.CreateCheckSum(a, 256, 192);
  EXPECT_FALSE(h.IsUpToDate(a, 256, 192));  // no thumbnail
  h.GetThumbnailStream()->WriteBuffer("x", 1);
  EXPECT_TRUE(h.IsUpToDate(a, 256, 192));
  EXPECT_FALSE(h.IsUpToDate(a, 256, 193));
  EXPECT_TRUE(h.IsUpToDate("?pkg/a.jpg", 256, 193));  // a virtual name cannot be looked at
  EXPECT_FALSE(h.IsUpToDate("", 256, 193));
  fs::remove(a);
  EXPECT_FALSE(h.IsUpToDate(a, 256, 192));  // the file is gone
  // Made while the file was missing: up to date while it stays missing.
  h.CreateCheckSum(a, 256, 192);
  EXPECT_EQ(h.GetCheckSum(), -1);
  EXPECT_TRUE(h.IsUpToDate(a, 256, 192));
  h.SetCheckSum(0);
  EXPECT_FALSE(h.IsUpToDate("?pkg/a.jpg", 256, 192));  // sum 0 never is
}

TEST_F(ThumbnailCheckSumTest, FileInfoCheckSumUsesTheWriteTimeAndTheWholeLength) {
  Ref<FakeFileInfo> info(New<FakeFileInfo>());
  // 2020-03-15 10:20:30.
  info->LastWrite = 43905.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0;
  info->LastAccess = 44000.5;
  info->Length = 1000;
  const int64_t dos = 0x506F528F;
  EXPECT_EQ(TThumbnailHelper::FileInfoCheckSum(info.get(), 256, 192), static_cast<int32_t>(-1 + dos + 1000 + 448));
  // Reading the file changes its access time: the sum does not follow it.
  info->LastAccess = 44100.25;
  EXPECT_EQ(TThumbnailHelper::FileInfoCheckSum(info.get(), 256, 192), static_cast<int32_t>(-1 + dos + 1000 + 448));
  // All 64 bits of the length, folded modulo 0xFFFFFFFF.
  info->Length = int64_t{5} << 30;
  EXPECT_EQ(TThumbnailHelper::FileInfoCheckSum(info.get(), 256, 192),
            static_cast<int32_t>(static_cast<uint32_t>((-1 + dos + (int64_t{5} << 30) + 448) % 0xFFFFFFFF)));
  info->Length = 1000;
  info->LastWrite = 43905.0 + (10 * 3600 + 20 * 60 + 32) / 86400.0;
  EXPECT_NE(TThumbnailHelper::FileInfoCheckSum(info.get(), 256, 192), static_cast<int32_t>(-1 + dos + 1000 + 448));
  info->Present = false;
  EXPECT_EQ(TThumbnailHelper::FileInfoCheckSum(info.get(), 256, 192), -1);
  EXPECT_EQ(TThumbnailHelper::FileInfoCheckSum(nullptr, 256, 192), -1);
}

// ---- settings --------------------------------------------------------------------------------

TEST(ThumbnailPropertiesTest, DefaultsBoxAndSaver) {
  UnitScope units{&ThumbnailPropertiesUnit};
  const MetaClass* cls = ClassRegistry::GetClass("TThumbnailProperties");
  ASSERT_NE(cls, nullptr);
  Owned<TObject> made(cls->Create());
  auto* p = dynamic_cast<TThumbnailProperties*>(made.get());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->GetKeepRatio());
  EXPECT_TRUE(p->GetExpertSettings());
  EXPECT_EQ(p->GetThumbnailWidth(), 256);
  EXPECT_EQ(p->GetThumbnailHeight(), 256);
  EXPECT_EQ(p->GetRatioX(), 4);
  EXPECT_EQ(p->GetRatioY(), 3);
  auto* jpeg = dynamic_cast<TPicFormatSaveJPEGPlugin*>(p->ThumbnailSaver());
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->JPEG_Quality, 80);
  EXPECT_FALSE(jpeg->JPEG_Progressive);
  p->SetExpertSettings(false);
  p->SetSize(200);
  EXPECT_EQ(p->GetThumbnailWidth(), 200);
  EXPECT_EQ(p->GetThumbnailHeight(), 150);
  p->SetThumbnailWidth(300);  // sets the expert width
  EXPECT_EQ(p->GetInternalWidth(), 300);
  EXPECT_EQ(p->GetThumbnailWidth(), 200);
}

TEST(ThumbnailPropertiesTest, RecordIsOneEmptySubChunkAndOldRecordsSkipTwoValues) {
  Owned<TThumbnailProperties> p = NewOwned<TThumbnailProperties>();
  p->SetExpertSettings(false);
  TMemoryStream current;
  ASSERT_TRUE(p->SaveToStream(current, 1, 1024));
  const std::string blob = Bytes(current);
  // A blob of an old document: two 32-bit values, then the sub-chunk.
  const std::string old = std::string("\x10\0\0\0\x20\0\0\0", 8) + blob;
  struct Case {
    std::string Data;
    int32_t Version;
    bool Loads;
  };
  const Case cases[] = {{blob, 1024, true}, {blob, 0, true}, {old, 0x300, true}, {blob, 0x300, false}};
  for (const Case& c : cases) {
    Owned<TThumbnailProperties> q = NewOwned<TThumbnailProperties>();
    TMemoryStream in;
    in.WriteBuffer(c.Data.data(), static_cast<int32_t>(c.Data.size()));
    in.SetPosition(0);
    EXPECT_EQ(q->LoadFromStream(in, 1, c.Version), c.Loads) << c.Version << " " << c.Data.size();
    // Nothing is stored: loaded settings keep their defaults.
    EXPECT_EQ(q->GetThumbnailWidth(), 256);
    EXPECT_EQ(q->GetThumbnailHeight(), 256);
  }
  // Copies go through a version-0 blob, which counts as current.
  Owned<TProperties> clone = p->Clone();
  ASSERT_NE(dynamic_cast<TThumbnailProperties*>(clone.get()), nullptr);
  EXPECT_NE(dynamic_cast<TThumbnailProperties*>(clone.get())->ThumbnailSaver(), p->ThumbnailSaver());
}

TEST(PictureThumbnailHelperTest, FuzzHarnessSurvivesDamagedRecords) {
  TPictureThumbnailHelper full;
  full.GetThumbnailStream()->WriteBuffer("\xFF\xD8\xFF\xD9", 4);
  full.SetCheckSum(9);
  const std::string good = SaveHolder(full);
  std::vector<std::string> inputs{good, good + "trailing", std::string(8, '\0'), std::string("\x01\x02", 2)};
  for (size_t cut = 0; cut < good.size(); ++cut) inputs.push_back(good.substr(0, cut));
  std::string huge = good;
  huge[4] = huge[5] = huge[6] = '\xFF';
  inputs.push_back(huge);
  for (const std::string& in : inputs)
    qb::fuzz::RunThumbnailHolder(reinterpret_cast<const uint8_t*>(in.data()), in.size());
}

// The seeds kept for the fuzz target (an empty holder and two holding a JPEG thumbnail, written by
// the holder itself) load and decode, and they and fixed damaged variants of them go through the
// harness. Inputs kept from fuzzing are named damaged_*: their records load, but their pictures
// give no bitmap (a JPEG of 298 bytes whose header claims 7680 x 46120 pixels once made the
// decoder allocate 1.4 GB before finding the data missing).
TEST(PictureThumbnailHelperTest, FuzzSeedsLoadAndTheirDamagedVariantsReadCleanly) {
  const std::vector<qb::test::NamedInput> seeds = qb::test::FuzzInputFiles("thumbnail_holder");
  ASSERT_FALSE(seeds.empty());
  int pictures = 0;
  std::vector<qb::test::Input> inputs;
  for (const qb::test::NamedInput& seed : seeds) {
    SCOPED_TRACE(seed.Name);
    TPictureThumbnailHelper h;
    ASSERT_TRUE(LoadHolder(h, std::string(seed.Bytes.begin(), seed.Bytes.end())));
    if (seed.Name.starts_with("damaged_")) {
      ASSERT_TRUE(h.ThumbnailAvailable());
      EXPECT_EQ(Owned<TBitmap32>(h.GetBitmap()).get(), nullptr);
    } else if (h.ThumbnailAvailable()) {
      Owned<TBitmap32> b(h.GetBitmap());
      ASSERT_NE(b.get(), nullptr);
      EXPECT_GT(b->GetWidth(), 0);
      ++pictures;
    }
    inputs.push_back(seed.Bytes);
  }
  EXPECT_GE(pictures, 1);
  qb::test::ReplayDamaged(inputs, {.Seed = 17}, qb::fuzz::RunThumbnailHolder);
}

}  // namespace test_thumbnails
