/*
 * Supplies the scalar formulas for mixing, merging and channel arithmetic on 32-bit pixels, the
 * lookup tables they read, and the global procedure pointers through which callers reach them. The
 * single-pixel routines are the reference: the plain rows loop over them, and the SSE2 rows have
 * to produce the same bytes. The pointers hold usable routines from their initialisers on;
 * SetCPUFeatures later rebinds them, first to the plain set and then, for rows and kernels, to the
 * SSE2 set. They are ordinary globals without a lock, so a rebinding must not overlap with calls
 * through them.
 */
#include "bitmap/Blend.h"

#include <cpuid.h>
#include <xmmintrin.h>

#include <cstdlib>

#include "core/Units.h"

namespace qb {

bool UseMMX = false;
// Starts true to agree with the SSE2 routines named in the slot initialisers below.
std::atomic<bool> UseSSE2{true};

namespace {

// Adding half the divisor before dividing rounds to nearest in integers: (2xy + 255) / 510 is xy /
// 255 + 1/2, cut down. For x = 100, y = 200: 40255 / 510 gives 78, and 20000 / 255 is 78.43.
constexpr TByteTable MakeProductTable() {
  TByteTable t{};
  for (uint32_t x = 0; x < 256; ++x)
    for (uint32_t y = 0; y < 256; ++y) t[x][y] = static_cast<uint8_t>((2 * x * y + 255) / 510);
  return t;
}

// The loop starts at a = 1 to avoid dividing by zero; row 0 keeps the zeros of the initialiser.
constexpr TByteTable MakeDivisionTable() {
  TByteTable t{};
  for (uint32_t a = 1; a < 256; ++a)
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t n = x * 255;
      uint32_t q = n / a;
      // Twice the remainder is compared with a, which decides above, at or below one half without
      // fractions. For a = 2, x = 1: n = 255, q = 127, r2 = 2 equals a and q is odd, so 127.5
      // becomes 128.
      const uint32_t r2 = 2 * (n % a);
      if (r2 > a || (r2 == a && (q & 1) != 0)) ++q;  // nearest, ties to even
      // When x exceeds a the quotient can pass 255 and only its low byte stays: a = 100, x = 200
      // gives 510, stored as 254. PlainMergePixel looks up only x <= a.
      t[a][x] = static_cast<uint8_t>(q);
    }
  return t;
}

constexpr TSSEWordTable MakeSSEWordTable() {
  TSSEWordTable t{};
  for (uint32_t i = 0; i < 256; ++i)
    for (auto& w : t.Words[i]) w = static_cast<uint16_t>(i);
  return t;
}

constexpr TSSEByteTable MakeSSEByteTable() {
  TSSEByteTable t{};
  for (uint32_t i = 0; i < 256; ++i)
    for (auto& b : t.Bytes[i]) b = static_cast<uint8_t>(i);
  return t;
}

}  // namespace

// constinit makes the build fail if a table could not be computed at compile time, so static
// initialisers elsewhere can read the tables whatever order they run in.
constinit const TByteTable ProductTable = MakeProductTable();
constinit const TByteTable DivisionTable = MakeDivisionTable();
constinit const TSSEWordTable SSEWordTable = MakeSSEWordTable();
constinit const TSSEByteTable SSEByteTable = MakeSSEByteTable();

namespace blend {

namespace {

// term(X, W) on the four channels at once, two channels per multiply: each 16-bit field holds
// v * w + 128 <= 65153, so no field carries into the next.
inline uint32_t Terms(uint32_t X, uint32_t W) noexcept {
  const uint32_t rb = (((X & 0x00FF00FFu) * W + 0x00800080u) >> 8) & 0x00FF00FFu;
  // Alpha and green are moved down before the multiply, so the high byte of each product already
  // lies at its channel's own place; unlike rb, no shift back is needed.
  const uint32_t ag = (((X >> 8) & 0x00FF00FFu) * W + 0x00800080u) & 0xFF00FF00u;
  return rb | ag;
}

// term(F, W) + term(B, 255 - W) per channel; a channel sum never exceeds 255.
inline uint32_t Mix(uint32_t F, uint32_t B, uint32_t W) noexcept { return Terms(F, W) + Terms(B, 255 - W); }

}  // namespace

// The two end weights must bypass Mix. At 255 a channel of 255 would come out as (255 * 255 + 128)
// >> 8 = 254, and above 255 the term 255 - W would wrap around. In between, X = 200, Y = 100, W =
// 128 gives 100 + 50 = 150.
TColor32 PlainCombinePixel(TColor32 X, TColor32 Y, uint32_t W) {
  if (W == 0) return Y;
  if (W >= 255) return X;
  return Mix(X, Y, W);
}

void PlainCombinePixelInPlace(TColor32 F, TColor32& B, uint32_t W) {
  if (W == 0) return;
  if (W >= 255) {
    B = F;
    return;
  }
  B = Mix(F, B, W);
}

// Alpha is mixed like a colour, so the result over an opaque pixel need not be opaque: 0x80FFFFFF
// over 0xFF000000 gives 0xBF808080, its alpha being 64 + 127 = 191.
TColor32 PlainBlendPixel(TColor32 F, TColor32 B) {
  const uint32_t a = F >> 24;
  if (a == 0) return B;
  if (a == 255) return F;
  return Mix(F, B, a);
}

void PlainBlendPixelInPlace(TColor32 F, TColor32& B) {
  const uint32_t a = F >> 24;
  if (a == 0) return;
  if (a == 255) {
    B = F;
    return;
  }
  B = Mix(F, B, a);
}

TColor32 PlainBlendPixelWeighted(TColor32 F, TColor32 B, uint32_t M) {
  const uint32_t a = F >> 24;
  if (a == 0) return B;
  // Using M + 1 makes M = 255 leave the alpha unchanged and lets a shift replace the division: a =
  // 128, M = 127 gives 64. Small products vanish: a = 1, M = 254 gives 0 and B stays. A weight of
  // 255 still goes through Mix, as in the SSE2 form; a shortcut added to one of them alone would
  // make their bytes differ.
  const uint32_t w = (a * ((M & 0xFF) + 1)) >> 8;
  if (w == 0) return B;
  return Mix(F, B, w);  // alpha blended like the colours (not dropped to 0)
}

void PlainBlendPixelWeightedInPlace(TColor32 F, TColor32& B, uint32_t M) { B = PlainBlendPixelWeighted(F, B, M); }

// The early returns are ordered: a transparent F leaves B as it is, even when B is transparent
// too, and after the later tests both alphas lie in 1..254, so ra is at least 1 and row 0 of
// DivisionTable is not reached.
TColor32 PlainMergePixel(TColor32 F, TColor32 B) {
  const uint32_t fa = F >> 24;
  if (fa == 0) return B;
  const uint32_t ba = B >> 24;
  // The blend alone would lower the alpha (128 over 255 gives 191), so it is set back to opaque.
  if (ba == 255) return PlainBlendPixel(F, B) | 0xFF000000u;
  if (fa == 255 || ba == 0) return F;
  // Coverage of both layers: fa + ba less their product. For 128 and 128 that is 256 - 64 = 192.
  const uint32_t ra = fa + ba - ProductTable[ba][fa];
  TColor32 result = ra << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t fc = (F >> shift) & 0xFF;
    // B's channel is scaled by its alpha first, then moved towards F's channel by fa, then divided
    // by ra to undo the scaling. With both alphas 128, F = 200 and B = 100: bp = 50, t = 50 + 75 =
    // 125, and 125 * 255 / 192 gives 166.
    const uint32_t bp = ProductTable[ba][(B >> shift) & 0xFF];
    // Two branches keep the table index from going negative; the SSE2 form splits the same way, so
    // the rounding agrees.
    const uint32_t t = fc < bp ? bp - ProductTable[fa][bp - fc] : bp + ProductTable[fa][fc - bp];
    result |= uint32_t{DivisionTable[ra][t & 0xFF]} << shift;  // t <= ra here
  }
  return result;
}

void PlainMergePixelInPlace(TColor32 F, TColor32& B) { B = PlainMergePixel(F, B); }

// M scales only F's alpha, here by the rounded ProductTable and not by the (M + 1) shift of the
// weighted blend: alpha 1 with M = 254 stays 1 here but becomes 0 there. M = 0 yields alpha 0,
// hence B.
TColor32 PlainMergePixelWeighted(TColor32 F, TColor32 B, uint32_t M) {
  return PlainMergePixel((F & 0x00FFFFFFu) | (uint32_t{ProductTable[M & 0xFF][F >> 24]} << 24), B);
}

void PlainMergePixelWeightedInPlace(TColor32 F, TColor32& B, uint32_t M) { B = PlainMergePixelWeighted(F, B, M); }

// A Count of zero or less does nothing, as in the other plain rows.
void PlainBlendRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) PlainBlendPixelInPlace(Src[i], Dst[i]);
}

void PlainBlendRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) {
  for (int32_t i = 0; i < Count; ++i) PlainBlendPixelWeightedInPlace(Src[i], Dst[i], M);
}

void PlainCombineRow(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t W) {
  for (int32_t i = 0; i < Count; ++i) PlainCombinePixelInPlace(Src[i], Dst[i], W);
}

void PlainMergeRow(const TColor32* Src, TColor32* Dst, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) Dst[i] = PlainMergePixel(Src[i], Dst[i]);
}

void PlainMergeRowWeighted(const TColor32* Src, TColor32* Dst, int32_t Count, uint32_t M) {
  for (int32_t i = 0; i < Count; ++i) Dst[i] = PlainMergePixelWeighted(Src[i], Dst[i], M);
}

}  // namespace blend

namespace {

// Applies op to the four bytes, alpha included, in signed 32-bit arithmetic, then clamps to
// 0..255; the operations below can therefore overshoot either way without wrapping.
template <class Op>
inline TColor32 PerChannel(TColor32 A, TColor32 B, Op op) noexcept {
  TColor32 r = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t v = op(static_cast<int32_t>((A >> shift) & 0xFF), static_cast<int32_t>((B >> shift) & 0xFF));
    r |= static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)) << shift;
  }
  return r;
}

TColor32 PlainChannelAdd(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return a + b; });
}
TColor32 PlainChannelSubtract(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return a - b; });
}
// A is the divisor. A zero divisor gives 255 whatever b is; a = 128, b = 64 gives 128, while a =
// 64, b = 128 gives 512, clamped to 255.
TColor32 PlainChannelDivide(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return a == 0 ? 255 : b * 256 / a; });
}
// Dividing by 256 and not 255 means that 255 with 255 gives 254.
TColor32 PlainChannelModulate(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return a * b / 256; });
}
TColor32 PlainChannelMax(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return a > b ? a : b; });
}
TColor32 PlainChannelMin(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return a < b ? a : b; });
}
TColor32 PlainChannelDifference(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return b > a ? b - a : a - b; });
}
TColor32 PlainChannelAverage(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return (a + b) / 2; });
}
// With b = 0 the result is a; with both at 255 it is 510 - 508 = 2.
TColor32 PlainChannelExclusion(TColor32 A, TColor32 B) {
  return PerChannel(A, B, [](int32_t a, int32_t b) { return a + b - a * b / 128; });
}
// W is a factor in 256ths, taken from its low 16 bits: 256 keeps the colour, 128 turns 200 into
// 100, and larger factors saturate. The largest product, 255 * 65535, fits in 32 bits.
TColor32 PlainChannelScale(TColor32 C, uint32_t W) {
  const int32_t w = static_cast<int32_t>(W & 0xFFFF);
  return PerChannel(C, 0, [w](int32_t c, int32_t) { return c * w / 256; });
}

}  // namespace

using namespace blend;

// Bound as SetCPUFeatures(true, true) binds them on every x86-64 processor (SSE2 is always
// there), so the slots work before the unit runs; the unit settles them again.

TCombineReg CombinePixel = &PlainCombinePixel;
TCombineMem CombinePixelInPlace = &PlainCombinePixelInPlace;
TBlendReg BlendPixel = &PlainBlendPixel;
TBlendMem BlendPixelInPlace = &PlainBlendPixelInPlace;
TBlendRegEx BlendPixelWeighted = &PlainBlendPixelWeighted;
TBlendMemEx BlendPixelWeightedInPlace = &PlainBlendPixelWeightedInPlace;
TBlendLine BlendRow = &SSE2BlendRow;
TBlendLineEx BlendRowWeighted = &SSE2BlendRowWeighted;
TCombineLine CombineRow = &SSE2CombineRow;
TBlendReg MergePixel = &PlainMergePixel;
TBlendMem MergePixelInPlace = &PlainMergePixelInPlace;
TBlendRegEx MergePixelWeighted = &PlainMergePixelWeighted;
TBlendMemEx MergePixelWeightedInPlace = &PlainMergePixelWeightedInPlace;
TBlendLine MergeRow = &PlainMergeRow;
TBlendLineEx MergeRowWeighted = &PlainMergeRowWeighted;
TChannelOp ChannelAdd = &PlainChannelAdd, ChannelSubtract = &PlainChannelSubtract,
           ChannelDivide = &PlainChannelDivide, ChannelModulate = &PlainChannelModulate,
           ChannelMax = &PlainChannelMax, ChannelMin = &PlainChannelMin,
           ChannelDifference = &PlainChannelDifference, ChannelAverage = &PlainChannelAverage,
           ChannelExclusion = &PlainChannelExclusion;
TChannelScaleOp ChannelScale = &PlainChannelScale;

// These initial values and the assignments in SetCPUFeatures are separate lists. A slot added here
// but not there would keep its first routine after a rebinding.
TBlendReg PixelOpByMode[2] = {&PlainBlendPixel, &PlainMergePixel};
TBlendMem PixelInPlaceOpByMode[2] = {&PlainBlendPixelInPlace, &PlainMergePixelInPlace};
TBlendRegEx PixelWeightedOpByMode[2] = {&PlainBlendPixelWeighted, &PlainMergePixelWeighted};
TBlendMemEx PixelWeightedInPlaceOpByMode[2] = {&PlainBlendPixelWeightedInPlace, &PlainMergePixelWeightedInPlace};
TBlendLine RowOpByMode[2] = {&SSE2BlendRow, &SSE2MergeRow};
TBlendLineEx RowWeightedOpByMode[2] = {&SSE2BlendRowWeighted, &SSE2MergeRowWeighted};
TBlendLine SSE2RowOpByMode[2] = {&SSE2BlendRow, &SSE2MergeRow};
TBlendLineEx SSE2RowWeightedOpByMode[2] = {&SSE2BlendRowWeighted, &SSE2MergeRowWeighted};
TSSE2Kernels SSE2Kernels{&SSE2CopyPixels, &SSE2CombineKernel, &SSE2BlendKernel, &SSE2BlendWeightedKernel,
                         &SSE2MergeKernel, &SSE2MergeWeightedKernel};

namespace {

// Reads CPUID leaf 1: bits 8-11 of eax hold the base family, which must be above 4, and bit 26 of
// edx reports SSE2. A processor without that leaf counts as having no SSE2.
bool ProcessorHasSSE2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  return ((eax >> 8) & 0xF) > 4 && (edx & (1u << 26)) != 0;
}

}  // namespace

void SetSSERounding(uint32_t Mode) {
  // Reads, changes and writes back the register, so the exception masks and other flags survive;
  // Mode is cut to two bits to keep it inside its field.
  _mm_setcsr((_mm_getcsr() & ~(3u << 13)) | ((Mode & 3u) << 13));
}

void SetCPUFeatures(bool /*WantMMX*/, bool WantSSE2) {
  UseMMX = false;
  const bool sse2 = WantSSE2 && ProcessorHasSSE2();
  UseSSE2 = sse2;
  // The SSE2 merge turns float quotients into integers by the current rounding mode and matches
  // DivisionTable only with round to nearest. This reaches the calling thread alone; other threads
  // depend on their own setting.
  if (sse2) SetSSERounding(0);

  // The plain group first: every slot.
  CombinePixel = &PlainCombinePixel;
  CombinePixelInPlace = &PlainCombinePixelInPlace;
  BlendPixel = &PlainBlendPixel;
  BlendPixelInPlace = &PlainBlendPixelInPlace;
  BlendPixelWeighted = &PlainBlendPixelWeighted;
  BlendPixelWeightedInPlace = &PlainBlendPixelWeightedInPlace;
  BlendRow = &PlainBlendRow;
  BlendRowWeighted = &PlainBlendRowWeighted;
  CombineRow = &PlainCombineRow;
  MergePixel = &PlainMergePixel;
  MergePixelInPlace = &PlainMergePixelInPlace;
  MergePixelWeighted = &PlainMergePixelWeighted;
  MergePixelWeightedInPlace = &PlainMergePixelWeightedInPlace;
  MergeRow = &PlainMergeRow;
  MergeRowWeighted = &PlainMergeRowWeighted;
  ChannelAdd = &PlainChannelAdd;
  ChannelSubtract = &PlainChannelSubtract;
  ChannelDivide = &PlainChannelDivide;
  ChannelModulate = &PlainChannelModulate;
  ChannelMax = &PlainChannelMax;
  ChannelMin = &PlainChannelMin;
  ChannelDifference = &PlainChannelDifference;
  ChannelAverage = &PlainChannelAverage;
  ChannelExclusion = &PlainChannelExclusion;
  ChannelScale = &PlainChannelScale;
  PixelOpByMode[0] = &PlainBlendPixel;
  PixelOpByMode[1] = &PlainMergePixel;
  PixelInPlaceOpByMode[0] = &PlainBlendPixelInPlace;
  PixelInPlaceOpByMode[1] = &PlainMergePixelInPlace;
  PixelWeightedOpByMode[0] = &PlainBlendPixelWeighted;
  PixelWeightedOpByMode[1] = &PlainMergePixelWeighted;
  PixelWeightedInPlaceOpByMode[0] = &PlainBlendPixelWeightedInPlace;
  PixelWeightedInPlaceOpByMode[1] = &PlainMergePixelWeightedInPlace;
  RowOpByMode[0] = &PlainBlendRow;
  RowOpByMode[1] = &PlainMergeRow;
  RowWeightedOpByMode[0] = &PlainBlendRowWeighted;
  RowWeightedOpByMode[1] = &PlainMergeRowWeighted;
  // Cleared explicitly so that a switch from SSE2 back to plain leaves no stale routine behind.
  SSE2RowOpByMode[0] = SSE2RowOpByMode[1] = nullptr;
  SSE2RowWeightedOpByMode[0] = SSE2RowWeightedOpByMode[1] = nullptr;
  SSE2Kernels = TSSE2Kernels{};

  // Stopping here leaves a complete plain binding, since the part below only overwrites slots
  // already set.
  if (!sse2) return;
  // The SSE2 group: rows. The single MergeRow slots keep the plain routines; only the by-mode
  // tables get the SSE2 merge rows.
  BlendRow = &SSE2BlendRow;
  BlendRowWeighted = &SSE2BlendRowWeighted;
  CombineRow = &SSE2CombineRow;
  RowOpByMode[0] = &SSE2BlendRow;
  RowOpByMode[1] = &SSE2MergeRow;
  RowWeightedOpByMode[0] = &SSE2BlendRowWeighted;
  RowWeightedOpByMode[1] = &SSE2MergeRowWeighted;
  SSE2RowOpByMode[0] = &SSE2BlendRow;
  SSE2RowOpByMode[1] = &SSE2MergeRow;
  SSE2RowWeightedOpByMode[0] = &SSE2BlendRowWeighted;
  SSE2RowWeightedOpByMode[1] = &SSE2MergeRowWeighted;
  SSE2Kernels.CopyPixels = &SSE2CopyPixels;
  SSE2Kernels.Combine = &SSE2CombineKernel;
  SSE2Kernels.Blend = &SSE2BlendKernel;
  SSE2Kernels.BlendWeighted = &SSE2BlendWeightedKernel;
  SSE2Kernels.Merge = &SSE2MergeKernel;
  SSE2Kernels.MergeWeighted = &SSE2MergeWeightedKernel;
}

namespace {
// Asks for SSE2 but gets it only if the processor reports it; otherwise the rows named in the
// initialisers are replaced by plain ones.
void InitBlendUnit() { SetCPUFeatures(true, true); }
}  // namespace

Unit BlendUnit{"Blend", &InitBlendUnit, nullptr};

}  // namespace qb
