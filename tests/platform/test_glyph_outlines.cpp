#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../fuzz/GlyphOutlinesHarness.h"
#include "common/DamagedInputs.h"
#include "platform/Fonts.h"
#include "platform/GlyphOutlines.h"

namespace test_glyph_outlines {

using namespace qb::platform;
namespace fs = std::filesystem;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
// DejaVu Sans: 2048 units per em, Windows ascent 1901, Windows descent 483 (its OS/2 table).
constexpr double kUpem = 2048, kWinAscent = 1901, kWinDescent = 483;

class GlyphOutlinesTest : public ::testing::Test {
 protected:
  void SetUp() override { UseOnlyFontFiles({kDejaVu + "DejaVuSans.ttf"}); }
  void TearDown() override { UseSystemFonts(); }
};

}  // namespace

TEST_F(GlyphOutlinesTest, TextMetricsAreTheWindowsMetricsScaledToTheHeight) {
  auto s = TGlyphSource::OpenFamily("DejaVu Sans");
  ASSERT_TRUE(s);
  struct Case {
    int32_t Height;
    double Scale;
  };
  for (const Case c : {Case{-21, 21 / kUpem}, Case{-64, 64 / kUpem}, Case{24, 24 / (kWinAscent + kWinDescent)}}) {
    ASSERT_TRUE(s->SetHeight(c.Height));
    const TTextMetrics m = s->TextMetrics();
    EXPECT_EQ(m.Ascent, std::lround(kWinAscent * c.Scale)) << c.Height;
    EXPECT_EQ(m.Descent, std::lround(kWinDescent * c.Scale)) << c.Height;
    EXPECT_EQ(m.Height, m.Ascent + m.Descent) << c.Height;
  }
}

TEST_F(GlyphOutlinesTest, OutlinesAreRecordsInFixedPointWithYDown) {
  auto s = TGlyphSource::OpenFamily("DejaVu Sans");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->SetHeight(-100));
  std::vector<TGlyphContour> contours;
  TGlyphMetrics m;
  ASSERT_TRUE(s->GlyphOutline(u'o', contours, m));
  ASSERT_EQ(contours.size(), 2u);  // the outer and the inner ring
  // Every point lies in the black box, y growing downwards (above the baseline is negative).
  int32_t minY = INT32_MAX, maxY = INT32_MIN;
  bool spline = false;
  for (const auto& c : contours) {
    for (const auto& r : c.Curves) {
      spline |= r.Kind == gckQSpline;
      for (const auto& p : r.Points) {
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
        EXPECT_GE(p.X, m.OriginX * 65536 - 65536);
        EXPECT_LE(p.X, (m.OriginX + static_cast<int32_t>(m.BlackBoxX)) * 65536 + 65536);
      }
    }
  }
  EXPECT_TRUE(spline);
  EXPECT_LT(minY, -40 * 65536);           // the top of "o" is about 56 pixels above the baseline
  EXPECT_GT(maxY, -65536);                // its bottom a little below it
  EXPECT_EQ(-minY / 65536, m.OriginY - 1);  // the box's top is the highest point (floored)
  EXPECT_GT(m.CellIncX, 50);

  // "I" is one contour of lines only; a space has no contour but an advance.
  ASSERT_TRUE(s->GlyphOutline(u'I', contours, m));
  ASSERT_EQ(contours.size(), 1u);
  for (const auto& r : contours[0].Curves) EXPECT_EQ(r.Kind, gckLine);
  ASSERT_TRUE(s->GlyphOutline(u' ', contours, m));
  EXPECT_TRUE(contours.empty());
  EXPECT_GT(m.CellIncX, 0);
  EXPECT_EQ(m.BlackBoxX, 1u);

  // The metrics alone equal those of the outline call.
  TGlyphMetrics alone;
  ASSERT_TRUE(s->GlyphOutline(u'g', contours, m));
  ASSERT_TRUE(s->GlyphMetrics(u'g', alone));
  EXPECT_EQ(alone, m);
}

TEST_F(GlyphOutlinesTest, FamiliesComeFromTheFontLookup) {
  // A family that is not installed falls to the substitute.
  auto substitute = TGlyphSource::OpenFamily("No Such Family At All");
  ASSERT_TRUE(substitute);
  EXPECT_EQ(substitute->FamilyName(), "DejaVu Sans");

  // A private font is found by its family before anything else.
  const fs::path dir = fs::temp_directory_path() / ("qb_glyph_fonts_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string copy = (dir / "Private.ttf").string();
  fs::copy_file(kDejaVu + "DejaVuSansMono.ttf", copy, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(AddPrivateFontFile(copy));
  auto mono = TGlyphSource::OpenFamily("DejaVu Sans Mono");
  RemovePrivateFontFile(copy);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->FamilyName(), "DejaVu Sans Mono");
  TGlyphMetrics i, w;
  ASSERT_TRUE(mono->GlyphMetrics(u'i', i));
  ASSERT_TRUE(mono->GlyphMetrics(u'W', w));
  EXPECT_EQ(i.CellIncX, w.CellIncX);
  fs::remove_all(dir);
}

// The bounds of a contour's points (16.16) and twice its signed area (the sign tells the winding).
struct TContourShape {
  int32_t Left = INT32_MAX, Top = INT32_MAX, Right = INT32_MIN, Bottom = INT32_MIN;
  double Area2 = 0;
};

TContourShape ShapeOf(const TGlyphContour& C) {
  std::vector<TGlyphPoint> points{C.Start};
  for (const auto& r : C.Curves) points.insert(points.end(), r.Points.begin(), r.Points.end());
  TContourShape s;
  for (size_t i = 0; i < points.size(); ++i) {
    const TGlyphPoint p = points[i], q = points[(i + 1) % points.size()];
    s.Left = std::min(s.Left, p.X);
    s.Right = std::max(s.Right, p.X);
    s.Top = std::min(s.Top, p.Y);
    s.Bottom = std::max(s.Bottom, p.Y);
    s.Area2 += static_cast<double>(p.X) * q.Y - static_cast<double>(q.X) * p.Y;
  }
  return s;
}

// A character the face lacks takes the face's missing-glyph shape; where that shape is empty (the
// small test font's, as many PostScript-flavoured fonts have), the drawn box stands for it, a ring
// with its hole wound the other way, so that the character leaves a trace. Control characters,
// blank spaces and default-ignorable ones (joiners, variation selectors) have no visible form and
// stay empty.
TEST(GlyphOutlinesMissingTest, CharactersTheFaceLacksShowABox) {
  const std::string empty = std::string(QB_TEST_DATA_DIR) + "/fuzz/glyph_outlines/two_glyphs.ttf";
  const std::string dejavu = kDejaVu + "DejaVuSans.ttf";
  constexpr int32_t kPx = 100;  // the em height
  enum TShape { tsBox, tsOwnMissingGlyph, tsNothing, tsOwnGlyph };
  struct Row {
    const std::string& File;
    char32_t Character;
    TShape Shape;
  };
  const Row rows[] = {
      {empty, U'\u65E5', tsBox},
      {empty, U'\u0E01', tsBox},
      {empty, U'\U0010FFFD', tsBox},
      {empty, U'\u0001', tsNothing},
      {empty, U'\u200D', tsNothing},
      {empty, U'\uFE0F', tsNothing},
      {empty, U'\u3000', tsNothing},
      {empty, U'o', tsOwnGlyph},
      {dejavu, U'\u65E5', tsOwnMissingGlyph},
      {dejavu, U'\u0915', tsOwnMissingGlyph},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.File << " U+" << std::hex << static_cast<uint32_t>(r.Character));
    auto s = TGlyphSource::OpenFile(r.File);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->SetHeight(-kPx));
    std::vector<TGlyphContour> contours;
    TGlyphMetrics m, alone;
    ASSERT_TRUE(s->GlyphOutline(r.Character, contours, m));
    ASSERT_TRUE(s->GlyphMetrics(r.Character, alone));
    EXPECT_EQ(alone, m) << "the metrics alone are another glyph's";
    switch (r.Shape) {
      case tsBox: {
        const TMissingGlyphBox& k = kMissingGlyphBox;
        EXPECT_EQ(m.CellIncX, std::lround(k.Advance * kPx));
        ASSERT_EQ(contours.size(), 2u);
        const TContourShape outer = ShapeOf(contours[0]), hole = ShapeOf(contours[1]);
        EXPECT_NEAR(outer.Left / 65536.0, k.Left * kPx, 0.01);
        EXPECT_NEAR(outer.Right / 65536.0, k.Right * kPx, 0.01);
        EXPECT_NEAR(outer.Top / 65536.0, -k.Top * kPx, 0.01);  // y down: above the baseline
        EXPECT_NEAR(outer.Bottom / 65536.0, -k.Bottom * kPx, 0.01);
        EXPECT_NEAR(hole.Left / 65536.0, (k.Left + k.Stroke) * kPx, 0.01);
        EXPECT_NEAR(hole.Top / 65536.0, -(k.Top - k.Stroke) * kPx, 0.01);
        EXPECT_LT(outer.Area2 * hole.Area2, 0) << "the hole is wound as the ring";
        // The black box holds the ring (whole pixels around it).
        EXPECT_NEAR(m.OriginX, k.Left * kPx, 1);
        EXPECT_NEAR(m.OriginY, k.Top * kPx, 1);
        EXPECT_NEAR(m.BlackBoxX, (k.Right - k.Left) * kPx, 1);
        EXPECT_NEAR(m.BlackBoxY, (k.Top - k.Bottom) * kPx, 1);
        break;
      }
      case tsOwnMissingGlyph:
        // DejaVu Sans's own box: 1229 of 2048 units wide, two rings.
        EXPECT_EQ(m.CellIncX, std::lround(1229.0 * kPx / kUpem));
        EXPECT_EQ(contours.size(), 2u);
        break;
      case tsNothing: EXPECT_TRUE(contours.empty()); break;
      case tsOwnGlyph:
        // The test font's 'o': a ring with a spline, 700 of 1000 units wide.
        EXPECT_EQ(m.CellIncX, 70);
        ASSERT_EQ(contours.size(), 2u);
        EXPECT_TRUE(std::any_of(contours[0].Curves.begin(), contours[0].Curves.end(),
                                [](const TGlyphCurve& c) { return c.Kind == gckQSpline; }));
        break;
    }
  }
}

TEST(GlyphOutlinesInputs, DamagedFontsFailCleanly) {
  EXPECT_FALSE(TGlyphSource::OpenFile("/nonexistent/font.ttf"));
  EXPECT_FALSE(TGlyphSource::OpenMemory({}));
  const auto seeds = qb::test::FuzzInputs("glyph_outlines");
  ASSERT_FALSE(seeds.empty());
  qb::test::ReplayDamaged(seeds, {.Seed = 3}, qb::fuzz::RunGlyphOutlines);
  std::ifstream f(kDejaVu + "DejaVuSans.ttf", std::ios::binary);
  const qb::test::Input font{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  ASSERT_GT(font.size(), 10000u);
  qb::test::ReplayDamaged({font}, {.Seed = 5, .Rounds = 40, .MaxEdits = 8}, qb::fuzz::RunGlyphOutlines);
}

}  // namespace test_glyph_outlines
