// One frame of a 200-character text on a movement path under the zoom effect, drawn as polygons
// and from character bitmaps, against the baseline: FreeType's rendering of the same characters at
// the sizes, turns and places the frame draws them (rendered once, outside the timed loop), laid
// over the frame with the frame's opacity by a plain coverage-blending loop.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// How the zoom effect draws one character of the frame: its matrix from the outline (pixels, y down,
// origin on the baseline) into the frame and its opacity. Worked out as the effect's Play does.
struct TDrawnChar {
  int32_t Index;
  TFloatMatrix M;
  uint8_t Alpha;
};

std::vector<TDrawnChar> DrawnChars(TScene& Scene, int32_t Time) {
  TVectorTextExt& vt = *Scene.Text;
  TSimpleZoomVectorTextEffect& zoom = *Scene.Zoom;
  TBitmap32* dst = Scene.Frame.get();
  std::vector<TDrawnChar> list;
  vt.CalculateCharOffsets(Time);
  for (int32_t i = 0; i < vt.CharCount(); ++i) {
    TCharVector* c = vt.CharVector(i);
    if (!c->Draw) continue;
    bool visible = false;
    float f = 0;
    zoom.CharProgress(Time, i, visible, f);
    if (!visible) continue;
    const float cx = c->X, cy = c->Y;
    float s = 1, x = 0, y = 0, a = 0;
    vt.GetCharPathTransformationParameters(i, c, dst, s, x, y, a);
    c->X = c->Y = 0;
    auto st = zoom.CharState(f, cx, cy, x, y, kW, kH, i, vt.CharCount());
    st.ScaleX *= s;
    st.ScaleY *= s;
    st.Rotation += a;
    const double o = (zoom.FAlphaActive ? 1 - f : 1.0f) * vt.Alpha / 255.0;
    const bool rest = f == 0 || (st.ScaleX == 1 && st.ScaleY == 1 && st.TransX == 0 && st.TransY == 0 && st.Rotation == 0);
    if (rest) {
      x = std::nearbyint(x);
      y = std::nearbyint(y);
    }
    list.push_back({i,
                    vt.CharTransformation(c, x, y, st.TransX, st.TransY, st.ScaleX, st.ScaleY, st.Rotation,
                                          zoom.FRotationCenter, i),
                    static_cast<uint8_t>(std::clamp(std::floor(o * 255), 0.0, 255.0))});
    c->X = cx;
    c->Y = cy;
  }
  return list;
}

// FreeType's coverage of one character as the frame draws it: the same face at the same em height,
// unhinted (as the outlines are), through the same matrix (turn, scale and the sub-pixel part of the
// place), rendered once; its top-left pixel in the frame.
struct TGlyphCover {
  int32_t Left = 0, Top = 0, W = 0, H = 0;
  std::vector<uint8_t> Cover;
  TColor32 Color = 0;
};

class TFreeTypeFrame {
 public:
  explicit TFreeTypeFrame(TScene& Scene) {
    FT_Init_FreeType(&FLib);
    FT_New_Face(FLib, kFont, 0, &FFace);
    FT_Set_Pixel_Sizes(FFace, 0, static_cast<FT_UInt>(-Scene.Text->FontHeight()));
    for (const TDrawnChar& d : DrawnChars(Scene, 1000)) {
      const TFloatMatrix& m = d.M;
      // Frame (y down) from outline (y down): X = m00 x + m10 y + m20, Y = m01 x + m11 y + m21;
      // FreeType's outline and bitmap have y up.
      FT_Matrix fm;
      fm.xx = static_cast<FT_Fixed>(std::lround(m[0][0] * 65536.0));
      fm.xy = static_cast<FT_Fixed>(std::lround(-m[1][0] * 65536.0));
      fm.yx = static_cast<FT_Fixed>(std::lround(-m[0][1] * 65536.0));
      fm.yy = static_cast<FT_Fixed>(std::lround(m[1][1] * 65536.0));
      const double ix = std::floor(m[2][0]), iy = std::floor(m[2][1]);
      FT_Vector delta{static_cast<FT_Pos>(std::lround((m[2][0] - ix) * 64)),
                      static_cast<FT_Pos>(std::lround(-(m[2][1] - iy) * 64))};
      FT_Set_Transform(FFace, &fm, &delta);
      const char16_t ch = Scene.Text->CharVector(d.Index)->Character();
      if (FT_Load_Char(FFace, ch, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0) continue;
      const FT_Bitmap& b = FFace->glyph->bitmap;
      if (b.width == 0 || b.rows == 0) continue;  // a space
      TGlyphCover g;
      g.Left = static_cast<int32_t>(ix) + FFace->glyph->bitmap_left;
      g.Top = static_cast<int32_t>(iy) - FFace->glyph->bitmap_top;
      g.W = static_cast<int32_t>(b.width);
      g.H = static_cast<int32_t>(b.rows);
      g.Color = (Scene.Text->FontColor & 0x00FFFFFFu) |
                (static_cast<TColor32>(std::floor(d.Alpha / 255.0 * (Scene.Text->FontColor >> 24))) << 24);
      for (uint32_t y = 0; y < b.rows; ++y)
        g.Cover.insert(g.Cover.end(), b.buffer + y * b.pitch, b.buffer + y * b.pitch + b.width);
      Glyphs.push_back(std::move(g));
    }
    FT_Set_Transform(FFace, nullptr, nullptr);
  }
  ~TFreeTypeFrame() {
    FT_Done_Face(FFace);
    FT_Done_FreeType(FLib);
  }
  // The plain loop: each glyph's rows clipped to the frame once, each covered pixel blended with
  // the character's colour weighted by its coverage (the fill's own weighted blend).
  void Blend(TBitmap32& Frame) const {
    for (const TGlyphCover& g : Glyphs) {
      const int32_t y0 = std::max(0, -g.Top), y1 = std::min(g.H, kH - g.Top);
      const int32_t x0 = std::max(0, -g.Left), x1 = std::min(g.W, kW - g.Left);
      for (int32_t y = y0; y < y1; ++y) {
        TColor32* row = Frame.GetScanLine(g.Top + y) + g.Left;
        const uint8_t* cover = g.Cover.data() + static_cast<size_t>(y) * g.W;
        for (int32_t x = x0; x < x1; ++x)
          if (cover[x] != 0) BlendPixelWeightedInPlace(g.Color, row[x], cover[x]);
      }
    }
  }
  std::vector<TGlyphCover> Glyphs;

 private:
  FT_Library FLib = nullptr;
  FT_Face FFace = nullptr;
};

// The baseline: FreeType renders each of the frame's characters once, at the size, turn and place
// the frame draws it (outside the timed loop); every frame lays the coverage maps over the frame.
void BM_FreeTypeCachedBlend(benchmark::State& state) {
  TScene scene(false);
  const TFreeTypeFrame ft(scene);
  for (auto _ : state) {
    ft.Blend(*scene.Frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FreeTypeCachedBlend)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Writes a frame as a PNG file (to compare the three frames by eye).
void WritePNG(TBitmap32& Frame, const std::string& Path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(Frame.GetWidth());
  image.height = static_cast<png_uint_32>(Frame.GetHeight());
  image.format = PNG_FORMAT_BGRA;
  std::vector<TColor32> pixels(static_cast<size_t>(Frame.GetWidth()) * Frame.GetHeight());
  for (int32_t y = 0; y < Frame.GetHeight(); ++y)
    for (int32_t x = 0; x < Frame.GetWidth(); ++x)
      pixels[static_cast<size_t>(y) * Frame.GetWidth() + x] = Frame.GetPixel(x, y) | 0xFF000000u;
  if (!png_image_write_to_file(&image, Path.c_str(), 0, pixels.data(), 0, nullptr))
    std::fprintf(stderr, "cannot write %s: %s\n", Path.c_str(), image.message);
}

// With QB_BENCH_FRAME_PNG=<prefix> the measured frame is written as <prefix>-polygons.png,
// <prefix>-bitmaps.png and <prefix>-freetype.png, each drawn once on a clean frame, and the
// characters' sizes, turns and opacity are printed.
void WriteFrames(const std::string& Prefix) {
  for (bool bitmaps : {false, true}) {
    TScene scene(bitmaps);
    scene.Zoom->Play(scene.Frame.get(), 0, 0, 1000, false);
    WritePNG(*scene.Frame, Prefix + (bitmaps ? "-bitmaps.png" : "-polygons.png"));
  }
  TScene scene(false);
  const std::vector<TDrawnChar> drawn = DrawnChars(scene, 1000);
  float lo = 1e9f, hi = 0, turnLo = 1e9f, turnHi = -1e9f;
  for (const TDrawnChar& d : drawn) {
    const float s = std::hypot(d.M[0][0], d.M[0][1]);
    const float turn = std::atan2(d.M[0][1], d.M[0][0]) * 180 / 3.14159265f;
    lo = std::min(lo, s);
    hi = std::max(hi, s);
    turnLo = std::min(turnLo, turn);
    turnHi = std::max(turnHi, turn);
  }
  const TFreeTypeFrame ft(scene);
  ft.Blend(*scene.Frame);
  WritePNG(*scene.Frame, Prefix + "-freetype.png");
  std::fprintf(stderr, "%zu characters drawn (%zu glyphs with ink), scale %.3f..%.3f, turn %.1f..%.1f deg, alpha %d\n",
               drawn.size(), ft.Glyphs.size(), lo, hi, turnLo, turnHi, drawn.empty() ? 0 : drawn[0].Alpha);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* prefix = std::getenv("QB_BENCH_FRAME_PNG")) WriteFrames(prefix);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
