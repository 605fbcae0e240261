/*
 * Draws four picture transitions that differ only in which part of the incoming picture lands
 * where at a given progress, and with what alpha. Init runs once per transition and replaces a
 * random style by a fixed one in myStyle, which the drawing code reads from then on. For each
 * frame DrawTransition turns the time into progress, works out source and destination rectangles
 * and hands them to the shared drawing routines of the base class. Changes to the picture's master
 * alpha during a frame are undone by a scope guard, except in the cross-fade, which sets the alpha
 * in InitDrawTransition before the frame is drawn. Saving and loading use the same field order.
 */
#include "transitions/PictureTransitions.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "core/ScopeGuard.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"

namespace qb {

// With no target there is nothing to measure, so even an empty SourceRect comes back unchanged.
TRect EffectiveSourceRect(const TRect& SourceRect, const TBitmap32* Target) noexcept {
  if (!IsRectEmpty(SourceRect) || !Target) return SourceRect;
  return Target->BoundsRect();
}

namespace {

// The alpha of a fading family at progress P: Trunc(P x 255) at most 255.
uint32_t TruncAlpha(double P) noexcept { return uint32_t(std::min(int32_t(std::trunc(P * 255.0)), 255)); }

// Reads a style byte; a value outside the enumeration gives the family's default.
template <class E>
E ReadStyle(IKVFStream* Stream, E Last, E Default) {
  // The byte is consumed whether or not it is valid, so the fields that follow in the stream stay
  // aligned.
  const uint8_t v = Stream->ReadByte();
  return v <= uint8_t(Last) ? E(v) : Default;
}

}  // namespace

// ---- cross-fade ----

void TAlphablendingTransitionPlugin::InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) {
  inherited::InitDrawTransition(Time, APaintBox, Rect);
  // The base call comes first; the alpha set here is what DrawTransition uses, since that method
  // ignores its own time argument.
  if (TargetBitmap) TargetBitmap->SetMasterAlpha(FadeAlpha(Time));
}

uint32_t TAlphablendingTransitionPlugin::FadeAlpha(int32_t Time) const noexcept {
  // Halfway through, 0.5 x 255 = 127.5 is cut to 127; the full 255 is reached only at progress 1.
  return uint32_t(std::trunc(TransitionProgress(Time, FDuration) * 255.0));
}

bool TAlphablendingTransitionPlugin::DrawTransition(int32_t, TBitmap32* APaintBox) {
  ApplyMasterAlpha();
  BeginDirect3DDraw(APaintBox);
  // The guard ends the drawing on every way out of the method, including an exception thrown by
  // DrawBitmapRect.
  auto endDraw = Finally([&] { EndDirect3DDraw(); });
  DrawBitmapRect(TargetBitmap, APaintBox, EffectiveSourceRect(FSourceRect, TargetBitmap), FDestRect);
  return true;
}

// ---- slide-in ----

void TMovePictureTransitionPlugin::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TMovePictureTransitionPlugin*>(Source)) {
    Style = s->Style;
    Blend = s->Blend;
    Zoom = s->Zoom;
  }
  inherited::Assign(Source);
}

bool TMovePictureTransitionPlugin::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  const bool r = inherited::Init(DestRect, ATargetBitmap, vQuality);
  // The direction is drawn once per Init and kept in myStyle. Choosing it in DrawTransition would
  // make the picture jump between sides from frame to frame. Style itself stays random, so the
  // next Init chooses again.
  myStyle = Style == mptsRandom ? TMovePictureTransitionStyle(Random(4)) : Style;
  return r;
}

bool TMovePictureTransitionPlugin::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  if (!TargetBitmap) return true;
  BeginDirect3DDraw(APaintBox);
  // Read before anything changes it, so the guard can give the picture its own alpha back after
  // the frame.
  const uint32_t saved = TargetBitmap->GetMasterAlpha();
  auto restore = Finally([&] {
    TargetBitmap->SetMasterAlpha(saved);
    EndDirect3DDraw();
  });
  {
    const double p = TransitionProgress(Time, FDuration);
    const TRect whole = EffectiveSourceRect(FSourceRect, TargetBitmap);
    TRect s = whole, d = FDestRect;
    switch (myStyle) {
      case mptsLeft:
        // The picture enters from the left with its right edge in front. With a destination of
        // 0..800, a source of 0..400 and p = 0.25, the destination becomes 0..200 and the source
        // 300..400. Both strips take the same share of their side, so the scale stays constant
        // while the picture moves.
        d.Right = d.Left + Nearest(d.Width() * p);
        s.Left = s.Right - Nearest(s.Width() * p);
        break;
      case mptsTop:
        d.Bottom = d.Top + Nearest(d.Height() * p);
        s.Top = s.Bottom - Nearest(s.Height() * p);
        break;
      case mptsRight:
        // The mirror case: with the same numbers the destination is 600..800 and the source
        // 0..100, so the picture's left edge leads.
        d.Left = d.Right - Nearest(d.Width() * p);
        s.Right = s.Left + Nearest(s.Width() * p);
        break;
      // Handles mptsBottom: the strip grows upwards from the lower edge, showing the top rows of
      // the picture first.
      default:
        d.Top = d.Bottom - Nearest(d.Height() * p);
        s.Bottom = s.Top + Nearest(s.Height() * p);
        break;
    }
    // With Zoom the strip always shows the whole picture, so it is squeezed at first and stretches
    // to its final size instead of sliding.
    if (Zoom) s = whole;
    TargetBitmap->SetMasterAlpha(Blend ? TruncAlpha(p) : 255);
    ApplyMasterAlpha();
    DrawBitmapRect(TargetBitmap, APaintBox, s, d);
  }
  return true;
}

void TMovePictureTransitionPlugin::RandomProperties() {
  Style = TMovePictureTransitionStyle(Random(4));
  // True in about one case in five, so most random choices slide without fading or zooming.
  Blend = Random(5) == 1;
  Zoom = Random(5) == 1;
}

bool TMovePictureTransitionPlugin::SaveToStream(IKVFStream* Stream) {
  if (!inherited::SaveToStream(Stream)) return false;
  try {
    Stream->WriteByte(uint8_t(Style));
    Stream->WriteBool(Blend);
    Stream->WriteBool(Zoom);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TMovePictureTransitionPlugin::LoadFromStream(IKVFStream* Stream) {
  if (!inherited::LoadFromStream(Stream)) return false;
  try {
    // The fields must be read in the order SaveToStream writes them: Style, Blend, Zoom. If a
    // later read throws, the ones already assigned keep their new values.
    Style = ReadStyle(Stream, mptsRandom, mptsRandom);
    Blend = Stream->ReadBool();
    Zoom = Stream->ReadBool();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- blinds ----

void TBlindTransitionPlugin::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TBlindTransitionPlugin*>(Source)) {
    Style = s->Style;
    Blend = s->Blend;
    Zoom = s->Zoom;
    Blinds = s->Blinds;
  }
  inherited::Assign(Source);
}

bool TBlindTransitionPlugin::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  const bool r = inherited::Init(DestRect, ATargetBitmap, vQuality);
  // Fixes the direction for the whole run, as the blinds of successive frames must grow from the
  // same edge.
  myStyle = Style == btsRandom ? TBlindTransitionStyle(Random(4)) : Style;
  return r;
}

namespace {

// Calls Fn(dst, src) for every blind of the transition at progress P.
template <class F>
void ForEachBlind(const TBlindTransitionPlugin& T, const TRect& Dest, const TBitmap32& Target, double P, F&& Fn) {
  // Blinds that open to the left or right divide the width, the others the height; the sizes below
  // follow this axis.
  const bool horz = T.myStyle == btsLeft || T.myStyle == btsRight;
  // A count below 1 counts as 1; more blinds than pixels on either side would only add blinds
  // narrower than a pixel (and a damaged count would loop for billions of them).
  const int32_t pixels = std::max({horz ? Dest.Width() : Dest.Height(), horz ? Target.GetWidth() : Target.GetHeight(), 1});
  const int32_t blinds = std::clamp(T.Blinds, 1, pixels);
  const bool fromEnd = T.myStyle == btsRight || T.myStyle == btsBottom;
  const float destStart = float(horz ? Dest.Left : Dest.Top);
  const float destSize = float(horz ? Dest.Width() : Dest.Height());
  const float targetSize = float(horz ? Target.GetWidth() : Target.GetHeight());
  // b is the destination width of one blind and v the part of it open at P; sb and sv are the same
  // for the source. With 10 blinds, a destination of 1000, a picture of 500 and P = 0.5 this gives
  // b = 100, v = 50, sb = 50 and sv = 25.
  const float b = destSize / float(blinds), v = float(P) * b;
  const float sb = targetSize / float(blinds), sv = float(P) * sb;
  // With Zoom each blind shows its full source strip, squeezed into the open part; otherwise the
  // source opens at the same rate as the destination.
  const float shown = T.Zoom ? sb : sv;
  for (int32_t i = 0; i < blinds; ++i) {
    float d0, d1, s0, s1;
    if (!fromEnd) {
      // Each blind is anchored at its near edge and grows forward. With the numbers above and a
      // destination starting at 0, blind 3 covers 300..350 and takes 150..175 of the picture.
      const int32_t g = i;
      d0 = destStart + float(g) * b;
      d1 = d0 + v;
      s0 = float(g) * sb;
      s1 = s0 + shown;
      // Float rounding can push the end of the last blind slightly past the picture, so the source
      // end is held at the picture's size.
      if (s1 > targetSize) {
        d1 -= s1 - targetSize;
        s1 = targetSize;
      }
    } else {
      // Counting from i + 1 gives the far edge of the blind, which stays fixed while the near edge
      // moves back. Blind 3 then covers 350..400 and takes 175..200 of the picture.
      const int32_t g = i + 1;
      d1 = destStart + float(g) * b;
      d0 = d1 - v;
      s1 = float(g) * sb;
      s0 = s1 - shown;
      if (s1 > targetSize) {
        d1 -= s1 - targetSize;
        s1 = targetSize;
      }
    }
    TFloatRect dst, src;
    if (horz) {
      dst = {d0, float(Dest.Top), d1, float(Dest.Bottom)};
      src = {s0, 0.0f, s1, float(Target.GetHeight())};
    } else {
      dst = {float(Dest.Left), d0, float(Dest.Right), d1};
      src = {0.0f, s0, float(Target.GetWidth()), s1};
    }
    Fn(dst, src);
  }
}

}  // namespace

std::vector<TBlindTransitionPlugin::TBlindPart> TBlindTransitionPlugin::BlindParts(double P) const {
  std::vector<TBlindPart> parts;
  // Without a picture there is no source size to divide, so the list stays empty.
  if (TargetBitmap)
    ForEachBlind(*this, FDestRect, *TargetBitmap, P,
                 [&](const TFloatRect& d, const TFloatRect& s) { parts.push_back({d, s}); });
  return parts;
}

bool TBlindTransitionPlugin::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  if (!TargetBitmap) return true;
  BeginDirect3DDraw(APaintBox);
  const uint32_t saved = TargetBitmap->GetMasterAlpha();
  auto restore = Finally([&] {
    TargetBitmap->SetMasterAlpha(saved);
    EndDirect3DDraw();
  });
  {
    const double p = TransitionProgress(Time, FDuration);
    // Rounded here, while the slide-in truncates: at p = 0.999 this gives 255, where TruncAlpha
    // gives 254.
    TargetBitmap->SetMasterAlpha(Blend ? uint32_t(Nearest(p * 255.0)) : 255);
    ApplyMasterAlpha();
    ForEachBlind(*this, FDestRect, *TargetBitmap, p, [&](const TFloatRect& d, const TFloatRect& s) {
      DrawBitmapFloatRect(TargetBitmap, APaintBox, nullptr, d, s);
    });
  }
  return true;
}

void TBlindTransitionPlugin::RandomProperties() {
  Style = TBlindTransitionStyle(Random(4));
  Blend = Random(5) == 1;
  Zoom = Random(5) == 1;
  // Three draws are added up, giving 5 to 32 blinds with middle values more likely than the
  // extremes.
  Blinds = 5 + Random(10);
  Blinds += Random(10);
  Blinds += Random(10);
  // Fewer than 8 blinds are wide, and those are then always drawn zoomed.
  if (Blinds < 8) Zoom = true;
}

bool TBlindTransitionPlugin::SaveToStream(IKVFStream* Stream) {
  if (!inherited::SaveToStream(Stream)) return false;
  try {
    Stream->WriteByte(uint8_t(Style));
    // The count sits between the style and the two flags; LoadFromStream depends on this order.
    Stream->WriteInteger(Blinds);
    Stream->WriteBool(Blend);
    Stream->WriteBool(Zoom);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TBlindTransitionPlugin::LoadFromStream(IKVFStream* Stream) {
  if (!inherited::LoadFromStream(Stream)) return false;
  try {
    Style = ReadStyle(Stream, btsRandom, btsRandom);
    // Taken unchecked; ForEachBlind limits it at drawing time, so saving again writes the same
    // number back.
    Blinds = Stream->ReadInteger();
    Blend = Stream->ReadBool();
    Zoom = Stream->ReadBool();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- stripes ----

void TStripeTransitionPlugin::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TStripeTransitionPlugin*>(Source)) {
    Style = s->Style;
    Blend = s->Blend;
    Stripes = s->Stripes;
  }
  inherited::Assign(Source);
}

bool TStripeTransitionPlugin::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  const bool r = inherited::Init(DestRect, ATargetBitmap, vQuality);
  // All six fixed styles can be drawn, including the two that work from both ends.
  myStyle = Style == stsRandom ? TStripeTransitionStyle(Random(6)) : Style;
  return r;
}

namespace {

// True when the stripes stand upright and are counted along the width; otherwise they are counted
// along the height.
bool VerticalStripes(TStripeTransitionStyle S) noexcept { return S == stsLeft || S == stsRight || S == stsVert; }

// Rounds up, so 1000 split by 80 gives 13. The sum is made in 64 bits because A + B - 1 could
// overflow 32; B must be positive.
int32_t CeilDiv(int32_t A, int32_t B) noexcept { return A <= 0 ? 0 : int32_t((int64_t(A) + B - 1) / B); }

// The stripes due at progress P in drawing order, into Out (cleared first).
void CollectDueStripes(TStripeTransitionStyle Style, int32_t N, double P, std::vector<int32_t>& Out) {
  Out.clear();
  if (N <= 0) return;
  // For N = 7 the highest odd index is 5 and the highest even one 6. With N = 1 there is no odd
  // index and this becomes -1, but no branch below then uses it.
  const int32_t highestOdd = (N - 1) % 2 == 1 ? N - 1 : N - 2;
  const int32_t highestEven = (N - 1) % 2 == 0 ? N - 1 : N - 2;
  const int32_t evens = (N + 1) / 2;
  for (int32_t j = 0; j < N; ++j) {
    int32_t k;
    bool due;
    switch (Style) {
      case stsRight:
      case stsBottom: {
        const int32_t odds = N / 2;
        // Odd stripes come first from the far end, then the even ones from the near end: N = 7
        // gives 5, 3, 1, 0, 2, 4, 6.
        k = j < odds ? highestOdd - 2 * j : 2 * (j - odds);
        // Nothing is due at P = 0 and everything at P = 1. With N = 7 and P = 0.5 the test is 6 -
        // j >= 3.5, so the first three are due.
        due = double(N - 1 - j) >= (1.0 - P) * double(N);
        break;
      }
      case stsHorz:
      case stsVert:
        // Even stripes run in from the far end and odd ones from the near end, taking turns: N = 7
        // gives 6, 1, 4, 3, 2, 5, 0.
        k = (j % 2 == 1) ? j : highestEven - j;
        due = double(j) <= double(N) * P;
        break;
      default:
        // Even stripes go forward, then the odd ones come back to fill the gaps: N = 7 gives 0, 2,
        // 4, 6, 5, 3, 1.
        k = j < evens ? 2 * j : highestOdd - 2 * (j - evens);
        // The first stripe is due already at P = 0. With N = 7 and P = 0.5 the limit is 3.5, so
        // four stripes are due.
        due = double(j) <= double(N) * P;
        break;
    }
    if (due) Out.push_back(k);
  }
}

}  // namespace

TStripeTransitionPlugin::TStripeGrid TStripeTransitionPlugin::Grid() const {
  TStripeGrid g;
  if (!TargetBitmap) return g;
  const int32_t stripes = std::max(Stripes, 1);
  const bool vert = VerticalStripes(myStyle);
  const int32_t destSize = vert ? FDestRect.Width() : FDestRect.Height();
  const int32_t targetSize = vert ? TargetBitmap->GetWidth() : TargetBitmap->GetHeight();
  // At least 1, because the stripe size is the divisor for the count below.
  g.ds = std::max(CeilDiv(destSize, stripes), 1);
  g.ss = std::max(CeilDiv(targetSize, stripes), 1);
  // The count is derived again from the rounded size and can be lower than Stripes: 1000 pixels
  // with 80 stripes give a size of 13 and 77 stripes. An empty destination gives 0, so nothing is
  // drawn.
  g.n = CeilDiv(destSize, g.ds);
  return g;
}

std::vector<int32_t> TStripeTransitionPlugin::DueStripes(double P) const {
  std::vector<int32_t> out;
  CollectDueStripes(myStyle, Grid().n, P, out);
  return out;
}

bool TStripeTransitionPlugin::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  if (!TargetBitmap) return true;
  // On the card this call and FlushSquareBuffer in the guard enclose the stripes, in place of the
  // BeginDirect3DDraw pair of the other families.
  if (WPool && WPool->DX()) WPool->DX()->PrepareSquareDraw();
  const uint32_t savedAlpha = TargetBitmap->GetMasterAlpha();
  const TDrawMode savedMode = TargetBitmap->GetDrawMode();
  auto restore = Finally([&] {
    TargetBitmap->SetMasterAlpha(savedAlpha);
    TargetBitmap->SetDrawMode(savedMode);
    if (WPool && WPool->DX()) WPool->DX()->FlushSquareBuffer(TargetTexture(), nullptr);
  });
  {
    const double p = TransitionProgress(Time, FDuration);
    TargetBitmap->SetMasterAlpha(Blend ? TruncAlpha(p) : 255);
    ApplyMasterAlpha();
    if (!WPool) {
      if (FMasterAlpha == 255) TargetBitmap->SetDrawMode(dmOpaque);
      else TargetBitmap->SetCombineMode(cmMerge);
    }
    const TStripeGrid g = Grid();
    const bool vert = VerticalStripes(myStyle);
    const int32_t targetSize = vert ? TargetBitmap->GetWidth() : TargetBitmap->GetHeight();
    CollectDueStripes(myStyle, g.n, p, FDue);
    for (const int32_t k : FDue) {
      int32_t s0 = k * g.ss, s1 = s0 + g.ss;
      int32_t d0 = (vert ? FDestRect.Left : FDestRect.Top) + k * g.ds, d1 = d0 + g.ds;
      // Rounded-up sizes make the last stripe overrun. With 100 pixels on both sides and 7 stripes
      // each is 15 wide, so stripe 6 would span 90..105 and is cut to 90..100 in source and
      // destination.
      if (s1 > targetSize) {
        d1 -= s1 - targetSize;
        s1 = targetSize;
      }
      const TRect src = vert ? TRect{s0, 0, s1, TargetBitmap->GetHeight()} : TRect{0, s0, TargetBitmap->GetWidth(), s1};
      const TRect dst = vert ? TRect{d0, FDestRect.Top, d1, FDestRect.Bottom} : TRect{FDestRect.Left, d0, FDestRect.Right, d1};
      DrawBitmapRect(TargetBitmap, APaintBox, src, dst);
    }
  }
  return true;
}

void TStripeTransitionPlugin::RandomProperties() {
  Style = TStripeTransitionStyle(Random(6));
  Blend = Random(5) == 1;
  // Gives 5 to 100 stripes.
  Stripes = Random(96) + 5;
}

bool TStripeTransitionPlugin::SaveToStream(IKVFStream* Stream) {
  if (!inherited::SaveToStream(Stream)) return false;
  try {
    Stream->WriteByte(uint8_t(Style));
    Stream->WriteInteger(Stripes);
    Stream->WriteBool(Blend);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TStripeTransitionPlugin::LoadFromStream(IKVFStream* Stream) {
  if (!inherited::LoadFromStream(Stream)) return false;
  try {
    // Style, Stripes and Blend are read in the order they were written; an unknown style becomes
    // random and is resolved by the next Init.
    Style = ReadStyle(Stream, stsRandom, stsRandom);
    Stripes = Stream->ReadInteger();
    Blend = Stream->ReadBool();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
