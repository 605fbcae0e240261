#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/BitmapReaderHarness.h"
#include "common/DamagedInputs.h"

// Replays the fuzz target's seed inputs (and any crash input kept beside them) and a fixed set
// of damaged variants of them, so the bitmap reader's robustness is checked by every test run, under
// the sanitizers of the dev build.
TEST(BitmapReaderFuzzInputs, SeedsAndTheirDamagedVariantsReadCleanly) {
  const std::vector<qb::test::Input> inputs = qb::test::FuzzInputs("bmp_reader");
  ASSERT_FALSE(inputs.empty());
  qb::test::ReplayDamaged(inputs, {.Seed = 3}, qb::fuzz::RunBitmapReader);
}

// The seeds' pixels as their formats define them: palettes, bit fields, bit orders, row order.
TEST(BitmapReaderFuzzInputs, SeedsDecodeToTheirPixels) {
  struct Case {
    const char* file;
    int32_t w, h;
    std::vector<uint32_t> pixels;
  } cases[] = {
      {"rgba32.bmp", 2, 2, {0x00090807, 0x400C0B0A, 0x80030201, 0xFF060504}},
      {"rgb24_topdown.bmp", 3, 2, {0xFF030201, 0xFF060504, 0xFF090807, 0xFF070809, 0xFF040506, 0xFF010203}},
      {"pal8.bmp", 2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00}},
      {"mono1.bmp", 9, 1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}},
      {"rgb565.bmp", 2, 1, {0xFFFF00FF, 0xFF00FF00}},
      {"pal4.bmp", 3, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}},
  };
  for (const Case& c : cases) {
    qb::TFileStream f((std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "bmp_reader" / c.file).string(),
                      qb::fmOpenRead);
    qb::Owned<qb::TBitmap32> b(qb::New<qb::TBitmap32>());
    b->LoadFromStream(f);
    ASSERT_EQ(b->GetWidth(), c.w) << c.file;
    ASSERT_EQ(b->GetHeight(), c.h) << c.file;
    EXPECT_EQ(std::vector<uint32_t>(b->Bits(), b->Bits() + c.w * c.h), c.pixels) << c.file;
  }
}
