/*
 * Prepares a show's object tree for playing and fits watermarks into it. The list passes recurse
 * through children or collections and change the objects in place. Splitting composites and
 * wrapping the show add chapters to the tree, so order numbers and start times assigned earlier
 * would miss those chapters. For a watermark, the timing and size helpers turn its entry into
 * milliseconds and pixels, and the setup function applies them through the interfaces the picture
 * offers.
 */
#include "player/SlideShowPreparation.h"

#include <algorithm>
#include <cmath>

#include "document/PlayableSlideShowObject.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "playerapi/PictureObjectIntf.h"
#include "playerapi/PlayerNotifyIntf.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

void PreInitializeObjects(TSlideShowObjectList* List) {
  if (!List) return;
  for (int32_t i = 0; i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    if (!o) continue;
    if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) {
      p->DeInit();
      p->SetOrder(NewUniqueID());
    }
    if (Ref<IPlayerPrepare> prepare = Query<IPlayerPrepare>(o->AsIInterface())) prepare->PlayerPrepare();
    PreInitializeObjects(o->GetChildren());
  }
}

void CalculateStartTimes(TSlideShowObjectList* List, int32_t StartTime, TStartTimeMode Mode) {
  if (!List) return;
  // In sequence mode this is a running clock: from 0, durations of 5000 and 3000 give starts 0 and
  // 5000 and leave the clock at 8000. In the other modes it stays at StartTime.
  int32_t a = StartTime;
  for (int32_t i = 0; i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    if (!o || !o->GetEnabled()) continue;
    Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface());
    if (!p) continue;
    switch (Mode) {
      case stmSequence:
        p->SetStartTime(a);
        a += o->GetDuration();
        break;
      case stmChapter:
        p->SetStartTime(a + p->GetOffsetTime());
        break;
      case stmCollage:
        p->SetStartTime(a);
        break;
    }
    TSlideShowObjectList* children = o->GetChildren();
    if (!children || children->Count() == 0) continue;
    TStartTimeMode childMode = stmSequence;
    // Collage mode passes down to the levels below, even through a chapter, so nested objects
    // share the collage's start.
    if (Mode == stmCollage || Query<ICollage>(o->AsIInterface()))
      childMode = stmCollage;
    else if (Query<IChapter>(o->AsIInterface()))
      childMode = stmChapter;
    CalculateStartTimes(children, p->GetStartTime(), childMode);
  }
}

void ExpandObjects(TSlideShowObjectList* List, int32_t Index, bool& NeedsDirectX) {
  if (!List) return;
  for (int32_t i = std::max(Index, 0); i < List->Count(); ++i) {
    TSlideShowObject* o = List->GetSlideShowObject(i);
    o->Expand();
    IInterface* intf = o->AsIInterface();
    Ref<IPlayable> p = Query<IPlayable>(intf);
    if (!p || !o->GetEnabled()) continue;
    if (QueryVideoInformation(intf)) NeedsDirectX = true;
    if (Ref<ICollection> c = Query<ICollection>(intf)) ExpandObjects(c->Collection(), 0, NeedsDirectX);
    Ref<IPictureObject> composite = Query<IPictureObject>(intf);
    if (!composite) continue;
    auto* chapter = New<TParallelSlideShowObject>();
    // The chapter takes over the composite's offset and the composite's own is zeroed below;
    // otherwise the offset would count twice, once for the chapter and once inside it.
    chapter->SetInternalOffsetTime(p->GetInternalOffsetTime());
    chapter->SetTrack(o->GetTrack());
    p->SetInternalOffsetTime(0);
    p->InvalidateOffSetTime();
    TSlideShowObjectList* parts = composite->CreateChildren();
    // The chapter goes back in at the index the composite leaves, so the loop moves on to the
    // following sibling without visiting the chapter.
    const int32_t at = List->Extract(o);
    TSlideShowObjectList* collection = chapter->CreateCollection();
    collection->Add(o);
    for (int32_t k = 0; parts && k < parts->Count(); ++k) collection->Add(parts->GetSlideShowObject(k));
    for (int32_t k = 0; k < collection->Count(); ++k) collection->GetSlideShowObject(k)->SetTrack(k);
    List->Insert(at, chapter);
    chapter->SetDuration(o->GetDuration());
    // Starts at 1 because the composite at 0 has already had its hook run and would be split again
    // without end.
    ExpandObjects(collection, 1, NeedsDirectX);
  }
}

TParallelSlideShowObject* WrapIntoWatermarkChapter(TSlideShowObjectList* TopLevel) {
  auto* chapter = New<TParallelSlideShowObject>();
  chapter->SetName("Watermark");
  TSlideShowObjectList* collection = chapter->CreateCollection();
  // The objects move: the top-level list lets them go without freeing them.
  while (TopLevel->Count() > 0) {
    TSlideShowObject* o = TopLevel->GetSlideShowObject(0);
    o->SetTrack(0);
    TopLevel->Extract(o);
    collection->Add(o);
  }
  // Added only once the list is empty; any earlier, the loop would take the chapter for one of the
  // objects to move.
  TopLevel->Add(chapter);
  return chapter;
}

// A Fraction of 0.25 on a frame of 800 gives 200 pixels, and -120 gives 120 whatever the frame.
// Max is applied last, so it wins where Min is larger.
double WatermarkExtent(float Fraction, int32_t Frame, int32_t Min, int32_t Max) {
  double v = Fraction >= 0 ? static_cast<double>(Fraction) * Frame : std::fabs(static_cast<double>(Fraction));
  if (Min > 0) v = std::max(v, static_cast<double>(Min));
  if (Max > 0) v = std::min(v, static_cast<double>(Max));
  return v;
}

TWatermarkTiming WatermarkTiming(IWatermark* Watermark, int32_t Length) {
  TWatermarkTiming t;
  const int64_t L = Length;
  // Counted from the end, a time of 5000 in a show of 60000 starts at 55000; a duration of 10000
  // is then cut to the 5000 left. The sums are done in 64 bits.
  const int64_t s = Watermark->GetTimeOffset() == woEnd ? L - Watermark->GetTime() : Watermark->GetTime();
  const bool permanent = Watermark->GetShowPermanently();
  const int64_t b = permanent ? L : Watermark->GetDuration();
  int64_t d = std::min(L - s, b);
  // The offset can shorten a permanent watermark but not carry it past the show's end: with 50000
  // left, -5000 gives 45000 and +5000 stays at 50000.
  if (permanent) d = std::min(L - s, d + Watermark->GetDurationOffset());
  t.Start = static_cast<int32_t>(s);
  t.Duration = static_cast<int32_t>(d);
  t.DrawPersistent = Watermark->GetTimeOffset() == woEnd && Watermark->GetDurationOffset() == 0;
  return t;
}

namespace {

// The picture-bearing object behind Picture (a composite hands out its picture part).
TBaseBitmapSlideShowObject* BitmapPart(TSlideShowObject* Picture) {
  if (auto* b = dynamic_cast<TBaseBitmapSlideShowObject*>(Picture)) return b;
  Ref<IBaseBitmapSlideShowObjectProperties> props = Query<IBaseBitmapSlideShowObjectProperties>(Picture->AsIInterface());
  return props ? dynamic_cast<TBaseBitmapSlideShowObject*>(props.get()) : nullptr;
}

ITransparencyTrack* TransparencyPart(TSlideShowObject* Picture, Ref<ITransparencyTrack>& Hold) {
  Hold = Query<ITransparencyTrack>(Picture->AsIInterface());
  if (Hold) return Hold.get();
  Ref<ITransparency> t = Query<ITransparency>(Picture->AsIInterface());
  return t ? dynamic_cast<ITransparencyTrack*>(t.get()) : nullptr;
}

}  // namespace

void SetupWatermarkPicture(TSlideShowObject* Picture, IWatermark* Watermark, int32_t FrameWidth, int32_t FrameHeight,
                           int32_t Length) {
  // Size, stored back as fractions of the frame.
  if (FrameWidth > 0 && FrameHeight > 0) {
    const double w = WatermarkExtent(Watermark->GetWidth(), FrameWidth, Watermark->GetMinWidth(), Watermark->GetMaxWidth());
    const double h =
        WatermarkExtent(Watermark->GetHeight(), FrameHeight, Watermark->GetMinHeight(), Watermark->GetMaxHeight());
    // The placement below reads these values back as fractions, so they must be stored first: 120
    // pixels on a frame of 800 become 0.15.
    Watermark->SetWidth(static_cast<float>(w / FrameWidth));
    Watermark->SetHeight(static_cast<float>(h / FrameHeight));
  }
  // Time.
  const TWatermarkTiming timing = WatermarkTiming(Watermark, Length);
  IInterface* intf = Picture->AsIInterface();
  if (Ref<IPlayable> p = Query<IPlayable>(intf)) p->SetInternalOffsetTime(timing.Start);
  if (Ref<IVisible> v = Query<IVisible>(intf)) v->SetDrawPersistent(timing.DrawPersistent);
  Picture->SetDuration(timing.Duration);
  // Appearance.
  if (Ref<IHasTransition> t = Query<IHasTransition>(intf)) t->SetTransition(nullptr);
  TPlacementMode mode = pmTopRight;
  switch (Watermark->GetPosition()) {
    case wpTopLeft: mode = pmTopLeft; break;
    case wpTopRight: mode = pmTopRight; break;
    case wpBottomLeft: mode = pmBottomLeft; break;
    case wpBottomRight: mode = pmBottomRight; break;
  }
  if (Ref<IBaseBitmapSlideShowObjectProperties> b = Query<IBaseBitmapSlideShowObjectProperties>(intf)) {
    b->SetFillBackgroundMode(fbOff);
    b->SetPlacementMode(mode);
    b->SetKeepProportions(TBitmapStretchMode::smStretch);
  }
  // Placement in the corner, in fractions of the frame.
  const double w = Watermark->GetWidth();
  const double h = Watermark->GetHeight();
  const double ho = Watermark->GetHorizontalOffset();
  const double vo = Watermark->GetVerticalOffset();
  const bool right = mode == pmTopRight || mode == pmBottomRight;
  const bool bottom = mode == pmBottomLeft || mode == pmBottomRight;
  // On the right or bottom the offset is measured from the far edge: offset 0.02 and width 0.15
  // give x = 0.83, with the right edge at 0.98.
  const double x = right ? 1 - ho - w : ho;
  const double y = bottom ? 1 - vo - h : vo;
  if (TBaseBitmapSlideShowObject* bitmap = BitmapPart(Picture)) {
    bitmap->ClearMoveable();
    bitmap->SetPlacement(TDoubleRect{x, y, x + w, y + h});
  }
  // Transparency: faded in and out around the entry's opacity.
  Ref<ITransparencyTrack> hold;
  if (ITransparencyTrack* tt = TransparencyPart(Picture, hold)) {
    tt->FreeTransparency();
    TTransparencyTrack* track = tt->CreateTransparency();
    const double opacity = 1.0 - std::clamp(static_cast<double>(Watermark->GetTransparency()), 0.0, 1.0);
    // A transparency of 0.5 gives 127.5, which becomes 128 in the default rounding mode.
    const int32_t a = static_cast<int32_t>(std::nearbyint(opacity * 255));
    const int32_t fadeIn = Watermark->GetFadeInDuration();
    const int32_t fadeOut = Watermark->GetFadeOutDuration();
    const int32_t d = timing.Duration;
    // Where a fade is switched off, its outer key also holds a, so the value does not run from or
    // to 0 there.
    const std::pair<int32_t, int32_t> keys[4] = {{0, Watermark->GetFadeIn() ? 0 : a},
                                                 {fadeIn, a},
                                                 {d - fadeIn - fadeOut, a},
                                                 {d, Watermark->GetFadeOut() ? 0 : a}};
    for (const auto& [time, value] : keys) {
      TTimeInteger* k = track->Add();
      k->SetTime(time);
      k->SetValue(value);
    }
  }
}

}  // namespace qb
