/*
 * Builds the back-to-front list of objects to show with a focused one. BuildPreviewList lifts the
 * focus to its composite owner, sorts the show's objects by begin time and track, steps into a
 * chapter's latest child, and walks from that position to earlier entries. CollectPreviewObject
 * puts its finds at the front of the list, so the earliest object ends up first, and its false
 * result ends the walk.
 */
#include "designer/PreviewListBuilder.h"

#include "document/Dependencies.h"
#include "document/DocumentIntf.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowTools.h"

namespace qb {

namespace {
// Compares by the IInterface each side answers with, because two interface pointers to one object
// can differ in address. Null equals only null.
bool SamePreviewObject(IInterface* A, IInterface* B) {
  if (!A || !B) return A == B;
  return Query<IInterface>(A).get() == Query<IInterface>(B).get();
}

int32_t PreviewStartTime(ISlideShowObject* Object) {
  if (Ref<IPlayable> p = Query<IPlayable>(Object)) return p->CalcStartTime();
  return -1;
}
}  // namespace

int32_t TPreviewObjectTimes::ObjectValue(TSlideShowObject* Object) {
  Ref<IPlayable> p = Object ? Query<IPlayable>(Object->AsIInterface()) : nullptr;
  if (!p) return -1;
  // Passes the list's shared sums along, so that the start times computed during one build can
  // reuse earlier running sums.
  if (auto* playable = dynamic_cast<TPlayableSlideShowObject*>(p.get()))
    return playable->CalcStartTimeWith(&FStartTimeSums);
  return p->CalcStartTime();
}

Ref<ISlideShowObject> ResolvePreviewChapter(ISlideShowObject* Object) {
  Ref<ISlideShowObject> current(Object);
  for (int guard = 0; current && guard < 1000; ++guard) {
    Ref<IChapter> chapter = Query<IChapter>(current);
    TSlideShowObjectList* children = chapter ? chapter->Collection() : nullptr;
    if (!children || children->Count() == 0) break;
    Ref<ISlideShowObject> best;
    int32_t bestStart = 0, bestTrack = 0;
    for (int32_t i = 0; i < children->Count(); ++i) {
      TSlideShowObject* child = (*children)[i];
      if (!child) continue;
      Ref<ISlideShowObject> resolved = ResolvePreviewChapter(static_cast<ISlideShowObject*>(child));
      if (!resolved) continue;
      const int32_t start = PreviewStartTime(resolved.get());
      const int32_t track = resolved->GetTrack();
      // With children starting at 0, 5000 and 5000 on tracks 1, 1 and 2, the third wins: the later
      // start first, then the higher track.
      if (!best || start > bestStart || (start == bestStart && track > bestTrack)) {
        best = resolved;
        bestStart = start;
        bestTrack = track;
      }
    }
    if (!best) break;
    current = best;
  }
  return current;
}

bool CollectPreviewObject(ISlideShowObject* Object, TPreviewList& List, int32_t& Count, ICollage* Collage,
                          const TPreviewListOptions& Options) {
  if (!Object) return true;
  if (Options.PreviewMergeObjectOnly) {
    if (Collage) {
      Ref<ISlideShowObject> owner = GetCompositeOwnerOrSelf(Object);
      Ref<ICollage> own = GetOwningCollage(owner.get());
      // In merge mode an object from another collage ends the walk, not just its own turn.
      if (!SamePreviewObject(own.get(), Collage)) return false;
    }
  } else if (Collage && SamePreviewObject(Object, Collage)) {
    return true;
  }
  if (Ref<IComposite> composite = Query<IComposite>(Object)) {
    TSlideShowObjectList* components = composite->GetComponents();
    bool result = true, added = false;
    int32_t ignored = 0;
    // Going from last to first with insertion at the front keeps the component order: C, then B,
    // then A gives A, B, C.
    for (int32_t i = components ? components->Count() - 1 : -1; i >= 0; --i) {
      TSlideShowObject* c = (*components)[i];
      if (!c) continue;
      const int32_t before = List.Count();
      // A component that hides the background makes the result false, but the loop goes on so that
      // its siblings are listed too. The separate counter keeps components out of Count, which
      // grows by one for the composite.
      if (!CollectPreviewObject(static_cast<ISlideShowObject*>(c), List, ignored, Collage, Options)) result = false;
      if (List.Count() > before) added = true;
    }
    if (added) ++Count;
    return result;
  }
  Ref<IVisible> visible = Query<IVisible>(Object);
  if (!visible) return true;
  TPreviewItem item;
  item.SlideShowObject = Ref<ISlideShowObject>(Object);
  item.Path = Object->Path();
  Ref<ISlideShowObject> composite = GetCompositeOwner(Object);
  if (composite) {
    item.Composite = composite;
    item.CompositePath = composite->Path();
  }
  List.Insert(0, std::move(item));
  if (!composite) ++Count;
  return visible->BackgroundVisible(Options.Width, Options.Height);
}

void BuildPreviewList(ISlideShowObject* Focused, const TPreviewListOptions& Options, TPreviewList& List) {
  List.Clear();
  if (!Focused) return;
  Ref<ISlideShowObject> object = GetCompositeOwnerOrSelf(Focused);
  TSlideShow* show = object ? object->FindOwnerSlideShow() : nullptr;
  if (!show) return;
  Owned<TPreviewObjectTimes> times(New<TPreviewObjectTimes>());
  Ref<ITimeListItemComparer> comparer(New<TSortTimeListItemsBeginTimeUpTrackUp>());
  times->BuildList(show, comparer.get());
  Ref<ICollage> collage = GetOwningCollage(object.get());
  object = ResolvePreviewChapter(object.get());
  int32_t count = 0;
  const int32_t index = times->IndexOf(object.get());
  // An object missing from the time list is shown without earlier ones.
  if (index < 0) {
    CollectPreviewObject(object.get(), List, count, collage.get(), Options);
    return;
  }
  for (int32_t i = index; i >= 0 && count < Options.MaxPreviewObjects; --i) {
    TTimeListItem* item = times->Item(i);
    if (!item || !item->SlideShowObject) continue;
    if (!CollectPreviewObject(item->SlideShowObject.get(), List, count, collage.get(), Options)) break;
  }
}

}  // namespace qb
