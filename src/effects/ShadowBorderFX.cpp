/*
 * Turns the stored lengths into pixels and paints the shadow or the border around the picture.
 * Both ApplyEffect methods go the same way: bake the pending matrix into the picture, leave an
 * empty one alone, work out the enlarged size and have it checked before allocating, paint, then
 * translate the matrix by the negative of the picture's new top-left corner. The shadow reuses the
 * caller's bitmap as its canvas, while the border builds a new one and swaps it in at the end. The
 * settings classes write their fields after the inherited ones, and loading has to read them in
 * the same order and widths.
 */
#include "effects/ShadowBorderFX.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "animation/MathTools.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/InterfaceFactory.h"

namespace qb {

namespace {

// A length in pixels that is meant as a count of pixels: non-numbers count as 0 and the value
// is held far below the integer range (the picture size check refuses such pictures anyway).
double SanePixels(double V) {
  // Has to come before the clamp, which would hand a NaN through to the integer conversions that
  // follow. An infinite length also becomes 0 here and not the limit.
  if (!std::isfinite(V)) return 0;
  return std::clamp(V, -1.0e7, 1.0e7);
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------------

Ref<IGUIDList> TFXShadowProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{F1801727-18E5-41F7-9005-2A9E16EC604B}"_guid);
  return list;
}

// The inherited settings go first, and if they fail nothing of this class is written. The block
// holds three singles and one byte; LoadFromStream mirrors this order.
bool TFXShadowProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteSingle(Angle);
    S->WriteSingle(Distance);
    S->WriteSingle(ShadowSize);
    S->WriteData(&Alpha, 1);
  });
}

bool TFXShadowProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    Angle = S->ReadSingle();
    Distance = S->ReadSingle();
    ShadowSize = S->ReadSingle();
    S->ReadData(&Alpha, 1);
  });
}

Ref<IGUIDList> TFXBorderProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{34465D46-D6ED-4FAD-8D89-D995682E3365}"_guid);
  return list;
}

bool TFXBorderProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteBool(FComplex);
    S->WriteSingle(FSimpleBorderSize);
    // The four sides travel as one run of 32 bytes in the order left, top, right, bottom.
    // LoadFromStream unpacks its array by the same positions.
    const double size[4] = {FBorderSize.Left, FBorderSize.Top, FBorderSize.Right, FBorderSize.Bottom};
    S->WriteData(size, 32);
    S->WriteData(&FStartColor, 4);
    S->WriteData(&FEndColor, 4);
    const uint8_t style = FBorderStyle, direction = FGradientDirection;
    S->WriteData(&style, 1);
    S->WriteData(&direction, 1);
    S->WriteInteger(FStippleRepeatCount);
  });
}

bool TFXBorderProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FComplex = S->ReadBool();
    FSimpleBorderSize = S->ReadSingle();
    double size[4];
    S->ReadData(size, 32);
    FBorderSize = TDoubleRect{size[0], size[1], size[2], size[3]};
    S->ReadData(&FStartColor, 4);
    S->ReadData(&FEndColor, 4);
    // Read into plain bytes first, so that the enum fields only take values the switches in
    // ApplyEffect have a case for.
    uint8_t style = 0, direction = 0;
    S->ReadData(&style, 1);
    S->ReadData(&direction, 1);
    // Values this program does not know keep the defaults.
    if (style <= bsStipple) FBorderStyle = static_cast<TBorderStyle>(style);
    if (direction <= gdCenter) FGradientDirection = static_cast<TGradientDirection>(direction);
    FStippleRepeatCount = S->ReadInteger();
  });
}

// ---- geometry ------------------------------------------------------------------------------------

TShadowGeometry ShadowGeometry(const TFXShadowProperty& P) {
  TShadowGeometry g;
  // Degrees become radians. Rows count downwards, so a positive sine moves the shadow down: 45
  // degrees at distance 0.2 gives about 0.141 units to the right and 0.141 down.
  const double a = static_cast<double>(P.Angle) * std::numbers::pi / 180;
  g.DX = RoundSaturated(SanePixels(P.UnitToPixel(static_cast<float>(std::cos(a) * P.Distance))));
  g.DY = RoundSaturated(SanePixels(P.UnitToPixel(static_cast<float>(std::sin(a) * P.Distance))));
  const double b = SanePixels(P.UnitToPixel(P.ShadowSize));
  // The radius is rounded up, so that the margins hold the whole blur: 3.2 pixels give 3 + 1 = 4,
  // while exactly 3 stays 3.
  const double whole = std::trunc(b);
  g.R = static_cast<int32_t>(whole) + (b - whole > 0 ? 1 : 0);
  g.R = std::max(g.R, 0);  // a negative radius blurs nothing and adds no margin
  return g;
}

int32_t BorderThickness(const TBitmapFXProperty& P, double Value) {
  const double px = SanePixels(P.UnitToPixel(static_cast<float>(Value)));
  // Only a length of exactly 0 (or a non-number, which SanePixels makes 0) means no border. A thin
  // one such as 0.3 pixels would round to 0 and vanish, so the next line lifts it to 1.
  if (px == 0) return 0;
  return std::max(RoundSaturated(px), 1);
}

// ---- shadow --------------------------------------------------------------------------------------

void TFXShadow::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXShadowProperty>();
  const TShadowGeometry g = ShadowGeometry(p);
  const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const int64_t r = g.R;
  // Both canvases are checked before either is allocated, in 64 bits; the 32-bit sums further down
  // rely on this. With w = 100, r = 4 and DX = 10 the silhouette canvas is 116 wide and the result
  // 118.
  CheckPictureSize(w + 4 * r, h + 4 * r);
  CheckPictureSize(w + int64_t{std::abs(g.DX)} + 2 * r, h + int64_t{std::abs(g.DY)} + 2 * r);
  const auto ri = static_cast<int32_t>(r);

  // The silhouette, with room for the blur on every side.
  Ref<IBitmap32> shadow = CreateInterfaceOf<IBitmap32>();
  shadow->SetSize(w + 4 * ri, h + 4 * ri);
  shadow->Clear(0);
  // Opaque mode copies the picture's pixels with their alpha onto the cleared canvas; the
  // silhouette is made from that alpha.
  Bitmap->SetDrawMode(dmOpaque);
  shadow->Draw(2 * ri, 2 * ri, Bitmap.get());
  // Only the final quality pays for the blur. A preview or a radius of 0 gets a hard-edged
  // silhouette, and the Alpha setting has no part in it.
  if (FQuality == fxqNonRealtime && ri > 0)
    ScaleBlurBitmap32(AsTBitmap32(shadow.get()), p.Alpha, true, static_cast<float>(ri), false);
  else
    AlphaToInverseGray(AsTBitmap32(shadow.get()));

  // The picture must be copied before the resize below, because Bitmap itself becomes the result
  // canvas and is cleared.
  Ref<IBitmap32> copy = CreateInterfaceOf<IBitmap32>();
  copy->Assign(Bitmap.get());
  copy->SetDrawMode(dmBlend);

  Bitmap->SetSize(w + std::abs(g.DX) + 2 * ri, h + std::abs(g.DY) + 2 * ri);
  Bitmap->Clear(0);
  shadow->SetDrawMode(dmOpaque);
  // The source rectangle skips the outer r pixels, so the silhouette's shape, at 2r in its own
  // canvas, lands at r + max(DX, 0). The picture goes to r + max(-DX, 0), and the two differ by
  // exactly DX. With r = 4, DX = 10 gives 14 and 4; DX = -10 gives 4 and 14.
  Bitmap->Draw(std::max(g.DX, 0), std::max(g.DY, 0), Rect(ri, ri, shadow->GetWidth(), shadow->GetHeight()),
               shadow.get());
  Bitmap->SetDrawMode(dmBlend);
  // This is the negative of the position the picture is drawn at below: with DX = -10 and r = 4
  // the picture sits at 14 and the matrix moves by -14. Change both together.
  MatrixTranslate(Matrix, static_cast<float>(std::min(g.DX, 0) - ri), static_cast<float>(std::min(g.DY, 0) - ri));
  copy->SetCombineMode(FQuality == fxqNonRealtime ? cmMerge : cmBlend);
  Bitmap->Draw(ri + std::max(-g.DX, 0), ri + std::max(-g.DY, 0), copy.get());
}

// ---- border --------------------------------------------------------------------------------------

void TFXBorder::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXBorderProperty>();
  Ref<IBitmap32> original = Bitmap;
  // Remembered because the original is drawn in opaque mode further down; it gets this mode back,
  // and the new picture takes it over too.
  const TDrawMode drawMode = original->GetDrawMode();

  const int32_t s = BorderThickness(p, p.FSimpleBorderSize);
  const int32_t L = BorderThickness(p, p.FBorderSize.Left), T = BorderThickness(p, p.FBorderSize.Top);
  const int32_t R = BorderThickness(p, p.FBorderSize.Right), B = BorderThickness(p, p.FBorderSize.Bottom);
  // The canvas size and the picture's position follow these four values. The ring loops of the
  // centre gradient, the 3D and the striped style count by s instead.
  const int32_t left = p.FComplex ? L : s, top = p.FComplex ? T : s;
  const int32_t right = p.FComplex ? R : s, bottom = p.FComplex ? B : s;
  // Widening the first operand makes the whole sum 64-bit, so that huge thicknesses reach the size
  // check without overflowing.
  const int64_t w64 = int64_t{original->GetWidth()} + left + right;
  const int64_t h64 = int64_t{original->GetHeight()} + top + bottom;
  CheckPictureSize(w64, h64);
  const auto W = static_cast<int32_t>(w64), H = static_cast<int32_t>(h64);

  Ref<IBitmap32> n = CreateInterfaceOf<IBitmap32>();
  n->SetDrawMode(dmBlend);
  n->SetStretchFilter(original->GetStretchFilter());
  n->SetSize(W, H);
  n->Clear(0);  // a band a style leaves unpainted stays transparent

  const TColor32 start = p.FStartColor, end = p.FEndColor;
  const TColor32 pattern[2] = {start, end};
  // Reads the colour at position F of the two-colour pattern, so SetStipple must have run before.
  // The counter is set anew each time, which keeps the calls independent of one another.
  auto colourAt = [&](float F) {
    n->SetStippleStep(1.0f);
    n->SetStippleCounter(F);
    return n->GetStippleColor();
  };
  switch (p.FBorderStyle) {
    case bsSimple:
      if (p.FComplex) {
        // The side bands take the full height with the corners; the top and bottom bands fill only
        // the gap between them, so no pixel is painted twice.
        n->FillRectS(0, 0, L, H, start);
        n->FillRectS(W - R, 0, W, H, start);
        n->FillRectS(L, 0, W - R, T, start);
        n->FillRectS(L, H - B, W - R, H, start);
      } else {
        for (int32_t i = 0; i < s; ++i) n->FrameRectS(i, i, W - i, H - i, start);
      }
      break;
    case bsGradient:
      n->SetStipple(pattern);
      switch (p.FGradientDirection) {
        case gdVert:
          // The colour follows the column across the whole width, so the gradient runs on evenly
          // past the picture. With W = 100 and sides of 10, column 50 gets F = 0.5 and is painted
          // in the top and bottom bands only.
          for (int32_t x = 0; x < W; ++x) {
            const TColor32 c = colourAt(static_cast<float>(x) / static_cast<float>(W));
            if (x < left || x >= W - right) {
              n->VertLineS(x, 0, H - 1, c);
            } else {
              // Without a top band the line would run from 0 to -1, hence the test; the bottom
              // band is guarded likewise.
              if (top > 0) n->VertLineS(x, 0, top - 1, c);
              if (bottom > 0) n->VertLineS(x, H - bottom, H - 1, c);
            }
          }
          break;
        case gdHorz:
          for (int32_t y = 0; y < H; ++y) {
            const TColor32 c = colourAt(static_cast<float>(y) / static_cast<float>(H));
            if (y < top || y >= H - bottom) {
              n->HorzLineS(0, y, W - 1, c);
            } else {
              if (left > 0) n->HorzLineS(0, y, left - 1, c);
              if (right > 0) n->HorzLineS(W - right, y, W - 1, c);
            }
          }
          break;
        case gdCenter:
          // Rings run from the outside in: s = 4 gives F = 0, 0.25, 0.5 and 0.75. With s = 0 the
          // loop does not run, so nothing is divided by zero.
          for (int32_t i = 0; i < s; ++i)
            n->FrameRectS(i, i, W - i, H - i, colourAt(static_cast<float>(i) / static_cast<float>(s)));
          break;
      }
      break;
    case bs3D:
      // The end colour is painted after the start colour in each ring and therefore wins the two
      // corners they share, top right and bottom left.
      for (int32_t i = 0; i < s; ++i) {
        n->VertLineS(i, i, H - i - 1, start);
        n->HorzLineS(i, i, W - i - 1, start);
        n->VertLineS(W - i - 1, i, H - i, end);
        n->HorzLineS(i, H - i - 1, W - i, end);
      }
      break;
    case bsStipple: {
      n->SetStipple(pattern);
      TBitmap32* nb = AsTBitmap32(n.get());
      // The stripe steps: Round(side ratio x count / 4), made even.
      auto evenSteps = [&](double Ratio) {
        // An even count makes the two-colour pattern pass through whole cycles, so a line ends on
        // the colour it began with. A square canvas with a repeat count of 12 gives 3, made 4.
        int32_t m = RoundSaturated(SanePixels(Ratio * p.FStippleRepeatCount / 4));
        if (m % 2 != 0) m += 1;
        return m;
      };
      const int32_t m = evenSteps(static_cast<double>(H) / W);
      for (int32_t i = 0; i < s; ++i) {
        // Inner rings are shorter, so the step grows to keep the stripe count: with m = 4 a line
        // of 100 pixels steps 0.04 and one of 80 steps 0.05. Once the length reaches 0 the rings
        // have met.
        const int32_t len = H - 2 * i;
        if (len <= 0) break;
        const float step = static_cast<float>(m) / static_cast<float>(len);
        for (const int32_t x : {i, W - i - 1}) {
          // Drawing moves the counter on, so it restarts for each line; opposite sides then show
          // the same stripes.
          n->SetStippleCounter(0);
          n->SetStippleStep(step);
          VertLineTSClipped(nb, x, i, H - i);
        }
      }
      const int32_t mh = evenSteps(static_cast<double>(W) / H);
      for (int32_t i = 0; i < s; ++i) {
        const int32_t len = W - 2 * i;
        if (len <= 0) break;
        const float step = static_cast<float>(mh) / static_cast<float>(len);
        for (const int32_t y : {i, H - i - 1}) {
          n->SetStippleCounter(0);
          n->SetStippleStep(step);
          HorzLineTSClipped(nb, i, y, W - i);
        }
      }
      n->SetStippleStep(1.0f);
      break;
    }
  }

  // Drawn last, the picture covers whatever the rings painted inside its area.
  original->SetDrawMode(dmOpaque);
  n->Draw(left, top, original.get());
  original->SetDrawMode(drawMode);
  MatrixTranslate(Matrix, static_cast<float>(-left), static_cast<float>(-top));
  n->SetDrawMode(drawMode);
  // Only here does the caller's reference change to the new picture.
  Bitmap = n;
}

}  // namespace qb
