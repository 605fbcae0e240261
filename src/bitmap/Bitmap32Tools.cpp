/*
 * Draws, converts and edits 32-bit bitmaps whose pixels lie row after row as alpha, red, green and
 * blue from the top byte down. The IBitmap32 functions unwrap to TBitmap32 with AsTBitmap32 and
 * share the code below it, and colour maps hand a per-pixel function to ForEachPixel, which splits
 * the rows over worker threads. Much of the rest is built on DrawTo, whose outcome depends on draw
 * mode, combine mode, master alpha and stretch filter, so these are set just before the call and
 * in several places put back after it. Null input generally ends a function early with nothing
 * drawn or an empty result.
 */
#include "bitmap/Bitmap32Tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/Blend.h"
#include "bitmap/Resamplers.h"
#include "bitmap/WorkerPool.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "streams/pictures/Bitmap32Helpers.h"

namespace qb {

namespace {
// Tabulates i / 255, truncated, for products of two bytes. The largest product is 255 * 255 =
// 65025, hence 65026 entries; 200 * 128 = 25600 gives 100.
constexpr std::array<uint8_t, 65026> MakeDiv255Table() {
  std::array<uint8_t, 65026> t{};
  for (int i = 0; i < 65026; ++i) t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i / 255);
  return t;
}
}  // namespace

// An index has to be a product of two values in 0..255, as there is no bounds check on the lookup.
const std::array<uint8_t, 65026> Div255Table = MakeDiv255Table();

// Transformed drawing ----------------------------------------------------------------------------

void GetSuperSamplingFactors(TAffineTransformation& T, int32_t& SX, int32_t& SY) noexcept {
  // Both factors start at 1 so that the early returns below leave a usable result. They count
  // samples per destination pixel and grow as the transformation shrinks the source: a 300 wide
  // source whose top edge lands on a length of 120 gives ceil(2.5) = 3, an enlarged one gives 1.
  SX = SY = 1;
  const TFloatRect r = T.SrcRect;
  // Three corners are enough, since an affine map keeps opposite edges of the rectangle equally
  // long.
  const TFloatPoint lt = T.Transform(r.Left, r.Top), rt = T.Transform(r.Right, r.Top), lb = T.Transform(r.Left, r.Bottom);
  const double dx = std::hypot(double(rt.X) - lt.X, double(rt.Y) - lt.Y);
  const double dy = std::hypot(double(lb.X) - lt.X, double(lb.Y) - lt.Y);
  // The comparisons are negated so that a NaN length leaves here too.
  if (!(dx > 0) || !(dy > 0)) return;  // no length: no super-sampling
  const double fx = std::ceil((double(r.Right) - r.Left) / dx), fy = std::ceil((double(r.Bottom) - r.Top) / dy);
  // Converting NaN to an integer is undefined, and clamp would let it through.
  if (!std::isfinite(fx) || !std::isfinite(fy)) return;
  // Clamping as double before the cast keeps huge ratios from overflowing int32_t. Three samples
  // an axis is the ceiling.
  SX = static_cast<int32_t>(std::clamp(fx, 1.0, 3.0));
  SY = static_cast<int32_t>(std::clamp(fy, 1.0, 3.0));
}

void TransformBitmap32(TBitmap32* Src, TBitmap32* Dst, TAffineTransformation& Transformation, bool SuperSampling,
                       IRasterizer* Rasterizer) {
  if (!Src || !Dst) return;
  // A zero source rectangle stands for the whole source. It is filled in on the caller's object
  // and is still set there after the call.
  if (FloatRectIsZero(Transformation.SrcRect)) Transformation.SrcRect = FloatRect(Src->BoundsRect());
  int32_t sx = 1, sy = 1;
  if (SuperSampling) GetSuperSamplingFactors(Transformation, sx, sy);
  // The costlier path is taken when at least one factor is 3, that is when an axis shrinks to less
  // than half its size. Factors of 2 are drawn the plain way.
  if (sx <= 2 && sy <= 2) {
    Transform(Dst, Src, Transformation, Rasterizer);
    return;
  }
  // Holds the default rasterizer until the function ends. It is declared first so that it is
  // released last, after the guard below has used it.
  Ref<IRasterizer> own;
  if (!Rasterizer) {
    own = NewDefaultRasterizer();
    Rasterizer = own.get();
  }
  TRasterizer& r = Rasterizer->GetRasterizer();
  // The samplers form a chain: super is built over transformer, which is built over the source and
  // the transformation. Locals are destroyed in reverse, so super goes before the transformer it
  // points to.
  Owned<TTransformer> transformer = NewOwned<TTransformer>(Src, &Transformation);
  Owned<TSuperSampler> super = NewOwned<TSuperSampler>(transformer.get());
  super->SamplingX = sx;
  super->SamplingY = sy;
  TCustomSampler* old = r.Sampler;
  r.Sampler = super.get();
  // The rasterizer may belong to the caller, so its old sampler is put back even if Rasterize
  // throws. This guard is declared after super and thus runs while super still exists, leaving no
  // pointer to a dead sampler.
  auto restoreSampler = Finally([&] { r.Sampler = old; });
  r.Rasterize(Dst, Dst->BoundsRect(), Src);
}

namespace {
// Takes T by non-const reference because TransformBitmap32 may fill in its source rectangle. If
// either bitmap can't be unwrapped, nothing is drawn.
void TransformBy(IBitmap32* Src, IBitmap32* Dst, TAffineTransformation& T, bool SuperSampling, IRasterizer* R) {
  TBitmap32* s = AsTBitmap32(Src);
  TBitmap32* d = AsTBitmap32(Dst);
  if (s && d) TransformBitmap32(s, d, T, SuperSampling, R);
}
}  // namespace

void TBitmap32Transformer::Transform(IBitmap32* Src, IBitmap32* Dst, ITransformation* Transformation,
                                     IRasterizer* Rasterizer) {
  Transform(Src, Dst, Transformation, false, Rasterizer);
}

void TBitmap32Transformer::Transform(IBitmap32* Src, IBitmap32* Dst, const TFloatMatrix& Transformation,
                                     IRasterizer* Rasterizer) {
  Transform(Src, Dst, Transformation, false, Rasterizer);
}

void TBitmap32Transformer::Transform(IBitmap32* Src, IBitmap32* Dst, ITransformation* Transformation,
                                     bool SuperSampling, IRasterizer* Rasterizer) {
  // Other kinds of transformation are ignored without an error, and a null pointer passes through
  // dynamic_cast as null and ends the same way.
  auto* affine = dynamic_cast<TAffineTransformation*>(Transformation);
  if (affine) TransformBy(Src, Dst, *affine, SuperSampling, Rasterizer);
}

void TBitmap32Transformer::Transform(IBitmap32* Src, IBitmap32* Dst, const TFloatMatrix& Transformation,
                                     bool SuperSampling, IRasterizer* Rasterizer) {
  // The reference count in keep owns the temporary, so the affine reference is good as long as
  // keep lives. No source rectangle is set here; TransformBitmap32 replaces a zero one by the
  // source bounds.
  Ref<ITransformation> keep(New<TAffineTransformation>());
  auto& affine = static_cast<TAffineTransformation&>(*keep);
  affine.Matrix = Transformation;
  TransformBy(Src, Dst, affine, SuperSampling, Rasterizer);
}

// Loading ----------------------------------------------------------------------------------------

bool LoadBitmap32FromStream(TBitmap32* Bitmap, TStream& Stream, const std::string& FileName) {
  // The extension is cut at the last dot and keeps it: "a.b.png" becomes ".png". A name without a
  // dot is passed on whole.
  std::string ext = FileName;
  const std::size_t dot = ext.find_last_of('.');
  if (dot != std::string::npos) ext = ext.substr(dot);
  Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>();
  TGraphicClass cls = GraphicClassForContent(formats.get(), Stream, ext);
  // An unrecognised format throws, even with a null Bitmap, because this test comes first. A
  // recognised format that then fails to load is reported by returning false instead.
  if (!cls || !cls->InheritsFrom(TGraphic::StaticClass())) throw EInvalidGraphic(ResFmt(SUnknownFileFormat, FileName));
  if (!Bitmap) return false;
  try {
    Owned<TGraphic> graphic(static_cast<TGraphic*>(cls->Create()));
    graphic->LoadFromStream(Stream);
    Bitmap->Assign(graphic.get());
    return true;
  } catch (const EPictureOutOfMemory&) {
    throw;  // not unreadable: the memory ran out, and the caller says so
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to stand before the general
    // one, which would turn lack of memory into an unreadable picture.
    RaisePictureOutOfMemory();
  } catch (const std::exception&) {
    return false;
  }
}

// Size and placement -----------------------------------------------------------------------------

namespace {
// Draws Bitmap rotated about its centre into Result (sized, draw and combine mode taken here).
void RotateInto(TBitmap32* Bitmap, TBitmap32* Result, bool Cover, float Angle) {
  // Width and height are used as divisors below, so the bitmap must not be empty; both callers
  // test this first.
  const float w = static_cast<float>(Bitmap->GetWidth()), h = static_cast<float>(Bitmap->GetHeight());
  const float cx = w / 2, cy = h / 2;
  Ref<ITransformation> keep(New<TAffineTransformation>());
  auto& t = static_cast<TAffineTransformation&>(*keep);
  t.SrcRect = FloatRect(Bitmap->BoundsRect());
  t.Rotate(cx, cy, Angle);
  const TFloatRect b = t.GetTransformedBounds();
  const float bw = b.Right - b.Left, bh = b.Bottom - b.Top;
  // Compares the rotated bounds with the original size. A 200 x 100 bitmap turned by 90 degrees
  // has bounds of 100 x 200: covering needs max(0.5, 2) = 2, fitting whole needs min(2, 0.5) =
  // 0.5.
  const float scale = Cover ? std::max(bw / w, bh / h) : std::min(w / bw, h / bh);
  // Scaling works about the origin, so the centre is moved there and back. Without this the image
  // would drift away from the middle of the result, which keeps the original size.
  t.Translate(-cx, -cy);
  t.Scale(scale, scale);
  t.Translate(cx, cy);
  Result->SetSize(Bitmap->GetWidth(), Bitmap->GetHeight());
  Result->SetDrawMode(Bitmap->GetDrawMode());
  Result->SetCombineMode(Bitmap->GetCombineMode());
  Transform(Result, Bitmap, t);
}
}  // namespace

Owned<TBitmap32> RotateBitmap32(TBitmap32* Bitmap, bool Cover, float Angle) {
  // An empty owner is returned rather than a zero-sized bitmap, so callers have to test the
  // result.
  if (!Bitmap || Bitmap->Empty()) return {};
  Owned<TBitmap32> result = NewOwned<TBitmap32>();
  RotateInto(Bitmap, result.get(), Cover, Angle);
  return result;
}

Ref<IBitmap32> RotateBitmap32(IBitmap32* Bitmap, bool Cover, float Angle) {
  TBitmap32* source = AsTBitmap32(Bitmap);
  if (!source || source->Empty()) return {};
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  RotateInto(source, AsTBitmap32(result.get()), Cover, Angle);
  // RotateInto carries over the draw and combine modes but not the stretch filter, so this
  // overload adds it.
  result->SetStretchFilter(Bitmap->GetStretchFilter());
  return result;
}

void RotateBitmap32ByOrientation(TBitmap32* Bitmap, int32_t Orientation) {
  if (!Bitmap) return;
  // Value k, from 1 to 3, is undone by a turn of 360 - 90 * k degrees, which is why 1 goes with
  // Rotate270 and 3 with Rotate90. Other values leave the bitmap as it is.
  switch (Orientation) {
    case 1: Bitmap->Rotate270(); break;
    case 2: Bitmap->Rotate180(); break;
    case 3: Bitmap->Rotate90(); break;
    default: break;
  }
}

Ref<IBitmap32> BakeMasterAlpha(IBitmap32* Bitmap) {
  if (!Bitmap) return {};
  TBitmap32* b = AsTBitmap32(Bitmap);
  // With nothing to bake in, the result is the same object and not a copy, so a change made to it
  // also shows in the argument.
  if (!b || b->GetMasterAlpha() == 255) return Ref<IBitmap32>(Bitmap);
  Ref<IBitmap32> clone = Bitmap->Clone();
  TBitmap32* c = AsTBitmap32(clone.get());
  // The clone serves as a fully transparent canvas of the same size. The source is then blended
  // onto it, which works the master alpha into the pixels' own alpha.
  c->ResetAlpha(0);
  // These two settings are made on the source itself and remain after the call.
  b->SetDrawMode(dmBlend);
  b->SetCombineMode(cmMerge);
  b->DrawTo(c);
  // The factor is now part of the pixels; leaving it set on the clone would apply it a second time
  // at the next draw.
  c->SetMasterAlpha(255);
  return clone;
}

void ResizeBitmap32InPlace(IBitmap32* Bitmap, int32_t Width, int32_t Height) {
  if (!Bitmap || (Bitmap->GetWidth() == Width && Bitmap->GetHeight() == Height)) return;
  // Bitmap is the destination too, so its pixels are taken from a copy while it is being resized.
  Ref<IBitmap32> copy = Bitmap->Clone();
  // Opaque drawing moves alpha along with colour instead of blending the old picture into the
  // target.
  copy->SetDrawMode(dmOpaque);
  ResizeBitmap32(copy.get(), Bitmap, 0, Width, Height, false, false);
}

void ResizeBitmap32Canvas(TBitmap32* Bitmap, int32_t Width, int32_t Height, int32_t OffsetX, int32_t OffsetY,
                          TColor32 Color) {
  if (!Bitmap) return;
  Owned<TBitmap32> canvas = NewOwned<TBitmap32>();
  canvas->SetSize(Width, Height);
  // The final Assign takes the canvas as its source, so the canvas is given the bitmap's draw mode
  // first.
  canvas->SetDrawMode(Bitmap->GetDrawMode());
  canvas->Clear(Color);
  Bitmap->SetCombineMode(cmMerge);
  // The offsets place the old picture's top left corner on the new canvas. Negative ones push it
  // out over the left or top edge, which crops it.
  Bitmap->DrawTo(canvas.get(), OffsetX, OffsetY);
  Bitmap->Assign(canvas.get());
}

Owned<TBitmap32> PackBitmap32Atlas(const std::vector<TBitmap32*>& Bitmaps, std::vector<TRect>& Rects, int32_t MaxWidth) {
  // Rects runs parallel to Bitmaps: entry i belongs to bitmap i, and a null bitmap keeps its slot
  // as an empty rectangle.
  Rects.assign(Bitmaps.size(), TRect{});
  // If one bitmap alone is wider than MaxWidth, wrapping is given up and everything goes into a
  // single row.
  bool wrap = true;
  for (TBitmap32* b : Bitmaps)
    if (b && b->GetWidth() > MaxWidth) wrap = false;
  int32_t x = 0, y = 0, maxRight = 0, maxBottom = 0;
  for (std::size_t i = 0; i < Bitmaps.size(); ++i) {
    TBitmap32* b = Bitmaps[i];
    const int32_t w = b ? b->GetWidth() : 0, h = b ? b->GetHeight() : 0;
    // The width is tested against the furthest right edge reached so far in the atlas, not against
    // x. With MaxWidth 100 and widths of 40, the first two take 0..40 and 41..81, and the third,
    // as 40 + 81 > 100, opens a new row one pixel below the lowest edge.
    if (wrap && MaxWidth < w + maxRight) {
      x = 0;
      y = maxBottom + 1;
    }
    TRect r{x, y, x + w, y + h};
    // Leaves one pixel free between neighbours in a row; the + 1 on y does the same between rows.
    if (x > 0) OffsetRect(r, 1, 0);
    Rects[i] = r;
    x = r.Right;
    maxRight = std::max(maxRight, r.Right);
    maxBottom = std::max(maxBottom, r.Bottom);
  }
  // No bitmap had an area to place. Rects has been filled in even so.
  if (maxRight <= 0 || maxBottom <= 0) return {};
  Owned<TBitmap32> atlas = NewOwned<TBitmap32>();
  atlas->SetSize(maxRight, maxBottom);
  atlas->ResetAlpha(0);
  // Prepares the atlas for being drawn later. It has no part in the filling below, where the
  // drawing bitmap's own mode counts.
  atlas->SetDrawMode(dmBlend);
  for (std::size_t i = 0; i < Bitmaps.size(); ++i) {
    TBitmap32* b = Bitmaps[i];
    if (!b || b->Empty()) continue;
    const TDrawMode mode = b->GetDrawMode();
    // Copies the pixels with their alpha unblended, then gives the caller's bitmap its own mode
    // back.
    b->SetDrawMode(dmOpaque);
    b->DrawTo(atlas.get(), Rects[i].Left, Rects[i].Top);
    b->SetDrawMode(mode);
  }
  return atlas;
}

// Tonal, alpha and filter operations ---------------------------------------------------------------

namespace {

// Replaces pixels in place by f(pixel). The function runs on several threads at once, so f may
// read captured tables but must not change shared state or depend on the order of pixels. No
// Changed notification is sent from here.
template <class F>
void ForEachPixel(TBitmap32* Bitmap, F f) {
  if (!Bitmap || Bitmap->Empty()) return;
  TColor32* p = Bitmap->Bits();
  const std::size_t w = static_cast<std::size_t>(Bitmap->GetWidth());
  // Blocks of rows over the workers: every pixel is mapped on its own, so the bytes are the same
  // whichever thread maps them.
  ForEachRowBlock(Bitmap->GetWidth(), Bitmap->GetHeight(), [&](int32_t Y0, int32_t Y1) {
    TColor32* row = p + w * static_cast<std::size_t>(Y0);
    // Y1 is exclusive, and as rows follow each other without padding, the block is handled as one
    // run of n pixels.
    const std::size_t n = w * static_cast<std::size_t>(Y1 - Y0);
    for (std::size_t i = 0; i < n; ++i) row[i] = f(row[i]);
  });
}

std::array<uint8_t, 256> GammaTable(float Gamma, bool Invert) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    // Raises the level as a fraction of 255 to the power Gamma: with Gamma 2, level 128 gives
    // 64.25, stored as 64, or 191 when inverted. The cap at 255 also catches a negative Gamma,
    // where level 0 yields infinity.
    const double v = std::min(255.0, 255.0 * std::pow(i / 255.0, static_cast<double>(Gamma)));
    const int r = static_cast<int>(RoundHalfEven(v));
    t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(Invert ? 255 - r : r);
  }
  return t;
}

// The weight of a pixel by the bitmap's draw mode (histograms and luminance).
uint32_t PixelWeight(TBitmap32* Bitmap, TColor32 C) {
  switch (Bitmap->GetDrawMode()) {
    // Blended pixels count by alpha times master alpha: 128 with 128 gives 16384 / 255 = 64.25, so
    // 64.
    case dmBlend: return static_cast<uint32_t>(RoundHalfEven((C >> 24) * (Bitmap->GetMasterAlpha() & 0xFFu) / 255.0));
    // The whole value is compared, alpha byte included, so a pixel with the outer colour's RGB but
    // another alpha still has full weight.
    case dmTransparent: return C == Bitmap->GetOuterColor() ? 0u : 255u;
    default: return 255u;
  }
}

}  // namespace

void ApplyGammaTables(TBitmap32* Bitmap, float GammaRed, float GammaGreen, float GammaBlue, bool Invert) {
  // The tables are computed once before the pixel loop, which saves three pow calls per pixel and
  // gives the worker threads read-only data. Alpha passes through unchanged.
  const auto r = GammaTable(GammaRed, Invert), g = GammaTable(GammaGreen, Invert), b = GammaTable(GammaBlue, Invert);
  ForEachPixel(Bitmap, [&](TColor32 c) {
    return (c & 0xFF000000u) | (TColor32{r[(c >> 16) & 0xFF]} << 16) | (TColor32{g[(c >> 8) & 0xFF]} << 8) |
           TColor32{b[c & 0xFF]};
  });
}

void ApplyGammaTablesReflected(TBitmap32* Bitmap, float GammaRed, float GammaGreen, float GammaBlue) {
  auto reflected = [](float Gamma) {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      // Runs the gamma curve from the white end: the level is mirrored, raised to the power and
      // mirrored back. With Gamma 2, level 127 becomes 255 - 64.25 = 190.75, stored as 191.
      const double v = std::min(255.0, 255.0 * std::pow((255 - i) / 255.0, static_cast<double>(Gamma)));
      t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(RoundHalfEven(255.0 - v));
    }
    return t;
  };
  const auto r = reflected(GammaRed), g = reflected(GammaGreen), b = reflected(GammaBlue);
  ForEachPixel(Bitmap, [&](TColor32 c) {
    return (c & 0xFF000000u) | (TColor32{r[(c >> 16) & 0xFF]} << 16) | (TColor32{g[(c >> 8) & 0xFF]} << 8) |
           TColor32{b[c & 0xFF]};
  });
}

bool ApplyHistogramOperation(TBitmap32* Src, Owned<TBitmap32>& Dst, TColor32 BlackPoint, TColor32 WhitePoint,
                             TKVHistogramChannels Channels, TKVHistogramChannelCombineMode CombineMode) {
  // Checked before anything else and outside the try block, so an unsupported channel throws,
  // while standard exceptions raised during the work below come back as false.
  if (Channels & (HistogramChannel(hgcValue) | HistogramChannel(hgcIntensity)))
    throw Exception(LoadResString(SUnsupportedHistogramChannel));
  if (!Src) return false;
  // A missing destination starts as a full copy of the source and so takes over what Assign
  // copies. An existing one is just resized and has its pixels overwritten.
  if (!Dst) {
    Dst = NewOwned<TBitmap32>();
    Dst->Assign(Src);
  }
  try {
    Dst->SetSize(Src->GetWidth(), Src->GetHeight());
    if (Src->Empty()) return true;
    // Channel c (0 red, 1 green, 2 blue) sits at bit shift 16, 8, 0.
    const int shifts[3] = {16, 8, 0};
    Owned<TKVHistogram> histograms[3] = {NewOwned<TKVHistogram>(), NewOwned<TKVHistogram>(), NewOwned<TKVHistogram>()};
    const TColor32* p = Src->Bits();
    const std::size_t n = static_cast<std::size_t>(Src->GetWidth()) * static_cast<std::size_t>(Src->GetHeight());
    for (std::size_t i = 0; i < n; ++i) {
      // Pixels of weight 0, such as fully transparent ones in blend mode, stay out of the
      // histograms so that unseen colours don't shift the levels.
      const uint32_t w = PixelWeight(Src, p[i]);
      if (w == 0) continue;
      for (int c = 0; c < 3; ++c)
        histograms[c]->Increment(static_cast<uint8_t>(RoundHalfEven(w * ((p[i] >> shifts[c]) & 0xFF) / 256.0)));
    }
    int32_t low[3], high[3];
    for (int c = 0; c < 3; ++c) {
      // The black and white points are read per channel as percentiles, not as colours to look
      // for: a channel value of 51 means 51 / 255 = 20 percent. The histogram then returns the
      // level at that percentile.
      const double b = std::max(((BlackPoint >> shifts[c]) & 0xFF) / 255.0 * 100.0, 0.0);
      const double w = std::min(((WhitePoint >> shifts[c]) & 0xFF) / 255.0 * 100.0, 100.0);
      low[c] = histograms[c]->GetPercentileLevel(b);
      high[c] = histograms[c]->GetPercentileLevel(w);
    }
    switch (CombineMode) {
      case hgccmMin: {
        // Takes the widest span of the three channels. One shared span stretches them alike, which
        // changes the colour balance less than separate spans.
        const int32_t l = std::min({low[0], low[1], low[2]}), h = std::max({high[0], high[1], high[2]});
        for (int c = 0; c < 3; ++c) low[c] = l, high[c] = h;
        break;
      }
      case hgccmMiddle: {
        // Uses the mean of the three limits, in integer division.
        const int32_t l = (low[0] + low[1] + low[2]) / 3, h = (high[0] + high[1] + high[2]) / 3;
        for (int c = 0; c < 3; ++c) low[c] = l, high[c] = h;
        break;
      }
      case hgccmMax: {
        // Takes the narrowest span, the highest low limit with the lowest high limit, for the
        // strongest stretch of the shared modes.
        const int32_t l = std::max({low[0], low[1], low[2]}), h = std::min({high[0], high[1], high[2]});
        for (int c = 0; c < 3; ++c) low[c] = l, high[c] = h;
        break;
      }
      case hgccmSeparate: break;
    }
    double factor[3];
    // Equal limits would divide by zero. The factor 255 then acts as a threshold: levels up to low
    // become 0, those above it 255.
    for (int c = 0; c < 3; ++c) factor[c] = high[c] == low[c] ? 255.0 : 255.0 / (high[c] - low[c]);
    const TKVHistogramChannel ids[3] = {hgcRed, hgcGreen, hgcBlue};
    TColor32* d = Dst->Bits();
    for (std::size_t i = 0; i < n; ++i) {
      TColor32 c = p[i];
      for (int k = 0; k < 3; ++k) {
        // Channels that weren't asked for keep the source value, and so does alpha, because c
        // starts as the source pixel.
        if (!(Channels & HistogramChannel(ids[k]))) continue;
        const int32_t v = static_cast<int32_t>((c >> shifts[k]) & 0xFF);
        // With low 20 and high 220 the factor is 1.275, so level 70 becomes 50 * 1.275 = 63.75,
        // stored as 64. Levels outside the limits are clamped to 0 or 255.
        const auto m = static_cast<TColor32>(std::clamp<int64_t>(RoundHalfEven((v - low[k]) * factor[k]), 0, 255));
        c = (c & ~(0xFFu << shifts[k])) | (m << shifts[k]);
      }
      d[i] = c;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ApplyBrightnessContrast(TBitmap32* Bitmap, int32_t Brightness, int32_t Contrast) {
  if (!Bitmap || Bitmap->Empty()) return;
  std::array<uint8_t, 256> t;
  // One table serves red, green and blue, so the three are shifted by the same curve.
  BrightnessContrastTable(t, Brightness, Contrast);
  ForEachPixel(Bitmap, [&](TColor32 c) {
    return (c & 0xFF000000u) | (TColor32{t[(c >> 16) & 0xFF]} << 16) | (TColor32{t[(c >> 8) & 0xFF]} << 8) |
           TColor32{t[c & 0xFF]};
  });
}

void ChangeBitmap32Saturation(TBitmap32* Bitmap, int32_t Amount, bool Absolute) {
  ForEachPixel(Bitmap, [&](TColor32 c) {
    int32_t h, s, v, r, g, b;
    RGBToHSV(static_cast<int32_t>((c >> 16) & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
             static_cast<int32_t>(c & 0xFF), h, s, v);
    // A relative change is held within 0..255, so 200 plus 100 stays at 255, whereas Absolute puts
    // Amount in place of the old saturation as given. Hue and value go back into the conversion
    // untouched.
    s = Absolute ? Amount : std::clamp(s + Amount, 0, 255);
    HSVToRGB(h, s, v, r, g, b);
    return (c & 0xFF000000u) | (static_cast<TColor32>(r & 0xFF) << 16) | (static_cast<TColor32>(g & 0xFF) << 8) |
           static_cast<TColor32>(b & 0xFF);
  });
}

float Bitmap32MeanBrightness(TBitmap32* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return 0;
  // A pixel adds up to 765, so a 32-bit sum could overflow beyond about 5.6 million pixels. Alpha
  // is left out of the mean.
  uint64_t sum = 0;
  const TColor32* p = Bitmap->Bits();
  const std::size_t n = static_cast<std::size_t>(Bitmap->GetWidth()) * static_cast<std::size_t>(Bitmap->GetHeight());
  for (std::size_t i = 0; i < n; ++i) sum += ((p[i] >> 16) & 0xFF) + ((p[i] >> 8) & 0xFF) + (p[i] & 0xFF);
  return static_cast<float>(static_cast<double>(sum) / (static_cast<double>(n) * 3.0));
}

void GetBitmapLuminanceRange(TBitmap32* Bitmap, TColor32& Darkest, TColor32& Brightest) {
  // Both colours stay 0 if the bitmap is empty or no pixel has weight.
  Darkest = Brightest = 0;
  if (!Bitmap || Bitmap->Empty()) return;
  int64_t low = INT64_MAX, high = INT64_MIN;
  const TColor32* p = Bitmap->Bits();
  const std::size_t n = static_cast<std::size_t>(Bitmap->GetWidth()) * static_cast<std::size_t>(Bitmap->GetHeight());
  for (std::size_t i = 0; i < n; ++i) {
    const TColor32 c = p[i];
    const uint32_t w = PixelWeight(Bitmap, c);
    if (w == 0) continue;
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // The mean of the channels is scaled by the pixel's weight: (90, 120, 150) at weight 128 gives
    // 120 * 128 / 255 = 60.2, so 60. A faint bright pixel may thus count as dark.
    const int64_t lum = RoundHalfEven(static_cast<double>(r + g + b) * w / 255.0 / 3.0);
    // The colour handed back carries the weight in its alpha byte in place of the pixel's stored
    // alpha.
    const TColor32 out = Color32(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                                 static_cast<uint8_t>(w));
    // The strict comparisons keep the first pixel found when several share the same luminance.
    if (lum < low) {
      low = lum;
      Darkest = out;
    }
    if (lum > high) {
      high = lum;
      Brightest = out;
    }
  }
}

void AlphaToInverseGray(TBitmap32* Bitmap) {
  ForEachPixel(Bitmap, [](TColor32 c) {
    // Opaque pixels turn black and transparent ones white: alpha 200 gives grey 55. The alpha
    // itself is kept.
    const uint32_t g = 255u - (c >> 24);
    return (c & 0xFF000000u) | (g << 16) | (g << 8) | g;
  });
}

void CopyAlphaChannel(TBitmap32* Src, TBitmap32* Dst) {
  // The copy pairs pixels by index alone, so a different width would shear the alpha across the
  // rows.
  if (!Src || !Dst || Src->GetWidth() != Dst->GetWidth() || Src->GetHeight() != Dst->GetHeight()) return;
  CopyAlphaFromMap(Src->Bits(), Dst);
}

// Map carries no size of its own; it must hold at least width times height pixels of Dst, laid out
// row after row.
void CopyAlphaFromMap(const TColor32* Map, TBitmap32* Dst) {
  if (!Map || !Dst || Dst->Empty()) return;
  TColor32* p = Dst->Bits();
  const std::size_t n = static_cast<std::size_t>(Dst->GetWidth()) * static_cast<std::size_t>(Dst->GetHeight());
  for (std::size_t i = 0; i < n; ++i) p[i] = (p[i] & 0x00FFFFFFu) | (Map[i] & 0xFF000000u);
}

void ApplyMaskBitmap32(TBitmap32* Mask, TBitmap32* Target, bool Invert, int32_t MaskChannel, int32_t TargetChannel,
                       const TRect* Rect) {
  if (!Mask || !Target || Target->Empty() || MaskChannel < 0 || MaskChannel > 3 || TargetChannel < 0 ||
      TargetChannel > 3)
    return;
  // Channels count from the low byte: 0 is blue, 1 green, 2 red and 3 alpha. Channel 3 gives a
  // shift of 24.
  const int ms = 8 * MaskChannel, ts = 8 * TargetChannel;
  const TColor32 keep = ~(0xFFu << ts);
  // Stretches the mask to the wanted size inside the caller's own object, which keeps the new size
  // afterwards. The picture is drawn back from a copy, as the resized mask can't serve as its own
  // source.
  auto resizeMask = [&](int32_t w, int32_t h) {
    if (Mask->GetWidth() == w && Mask->GetHeight() == h) return;
    Owned<TBitmap32> copy = NewOwned<TBitmap32>();
    copy->Assign(Mask);
    copy->SetDrawMode(dmOpaque);
    Mask->SetSize(w, h);
    copy->DrawTo(Mask, Mask->BoundsRect());
  };
  TRect overlap;
  if (Rect && !IsRectEmpty(*Rect) && IntersectRect(overlap, *Rect, Target->BoundsRect())) {
    // With a rectangle, mask values replace the target channel. The mask is fitted to the full
    // rectangle and not to its visible part, so clipping doesn't distort it: with Left at -10,
    // target column 0 reads mask column 10.
    resizeMask(Rect->Width(), Rect->Height());
    for (int32_t y = overlap.Top; y < overlap.Bottom; ++y) {
      TColor32* t = Target->GetPixelPtr(0, y);
      const TColor32* m = Mask->GetPixelPtr(0, y - Rect->Top);
      for (int32_t x = overlap.Left; x < overlap.Right; ++x) {
        uint32_t v = (m[x - Rect->Left] >> ms) & 0xFFu;
        if (Invert) v = 255u - v;
        t[x] = (t[x] & keep) | (v << ts);
      }
    }
    return;
  }
  if (Rect && !IsRectEmpty(*Rect)) return;  // a rectangle outside the target
  // Without a rectangle, or with an empty one, the mask covers the whole target and is multiplied
  // into the channel instead of replacing it.
  resizeMask(Target->GetWidth(), Target->GetHeight());
  TColor32* t = Target->Bits();
  const TColor32* m = Mask->Bits();
  const std::size_t n = static_cast<std::size_t>(Target->GetWidth()) * static_cast<std::size_t>(Target->GetHeight());
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t v = (m[i] >> ms) & 0xFFu;
    if (Invert) v = 255u - v;
    const uint32_t c = (t[i] >> ts) & 0xFFu;
    // A channel of 200 under a mask value of 128 becomes 25600 / 255 = 100. Both factors are
    // bytes, which keeps the index inside the table.
    t[i] = (t[i] & keep) | (TColor32{Div255Table[c * v]} << ts);
  }
}

void ReplaceColor(TBitmap32* Bitmap, TColor32 OldColor, TColor32 NewColor) {
  // Alpha takes part in the comparison, and NewColor brings its own alpha along.
  ForEachPixel(Bitmap, [&](TColor32 c) { return c == OldColor ? NewColor : c; });
}

Owned<TBitmap32> ApplyConvolution(TBitmap32* Bitmap, const TConvolutionMatrix& Matrix) {
  // Odd sizes give the matrix a centre cell to lay over the pixel. The check stands before the
  // null test, so a bad matrix throws even without a bitmap.
  if (Matrix.Width < 1 || Matrix.Height < 1 || Matrix.Width > 15 || Matrix.Height > 15 || Matrix.Width % 2 == 0 ||
      Matrix.Height % 2 == 0)
    throw EInvalidArgument(ResFmt(SConvolutionMatrixSize, Matrix.Width, Matrix.Height));
  if (!Bitmap) return {};
  // The output needs a bitmap of its own, because later pixels still read the unfiltered values of
  // their neighbours.
  Owned<TBitmap32> result = NewOwned<TBitmap32>();
  const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  result->SetSize(w, h);
  if (Bitmap->Empty()) return result;
  int64_t weightSum = 0;
  for (int32_t j = 0; j < Matrix.Height; ++j)
    for (int32_t i = 0; i < Matrix.Width; ++i) weightSum += Matrix.Weights[j][i];
  // The weight sum is the divisor below. Zero can't be divided by and a negative sum would flip
  // the signs, so such matrices give an opaque black image.
  if (weightSum <= 0) {
    result->Clear(0xFF000000u);
    return result;
  }
  const int32_t rx = Matrix.Width / 2, ry = Matrix.Height / 2;
  for (int32_t y = 0; y < h; ++y) {
    TColor32* out = result->GetPixelPtr(0, y);
    for (int32_t x = 0; x < w; ++x) {
      int64_t sum[4] = {0, 0, 0, 0};
      for (int32_t j = 0; j < Matrix.Height; ++j) {
        // Beyond the border the nearest edge row or column is repeated, so edge pixels are
        // weighted by the same full sum and don't darken.
        const int32_t sy = std::clamp(y + j - ry, 0, h - 1);
        const TColor32* row = Bitmap->GetPixelPtr(0, sy);
        for (int32_t i = 0; i < Matrix.Width; ++i) {
          const int32_t weight = Matrix.Weights[j][i];
          if (weight == 0) continue;
          const TColor32 c = row[std::clamp(x + i - rx, 0, w - 1)];
          for (int k = 0; k < 4; ++k) sum[k] += int64_t{weight} * ((c >> (8 * k)) & 0xFF);
        }
      }
      TColor32 c = 0;
      // Alpha is filtered like the colours. The division truncates, and the clamp catches results
      // that negative weights push below 0 or above 255.
      for (int k = 0; k < 4; ++k) c |= static_cast<TColor32>(std::clamp<int64_t>(sum[k] / weightSum, 0, 255)) << (8 * k);
      out[x] = c;
    }
  }
  return result;
}

void SharpenBitmap32(TBitmap32* Bitmap, int32_t Amount) {
  if (!Bitmap || Bitmap->Empty()) return;
  TConvolutionMatrix m;
  m.Width = m.Height = 5;
  // Surrounds the centre with eight weights of -1 inside the 5 x 5 matrix. With the outer ring at
  // zero the sum is Amount - 8: for Amount 16 a flat area of 100 gives (1600 - 800) / 8 = 100 and
  // stays put, while at 8 or less ApplyConvolution returns black.
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= 3; ++i) m.Weights[j][i] = -1;
  m.Weights[2][2] = Amount;
  Owned<TBitmap32> sharp = ApplyConvolution(Bitmap, m);
  // Copying back just the pixels leaves the bitmap's modes and other settings alone. Both bitmaps
  // have the same size, so one block copy does.
  std::memcpy(Bitmap->Bits(), sharp->Bits(),
              static_cast<std::size_t>(Bitmap->GetWidth()) * static_cast<std::size_t>(Bitmap->GetHeight()) * 4u);
  Bitmap->Changed();
}

void ScaleBlurBitmap32(TBitmap32* Bitmap, uint32_t MasterAlpha, bool AlphaToGray, float Factor, bool Fast) {
  // Written as a negation so that a NaN factor is turned away along with zero and negative ones.
  if (!Bitmap || Bitmap->Empty() || !(Factor > 0)) return;
  const TStretchFilter filter = GetStretchFilter(Bitmap);
  const TDrawMode mode = Bitmap->GetDrawMode();
  Owned<TBitmap32> small = NewOwned<TBitmap32>();
  // The blur comes from shrinking by Factor and stretching back. Each side keeps at least one
  // pixel; 100 / 8 = 12.5 rounds half to even, to 12.
  small->SetSize(std::max<int32_t>(static_cast<int32_t>(RoundHalfEven(Bitmap->GetWidth() / Factor)), 1),
                 std::max<int32_t>(static_cast<int32_t>(RoundHalfEven(Bitmap->GetHeight() / Factor)), 1));
  SetStretchFilter(Bitmap, Fast ? sfNearest : sfSpline);
  Bitmap->SetDrawMode(dmOpaque);
  Bitmap->DrawTo(small.get(), small->BoundsRect());
  if (AlphaToGray) AlphaToInverseGray(small.get());
  // The picture now exists just in the small copy, so the bitmap can be emptied. The blend below
  // then falls on transparent black and not on the sharp original.
  Bitmap->Clear(0);
  SetStretchFilter(small.get(), Fast ? sfDraft : sfSpline);
  small->SetMasterAlpha(MasterAlpha);
  small->SetDrawMode(dmBlend);
  small->DrawTo(Bitmap, Bitmap->BoundsRect());
  // Filter and draw mode were changed for the shrinking step and go back to the caller's values.
  SetStretchFilter(Bitmap, filter);
  Bitmap->SetDrawMode(mode);
}

void FillCheckerboardObj(TBitmap32* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t CellSize, TColor32 ColorA,
                         TColor32 ColorB) {
  if (!Bitmap || Bitmap->Empty() || CellSize <= 0) return;
  const int32_t s = CellSize;
  // Cells of s x s pixels start at (x0, y0) <= (0, 0); cell (column c, row r) has colour B when
  // base + r + c is odd. Only the parity of the row matters for a pixel row, so the two kinds of
  // row are made once and copied into the clipped area row by row (a fill per cell cost more
  // than the pixels of a full frame).
  const int32_t x0 = OffsetX % s - s, y0 = OffsetY % s - s;
  // The cell at the offset gets ColorA. With cells of 8 and offset (10, 0), x0 is -6, y0 is -8 and
  // base is 1: pixel (10, 0) lies in column 2, row 1, and 1 + 1 + 2 is even, while pixel (2, 0) in
  // column 1 gives an odd sum and ColorB.
  const int32_t base = ((OffsetY / s) & 1) + OffsetX / s;
  TRect area;
  if (!IntersectRect(area, Bitmap->BoundsRect(), Bitmap->GetClipRect())) return;
  // In measuring mode no pixel is written, but the area is still reported through Changed below.
  if (!Bitmap->MeasuringMode()) {
    const int32_t w = area.Width();
    // Holds two pixel rows of the clipped width, the even kind first and the odd kind after it.
    std::vector<TColor32> pattern(static_cast<std::size_t>(w) * 2);
    for (int32_t parity = 0; parity < 2; ++parity)
      for (int32_t x = area.Left; x < area.Right; ++x)
        pattern[static_cast<std::size_t>(parity * w + x - area.Left)] =
            ((base + parity + (x - x0) / s) & 1) ? ColorB : ColorA;
    for (int32_t y = area.Top; y < area.Bottom; ++y)
      std::memcpy(Bitmap->GetPixelPtr(area.Left, y), pattern.data() + static_cast<std::size_t>(((y - y0) / s) & 1) * w,
                  static_cast<std::size_t>(w) * sizeof(TColor32));
  }
  Bitmap->Changed(area);
}

void FillCheckerboard(IBitmap32* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t CellSize, TColor32 ColorA,
                      TColor32 ColorB) {
  FillCheckerboardObj(AsTBitmap32(Bitmap), OffsetX, OffsetY, CellSize, ColorA, ColorB);
}

void HorzLineTSClipped(TBitmap32* Bitmap, int32_t X1, int32_t Y, int32_t X2) {
  if (!Bitmap || Bitmap->Empty() || Y < 0 || Y >= Bitmap->GetHeight()) return;
  const int32_t w = Bitmap->GetWidth();
  const int32_t lo = std::min(X1, X2), hi = std::max(X1, X2);
  // The line misses the bitmap sideways, but the stipple counter still moves by its full length so
  // that a following segment continues the pattern in phase. A row above or below the bitmap
  // returns earlier and leaves the counter alone.
  if (hi < 0 || lo >= w) {
    Bitmap->AdvanceStippleCounter(static_cast<float>(hi - lo + 1));
    return;
  }
  const int32_t dir = X2 >= X1 ? 1 : -1;
  const int32_t first = std::clamp(X1, 0, w - 1), last = std::clamp(X2, 0, w - 1);
  // Steps over the pixels clipped before the first visible one. From -5 to 20 on a width of 10
  // this skips 5, columns 0 to 9 are drawn, and 11 more are skipped at the end.
  Bitmap->AdvanceStippleCounter(static_cast<float>(std::abs(first - X1)));
  TColor32* row = Bitmap->GetPixelPtr(0, Y);
  // The exit test sits after the write so that the last pixel is drawn in either direction and a
  // line of one pixel is drawn once.
  for (int32_t x = first;; x += dir) {
    row[x] = Bitmap->GetStippleColor();
    if (x == last) break;
  }
  Bitmap->AdvanceStippleCounter(static_cast<float>(std::abs(X2 - last)));
}

void VertLineTSClipped(TBitmap32* Bitmap, int32_t X, int32_t Y1, int32_t Y2) {
  if (!Bitmap || Bitmap->Empty() || X < 0 || X >= Bitmap->GetWidth()) return;
  const int32_t h = Bitmap->GetHeight();
  const int32_t lo = std::min(Y1, Y2), hi = std::max(Y1, Y2);
  if (hi < 0 || lo >= h) {
    // Follows the same rule as the horizontal version: a line wholly above or below the bitmap
    // still uses up its length of the pattern.
    Bitmap->AdvanceStippleCounter(static_cast<float>(hi - lo + 1));
    return;
  }
  const int32_t dir = Y2 >= Y1 ? 1 : -1;
  // Clamping both ends keeps the direction from Y1 to Y2, so the pattern runs the way the line was
  // given.
  const int32_t first = std::clamp(Y1, 0, h - 1), last = std::clamp(Y2, 0, h - 1);
  Bitmap->AdvanceStippleCounter(static_cast<float>(std::abs(first - Y1)));
  for (int32_t y = first;; y += dir) {
    *Bitmap->GetPixelPtr(X, y) = Bitmap->GetStippleColor();
    if (y == last) break;
  }
  Bitmap->AdvanceStippleCounter(static_cast<float>(std::abs(Y2 - last)));
}

void FillRectGradient(TBitmap32* Bitmap, const TRect& R, const std::vector<TColor32>& Colors, bool StippleOnly) {
  if (!Bitmap || R.Bottom == R.Top) return;
  // The colours stay on the bitmap as its stipple pattern. With StippleOnly that is the entire
  // job, and the caller draws with it.
  Bitmap->SetStipple(std::span<const TColor32>(Colors.data(), Colors.size()));
  Bitmap->SetStippleCounter(0);
  if (StippleOnly) return;
  const float step = static_cast<float>(Colors.size()) / static_cast<float>(R.Bottom - R.Top);
  const int32_t n = static_cast<int32_t>(Colors.size());
  if (n == 0) return;
  for (int32_t y = R.Top; y <= R.Bottom; ++y) {
    // The counter serves as the position in the colour list and is reset after each row. Four
    // colours over a height of 8 give a step of 0.5: rows 0 to 2 take colour 0, rows 3 and 4
    // colour 1, rows 5 and 6 colour 2, rows 7 and 8 colour 3. The row at Bottom is included, and
    // the clamp holds the index inside the list.
    const int32_t index = std::clamp(static_cast<int32_t>(Bitmap->GetStippleCounter()), 0, n - 1);
    Bitmap->HorzLineS(R.Left, y, R.Right, Colors[static_cast<std::size_t>(index)]);
    Bitmap->SetStippleCounter(static_cast<float>(y - R.Top) * step);
  }
}

namespace {
// Applies op to blue, green and red and takes alpha from F. The result of op is shifted into place
// unmasked, so it must already lie in 0..255 or it would spill into the next channel.
template <class Op>
TColor32 PerChannel(TColor32 F, TColor32 B, Op op) noexcept {
  TColor32 r = F & 0xFF000000u;
  for (int s = 0; s < 24; s += 8) r |= static_cast<TColor32>(op(int32_t((F >> s) & 0xFF), int32_t((B >> s) & 0xFF))) << s;
  return r;
}
}  // namespace

TColor32 BlendModeAdd(TColor32 F, TColor32 B) noexcept {
  return PerChannel(F, B, [](int32_t f, int32_t b) { return std::min(f + b, 255); });
}
TColor32 BlendModeSubtract(TColor32 F, TColor32 B) noexcept {
  // The order matters here: the background is taken away from the foreground, and 40 - 100 stops
  // at 0.
  return PerChannel(F, B, [](int32_t f, int32_t b) { return std::max(f - b, 0); });
}
TColor32 BlendModeMultiply(TColor32 F, TColor32 B) noexcept {
  // Dividing by 256 keeps the product in byte range but a shade low: 255 with 255 gives 65025 /
  // 256 = 254.
  return PerChannel(F, B, [](int32_t f, int32_t b) { return f * b / 256; });
}
TColor32 BlendModeLighten(TColor32 F, TColor32 B) noexcept {
  return PerChannel(F, B, [](int32_t f, int32_t b) { return std::max(f, b); });
}
TColor32 BlendModeDarken(TColor32 F, TColor32 B) noexcept {
  return PerChannel(F, B, [](int32_t f, int32_t b) { return std::min(f, b); });
}

// Conversions ------------------------------------------------------------------------------------

Ref<IBitmap32> CreateBitmap32FromResourceTransparent(TModuleHandle Instance, const std::string& ResName,
                                                     bool MakeTransparent) {
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  try {
    result->LoadFromResourceName(Instance, ResName);
  } catch (const Exception&) {
    // A resource that fails to load gives an empty reference instead of an exception, the same as
    // one that loads with no pixels.
    return {};
  }
  if (result->Empty()) return {};
  if (MakeTransparent) {
    TBitmap32* b = AsTBitmap32(result.get());
    // The bottom left pixel names the transparent colour. Matching pixels keep their RGB and lose
    // their alpha, which has an effect only when blending, hence the draw mode set below.
    const TColor32 key = b->GetPixel(0, b->GetHeight() - 1);
    ForEachPixel(b, [key](TColor32 c) { return c == key ? c & 0x00FFFFFFu : c; });
    b->SetDrawMode(dmBlend);
  }
  return result;
}

Ref<IBitmap32> CreateBitmap32FromResource(TModuleHandle Instance, const std::string& ResName, TDrawMode DrawMode) {
  Ref<IBitmap32> result = CreateBitmap32FromResourceTransparent(Instance, ResName, false);
  // The load can come back empty, so the mode is set on an actual bitmap alone.
  if (result) result->SetDrawMode(DrawMode);
  return result;
}

Ref<IBitmap32> Bitmap32ToIBitmap32(TBitmap32* Bitmap) {
  if (!Bitmap) return {};
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  TBitmap32* r = AsTBitmap32(result.get());
  // The result is an independent copy: size, both modes and pixels are taken over. SetSize has to
  // come first, as it provides the memory that memcpy fills.
  r->SetSize(Bitmap->GetWidth(), Bitmap->GetHeight());
  r->SetDrawMode(Bitmap->GetDrawMode());
  r->SetCombineMode(Bitmap->GetCombineMode());
  if (!Bitmap->Empty())
    std::memcpy(r->Bits(), Bitmap->Bits(),
                static_cast<std::size_t>(Bitmap->GetWidth()) * static_cast<std::size_t>(Bitmap->GetHeight()) * 4u);
  return result;
}

Owned<TBitmap32> IBitmap32ToBitmap32(IBitmap32* Bitmap) {
  TBitmap32* b = AsTBitmap32(Bitmap);
  if (!b) return {};
  Owned<TBitmap32> r = NewOwned<TBitmap32>();
  r->SetSize(b->GetWidth(), b->GetHeight());
  r->SetDrawMode(b->GetDrawMode());
  r->SetCombineMode(b->GetCombineMode());
  if (!b->Empty())
    std::memcpy(r->Bits(), b->Bits(), static_cast<std::size_t>(b->GetWidth()) * static_cast<std::size_t>(b->GetHeight()) * 4u);
  const TStretchFilter f = GetStretchFilter(b);
  // Just these three filters are carried over; with another one the new bitmap keeps the filter it
  // was created with.
  if (f == sfNearest || f == sfDraft || f == sfLinear) SetStretchFilter(r.get(), f);
  return r;
}

void RawPixelsToBitmap32(TBitmap32* Bitmap, const uint8_t* Data, int32_t PixelsPerLine, int32_t Height,
                         int32_t BytesPerPixel, TColor32 Alpha) {
  if (!Bitmap || !Data || PixelsPerLine <= 0 || Height == 0 || (BytesPerPixel != 3 && BytesPerPixel != 4)) return;
  const int32_t h = std::abs(Height);
  Bitmap->SetSize(PixelsPerLine, h);
  // Rows of 3-byte pixels are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15
  // + 3) rounded down to a multiple of 4 is 16. Rows of 4-byte pixels need no padding.
  const std::size_t pitch = BytesPerPixel == 3 ? (static_cast<std::size_t>(PixelsPerLine) * 3 + 3) & ~std::size_t{3}
                                               : static_cast<std::size_t>(PixelsPerLine) * 4;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* line = Data + pitch * static_cast<std::size_t>(Height < 0 ? h - 1 - y : y);
    TColor32* out = Bitmap->GetPixelPtr(0, y);
    for (int32_t x = 0; x < PixelsPerLine; ++x) {
      if (BytesPerPixel == 3) {
        const uint8_t* p = line + 3 * static_cast<std::size_t>(x);
        // The bytes lie in the order blue, green, red, and the pixel is made opaque; Alpha isn't
        // used for this format.
        out[x] = 0xFF000000u | (TColor32{p[2]} << 16) | (TColor32{p[1]} << 8) | p[0];
      } else {
        TColor32 c;
        // Data may be unaligned for a 32-bit read, so the pixel goes through memcpy. Alpha is ORed
        // in: 0 keeps the stored alpha and 0xFF000000 forces the pixel opaque.
        std::memcpy(&c, line + 4 * static_cast<std::size_t>(x), 4);
        out[x] = c | Alpha;
      }
    }
  }
}

void CopyRowsOrColor(const uint8_t* Src, int32_t SrcPitch, uint8_t* Dst, int32_t DstPitch, int32_t Width,
                     int32_t Height, TColor32 Color) {
  for (int32_t y = 0; y < Height; ++y) {
    // The offset is computed in a signed type, so a negative pitch walks upwards through a buffer.
    // Just Width * 4 bytes of a row are written, and padding is left as it is.
    const uint8_t* s = Src + static_cast<std::ptrdiff_t>(y) * SrcPitch;
    uint8_t* d = Dst + static_cast<std::ptrdiff_t>(y) * DstPitch;
    for (int32_t x = 0; x < Width; ++x) {
      TColor32 c;
      std::memcpy(&c, s + 4 * x, 4);
      c |= Color;
      std::memcpy(d + 4 * x, &c, 4);
    }
  }
}

Owned<TBitmap32> CreateResizedCopyBitmap32(TBitmap32* Source, int32_t Width, int32_t Height) {
  if (!Source) return {};
  Owned<TBitmap32> result = NewOwned<TBitmap32>();
  // Negative sizes become 0 and give back an empty bitmap that still has the source's modes and
  // resampler settings.
  result->SetSize(std::max(Width, 0), std::max(Height, 0));
  result->SetDrawMode(Source->GetDrawMode());
  result->SetCombineMode(Source->GetCombineMode());
  RestoreResamplerSettings(result.get(), SaveResamplerSettings(Source));
  if (Source->Empty() || result->Empty()) return result;
  // The source's pixels are copied as they are (alpha included), whatever its draw mode.
  const TDrawMode mode = Source->GetDrawMode();
  Source->SetDrawMode(dmOpaque);
  // Restores the source's mode even if drawing throws.
  auto restoreMode = Finally([&] { Source->SetDrawMode(mode); });
  Source->DrawTo(result.get(), result->BoundsRect());
  return result;
}

Owned<TBitmap32> ImageListToGrayedBitmap32(IImageList* ImageList, int32_t Index, TColor32 Color) {
  if (!ImageList) return {};
  Ref<IBitmap32> entry = ImageList->GetImage(Index);
  if (!entry) return {};
  Owned<TBitmap32> grey = IBitmap32ToBitmap32(entry.get());
  if (!grey) return {};
  // Grey with the entry's alpha kept, so that its transparent parts show the background below.
  ColorToGrayscale(grey.get(), grey.get(), true);
  const std::size_t n = static_cast<std::size_t>(grey->GetWidth()) * static_cast<std::size_t>(grey->GetHeight());
  TColor32* p = grey->Bits();
  for (std::size_t i = 0; i < n; ++i) {
    const TColor32 alpha = p[i] & 0xFF000000u;
    // Tints the grey with Color at weight 0x8C, that is 140 of 255. The combined alpha is dropped
    // and the entry's own put back, so the icon keeps its shape.
    p[i] = (CombinePixel((Color & 0x00FFFFFFu) | alpha, p[i], 0x8C) & 0x00FFFFFFu) | alpha;
  }
  grey->SetDrawMode(dmBlend);
  Owned<TBitmap32> result = NewOwned<TBitmap32>();
  result->SetSize(grey->GetWidth(), grey->GetHeight());
  // Color does double duty as tint and as background. The grey image is blended over it, and
  // transparent parts end up showing Color itself.
  result->Clear(Color);
  grey->DrawTo(result.get());
  return result;
}

Ref<IBitmap32> CreateResizedBitmap32(IBitmap32* Source, int32_t Width, int32_t Height, bool Proportional, bool Center,
                                     TColor32 Color) {
  if (!Source) return {};
  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  // The arguments change places here: the new bitmap comes second as the destination, followed by
  // the colour and then the size.
  ResizeBitmap32(Source, result.get(), Color, Width, Height, Proportional, Center);
  return result;
}

void DrawTextAlpha(TBitmap32* Bitmap, const TRect& Rect, const std::string& Text, uint32_t Flags, TColor32 Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  // The text's extent: the widest line by the number of lines (one line with DT_SINGLELINE).
  std::vector<std::string> lines(1);
  for (char c : Text) {
    // A line feed starts a new line unless DT_SINGLELINE is set, in which case it stays in the
    // text being measured. Carriage returns are dropped, so both kinds of line ending measure
    // alike.
    if (c == '\n' && !(Flags & DT_SINGLELINE)) lines.emplace_back();
    else if (c != '\r') lines.back() += c;
  }
  int32_t width = 0;
  for (const auto& l : lines) width = std::max(width, Bitmap->TextExtent(l).cx);
  // The height of "X" stands for every line, so an empty line takes up space as well.
  const int32_t height = Bitmap->TextExtent("X").cy * static_cast<int32_t>(lines.size());
  if (width <= 0 || height <= 0) return;
  Owned<TBitmap32> text = NewOwned<TBitmap32>();
  text->SetSize(width, height);
  text->Clear(0);
  text->SetFont(Bitmap->Font());
  // White text on cleared pixels makes the brightness of a pixel a measure of how far a glyph
  // covers it, which the loop below turns into alpha.
  text->Font().Color = 0x00FFFFFF;
  text->Font().Changed();
  text->Textout(text->BoundsRect(), Flags, Text);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  TColor32* p = text->Bits();
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) p[i] = (Color & 0x00FFFFFFu) | ((p[i] & 0xFFu) << 24);
  text->SetDrawMode(dmBlend);
  text->SetCombineMode(cmMerge);
  // Color's own alpha is applied to the text as a whole, on top of the coverage held in the
  // pixels.
  text->SetMasterAlpha(Color >> 24);
  // Rect supplies the position alone; its width and height don't limit the text.
  text->DrawTo(Bitmap, Rect.Left, Rect.Top);
}

std::vector<TBevelPolygon::TPoint> BevelEdgeNormals(const std::vector<TBevelPolygon::TPoint>& Outline) {
  std::vector<TBevelPolygon::TPoint> normals(Outline.size());
  for (std::size_t i = 0; i < Outline.size(); ++i) {
    const auto& a = Outline[i];
    // Edge i runs from point i to the next, and the modulo joins the last point to the first, so
    // there are as many normals as points.
    const auto& b = Outline[(i + 1) % Outline.size()];
    const double dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(b.Y) - a.Y;
    const double len = std::hypot(dx, dy);
    // Two equal points have no direction; the normal stays zero, which also avoids a division by
    // zero.
    if (len == 0) continue;
    // The normal (dy, -dx) is brought to unit length in 16.16 fixed point, where 65536 is 1. An
    // edge running right gives (0, -65536), which points up on a bitmap whose y grows downwards.
    normals[i].X = static_cast<TFixed>(std::lround(dy / len * 65536.0));
    normals[i].Y = static_cast<TFixed>(std::lround(-dx / len * 65536.0));
  }
  return normals;
}

void DrawPolygonBevel(TBitmap32* Bitmap, const TBevelPolygon& Polygon, int32_t Intensity, float LightAngle) {
  if (!Bitmap) return;
  const double a = static_cast<double>(LightAngle) * M_PI / 180.0;
  // The light direction is a vector of length 256, with y negated because rows count downwards. An
  // angle of 90 degrees gives (0, -256), straight up.
  const int64_t lx = std::lround(std::cos(a) * 256.0), ly = -std::lround(std::sin(a) * 256.0);
  auto setPen = [&](const TBevelPolygon::TPoint& n) {
    // Integer division truncates toward zero, as the shading rule asks.
    const int64_t e = ((n.X * lx) / 256 + (n.Y * ly) / 256) / 256 * Intensity / 100;
    // The sign picks white or black and the size becomes the alpha, capped at 255. With light at
    // 90 degrees and Intensity 50, an edge whose normal points up gives 256 * 50 / 100 = 128,
    // black at alpha 128; the opposite edge gives -128 and the same strength in white.
    if (e < 0) Bitmap->SetPenColor(Color32(255, 255, 255, static_cast<uint8_t>(std::min<int64_t>(-e, 255))));
    else Bitmap->SetPenColor(Color32(0, 0, 0, static_cast<uint8_t>(std::min<int64_t>(e, 255))));
  };
  for (const auto& outline : Polygon.Outlines) {
    // Two points or fewer enclose no area and are skipped.
    if (outline.size() <= 2) continue;
    const auto normals = BevelEdgeNormals(outline);
    Bitmap->MoveToX(outline[0].X, outline[0].Y);
    for (std::size_t i = 1; i < outline.size(); ++i) {
      // The line to point i is edge i - 1, so the pen is set from that normal before drawing.
      setPen(normals[i - 1]);
      Bitmap->LineToXS(outline[i].X, outline[i].Y);
    }
    if (Polygon.Closed) {
      // The last normal belongs to the edge leading back to the first point, which is drawn just
      // for closed polygons.
      setPen(normals.back());
      Bitmap->LineToXS(outline[0].X, outline[0].Y);
    }
  }
}

}  // namespace qb
