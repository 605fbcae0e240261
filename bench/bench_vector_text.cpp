// One frame of a 200-character text on a movement path under the zoom effect, drawn as polygons
// and from character bitmaps, against the baseline: FreeType's rendering of the same glyphs,
// cached once, laid over the frame at the same places by a plain coverage-blending loop.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <vector>

#include "bitmap/Blend.h"
#include "objects/text/VectorTextEffects.h"
#include "platform/Fonts.h"

using namespace qb;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kW = 1280, kH = 720;

std::u16string Text200() {
  const std::u16string s = u"The quick brown fox jumps over the lazy dog near the river bank. ";
  std::u16string t;
  while (t.size() < 200) t += s;
  t.resize(200);
  return t;
}

struct TScene {
  Owned<TTextCenterPath> Path = NewOwned<TTextCenterPath>();
  Owned<TVectorTextExt> Text = NewOwned<TVectorTextExt>();
  Owned<TSimpleZoomVectorTextEffect> Zoom = NewOwned<TSimpleZoomVectorTextEffect>();
  Owned<TBitmap32> Frame = NewOwned<TBitmap32>();

  explicit TScene(bool Bitmaps) {
    platform::UseOnlyFontFiles({kFont});
    const double keys[][3] = {{0, 0.05, 0.4}, {2000, 0.5, 0.3}, {4000, 0.95, 0.45}};
    for (const auto& k : keys) {
      TTimeRect* r = Path->Add();
      r->SetTime(k[0]);
      r->SetX(k[1]);
      r->SetY(k[2]);
      r->SetWidth(0.25);
      r->SetHeight(0.25);
      r->SetValueType(tvtHermite);
    }
    TFont f;
    f.Name = "DejaVu Sans";
    f.Size = 12;
    Text->SetFont(f);
    Text->SetFontEffect(feNone);
    Text->SetTPR(tprCharTangential);
    Text->SetCenterPath(Path.get());
    Text->SetText(Text200());
    Frame->SetSize(kW, kH);
    Frame->Clear(0xFF102030u);
    Text->CenterTime = 2000;
    Text->DrawRect(TFloatRect{0, 0, kW, kH}, Frame.get(), true);
    if (Bitmaps) Text->CreateBitmaps();
    Zoom->SetDuration(2000);
    Zoom->FVisibleChars = 9999;
    Zoom->FZoomFactorWidth = Zoom->FZoomFactorHeight = 2;
    Zoom->Initialize(TRect{0, 0, kW, kH}, Text.get());
    Zoom->Play(Frame.get(), 0, 0, 0, true);  // starts the effect's clock
  }
};

void BM_VectorTextPolygons(benchmark::State& state) {
  TScene scene(false);
  for (auto _ : state) {
    auto rects = scene.Zoom->Play(scene.Frame.get(), 0, 0, 1000, false);
    benchmark::DoNotOptimize(rects.get());
  }
}
BENCHMARK(BM_VectorTextPolygons)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_VectorTextBitmaps(benchmark::State& state) {
  TScene scene(true);
  for (auto _ : state) {
    auto rects = scene.Zoom->Play(scene.Frame.get(), 0, 0, 1000, false);
    benchmark::DoNotOptimize(rects.get());
  }
}
BENCHMARK(BM_VectorTextBitmaps)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The baseline: each distinct glyph rendered once by FreeType at the scene's size; every frame
// lays the 200 coverage maps over the frame at the characters' places with a plain loop.
void BM_FreeTypeCachedBlend(benchmark::State& state) {
  TScene scene(false);
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, kFont, 0, &face);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(-scene.Text->FontHeight()));
  struct TGlyph {
    int32_t Left, Top, W, H;
    std::vector<uint8_t> Cover;
  };
  std::map<char16_t, TGlyph> cache;
  for (int32_t i = 0; i < scene.Text->CharCount(); ++i) {
    const char16_t c = scene.Text->CharVector(i)->Character();
    if (cache.count(c) || FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    TGlyph g{face->glyph->bitmap_left, -face->glyph->bitmap_top, static_cast<int32_t>(b.width),
             static_cast<int32_t>(b.rows), {}};
    for (uint32_t y = 0; y < b.rows; ++y)
      g.Cover.insert(g.Cover.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
    cache.emplace(c, std::move(g));
  }
  // The places: the characters' positions on their paths at the frame's time.
  scene.Text->CalculateCharOffsets(1000);
  std::vector<std::pair<const TGlyph*, TFloatPoint>> places;
  for (int32_t i = 0; i < scene.Text->CharCount(); ++i) {
    TCharVector* c = scene.Text->CharVector(i);
    auto it = cache.find(c->Character());
    if (it == cache.end()) continue;
    float s, x, y, a;
    scene.Text->GetCharPathTransformationParameters(i, c, scene.Frame.get(), s, x, y, a);
    places.push_back({&it->second, TFloatPoint{x, y + 20}});
  }
  TBitmap32& frame = *scene.Frame;
  const TColor32 color = 0xFFFFFFFFu;
  for (auto _ : state) {
    for (const auto& [g, p] : places) {
      const int32_t ox = static_cast<int32_t>(p.X) + g->Left, oy = static_cast<int32_t>(p.Y) + g->Top;
      for (int32_t y = 0; y < g->H; ++y) {
        const int32_t fy = oy + y;
        if (fy < 0 || fy >= kH) continue;
        TColor32* row = frame.GetScanLine(fy);
        for (int32_t x = 0; x < g->W; ++x) {
          const int32_t fx = ox + x;
          const uint8_t cover = g->Cover[static_cast<size_t>(y * g->W + x)];
          if (fx < 0 || fx >= kW || cover == 0) continue;
          CombinePixelInPlace(color, row[fx], cover);
        }
      }
    }
    benchmark::ClobberMemory();
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeCachedBlend)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
