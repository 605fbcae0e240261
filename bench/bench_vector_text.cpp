// One frame of a 200-character text on a movement path under the zoom effect: what each side does
// per frame (timed).
// - BM_VectorTextPolygons, BM_VectorTextBitmaps (measured): the zoom effect's Play places every
//   character on its line's path (time offsets along the path, position, size and turn), works out
//   its zoom state and matrix, and draws it as anti-aliased polygons, or from its character bitmap.
// - BM_VectorTextPlacementOnly: the measured side's per-frame placement alone (time offsets along
//   the path, place, size and turn, zoom state and matrix of every character), without drawing.
// - BM_FreeTypeRenderBlend (the baseline): FreeType renders the same characters at the same
//   matrices (size, turn, sub-pixel place) from cached outlines (each glyph loaded once, unhinted,
//   at the em height): outline copied, transformed and moved (FT_Outline_Transform and _Translate),
//   rendered by its anti-aliasing rasterizer in direct mode (FT_Outline_Render), each span of
//   coverage blended with the frame's colour and opacity by a plain loop. The matrices and
//   opacities are worked out once, outside the loop: FreeType has no path placement, so that part
//   is timed on the measured side only.
// - BM_FreeTypeRenderBufferBlend: the same through a coverage buffer (FT_Outline_Get_Bitmap: the
//   bytes FT_Load_Char with FT_Set_Transform renders), then blended; slower than the spans.
// - BM_FreeTypeBlendFloor: the coverage rendered once outside the loop, only blended per frame. A
//   moving text renders every frame anew, so this is the floor, not the baseline.
// The goals are measured against the baseline. QB_BENCH_FRAME_PNG writes the frames (below).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/Blend.h"
#include "vectortext/VectorTextEffects.h"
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
  state.SetLabel("measured: place on path, zoom, draw as polygons");
  for (auto _ : state) {
    auto rects = scene.Zoom->Play(scene.Frame.get(), 0, 0, 1000, false);
    benchmark::DoNotOptimize(rects.get());
  }
}
BENCHMARK(BM_VectorTextPolygons)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_VectorTextBitmaps(benchmark::State& state) {
  TScene scene(true);
  state.SetLabel("measured: place on path, zoom, draw from character bitmaps");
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

void DrawnChars(TScene& Scene, int32_t Time, std::vector<TDrawnChar>& list) {
  TVectorTextExt& vt = *Scene.Text;
  TSimpleZoomVectorTextEffect& zoom = *Scene.Zoom;
  TBitmap32* dst = Scene.Frame.get();
  list.clear();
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
}

std::vector<TDrawnChar> DrawnChars(TScene& Scene, int32_t Time) {
  std::vector<TDrawnChar> list;
  DrawnChars(Scene, Time, list);
  return list;
}

// The measured frames without the drawing: each character placed on the path (its time offset,
// place, size and turn), its zoom state and matrix, as Play works them out.
void BM_VectorTextPlacementOnly(benchmark::State& state) {
  TScene scene(false);
  std::vector<TDrawnChar> list;
  state.SetLabel("measured part: placement and matrices only, no drawing");
  for (auto _ : state) {
    DrawnChars(scene, 1000, list);
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_VectorTextPlacementOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// FreeType's side of the frame. The characters' matrices (size, turn, place) and opacities are the
// frame's, worked out once outside the timed loops: FreeType has nothing like the path placement,
// so that is work only the measured side does. The glyphs are cached: each character's unhinted
// outline at the em height, loaded once. Each drawn character is placed as FT_Set_Transform
// places a glyph: its cached outline copied into one reused outline, transformed by its matrix and
// moved by its sub-pixel place (FT_Outline_Transform, FT_Outline_Translate).
struct TGlyphCover {
  int32_t Left = 0, Top = 0, W = 0, H = 0;
  std::vector<uint8_t> Cover;
  TColor32 Color = 0;
};

// One drawn character for FreeType: its cached outline, the matrix and sub-pixel move (26.6, y up),
// the whole-pixel place of its origin in the frame (y down) and its colour with the frame's opacity.
struct TPlacedGlyph {
  char16_t Code = 0;
  size_t Outline = 0;
  FT_Matrix M{};
  FT_Vector Delta{};
  int32_t X = 0, Y = 0;
  TColor32 Color = 0;
};

// The plain loop: coverage rows clipped to the frame once, each covered pixel blended with the
// character's colour weighted by its coverage (the fill's own weighted blend).
void BlendCover(TBitmap32& Frame, int32_t Left, int32_t Top, int32_t W, int32_t H, const uint8_t* Cover,
                TColor32 Color) {
  const int32_t y0 = std::max(0, -Top), y1 = std::min(H, kH - Top);
  const int32_t x0 = std::max(0, -Left), x1 = std::min(W, kW - Left);
  for (int32_t y = y0; y < y1; ++y) {
    TColor32* row = Frame.GetScanLine(Top + y) + Left;
    const uint8_t* cover = Cover + static_cast<size_t>(y) * W;
    for (int32_t x = x0; x < x1; ++x)
      if (cover[x] != 0) BlendPixelWeightedInPlace(Color, row[x], cover[x]);
  }
}

class TFreeTypeFrame {
 public:
  explicit TFreeTypeFrame(TScene& Scene) {
    FT_Init_FreeType(&FLib);
    FT_New_Face(FLib, kFont, 0, &FFace);
    FT_Set_Pixel_Sizes(FFace, 0, static_cast<FT_UInt>(-Scene.Text->FontHeight()));
    std::vector<char16_t> codes;
    uint32_t maxPoints = 0, maxContours = 0;
    for (const TDrawnChar& d : DrawnChars(Scene, 1000)) {
      const TFloatMatrix& m = d.M;
      // Frame (y down) from outline (y down): X = m00 x + m10 y + m20, Y = m01 x + m11 y + m21;
      // FreeType's outline and bitmap have y up.
      TPlacedGlyph g;
      g.M.xx = static_cast<FT_Fixed>(std::lround(m[0][0] * 65536.0));
      g.M.xy = static_cast<FT_Fixed>(std::lround(-m[1][0] * 65536.0));
      g.M.yx = static_cast<FT_Fixed>(std::lround(-m[0][1] * 65536.0));
      g.M.yy = static_cast<FT_Fixed>(std::lround(m[1][1] * 65536.0));
      const double ix = std::floor(m[2][0]), iy = std::floor(m[2][1]);
      g.Delta = FT_Vector{static_cast<FT_Pos>(std::lround((m[2][0] - ix) * 64)),
                          static_cast<FT_Pos>(std::lround(-(m[2][1] - iy) * 64))};
      g.X = static_cast<int32_t>(ix);
      g.Y = static_cast<int32_t>(iy);
      g.Color = (Scene.Text->FontColor & 0x00FFFFFFu) |
                (static_cast<TColor32>(std::floor(d.Alpha / 255.0 * (Scene.Text->FontColor >> 24))) << 24);
      g.Code = Scene.Text->CharVector(d.Index)->Character();
      const auto known = std::find(codes.begin(), codes.end(), g.Code);
      g.Outline = static_cast<size_t>(known - codes.begin());
      if (known == codes.end()) {
        // The cache: the glyph's outline, unhinted, at the em height.
        FT_Glyph glyph = nullptr;
        if (FT_Load_Char(FFace, g.Code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            FFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Get_Glyph(FFace->glyph, &glyph) != 0)
          continue;
        codes.push_back(g.Code);
        FOutlines.push_back(reinterpret_cast<FT_OutlineGlyph>(glyph));
        maxPoints = std::max<uint32_t>(maxPoints, FOutlines.back()->outline.n_points);
        maxContours = std::max<uint32_t>(maxContours, FOutlines.back()->outline.n_contours);
      }
      if (FOutlines[g.Outline]->outline.n_points == 0) continue;  // a space
      Placed.push_back(g);
    }
    FT_Outline_New(FLib, std::max(1u, maxPoints), std::max(1u, maxContours), &FWork);
    // The blend floor's coverage maps: each placed glyph rendered once.
    for (const TPlacedGlyph& g : Placed) {
      const FT_Bitmap& b = RenderToBuffer(g);
      if (b.width == 0 || b.rows == 0) continue;
      TGlyphCover c;
      c.Left = g.X + FLeft;
      c.Top = g.Y - FTop;
      c.W = static_cast<int32_t>(b.width);
      c.H = static_cast<int32_t>(b.rows);
      c.Color = g.Color;
      c.Cover.assign(b.buffer, b.buffer + static_cast<size_t>(b.width) * b.rows);
      Floor.push_back(std::move(c));
    }
    FSpans.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    FSpans.user = &FSpanTarget;
    FSpans.gray_spans = [](int Y, int Count, const FT_Span* Spans, void* User) {
      const TSpanTarget& t = *static_cast<const TSpanTarget*>(User);
      TColor32* row = t.Frame->GetScanLine(-Y - 1);  // FreeType's row Y covers y in [Y, Y + 1)
      for (int i = 0; i < Count; ++i) {
        TColor32* p = row + Spans[i].x;
        for (int x = 0; x < Spans[i].len; ++x) BlendPixelWeightedInPlace(t.Color, p[x], Spans[i].coverage);
      }
    };
  }
  ~TFreeTypeFrame() {
    FT_Outline_Done(FLib, &FWork);
    for (FT_OutlineGlyph g : FOutlines) FT_Done_Glyph(reinterpret_cast<FT_Glyph>(g));
    FT_Done_Face(FFace);
    FT_Done_FreeType(FLib);
  }
  TFreeTypeFrame(const TFreeTypeFrame&) = delete;
  TFreeTypeFrame& operator=(const TFreeTypeFrame&) = delete;

  // The baseline's frame. Each placed glyph moved to its whole-pixel place in the frame too and
  // rendered by FreeType's anti-aliasing rasterizer (FT_Outline_Render) in direct mode, clipped to
  // its control box within the frame; each span of coverage is blended as FreeType hands it over
  // (the same weighted blend as BlendCover, no coverage buffer to clear or scan).
  void RenderSpansAndBlend(TBitmap32& Frame) {
    FSpanTarget.Frame = &Frame;
    for (const TPlacedGlyph& g : Placed) {
      PlaceOutline(g, g.X * 64, -g.Y * 64);
      FT_BBox box;
      FT_Outline_Get_CBox(&FWork, &box);
      FSpans.clip_box = FT_BBox{std::max<FT_Pos>(0, box.xMin >> 6), std::max<FT_Pos>(-kH, box.yMin >> 6),
                                std::min<FT_Pos>(kW, (box.xMax + 63) >> 6), std::min<FT_Pos>(0, (box.yMax + 63) >> 6)};
      if (FSpans.clip_box.xMin >= FSpans.clip_box.xMax || FSpans.clip_box.yMin >= FSpans.clip_box.yMax) continue;
      FSpanTarget.Color = g.Color;
      FSpans.source = &FWork;
      FT_Outline_Render(FLib, &FWork, &FSpans);
    }
  }
  // Each placed glyph rendered into the reused coverage buffer as FreeType renders a glyph
  // (FT_Outline_Get_Bitmap), then blended by BlendCover.
  void RenderBufferAndBlend(TBitmap32& Frame) {
    for (const TPlacedGlyph& g : Placed) {
      const FT_Bitmap& b = RenderToBuffer(g);
      if (b.width == 0 || b.rows == 0) continue;
      BlendCover(Frame, g.X + FLeft, g.Y - FTop, static_cast<int32_t>(b.width), static_cast<int32_t>(b.rows), b.buffer,
                 g.Color);
    }
  }
  // The blend floor's frame.
  void BlendFloor(TBitmap32& Frame) const {
    for (const TGlyphCover& c : Floor) BlendCover(Frame, c.Left, c.Top, c.W, c.H, c.Cover.data(), c.Color);
  }

  // How many placed glyphs FreeType's own glyph loading (FT_Set_Transform, FT_Load_Char with
  // FT_LOAD_RENDER) renders with other coverage or another place than RenderToBuffer does.
  int32_t DifferencesFromGlyphLoading() {
    int32_t differences = 0;
    for (const TPlacedGlyph& g : Placed) {
      const FT_Bitmap& own = RenderToBuffer(g);
      const std::vector<uint8_t> cover(own.buffer, own.buffer + static_cast<size_t>(own.width) * own.rows);
      const unsigned w = own.width, h = own.rows;
      const int32_t left = FLeft, top = FTop;
      FT_Matrix m = g.M;
      FT_Vector delta = g.Delta;
      FT_Set_Transform(FFace, &m, &delta);
      const bool loaded = FT_Load_Char(FFace, g.Code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) == 0;
      FT_Set_Transform(FFace, nullptr, nullptr);
      const FT_Bitmap& b = FFace->glyph->bitmap;
      bool same = loaded && b.width == w && b.rows == h && FFace->glyph->bitmap_left == left &&
                  FFace->glyph->bitmap_top == top;
      for (unsigned y = 0; same && y < h; ++y)
        same = std::memcmp(b.buffer + static_cast<ptrdiff_t>(y) * b.pitch, cover.data() + y * w, w) == 0;
      if (!same) ++differences;
    }
    return differences;
  }

  std::vector<TPlacedGlyph> Placed;
  std::vector<TGlyphCover> Floor;

 private:
  // The cached outline of G copied into the work outline, transformed by its matrix and moved by
  // its sub-pixel place plus (DX, DY) (26.6).
  void PlaceOutline(const TPlacedGlyph& G, FT_Pos DX, FT_Pos DY) {
    const FT_Outline& src = FOutlines[G.Outline]->outline;
    FWork.n_points = src.n_points;
    FWork.n_contours = src.n_contours;
    std::memcpy(FWork.points, src.points, sizeof(FT_Vector) * static_cast<size_t>(src.n_points));
    std::memcpy(FWork.tags, src.tags, static_cast<size_t>(src.n_points));
    std::memcpy(FWork.contours, src.contours, sizeof(short) * static_cast<size_t>(src.n_contours));
    FWork.flags = src.flags;
    FT_Outline_Transform(&FWork, &G.M);
    FT_Outline_Translate(&FWork, G.Delta.x + DX, G.Delta.y + DY);
  }
  // FreeType renders a placed glyph into the reused buffer as its glyph rendering does: the
  // outline's control box widened to whole pixels is the bitmap, the outline moved to its corner
  // and rendered with anti-aliasing. FLeft and FTop: the box's left and top pixel against the
  // origin (y up, as bitmap_left and bitmap_top).
  const FT_Bitmap& RenderToBuffer(const TPlacedGlyph& G) {
    PlaceOutline(G, 0, 0);
    FT_BBox box;
    FT_Outline_Get_CBox(&FWork, &box);
    box.xMin &= ~63;
    box.yMin &= ~63;
    box.xMax = (box.xMax + 63) & ~63;
    box.yMax = (box.yMax + 63) & ~63;
    FBitmap.width = static_cast<unsigned>((box.xMax - box.xMin) >> 6);
    FBitmap.rows = static_cast<unsigned>((box.yMax - box.yMin) >> 6);
    FBitmap.pitch = static_cast<int>(FBitmap.width);
    FBitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FBitmap.num_grays = 256;
    FLeft = static_cast<int32_t>(box.xMin >> 6);
    FTop = static_cast<int32_t>(box.yMax >> 6);
    const size_t size = static_cast<size_t>(FBitmap.width) * FBitmap.rows;
    if (size == 0) return FBitmap;
    if (FBuffer.size() < size) FBuffer.resize(size);
    std::memset(FBuffer.data(), 0, size);  // the rasterizer writes covered spans only
    FBitmap.buffer = FBuffer.data();
    FT_Outline_Translate(&FWork, -box.xMin, -box.yMin);
    if (FT_Outline_Get_Bitmap(FLib, &FWork, &FBitmap) != 0) FBitmap.width = FBitmap.rows = 0;
    return FBitmap;
  }

  struct TSpanTarget {
    TBitmap32* Frame = nullptr;
    TColor32 Color = 0;
  };
  FT_Library FLib = nullptr;
  FT_Face FFace = nullptr;
  std::vector<FT_OutlineGlyph> FOutlines;
  FT_Outline FWork{};
  std::vector<uint8_t> FBuffer;
  FT_Bitmap FBitmap{};
  int32_t FLeft = 0, FTop = 0;
  FT_Raster_Params FSpans{};
  TSpanTarget FSpanTarget;
};

// The baseline: every frame FreeType renders each drawn character from its cached outline at the
// frame's matrix, handing over spans of coverage that a plain loop blends.
void BM_FreeTypeRenderBlend(benchmark::State& state) {
  TScene scene(false);
  TFreeTypeFrame ft(scene);
  state.SetLabel("BASELINE: FreeType renders cached outlines each frame (spans) + blend");
  for (auto _ : state) {
    ft.RenderSpansAndBlend(*scene.Frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FreeTypeRenderBlend)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same rendering into a coverage buffer (FreeType's glyph-rendering bytes), then blended: a
// slower way, reported to show the choice.
void BM_FreeTypeRenderBufferBlend(benchmark::State& state) {
  TScene scene(false);
  TFreeTypeFrame ft(scene);
  state.SetLabel("FreeType renders into a coverage buffer each frame + blend");
  for (auto _ : state) {
    ft.RenderBufferAndBlend(*scene.Frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FreeTypeRenderBufferBlend)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The blend floor: the coverage rendered once, outside the timed loop; every frame only blends.
void BM_FreeTypeBlendFloor(benchmark::State& state) {
  TScene scene(false);
  const TFreeTypeFrame ft(scene);
  state.SetLabel("blend floor: coverage rendered once, blend only");
  for (auto _ : state) {
    ft.BlendFloor(*scene.Frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FreeTypeBlendFloor)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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

// The pixels in which two frames differ and the largest difference of a channel there.
std::pair<int32_t, int32_t> FrameDifference(TBitmap32& A, TBitmap32& B) {
  int32_t pixels = 0, largest = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TColor32 a = A.GetPixel(x, y), b = B.GetPixel(x, y);
      if (a == b) continue;
      ++pixels;
      for (int shift = 0; shift < 32; shift += 8)
        largest = std::max(largest, std::abs(static_cast<int32_t>((a >> shift) & 255) - static_cast<int32_t>((b >> shift) & 255)));
    }
  return {pixels, largest};
}

// With QB_BENCH_FRAME_PNG=<prefix> each frame is drawn once on a clean frame and written:
// <prefix>-polygons.png and <prefix>-bitmaps.png (measured), <prefix>-freetype.png (the
// baseline), <prefix>-freetype-buffer.png and <prefix>-floor.png. Printed: the characters' sizes,
// turns and opacity, and how FreeType's frames compare: the buffer's glyphs against FreeType's
// own glyph loading, the floor against the buffer, the baseline's spans against the buffer.
void WriteFrames(const std::string& Prefix) {
  for (bool bitmaps : {false, true}) {
    TScene scene(bitmaps);
    scene.Zoom->Play(scene.Frame.get(), 0, 0, 1000, false);
    WritePNG(*scene.Frame, Prefix + (bitmaps ? "-bitmaps.png" : "-polygons.png"));
  }
  TScene spans(false), buffer(false), floor(false);
  const std::vector<TDrawnChar> drawn = DrawnChars(spans, 1000);
  float lo = 1e9f, hi = 0, turnLo = 1e9f, turnHi = -1e9f;
  for (const TDrawnChar& d : drawn) {
    const float s = std::hypot(d.M[0][0], d.M[0][1]);
    const float turn = std::atan2(d.M[0][1], d.M[0][0]) * 180 / 3.14159265f;
    lo = std::min(lo, s);
    hi = std::max(hi, s);
    turnLo = std::min(turnLo, turn);
    turnHi = std::max(turnHi, turn);
  }
  TFreeTypeFrame ft(spans);
  ft.RenderSpansAndBlend(*spans.Frame);
  WritePNG(*spans.Frame, Prefix + "-freetype.png");
  ft.RenderBufferAndBlend(*buffer.Frame);
  WritePNG(*buffer.Frame, Prefix + "-freetype-buffer.png");
  ft.BlendFloor(*floor.Frame);
  WritePNG(*floor.Frame, Prefix + "-floor.png");
  std::fprintf(stderr, "%zu characters drawn (%zu glyphs with ink), scale %.3f..%.3f, turn %.1f..%.1f deg, alpha %d\n",
               drawn.size(), ft.Placed.size(), lo, hi, turnLo, turnHi, drawn.empty() ? 0 : drawn[0].Alpha);
  const auto [floorPixels, floorLargest] = FrameDifference(*floor.Frame, *buffer.Frame);
  const auto [spanPixels, spanLargest] = FrameDifference(*spans.Frame, *buffer.Frame);
  std::fprintf(stderr,
               "buffer glyphs unlike FreeType's glyph loading: %d; floor vs buffer: %d pixels differ (by up to %d);"
               " baseline (spans) vs buffer: %d pixels differ (by up to %d)\n",
               ft.DifferencesFromGlyphLoading(), floorPixels, floorLargest, spanPixels, spanLargest);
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
