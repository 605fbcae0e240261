#include "bitmap/Bitmap32.h"

#include <algorithm>

#include "core/InterfaceFactory.h"

namespace qb {

QB_RESOURCESTRING(SScanLineOutOfRange, "Bildzeile %d liegt außerhalb des Bildes (Höhe %d)")

bool TBitmap32::SetSize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  if (NewWidth == FWidth && NewHeight == FHeight) return false;
  std::vector<TColor32> bits(static_cast<std::size_t>(NewWidth) * static_cast<std::size_t>(NewHeight), 0);
  FBits.swap(bits);
  FWidth = NewWidth;
  FHeight = NewHeight;
  return true;
}

Ref<IBitmap32> TBitmap32::Clone() {
  Ref<TBitmap32> copy(New<TBitmap32>());
  copy->FWidth = FWidth;
  copy->FHeight = FHeight;
  copy->FDrawMode = FDrawMode;
  copy->FBits = FBits;
  return Ref<IBitmap32>(copy.get());
}

void TBitmap32::Clear(TColor32 FillColor) { std::fill(FBits.begin(), FBits.end(), FillColor); }

TColor32* TBitmap32::GetScanLine(int32_t Y) {
  if (Y < 0 || Y >= FHeight || FWidth == 0)
    throw EArgumentOutOfRangeException(ResFmt(SScanLineOutOfRange, Y, FHeight));
  return FBits.data() + static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth);
}

TColor32 TBitmap32::GetPixel(int32_t X, int32_t Y) const noexcept {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  return FBits[static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(X)];
}

void TBitmap32::SetPixel(int32_t X, int32_t Y, TColor32 Value) noexcept {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  FBits[static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(X)] = Value;
}

TColor32 BlendOver(TColor32 Src, TColor32 Dst) noexcept {
  const uint32_t fa = Src >> 24;
  if (fa == 0) return Dst;
  if (fa == 255) return Src;
  const uint32_t ba = Dst >> 24;
  const uint32_t fw = fa * 255;         // weight of the source colour
  const uint32_t bw = ba * (255 - fa);  // weight of the destination colour
  const uint32_t ow = fw + bw;          // result alpha x 255, never 0 here
  TColor32 result = ((ow + 127) / 255) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t fc = (Src >> shift) & 0xFF;
    const uint32_t bc = (Dst >> shift) & 0xFF;
    const uint32_t c = (fc * fw + bc * bw + ow / 2) / ow;
    result |= c << shift;
  }
  return result;
}

namespace {

// The source pixels that make up one destination pixel along one axis, with their weights.
// In units where a source pixel is DstLen long and a destination pixel SrcLen long, both
// pixel grids have integer edges, so the covered lengths are exact integers; the weights of one
// destination pixel add up to SrcLen.
struct Contributors {
  std::vector<int32_t> First;   // per destination pixel: index into Index/Weight
  std::vector<int32_t> Count;   // per destination pixel: number of source pixels
  std::vector<int32_t> Index;   // source pixel
  std::vector<int64_t> Weight;  // covered length

  Contributors(int32_t SrcLen, int32_t DstLen, int32_t From, int32_t To) {
    const int64_t s = SrcLen;
    const int64_t d = DstLen;
    for (int64_t i = From; i < To; ++i) {
      const int64_t lo = i * s;        // destination pixel i covers [lo, hi)
      const int64_t hi = (i + 1) * s;
      First.push_back(static_cast<int32_t>(Index.size()));
      int32_t n = 0;
      for (int64_t j = lo / d; j * d < hi && j < s; ++j) {
        const int64_t w = std::min(hi, (j + 1) * d) - std::max(lo, j * d);
        if (w <= 0) continue;
        Index.push_back(static_cast<int32_t>(j));
        Weight.push_back(w);
        ++n;
      }
      Count.push_back(n);
    }
  }
};

}  // namespace

void TBitmap32::DrawTo(IBitmap32* Dst) { DrawTo(Dst, GetBoundsRect()); }

void TBitmap32::DrawTo(IBitmap32* Dst, const TRect& DstRect) {
  if (!Dst || Empty() || DstRect.IsEmpty()) return;
  const int32_t x0 = std::max(DstRect.Left, 0);
  const int32_t y0 = std::max(DstRect.Top, 0);
  const int32_t x1 = std::min(DstRect.Right, Dst->GetWidth());
  const int32_t y1 = std::min(DstRect.Bottom, Dst->GetHeight());
  if (x0 >= x1 || y0 >= y1) return;

  // Drawing onto itself reads from a copy of the pixels.
  std::vector<TColor32> copy;
  const TColor32* src = FBits.data();
  if (SameInterfaceObject(static_cast<IBitmap32*>(this), Dst)) {
    copy = FBits;
    src = copy.data();
  }

  const Contributors cx(FWidth, DstRect.Width(), x0 - DstRect.Left, x1 - DstRect.Left);
  const Contributors cy(FHeight, DstRect.Height(), y0 - DstRect.Top, y1 - DstRect.Top);
  const uint64_t total = static_cast<uint64_t>(FWidth) * static_cast<uint64_t>(FHeight);

  for (int32_t y = y0; y < y1; ++y) {
    TColor32* row = Dst->GetScanLine(y);
    const std::size_t ry = static_cast<std::size_t>(y - y0);
    for (int32_t x = x0; x < x1; ++x) {
      const std::size_t rx = static_cast<std::size_t>(x - x0);
      uint64_t sumA = 0;
      uint64_t sumAC[3] = {0, 0, 0};  // colours weighted by alpha and area
      uint64_t sumC[3] = {0, 0, 0};   // colours weighted by area only
      for (int32_t ky = 0; ky < cy.Count[ry]; ++ky) {
        const std::size_t iy = static_cast<std::size_t>(cy.First[ry] + ky);
        const TColor32* srow = src + static_cast<std::size_t>(cy.Index[iy]) * static_cast<std::size_t>(FWidth);
        const uint64_t wy = static_cast<uint64_t>(cy.Weight[iy]);
        for (int32_t kx = 0; kx < cx.Count[rx]; ++kx) {
          const std::size_t ix = static_cast<std::size_t>(cx.First[rx] + kx);
          const TColor32 p = srow[cx.Index[ix]];
          const uint64_t w = wy * static_cast<uint64_t>(cx.Weight[ix]);
          const uint64_t a = p >> 24;
          sumA += a * w;
          for (int c = 0; c < 3; ++c) {
            const uint64_t v = (p >> (16 - 8 * c)) & 0xFF;
            sumAC[c] += v * a * w;
            sumC[c] += v * w;
          }
        }
      }
      TColor32 pixel = static_cast<TColor32>((sumA + total / 2) / total) << 24;
      for (int c = 0; c < 3; ++c) {
        // Fully transparent areas keep their plain average colour.
        const uint64_t v = sumA > 0 ? (sumAC[c] + sumA / 2) / sumA : (sumC[c] + total / 2) / total;
        pixel |= static_cast<TColor32>(v) << (16 - 8 * c);
      }
      row[x] = FDrawMode == dmBlend ? BlendOver(pixel, row[x]) : pixel;
    }
  }
}

Ref<IInterface> TIBitmap32Creator::CreateInterface() {
  return Ref<IInterface>(static_cast<IBitmap32*>(New<TBitmap32>()));
}

namespace {
void InitBitmapUnit() { RegisterOnDemandByTypeInfo<IBitmap32>(New<TIBitmap32Creator>(), HInstance()); }
void FinalBitmapUnit() {
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IBitmap32::IID);
}
}  // namespace

Unit BitmapUnit{"Bitmap32", &InitBitmapUnit, &FinalBitmapUnit};

}  // namespace qb
