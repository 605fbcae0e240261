#pragma once
// Which objects the layout designer's preview view shows together with the focused one: walking
// from the focused object towards earlier begin times, the visible objects are collected back to
// front until enough are listed or one hides everything behind it. No window code.
#include <cstdint>

#include "designbase/PreviewWindowSettings.h"
#include "document/PlayableSlideShowObject.h"
#include "player/TimeList.h"

namespace qb {

struct ICollage;

// Accepts every object; an object's value is its computed start time (-1 when it does not play).
// The start times share their running sums: a list serves one build over a show that does not
// change meanwhile (BuildPreviewList makes one per build).
class TPreviewObjectTimes : public TTimeList {
  QB_CLASS(TPreviewObjectTimes, TTimeList)
 public:
  bool AcceptObject(TSlideShowObject* Object) override { return Object != nullptr; }
  int32_t ObjectValue(TSlideShowObject* Object) override;

 private:
  TStartTimeSums FStartTimeSums;
};

struct TPreviewListOptions {
  int32_t MaxPreviewObjects = 10;
  bool PreviewMergeObjectOnly = true;
  // The output bitmap's size, which decides whether an object hides the background.
  int32_t Width = 0;
  int32_t Height = 0;
};

// Adds Object's items at the front of List (a composite through its components, last to first).
// True: earlier objects may still show behind it. Count grows by one for each listed object
// that is no component and once for a composite with listed components.
bool CollectPreviewObject(ISlideShowObject* Object, TPreviewList& List, int32_t& Count, ICollage* Collage,
                          const TPreviewListOptions& Options);

// The list for Focused, back to front; empty for none or an object outside a slideshow.
void BuildPreviewList(ISlideShowObject* Focused, const TPreviewListOptions& Options, TPreviewList& List);

// A chapter's latest child (greatest computed start time, then greatest track), itself
// resolved when it is a chapter; any other object as it is.
Ref<ISlideShowObject> ResolvePreviewChapter(ISlideShowObject* Object);

}  // namespace qb
