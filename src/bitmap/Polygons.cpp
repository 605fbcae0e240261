#include "bitmap/Polygons.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "bitmap/Blend.h"
#include "bitmap/BlendAVX2.h"

namespace qb {

namespace {

constexpr int64_t FixedOne = 65536;

// Floor and ceiling of A / B for B > 0.
constexpr int64_t FloorDiv(int64_t A, int64_t B) noexcept { return A >= 0 ? A / B : -((-A + B - 1) / B); }
constexpr int64_t CeilDiv(int64_t A, int64_t B) noexcept { return -FloorDiv(-A, B); }

// The x positions (16.16) where the horizontal line at Yc crosses the closed outline, sorted.
// An edge counts when Yc lies in [its upper end, its lower end), so a vertex on the line is
// counted once and horizontal edges never.
void Crossings(const TArrayOfFixedPoint& P, int64_t Yc, std::vector<int64_t>& Xs) {
  Xs.clear();
  const std::size_t n = P.size();
  for (std::size_t i = 0; i < n; ++i) {
    const TFixedPoint& a = P[i];
    const TFixedPoint& b = P[(i + 1) % n];
    const int64_t y0 = a.Y, y1 = b.Y;
    if ((y0 <= Yc && Yc < y1) || (y1 <= Yc && Yc < y0)) {
      // 128-bit product: two 33-bit differences may not fit into 64 bits.
      const int64_t x = a.X + static_cast<int64_t>(static_cast<__int128>(Yc - y0) * (static_cast<int64_t>(b.X) - a.X) / (y1 - y0));
      Xs.push_back(x);
    }
  }
  std::sort(Xs.begin(), Xs.end());
}

// The rows [Y0, Y1) that the outline's vertical extent touches, within the clip rectangle.
bool RowRange(const TArrayOfFixedPoint& P, const TRect& Clip, int32_t& Y0, int32_t& Y1) {
  if (P.size() < 3 || Clip.IsEmpty()) return false;
  int64_t minY = std::numeric_limits<int64_t>::max(), maxY = std::numeric_limits<int64_t>::min();
  for (const TFixedPoint& p : P) {
    minY = std::min<int64_t>(minY, p.Y);
    maxY = std::max<int64_t>(maxY, p.Y);
  }
  Y0 = static_cast<int32_t>(std::max<int64_t>(FloorDiv(minY, FixedOne), Clip.Top));
  Y1 = static_cast<int32_t>(std::min<int64_t>(CeilDiv(maxY, FixedOne) + 1, Clip.Bottom));
  return Y0 < Y1;
}

void Segments(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, bool Closed,
              void (*Draw)(TBitmap32*, const TFixedPoint&, const TFixedPoint&, bool Last, TColor32), TColor32 Color) {
  const std::size_t n = Points.size();
  if (n == 0) return;
  if (n == 1) {
    Draw(Bitmap, Points[0], Points[0], true, Color);
    return;
  }
  const std::size_t segments = Closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i)
    Draw(Bitmap, Points[i], Points[(i + 1) % n], !Closed && i + 1 == segments, Color);
}

int32_t RoundFixed(TFixed V) noexcept { return static_cast<int32_t>(FloorDiv(static_cast<int64_t>(V) + 0x8000, FixedOne)); }

}  // namespace

void PolygonTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  const TRect clip = Bitmap->GetClipRect();
  int32_t y0 = 0, y1 = 0;
  if (!RowRange(Points, clip, y0, y1)) return;
  // Scratch kept per thread: the grips of the layout designer fill many small polygons per paint.
  thread_local std::vector<int64_t> xs;
  bool drawn = false;
  for (int32_t y = y0; y < y1; ++y) {
    Crossings(Points, static_cast<int64_t>(y) * FixedOne + FixedOne / 2, xs);
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixels whose centres x + 0.5 lie in [xs[i], xs[i + 1]).
      const int64_t a = std::max<int64_t>(CeilDiv(xs[i] - FixedOne / 2, FixedOne), clip.Left);
      const int64_t b = std::min<int64_t>(CeilDiv(xs[i + 1] - FixedOne / 2, FixedOne), clip.Right);
      if (a < b) {
        Bitmap->HorzLineT(static_cast<int32_t>(a), y, static_cast<int32_t>(b - 1), Color);
        drawn = true;
      }
    }
  }
  if (drawn) Bitmap->Changed();
}

void PolygonXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color) {
  PolyPolygonXS(Bitmap, &Points, 1, Color, pfAlternate, am8times);
}

namespace {

int32_t SamplesPerAxis(TAntialiasMode Mode) {
  switch (Mode) {
    case am32times: return 32;
    case am16times: return 16;
    case am8times: return 8;
    case am4times: return 4;
    case am2times: return 2;
    default: return 1;
  }
}

// An edge of the fill, Y0 < Y1, crossed by the sub-scanlines [First, End) (indices from the
// fill's first sub-scanline).
struct TEdge {
  int64_t X0, Y0, X1, Y1;  // 16.16
  int32_t Dir;             // +1 downwards in the outline's order, -1 upwards
  int32_t First, End;
};

// A crossing: the first sample column whose position lies at or right of it (relative to the
// clip's left) times two, plus 1 when its edge runs downwards. Sorting the keys sorts by column.
using TCrossing = int64_t;
constexpr int64_t CrossingSample(TCrossing C) noexcept { return C >> 1; }
constexpr int32_t CrossingDir(TCrossing C) noexcept { return (C & 1) != 0 ? 1 : -1; }
inline void SortPair(TCrossing& A, TCrossing& B) noexcept {
  const TCrossing lo = std::min(A, B), hi = std::max(A, B);
  A = lo;
  B = hi;
}

// Floor quotient and remainder (0 <= R < Den) of A * B / Den, exact for any 16.16 operands. The
// quotient is estimated in double precision (through the reciprocal InvDen = 1 / Den) where the
// product is exact there, within a few units of the true quotient, and corrected through the
// remainder.
inline void FloorMulDiv(int64_t A, int64_t B, int64_t Den, double InvDen, int64_t& Q, int64_t& R) noexcept {
  constexpr int64_t Limit = int64_t{1} << 31, DoubleExact = int64_t{1} << 50;
  if (A > -Limit && A < Limit && B > -Limit && B < Limit) {
    const int64_t n = A * B;
    int64_t q = n > -DoubleExact && n < DoubleExact ? static_cast<int64_t>(static_cast<double>(n) * InvDen) : n / Den;
    int64_t r = n - q * Den;
    while (r < 0) {
      --q;
      r += Den;
    }
    while (r >= Den) {
      ++q;
      r -= Den;
    }
    Q = q;
    R = r;
    return;
  }
  const __int128 n = static_cast<__int128>(A) * B;
  Q = static_cast<int64_t>(n / Den);
  R = static_cast<int64_t>(n % Den);
  if (R < 0) {
    --Q;
    R += Den;
  }
}

// Scratch kept per thread, so that filling allocates nothing once warmed up. Coverage is all
// zero between calls (each row clears what it touched).
struct TFillScratch {
  std::vector<TEdge> Edges;
  std::vector<int32_t> Start;  // per sub-scanline: its first crossing; then where the next is written
  std::vector<int32_t> Fill;
  std::vector<TCrossing> Crossings;
  std::vector<int32_t> Coverage;
};
thread_local TFillScratch FillScratch;

// The plain blend's arithmetic (Blend.cpp), inlined into the fill's pixel loop: term(X, W) =
// (x W + 128) shr 8 on the four channels, two per multiply (no 16-bit field carries), and the mix
// term(F, W) + term(B, 255 - W).
inline uint32_t TermChannels(uint32_t X, uint32_t W) noexcept {
  const uint32_t rb = (((X & 0x00FF00FFu) * W + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((X >> 8) & 0x00FF00FFu) * W + 0x00800080u) & 0xFF00FF00u;
  return rb | ag;
}
inline uint32_t MixChannels(uint32_t F, uint32_t B, uint32_t W) noexcept {
  return TermChannels(F, W) + TermChannels(B, 255 - W);
}

int32_t Log2(int64_t PowerOfTwo) noexcept {
  int32_t n = 0;
  while ((int64_t{1} << n) < PowerOfTwo) ++n;
  return n;
}

}  // namespace

namespace {

// The even-odd fill sampled 8 x 8 over bit rows. Each sub-scanline of the fill's rows holds one bit
// per sample column of the columns [ColLeft, ColRight) (eight per pixel, a byte per pixel); each
// crossing flips the bit of its sample column, so that a sample lies inside exactly when the flips
// at or left of it are odd in number: the prefix XOR of the row's bits. A pixel's coverage is the
// count of set bits in its byte over the row's eight sub-scanlines. No sorting, no spans.
//
// Layout: per pixel row, per 64-bit word of columns (eight pixels), the row's eight sub-scanlines'
// words one after the other, so that one word's eight sub-scanlines are counted together. Each
// sub-scanline has a spare bit after the last column (a crossing right of every column flips it).
thread_local std::vector<uint64_t> SampleBits;

// The fills with at most this many 64-byte groups use the bit rows (larger ones the spans).
constexpr int64_t SampleBitsLimit = int64_t{1} << 14;

inline uint64_t PrefixXor(uint64_t V) noexcept {
  V ^= V << 1;
  V ^= V << 2;
  V ^= V << 4;
  V ^= V << 8;
  V ^= V << 16;
  V ^= V << 32;
  return V;
}

// One row's words (Words groups of eight sub-scanline words): each sub-scanline's bits made
// inside-flags (the prefix XOR carried across its words), their bytes' set bits summed over the
// eight sub-scanlines into Counts (a byte per pixel, at most 64); the words cleared.
void RowCountsPlain(uint64_t* Bits, int64_t Words, uint64_t* Counts) noexcept {
  constexpr uint64_t m1 = 0x5555555555555555ull, m2 = 0x3333333333333333ull, m4 = 0x0F0F0F0F0F0F0F0Full;
  uint64_t carry[8] = {};
  for (int64_t w = 0; w < Words; ++w, Bits += 8) {
    uint64_t nibbles[8];
    for (int j = 0; j < 8; ++j) {
      const uint64_t v = PrefixXor(Bits[j]) ^ carry[j];
      Bits[j] = 0;
      carry[j] = static_cast<uint64_t>(static_cast<int64_t>(v) >> 63);
      const uint64_t two = v - ((v >> 1) & m1);
      nibbles[j] = (two & m2) + ((two >> 2) & m2);  // set bits per nibble, at most 4
    }
    // Sums of at most three nibble counts fit a nibble.
    const uint64_t a = nibbles[0] + nibbles[1] + nibbles[2], b = nibbles[3] + nibbles[4] + nibbles[5];
    const uint64_t c = nibbles[6] + nibbles[7];
    Counts[w] = (a & m4) + ((a >> 4) & m4) + (b & m4) + ((b >> 4) & m4) + (c & m4) + ((c >> 4) & m4);
  }
}

QB_TARGET_AVX2 inline __m256i PrefixXor4(__m256i V) noexcept {
  V = _mm256_xor_si256(V, _mm256_slli_epi64(V, 1));
  V = _mm256_xor_si256(V, _mm256_slli_epi64(V, 2));
  V = _mm256_xor_si256(V, _mm256_slli_epi64(V, 4));
  V = _mm256_xor_si256(V, _mm256_slli_epi64(V, 8));
  V = _mm256_xor_si256(V, _mm256_slli_epi64(V, 16));
  return _mm256_xor_si256(V, _mm256_slli_epi64(V, 32));
}

// The set bits of each byte, through the nibble table.
QB_TARGET_AVX2 inline __m256i ByteBits(__m256i V, __m256i Table, __m256i Low4) noexcept {
  return _mm256_add_epi8(_mm256_shuffle_epi8(Table, _mm256_and_si256(V, Low4)),
                         _mm256_shuffle_epi8(Table, _mm256_and_si256(_mm256_srli_epi16(V, 4), Low4)));
}

// RowCountsPlain with the eight sub-scanlines of a word in two registers: the prefix XOR per
// 64-bit lane, the carry from the lane's sign, the set bits per byte by a nibble table.
QB_TARGET_AVX2 void RowCountsAVX2(uint64_t* Bits, int64_t Words, uint64_t* Counts) noexcept {
  const __m256i zero = _mm256_setzero_si256(), low4 = _mm256_set1_epi8(0x0F);
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                         2, 3, 2, 3, 3, 4);
  __m256i carry0 = zero, carry1 = zero;
  for (int64_t w = 0; w < Words; ++w, Bits += 8) {
    auto* const p = reinterpret_cast<__m256i*>(Bits);
    const __m256i v0 = _mm256_xor_si256(PrefixXor4(_mm256_loadu_si256(p)), carry0);
    const __m256i v1 = _mm256_xor_si256(PrefixXor4(_mm256_loadu_si256(p + 1)), carry1);
    _mm256_storeu_si256(p, zero);
    _mm256_storeu_si256(p + 1, zero);
    carry0 = _mm256_cmpgt_epi64(zero, v0);
    carry1 = _mm256_cmpgt_epi64(zero, v1);
    const __m256i sum = _mm256_add_epi8(ByteBits(v0, table, low4), ByteBits(v1, table, low4));
    const __m128i half = _mm_add_epi8(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    Counts[w] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi8(half, _mm_unpackhi_epi64(half, half))));
  }
}

// The plain blend of Color over the pixels Line[0 .. Pixels) by their covered samples (a byte per
// pixel in Counts, at most 64), as the fill's scalar blend does it, eight at a time: weight
// A ((c 255 + 32) shr 6 + 1) shr 8 (at c = 64 that is A), no change where it is 0, the colour
// itself where an opaque colour covers the whole pixel. True when any pixel had a covered sample.
QB_TARGET_AVX2 bool BlendCountsAVX2(TColor32* Line, const uint64_t* Counts, int64_t Words, int64_t Pixels,
                             TColor32 Color) noexcept {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), zero = _mm256_setzero_si256();
  const __m256i color = _mm256_set1_epi32(static_cast<int32_t>(Color));
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(Color >> 24));
  const __m256i one = _mm256_set1_epi32(1), half = _mm256_set1_epi32(32), fullCover = _mm256_set1_epi32(64);
  const bool opaque = (Color >> 24) == 255;
  bool drawn = false;
  for (int64_t w = 0; w < Words; ++w) {
    if (Counts[w] == 0) continue;
    drawn = true;
    const int64_t rest = Pixels - 8 * w;
    const __m256i inside = rest >= 8 ? _mm256_set1_epi32(-1)
                                     : _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(rest)), lane);
    const __m256i c = _mm256_and_si256(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&Counts[w]))), inside);
    // (c 255 + 32) shr 6, then times A, shr 8 (products below 65536).
    const __m256i share = _mm256_srli_epi32(_mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(c, 8), c), half), 6);
    const __m256i weight = _mm256_srli_epi32(_mm256_mullo_epi16(alpha, _mm256_add_epi32(share, one)), 8);
    const __m256i keep = _mm256_cmpeq_epi32(weight, zero);
    if (_mm256_movemask_epi8(keep) == -1) continue;
    TColor32* const out = Line + 8 * w;
    const __m256i b = rest >= 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                : _mm256_maskload_epi32(reinterpret_cast<const int*>(out), inside);
    __m256i r = avx2::Mix8(color, b, weight);
    if (opaque) r = _mm256_blendv_epi8(r, color, _mm256_cmpeq_epi32(c, fullCover));
    r = _mm256_blendv_epi8(r, b, keep);
    if (rest >= 8)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), r);
    else
      _mm256_maskstore_epi32(reinterpret_cast<int*>(out), inside, r);
  }
  return drawn;
}

// One edge's walk over the sub-scanlines [First, End): the even ones from First by (Q0, R0), the
// odd ones by (Q1, R1), both stepped two sub-scanlines at a time by (DQ, DR); the crossing's x is
// Origin + Q (rightward) or Origin - Q (leftward), less the sample rounding.
struct TEdgeWalk {
  int64_t Q0, R0, Q1, R1, DQ, DR, Den, Origin, First, End;
};

// A floor quotient and remainder of division by Den stepped by (DQ, DR): the carry of the
// remainder without a branch (its pattern is irregular).
inline void AdvanceWalk(int64_t& Q, int64_t& R, int64_t DQ, int64_t DR, int64_t Den) noexcept {
  R += DR;
  const int64_t carry = static_cast<int64_t>(R >= Den);
  Q += DQ + carry;
  R -= Den & -carry;
}

// The even-odd fill of the rows [RowTop, RowTop + Rows) and the columns [ColLeft, ColLeft +
// Pixels) (within the clip) sampled 8 x 8 over bit rows. Each edge flips, on each sub-scanline it
// crosses, the bit of the crossing's sample column, walked as the span filler walks it (floor
// quotient and remainder stepped exactly, here as two interleaved walks of every other
// sub-scanline, so that their carries do not wait on each other); crossings left of the columns
// flip the first, right of them the spare bit (Clamp: only where the fill is clipped across).
// Covered pixels are blended by BlendPixel, or with AVX2 eight at a time where the bitmap blends
// plainly (PlainBlend, the colour Color).
template <class TBlendPixel>
void FillEvenOdd8(TBitmap32* Bitmap, const TArrayOfFixedPoint* Outlines, std::size_t Count, int64_t RowTop,
                  int64_t Rows, int64_t ColLeft, int64_t Pixels, bool Clamp, const TBlendPixel& BlendPixel,
                  bool PlainBlend, TColor32 Color) {
  constexpr int64_t step = FixedOne / 8, half = FixedOne / 16, sampleRound = FixedOne / 16 - 1;
  constexpr int32_t stepShift = 13;
  const int64_t columns = 8 * Pixels, words = columns / 64 + 1, rowStride = 8 * words;
  const std::size_t size = static_cast<std::size_t>(Rows * rowStride);
  if (SampleBits.size() < size) SampleBits.resize(size, 0);
  uint64_t* const bits = SampleBits.data();
  const int64_t base = RowTop * FixedOne + half, total = Rows * 8, columnLeft = 8 * ColLeft;

  // First every edge's walk is set up (the divisions of one edge need not wait for the walk of the
  // one before): rightward edges from the table's start, leftward ones from its end.
  std::size_t vertices = 0;
  for (std::size_t o = 0; o < Count; ++o) vertices += Outlines[o].size() >= 3 ? Outlines[o].size() : 0;
  thread_local std::vector<TEdgeWalk> table;
  if (table.size() < vertices) table.resize(vertices);
  TEdgeWalk* const walks = table.data();
  std::size_t rightward = 0, leftward = vertices;
  for (std::size_t o = 0; o < Count; ++o) {
    const TArrayOfFixedPoint& outline = Outlines[o];
    const std::size_t n = outline.size();
    if (n < 3) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const TFixedPoint a = outline[i], b = outline[i + 1 == n ? 0 : i + 1];
      if (a.Y == b.Y) continue;
      const bool down = a.Y < b.Y;
      const int64_t x0 = down ? a.X : b.X, y0 = down ? a.Y : b.Y, x1 = down ? b.X : a.X, y1 = down ? b.Y : a.Y;
      // Sub-scanlines k with Y0 <= ys(k) < Y1.
      const int64_t first = std::max<int64_t>(0, (y0 - base + step - 1) >> stepShift);
      const int64_t end = std::min<int64_t>(total, (y1 - base + step - 1) >> stepShift);
      if (first >= end) continue;
      const bool negative = x1 < x0;
      const int64_t den = y1 - y0, adx = negative ? x0 - x1 : x1 - x0;
      TEdgeWalk& w = negative ? walks[--leftward] : walks[rightward++];
      const double inv = 1.0 / static_cast<double>(den);
      int64_t dq, dr;
      FloorMulDiv(base + first * step - y0, adx, den, inv, w.Q0, w.R0);
      FloorMulDiv(step, adx, den, inv, dq, dr);
      // The odd walk starts one step on; both step two at a time.
      w.Q1 = w.Q0;
      w.R1 = w.R0;
      AdvanceWalk(w.Q1, w.R1, dq, dr, den);
      w.DQ = dq;
      w.DR = dr;
      AdvanceWalk(w.DQ, w.DR, dq, dr, den);
      w.Den = den;
      w.Origin = x0 + sampleRound;
      w.First = first;
      w.End = end;
    }
  }
  auto walk = [&](const TEdgeWalk& W, auto Negative, auto Clamped) {
    auto flip = [&](int64_t K, int64_t Q) {
      int64_t c = ((Negative ? W.Origin - Q : W.Origin + Q) >> stepShift) - columnLeft;
      if constexpr (Clamped) c = std::clamp<int64_t>(c, 0, columns);
      bits[(K >> 3) * rowStride + ((c >> 6) << 3) + (K & 7)] ^= uint64_t{1} << (c & 63);
    };
    int64_t q0 = W.Q0, r0 = W.R0, q1 = W.Q1, r1 = W.R1;
    int64_t k = W.First;
    for (; k + 1 < W.End; k += 2) {
      flip(k, q0);
      flip(k + 1, q1);
      AdvanceWalk(q0, r0, W.DQ, W.DR, W.Den);
      AdvanceWalk(q1, r1, W.DQ, W.DR, W.Den);
    }
    if (k < W.End) flip(k, q0);
  };
  if (Clamp) {
    for (std::size_t i = 0; i < rightward; ++i) walk(walks[i], std::false_type{}, std::true_type{});
    for (std::size_t i = leftward; i < vertices; ++i) walk(walks[i], std::true_type{}, std::true_type{});
  } else {
    for (std::size_t i = 0; i < rightward; ++i) walk(walks[i], std::false_type{}, std::false_type{});
    for (std::size_t i = leftward; i < vertices; ++i) walk(walks[i], std::true_type{}, std::false_type{});
  }

  // Each row: its words made pixel counts (and cleared), each covered pixel blended.
  thread_local std::vector<uint64_t> counts;
  if (counts.size() < static_cast<std::size_t>(words)) counts.resize(static_cast<std::size_t>(words));
  const bool wide = UseSSE2.load(std::memory_order_relaxed) && avx2::HasAVX2();
  bool drawn = false;
  for (int64_t row = 0; row < Rows; ++row) {
    if (wide)
      RowCountsAVX2(bits + row * rowStride, words, counts.data());
    else
      RowCountsPlain(bits + row * rowStride, words, counts.data());
    TColor32* const line = Bitmap->GetPixelPtr(static_cast<int32_t>(ColLeft), static_cast<int32_t>(RowTop + row));
    if (wide && PlainBlend) {
      drawn |= BlendCountsAVX2(line, counts.data(), words, Pixels, Color);
      continue;
    }
    for (int64_t w = 0; w < words; ++w) {
      uint64_t c = counts[w];
      for (int64_t p = 8 * w; c != 0 && p < Pixels; ++p, c >>= 8) {
        const int64_t covered = static_cast<int64_t>(c & 0xFF);
        if (covered == 0) continue;
        drawn = true;
        BlendPixel(line[p], covered);
      }
    }
  }
  if (drawn) Bitmap->Changed();
}

}  // namespace

// For each pixel row the edges are crossed by S sub-scanlines at the heights (2j + 1) / 2S; on each
// the spans that the fill rule marks inside cover the sample columns whose positions (k + 0.5) / S
// lie in them. A pixel's coverage is its count of covered samples out of S x S.
//
// Each edge is walked down its sub-scanlines on its own: its x on ys is X0 + trunc((ys - Y0) dx /
// den) (dx = X1 - X0, den = Y1 - Y0), kept as the floor quotient and the remainder of that division
// and stepped exactly, so no division is done per crossing; the crossings go into per-sub-scanline
// lists. Then each sub-scanline's few crossings are sorted, and a span [a, b) of sample columns
// that the rule marks inside enters an accumulation row as two steps: the column a adds
// S - (a mod S) to its pixel and a mod S to the next, b the same negated; the running sum over a
// row's cells is each pixel's count of covered samples.
//
// The even-odd fill sampled 8 x 8 (the glyphs' fill) takes the bit rows instead (FillEvenOdd8),
// unless its rows of bits would be large; both count the same samples.
void PolyPolygonXS(TBitmap32* Bitmap, const TArrayOfFixedPoint* Outlines, std::size_t Count, TColor32 Color,
                   TPolyFillMode FillMode, TAntialiasMode Mode) {
  if (!Bitmap || Bitmap->Empty()) return;
  const TRect clip = Bitmap->GetClipRect();
  if (clip.IsEmpty()) return;
  const int64_t S = SamplesPerAxis(Mode);
  const int32_t shift = Log2(S), stepShift = 16 - shift;
  const int64_t step = FixedOne / S, half = FixedOne / (2 * S);  // exact: S is a power of two up to 32
  TFillScratch& sc = FillScratch;
  // The vertical extent first, then the edges with the sub-scanlines they cross.
  int64_t minY = std::numeric_limits<int64_t>::max(), maxY = std::numeric_limits<int64_t>::min();
  int64_t minX = std::numeric_limits<int64_t>::max(), maxX = std::numeric_limits<int64_t>::min();
  std::size_t vertices = 0;
  for (std::size_t o = 0; o < Count; ++o) {
    const TArrayOfFixedPoint& outline = Outlines[o];
    if (outline.size() < 3) continue;
    vertices += outline.size();
    for (const TFixedPoint& p : outline) {
      minY = std::min<int64_t>(minY, p.Y);
      maxY = std::max<int64_t>(maxY, p.Y);
      minX = std::min<int64_t>(minX, p.X);
      maxX = std::max<int64_t>(maxX, p.X);
    }
  }
  if (vertices == 0 || minY == maxY) return;
  const int64_t rowTop = std::max<int64_t>(clip.Top, FloorDiv(minY, FixedOne));
  const int64_t rowBottom = std::min<int64_t>(clip.Bottom, CeilDiv(maxY, FixedOne) + 1);
  if (rowTop >= rowBottom) return;

  const int64_t full = S * S;
  const int32_t fullShift = 2 * shift;
  const TBlendMemEx blendWeighted = PixelWeightedInPlaceOpByMode[Bitmap->GetCombineMode()];
  const TBlendMem blendFull = PixelInPlaceOpByMode[Bitmap->GetCombineMode()];
  // The plain blend (the routine bound to cmBlend) inlined: one colour for the whole fill.
  const bool plainBlend = blendWeighted == &blend::PlainBlendPixelWeightedInPlace &&
                          blendFull == &blend::PlainBlendPixelInPlace;
  const uint32_t colorAlpha = Color >> 24;
  // A pixel with C > 0 of the samples covered: a fully covered one blends as the plain fill does;
  // otherwise the share of 255.
  auto blendPixel = [&](TColor32& D, int64_t C) __attribute__((always_inline)) {
    if (plainBlend) {
      // PlainBlendPixelInPlace and PlainBlendPixelWeightedInPlace spelled out.
      if (C >= full) {
        if (colorAlpha == 255)
          D = Color;
        else if (colorAlpha != 0)
          D = MixChannels(Color, D, colorAlpha);
      } else {
        const uint32_t w = (colorAlpha * (static_cast<uint32_t>((C * 255 + full / 2) >> fullShift) + 1)) >> 8;
        if (w != 0) D = MixChannels(Color, D, w);
      }
    } else if (C >= full) {
      blendFull(Color, D);
    } else {
      blendWeighted(Color, D, static_cast<uint32_t>((C * 255 + full / 2) >> fullShift));
    }
  };

  if (FillMode == pfAlternate && S == 8) {
    // The columns that may hold a covered sample: a crossing's sample column lies within
    // [8 floor(minX), 8 floor(maxX) + 8].
    const int64_t fromX = FloorDiv(minX, FixedOne), toX = FloorDiv(maxX, FixedOne) + 2;
    const int64_t colLeft = std::max<int64_t>(clip.Left, fromX), colRight = std::min<int64_t>(clip.Right, toX);
    if (colLeft >= colRight) return;
    const int64_t pixels = colRight - colLeft, columns = 8 * pixels, words = columns / 64 + 1;
    const int64_t rows = rowBottom - rowTop;
    if (rows * words <= SampleBitsLimit) {
      FillEvenOdd8(Bitmap, Outlines, Count, rowTop, rows, colLeft, pixels, colLeft > fromX || colRight < toX,
                   blendPixel, plainBlend, Color);
      return;
    }
  }

  // Sub-scanline k lies at base + k step. Count the crossings per sub-scanline (each edge adds one
  // to its range), then place the lists one after the other.
  const int64_t base = rowTop * FixedOne + half;
  const int32_t total = static_cast<int32_t>((rowBottom - rowTop) * S);
  sc.Start.assign(static_cast<std::size_t>(total) + 1, 0);
  int32_t* const start = sc.Start.data();
  if (sc.Edges.size() < vertices) sc.Edges.resize(vertices);
  TEdge* const edges = sc.Edges.data();
  std::size_t edgeCount = 0;
  for (std::size_t o = 0; o < Count; ++o) {
    const TArrayOfFixedPoint& outline = Outlines[o];
    const std::size_t n = outline.size();
    if (n < 3) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const TFixedPoint& a = outline[i];
      const TFixedPoint& b = outline[i + 1 == n ? 0 : i + 1];
      if (a.Y == b.Y) continue;
      TEdge e = a.Y < b.Y ? TEdge{a.X, a.Y, b.X, b.Y, 1, 0, 0} : TEdge{b.X, b.Y, a.X, a.Y, -1, 0, 0};
      // Sub-scanlines k with Y0 <= ys(k) < Y1.
      const int64_t first = std::max<int64_t>(0, (e.Y0 - base + step - 1) >> stepShift);
      const int64_t end = std::min<int64_t>(total, (e.Y1 - base + step - 1) >> stepShift);
      if (first >= end) continue;
      e.First = static_cast<int32_t>(first);
      e.End = static_cast<int32_t>(end);
      ++start[first];
      --start[end];
      edges[edgeCount++] = e;
    }
  }
  int32_t crossings = 0;
  for (int32_t k = 0, open = 0; k <= total; ++k) {
    open += start[k];
    start[k] = crossings;
    crossings += open;
  }
  if (sc.Crossings.size() < static_cast<std::size_t>(crossings)) sc.Crossings.resize(static_cast<std::size_t>(crossings));
  sc.Fill.assign(sc.Start.begin(), sc.Start.end());
  int32_t* const fill = sc.Fill.data();
  TCrossing* const cr = sc.Crossings.data();
  const int64_t sampleLeft = static_cast<int64_t>(clip.Left) * S, sampleRight = static_cast<int64_t>(clip.Right) * S;
  // A crossing's sample column is CeilDiv(x S - 1/2, 1) = (x S + 32767) shr 16, which equals
  // (x + 32768 / S - 1) shr (16 - log2 S) for whole x.
  const int64_t sampleRound = FixedOne / (2 * S) - 1;
  // One edge's sub-scanlines [First, End): x = X0 + trunc(n dx / den) with n = ys - Y0 >= 0, that
  // is X0 + floor(n dx / den) or, for dx < 0, X0 - floor(n |dx| / den); the floor quotient and its
  // remainder step exactly. Clamping to the clip's sample columns only where the edge leaves them.
  auto walk = [&](const TEdge& e, auto Negative, auto Clamp) {
    const int64_t den = e.Y1 - e.Y0, adx = Negative ? e.X0 - e.X1 : e.X1 - e.X0;
    int64_t q, r, dq, dr;
    const double inv = 1.0 / static_cast<double>(den);
    FloorMulDiv(base + static_cast<int64_t>(e.First) * step - e.Y0, adx, den, inv, q, r);
    FloorMulDiv(step, adx, den, inv, dq, dr);
    const int64_t origin = e.X0 + sampleRound;
    // (sample - sampleLeft) shl 1, plus 1 when the edge runs downwards.
    const int64_t keyBase = (e.Dir > 0 ? 1 : 0) - 2 * sampleLeft;
    auto emit = [&](int32_t K, int64_t Q) {
      int64_t sample = (Negative ? origin - Q : origin + Q) >> stepShift;
      if constexpr (Clamp) sample = std::clamp(sample, sampleLeft, sampleRight);
      cr[fill[K]++] = (sample << 1) + keyBase;
    };
    // Two walks, of the even and the odd sub-scanlines from First, each stepping two at a time:
    // the steps' carries do not wait on each other. The carry of the remainder without a branch
    // (its pattern is irregular).
    int64_t q1 = q, r1 = r;
    AdvanceWalk(q1, r1, dq, dr, den);
    int64_t dq2 = dq, dr2 = dr;
    AdvanceWalk(dq2, dr2, dq, dr, den);
    int32_t k = e.First;
    for (; k + 1 < e.End; k += 2) {
      emit(k, q);
      emit(k + 1, q1);
      AdvanceWalk(q, r, dq2, dr2, den);
      AdvanceWalk(q1, r1, dq2, dr2, den);
    }
    if (k < e.End) emit(k, q);
  };
  for (std::size_t i = 0; i < edgeCount; ++i) {
    const TEdge& e = edges[i];
    const int64_t lo = std::min(e.X0, e.X1), hi = std::max(e.X0, e.X1);
    const bool inside = ((lo + sampleRound) >> stepShift) >= sampleLeft && ((hi + sampleRound) >> stepShift) <= sampleRight;
    if (e.X1 < e.X0) {
      if (inside)
        walk(e, std::true_type{}, std::false_type{});
      else
        walk(e, std::true_type{}, std::true_type{});
    } else if (inside) {
      walk(e, std::false_type{}, std::false_type{});
    } else {
      walk(e, std::false_type{}, std::true_type{});
    }
  }

  const std::size_t width = static_cast<std::size_t>(clip.Width());
  if (sc.Coverage.size() < width + 2) sc.Coverage.assign(width + 2, 0);
  int32_t* const cover = sc.Coverage.data();
  const bool alternate = FillMode == pfAlternate;
  bool drawn = false;
  for (int64_t row = rowTop; row < rowBottom; ++row) {
    int64_t lo = static_cast<int64_t>(width) + 1, hi = -1;  // accumulation cells touched in this row
    // The span [A, B) of sample columns (relative to the clip's left) into the accumulation row.
    auto addSpan = [&](int64_t A, int64_t B) {
      const int64_t pa = A >> shift, oa = A & (S - 1), pb = B >> shift, ob = B & (S - 1);
      cover[pa] += static_cast<int32_t>(S - oa);
      cover[pa + 1] += static_cast<int32_t>(oa);
      cover[pb] -= static_cast<int32_t>(S - ob);
      cover[pb + 1] -= static_cast<int32_t>(ob);
      lo = std::min(lo, pa);
      hi = std::max(hi, pb + 1);
    };
    const int32_t k0 = static_cast<int32_t>((row - rowTop) * S);
    for (int32_t k = k0; k < k0 + S; ++k) {
      TCrossing* c = cr + start[k];
      const int32_t n = start[k + 1] - start[k];
      if (n < 2) continue;
      if (n == 2) {
        // One span under either rule (one crossing passed: odd, and a winding of +-1).
        const int64_t a = CrossingSample(c[0]), b = CrossingSample(c[1]);
        if (a != b) addSpan(std::min(a, b), std::max(a, b));
        continue;
      }
      if (n == 4) {  // a sorting network
        SortPair(c[0], c[1]);
        SortPair(c[2], c[3]);
        SortPair(c[0], c[2]);
        SortPair(c[1], c[3]);
        SortPair(c[1], c[2]);
      } else {
        for (int32_t i = 1; i < n; ++i) {  // insertion sort: a handful
          const TCrossing v = c[i];
          int32_t p = i;
          for (; p > 0 && c[p - 1] > v; --p) c[p] = c[p - 1];
          c[p] = v;
        }
      }
      int32_t winding = 0;
      for (int32_t i = 0; i + 1 < n; ++i) {
        winding += alternate ? 1 : CrossingDir(c[i]);
        if (alternate ? (winding & 1) == 0 : winding == 0) continue;
        const int64_t a = CrossingSample(c[i]), b = CrossingSample(c[i + 1]);
        if (a < b) addSpan(a, b);
      }
    }
    if (lo > hi) continue;
    TColor32* line = Bitmap->GetPixelPtr(clip.Left, static_cast<int32_t>(row));
    const int64_t last = std::min<int64_t>(hi, static_cast<int64_t>(width) - 1);
    int32_t c = 0;
    for (int64_t p = lo; p <= last; ++p) {
      c += cover[p];
      cover[p] = 0;
      if (c == 0) continue;
      drawn = true;
      blendPixel(line[p], c);
    }
    for (int64_t p = last + 1; p <= hi; ++p) cover[p] = 0;
  }
  if (drawn) Bitmap->Changed();
}

void PolylineTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed) {
  if (!Bitmap) return;
  Segments(
      Bitmap, Points, Closed,
      [](TBitmap32* B, const TFixedPoint& a, const TFixedPoint& b, bool Last, TColor32 C) {
        B->LineTS(RoundFixed(a.X), RoundFixed(a.Y), RoundFixed(b.X), RoundFixed(b.Y), C, Last);
      },
      Color);
}

void PolylineXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed) {
  if (!Bitmap) return;
  Segments(
      Bitmap, Points, Closed,
      [](TBitmap32* B, const TFixedPoint& a, const TFixedPoint& b, bool Last, TColor32 C) {
        B->LineXS(a.X, a.Y, b.X, b.Y, C, Last);
      },
      Color);
}

void PolylineXSP(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, bool Closed) {
  if (!Bitmap) return;
  Segments(
      Bitmap, Points, Closed,
      [](TBitmap32* B, const TFixedPoint& a, const TFixedPoint& b, bool Last, TColor32) {
        B->LineXSP(a.X, a.Y, b.X, b.Y, Last);
      },
      0);
}

void TPolygon32::Offset(TFixed DX, TFixed DY) {
  for (auto& outline : FPoints)
    for (TFixedPoint& p : outline) {
      p.X += DX;
      p.Y += DY;
    }
}

void TPolygon32::DrawFill(TBitmap32* Bitmap, TColor32 Color) {
  if ((Color >> 24) == 0) return;
  PolyPolygonXS(Bitmap, FPoints, Color, FillMode, Antialiased ? AntialiasMode : amNone);
}

void TPolygon32::DrawEdge(TBitmap32* Bitmap, TColor32 Color) {
  if ((Color >> 24) == 0) return;
  for (const TArrayOfFixedPoint& outline : FPoints)
    if (Antialiased)
      PolylineXS(Bitmap, outline, Color, Closed);
    else
      PolylineTS(Bitmap, outline, Color, Closed);
}

void TPolygon32::Draw(TBitmap32* Bitmap, TColor32 OutlineColor, TColor32 FillColor) {
  Bitmap->BeginUpdate();
  if ((OutlineColor >> 24) != 0) {
    DrawEdge(Bitmap, OutlineColor);
    if (Antialiased) {
      Offset(-FixedOne, -FixedOne);
      DrawEdge(Bitmap, OutlineColor);
      Offset(FixedOne, FixedOne);
    }
  }
  DrawFill(Bitmap, FillColor);
  Bitmap->EndUpdate();
  Bitmap->Changed();
}

}  // namespace qb
