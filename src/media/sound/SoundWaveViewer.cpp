/*
 * Draws a sound's waveform, with its volume envelope on top, into a rectangle of a canvas. The
 * Draw overload for bitmaps wraps the bitmap in a TBitmapWaveCanvas and calls the canvas overload,
 * which paints frame and background and passes the inner rectangle to DrawWaveData. That method
 * converts times to a pixel area and a range of peaks, draws the peaks as polygons or as columns
 * depending on which are more numerous, and then lays the centre line and the envelope over them.
 * The clip rectangle is shared state: it is narrowed first to the visible part and then to the
 * waveform's area, and the bitmap gets its own clip back when the canvas is destroyed.
 */
#include "media/sound/SoundWaveViewer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bitmap/Bitmap32Tools.h"

namespace qb {

namespace {

// Rounds to the nearest integer, halves to even.
int32_t ViewerNearest(double X) {
  // Divisions by a zero span give infinity or NaN here; converting those to an integer is
  // undefined in C++, so they become 0.
  if (!std::isfinite(X)) return 0;
  // Clamping comes before the cast because a double outside the int32_t range must not be
  // converted. With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int32_t>(std::clamp(std::nearbyint(X), -2147483647.0, 2147483647.0));
}

// Right and Bottom are exclusive. Rectangles that do not overlap give a default TRect rather than
// one with swapped edges, so callers need only test IsEmpty.
TRect Intersect(const TRect& A, const TRect& B) {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.IsEmpty()) return TRect{};
  return r;
}

// The key-frame index at a time: 0 before the first key, the last index after the last key.
int32_t KeyIndexAt(TSoundWaveViewer::TVolumes& V, double Time) {
  const int32_t i = V.GetIndex(Time);
  // A negative index means that no key was found for the time, and the nearer end is used instead.
  // This needs at least one key, which DrawWaveData checks before calling.
  if (i >= 0) return i;
  return Time < V.FirstTime() ? 0 : V.Count() - 1;
}

// Draws a key-frame handle, a square of 7 by 7 pixels centred on P: for P.X = 10 it spans 7 to 13.
// The square is cut to Clip before it is framed, so a handle at the border still gets a closed
// frame.
void Handle(TWaveCanvas& C, const TWavePoint& P, const TRect& Clip) {
  const TRect r = Intersect(TRect{P.X - 3, P.Y - 3, P.X + 4, P.Y + 4}, Clip);
  if (r.IsEmpty()) return;
  C.FillRectBlend(r, clWaveHandleFill);
  C.FrameRectBlend(r, clWaveHandleFrame);
}

}  // namespace

// ---- TBitmapWaveCanvas ----------------------------------------------------------------------
// Lines, pixels, rectangles, the gradient and the anti-aliased lines are the bitmap's own
// (blended, clipped to the bitmap's clip rectangle); the bitmap has no polygon filler, so the
// four-corner polygons are filled here line by line through its blended horizontal lines.

TBitmapWaveCanvas::TBitmapWaveCanvas(TBitmap32* ABitmap)
    : FBitmap(ABitmap), FClip(ABitmap->GetClipRect()), FSavedClip(ABitmap->GetClipRect()) {}

// The bitmap must outlive the canvas, since its original clip rectangle is restored here.
TBitmapWaveCanvas::~TBitmapWaveCanvas() { FBitmap->SetClipRect(FSavedClip); }

void TBitmapWaveCanvas::SetClip(const TRect& Clip) {
  // Intersects with the clip saved at construction, not with the current one, so a later call may
  // widen the clip again but never beyond what the bitmap allowed at the start.
  FClip = Intersect(Clip, FSavedClip);
  FBitmap->SetClipRect(FClip);
}

void TBitmapWaveCanvas::SetPixelBlend(int32_t X, int32_t Y, TColor32 Color) {
  if (!FClip.IsEmpty()) FBitmap->SetPixelTS(X, Y, Color);
}

void TBitmapWaveCanvas::HorzLineBlend(int32_t X1, int32_t Y, int32_t X2, TColor32 Color) {
  if (!FClip.IsEmpty()) FBitmap->HorzLineTS(X1, Y, X2, Color);
}

void TBitmapWaveCanvas::VertLineBlend(int32_t X, int32_t Y1, int32_t Y2, TColor32 Color) {
  if (!FClip.IsEmpty()) FBitmap->VertLineTS(X, Y1, Y2, Color);
}

void TBitmapWaveCanvas::FillGradient(const TRect& R, TColor32 Top, TColor32 Bottom) {
  const int32_t h = R.Height();
  if (h <= 0 || R.Width() <= 0 || FClip.IsEmpty()) return;
  // One colour per line from Top to Bottom; the gradient fill walks the list line by line.
  FGradient.resize(static_cast<size_t>(h));
  // k runs from 0 at the top line to 255 at the bottom line; a height of 5 gives 0, 63, 127, 191,
  // 255. A single line takes the Top colour, which also avoids dividing by zero.
  for (int32_t y = 0; y < h; ++y) {
    const int32_t k = h > 1 ? y * 255 / (h - 1) : 0;
    TColor32 c = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t a = (Top >> shift) & 0xFF, b = (Bottom >> shift) & 0xFF;
      // The four bytes, alpha included, are mixed separately. Adding 127 rounds to nearest: 10 and
      // 20 at k = 127 give (1280 + 2540 + 127) / 255 = 15, where plain truncation would give 14.
      c |= static_cast<TColor32>((a * (255 - k) + b * k + 127) / 255) << shift;
    }
    FGradient[static_cast<size_t>(y)] = c;
  }
  // The gradient fill's rectangle includes its right column and bottom line.
  FillRectGradient(FBitmap, TRect{R.Left, R.Top, R.Right - 1, R.Bottom - 1}, FGradient);
}

void TBitmapWaveCanvas::FillRectBlend(const TRect& R, TColor32 Color) {
  if (!FClip.IsEmpty()) FBitmap->FillRectTS(R, Color);
}

void TBitmapWaveCanvas::FrameRectBlend(const TRect& R, TColor32 Color) {
  if (!FClip.IsEmpty()) FBitmap->FrameRectTS(R, Color);
}

void TBitmapWaveCanvas::Polygon(const TWavePoint (&P)[4], TColor32 Color) {
  if (FClip.IsEmpty()) return;
  int32_t minY = P[0].Y, maxY = P[0].Y;
  for (const TWavePoint& p : P) {
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  // Limiting the lines to the clip keeps the loop short for polygons that reach far outside it.
  minY = std::max(minY, FClip.Top);
  maxY = std::min(maxY, FClip.Bottom - 1);
  double xs[4];
  for (int32_t y = minY; y <= maxY; ++y) {
    // Alternate fill: crossings of the edges with the line's centre, filled pairwise.
    const double cy = y + 0.5;
    int n = 0;
    for (int i = 0; i < 4; ++i) {
      const TWavePoint& a = P[i];
      const TWavePoint& b = P[(i + 1) % 4];
      // Skips edges that do not cross this line. Horizontal edges always fall out here, so the
      // division below never has a zero divisor. As cy lies halfway between integers, no corner
      // lies exactly on it and the closed outline gives an even number of crossings.
      if ((a.Y <= cy) == (b.Y <= cy)) continue;
      xs[n++] = a.X + (cy - a.Y) * (b.X - a.X) / static_cast<double>(b.Y - a.Y);
    }
    // At most four crossings: an insertion sort.
    for (int i = 1; i < n; ++i) {
      for (int j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
    }
    // Filling between sorted pairs also handles a shape whose edges cross, which arises when
    // neighbouring peak heights differ in sign.
    for (int i = 0; i + 1 < n; i += 2) {
      // Takes the pixels whose centres lie from the left crossing up to, but not including, the
      // right one: crossings 2.0 and 5.0 fill pixels 2 to 4. The fills of two polygons sharing an
      // edge therefore do not blend the same pixel twice.
      const int32_t x1 = static_cast<int32_t>(std::ceil(xs[i] - 0.5));
      const int32_t x2 = static_cast<int32_t>(std::ceil(xs[i + 1] - 0.5)) - 1;
      if (x1 <= x2) FBitmap->HorzLineTS(x1, y, x2, Color);
    }
  }
  // The outline (the pen) in the same colour, each corner once.
  for (int i = 0; i < 4; ++i) FBitmap->LineTS(P[i].X, P[i].Y, P[(i + 1) % 4].X, P[(i + 1) % 4].Y, Color, false);
}

void TBitmapWaveCanvas::LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Color, bool DrawLast) {
  if (!FClip.IsEmpty()) FBitmap->LineAS(X1, Y1, X2, Y2, Color, DrawLast);
}

// ---- TSoundWaveViewer -----------------------------------------------------------------------

void TSoundWaveViewer::Draw(TWaveCanvas& Canvas, const TRect& R, TVolumes* Volumes, double TotalTime,
                            double TimeAfter, double TimeBefore, int32_t EndPos, int32_t StartPos,
                            TSoundWaveData* Wave, bool Selected, const TRect& ClipRect) {
  const TRect clip = Intersect(ClipRect, R);
  if (clip.IsEmpty()) return;
  Canvas.SetClip(clip);
  const TRect inner{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
  // The frame has a top, a left and a right line; the side lines start one pixel lower so that the
  // corners are blended once.
  Canvas.HorzLineBlend(R.Left, R.Top, R.Right - 1, clWaveFrame);
  Canvas.VertLineBlend(R.Left, R.Top + 1, R.Bottom - 1, clWaveFrame);
  Canvas.VertLineBlend(R.Right - 1, R.Top + 1, R.Bottom - 1, clWaveFrame);
  if (inner.IsEmpty()) return;
  Canvas.FillGradient(inner, clWaveBackgroundTop, clWaveBackgroundBottom);
  // Called even without a waveform: DrawWaveData then returns at once and the frame and background
  // remain.
  DrawWaveData(Canvas, inner, Volumes, TotalTime, TimeAfter, TimeBefore, EndPos, StartPos, Wave, Selected, clip);
}

void TSoundWaveViewer::Draw(TBitmap32* Bitmap, const TRect& R, TVolumes* Volumes, double TotalTime,
                            double TimeAfter, double TimeBefore, int32_t EndPos, int32_t StartPos,
                            TSoundWaveData* Wave, bool Selected, const TRect& ClipRect) {
  if (!Bitmap) return;
  // The canvas is local, so its destructor restores the bitmap's clip when this method returns.
  TBitmapWaveCanvas canvas(Bitmap);
  Draw(canvas, R, Volumes, TotalTime, TimeAfter, TimeBefore, EndPos, StartPos, Wave, Selected, ClipRect);
}

void TSoundWaveViewer::DrawWaveData(TWaveCanvas& Canvas, const TRect& R, TVolumes* Volumes, double TotalTime,
                                    double TimeAfter, double TimeBefore, int32_t EndPos, int32_t StartPos,
                                    TSoundWaveData* Wave, bool Selected, const TRect& ClipRect) {
  DrawWaveData(Canvas, R, clSystemWindow, clSystemHighlight, Volumes, TotalTime, TimeAfter, TimeBefore, EndPos,
               StartPos, Wave, Selected, ClipRect);
}

void TSoundWaveViewer::DrawWaveData(TWaveCanvas& Canvas, const TRect& R, TColor32 Color1, TColor32 Color2,
                                    TVolumes* Volumes, double TotalTime, double TimeAfter, double TimeBefore,
                                    int32_t EndPos, int32_t StartPos, TSoundWaveData* Wave, bool Selected,
                                    const TRect& ClipRect) {
  // Written as a negated comparison so that a NaN TotalTime is rejected along with zero and
  // negative values.
  if (!Wave || Wave->SampleCount() <= 0 || !(TotalTime > 0)) return;
  const int32_t C = Wave->SampleCount();
  const int32_t D = Wave->SoundDuration();
  const int32_t w0 = R.Width();
  // The silent parts before and after the sound take their share of the width. With TotalTime
  // 10000, TimeBefore 1000, TimeAfter 2000 and a width of 500, the waveform starts 50 pixels from
  // the left and ends 100 from the right.
  const int32_t areaLeft = R.Left + ViewerNearest(TimeBefore / TotalTime * w0);
  int32_t areaRight = R.Right - ViewerNearest(TimeAfter / TotalTime * w0);

  // The peaks shown. A waveform without duration shows all its peaks (no division by zero).
  const double S = StartPos;
  double span;
  int32_t first, last;
  if (EndPos != 0 && D > 0) {
    span = static_cast<double>(EndPos) - S + 1;
    first = std::clamp(ViewerNearest(S / D * C), 0, C - 1);
    last = std::max(0, ViewerNearest(static_cast<double>(EndPos) / D * C));
    // EndPos lies beyond the end of the sound, so the area shrinks to the part that has peaks.
    // With C = 1000, D = 10000, StartPos 0 and EndPos 20000, last is 2000 and an area 400 wide
    // becomes 400 / 2001 * 1000, rounded to 200.
    if (last > C) {
      areaRight = areaLeft + ViewerNearest(static_cast<double>(areaRight - areaLeft) / (last - first + 1) * C);
      last = C - 1;
    }
  } else {
    span = static_cast<double>(D) - S + 1;
    first = 0;
    last = C - 1;
  }
  // An EndPos equal to the duration gives last = C, one past the final peak. A range that ends
  // before it starts draws nothing.
  last = std::min(last, C - 1);
  if (last < first) return;

  const TRect area{areaLeft, R.Top, areaRight, R.Bottom};
  const TRect clip = Intersect(ClipRect, area);
  if (clip.IsEmpty()) return;
  Canvas.SetClip(clip);
  const TColor32 color = Selected ? Color1 : Color2;
  const int32_t W = areaRight - areaLeft;
  const int32_t H = R.Height();
  // Scales a signed byte to half the height: at H = 100 a peak of 127 becomes 49.6, rounded to 50
  // pixels.
  const double s = H / 2.0 / 128.0;
  const int32_t y0 = R.Top + H / 2;
  const int32_t n = last - first + 1;

  if (n < W) {
    // A filled polygon per peak, symmetric about the centre from each peak's maximum.
    const double step = static_cast<double>(W) / n;
    // Starts at the peak at or before the left clip edge, so the polygon crossing that edge is
    // drawn whole. With a step of 2 and an edge 11 pixels in, from is 5 and the first polygon runs
    // from 10 to 12.
    const int32_t from = std::max(0, static_cast<int32_t>((clip.Left - areaLeft) / step));
    const int32_t to = std::min({static_cast<int32_t>((clip.Right - areaLeft) / step) + 1, last - first, C - 1});
    int32_t prevX = 0;
    int32_t prevH = ViewerNearest(Wave->PeakMax(first) * s);
    for (int32_t i = from; i <= to; ++i) {
      const int32_t peak = std::min(first + i, C - 1);
      const int32_t x = ViewerNearest(i * step);
      const int32_t h = ViewerNearest(Wave->PeakMax(peak) * s);
      // When drawing starts inside the waveform, the first pass only records the left side for the
      // next polygon. Peak 0 is drawn with zero width, leaving a vertical line at the area's
      // start.
      if (i > from || i == 0) {
        const TWavePoint p[4] = {{areaLeft + prevX, y0 - prevH}, {areaLeft + x, y0 - h}, {areaLeft + x, y0 + h},
                                 {areaLeft + prevX, y0 + prevH}};
        Canvas.Polygon(p, color);
      }
      prevX = x;
      prevH = h;
    }
  } else if (W > 0) {
    // One column per pixel over the peaks it covers; the larger magnitude wins.
    const double r = static_cast<double>(n) / W;
    const int32_t t = std::max(0, clip.Left - areaLeft) + 1;
    const int32_t u = std::min(ViewerNearest((last - first) / r), clip.Right - areaLeft);
    // Starting prev at the first column's own peak makes that column read a single peak. Later
    // columns also include the previous column's last peak: with 1000 peaks on 100 pixels, c = 2
    // covers peaks 10 to 20, so no peak between columns is lost.
    int32_t prev = std::min(ViewerNearest(t * r) + first, C - 1);
    for (int32_t c = t; c <= u; ++c) {
      const int32_t cur = std::min(ViewerNearest(c * r) + first, C - 1);
      // The limits start reversed so that the first peak read replaces both.
      int32_t lo = 127, hi = -128;
      for (int32_t k = std::min(prev, cur); k <= std::max(prev, cur); ++k) {
        lo = std::min<int32_t>(lo, Wave->PeakMin(k));
        hi = std::max<int32_t>(hi, Wave->PeakMax(k));
      }
      if (lo == hi) {
        Canvas.SetPixelBlend(areaLeft + c, y0 + ViewerNearest(lo * s), color);
      } else {
        // On equal magnitudes the maximum wins. With lo = -100, hi = 60 and a scale of 1, the line
        // reaches 100 pixels to both sides of the centre. The sign of v decides which end is
        // passed first.
        const int32_t v = std::abs(hi) >= std::abs(lo) ? hi : lo;
        const int32_t q = ViewerNearest(v * s);
        Canvas.VertLineBlend(areaLeft + c - 1, y0 + q, y0 - q, color);
      }
      prev = cur;
    }
  }

  Canvas.HorzLineBlend(areaLeft, y0, areaRight - 1, clWaveCentreLine);

  if (!Volumes || Volumes->Count() < 1) return;
  // The envelope over the shown span (to the sound's end when no end position is set).
  const double o = W / span;
  const double end = EndPos != 0 ? EndPos : D;
  const int32_t ti = KeyIndexAt(*Volumes, S);
  const int32_t ui = KeyIndexAt(*Volumes, end);
  const double vs = H / 255.0;
  auto keyTime = [&](int32_t i) { return Volumes->GetItem(i)->Time(); };
  auto keyValue = [&](int32_t i) { return static_cast<double>(Volumes->GetItem(i)->GetValue()); };
  // The first point is held inside the area even if its key lies before StartPos. Values count
  // upwards from the bottom: at H = 100 a value of 128 lies 50 pixels above the lowest line.
  TWavePoint pt{std::min(areaLeft + std::max(0, ViewerNearest((keyTime(ti) - S) * o)), areaRight),
                R.Bottom - ViewerNearest(keyValue(ti) * vs) - 1};
  // Before the first key its value holds, drawn as a level line from the left edge. Envelope lines
  // are drawn twice, one pixel apart, to make them two pixels thick.
  if (ti == 0) {
    Canvas.HorzLineBlend(areaLeft, pt.Y, pt.X, clWaveEnvelope);
    Canvas.HorzLineBlend(areaLeft, pt.Y + 1, pt.X, clWaveEnvelope);
  }
  if (ti != ui) {
    for (int32_t i = ti; i <= ui; ++i) {
      const TWavePoint next{std::max(areaLeft, areaLeft + ViewerNearest((keyTime(i) - S) * o)),
                            R.Bottom - ViewerNearest(keyValue(i) * vs) - 1};
      // The end pixel is drawn only for the last segment, because the next segment starts on it
      // and would blend it again.
      Canvas.LineAS(pt.X, pt.Y, next.X, next.Y, clWaveEnvelope, i == ui);
      Canvas.LineAS(pt.X, pt.Y + 1, next.X, next.Y + 1, clWaveEnvelope, i == ui);
      // The handle goes on after the line leaving its key, so it stays on top. The last key's
      // handle is left to the call after the loop.
      Handle(Canvas, pt, clip);
      pt = next;
    }
  }
  // After the last key its value holds up to the right edge of the area.
  if (ui == Volumes->Count() - 1) {
    Canvas.HorzLineBlend(areaRight - 1, pt.Y, pt.X, clWaveEnvelope);
    Canvas.HorzLineBlend(areaRight - 1, pt.Y + 1, pt.X, clWaveEnvelope);
  }
  Handle(Canvas, pt, clip);
}

}  // namespace qb
