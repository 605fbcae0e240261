// The passes that prepare a show's objects: order numbers in tree order and start times.
#include <gtest/gtest.h>

#include "core/ObjectModel.h"
#include "document/CollectionSlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "player/SlideShowPreparation.h"

namespace qb {
namespace {

class TPrepObj : public TPlayableSlideShowObject {
  QB_CLASS(TPrepObj, TPlayableSlideShowObject)
};

// The ICollage interface is all this adds to the collection; the test expects children of such an
// object to start together.
class TPrepCollage : public Implements<TCollectionSlideShowObject, ICollage> {
  QB_CLASS(TPrepCollage, TCollectionSlideShowObject)
};

template <class T>
T* Dur(int32_t Duration) {
  T* o = New<T>();
  o->SetDuration(Duration);
  return o;
}

TEST(Preparation, StartTimesFollowSequenceChapterTracksAndCollages) {
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* top = show->Objects();
  auto* a = Dur<TPrepObj>(3000);
  top->Add(a);
  auto* off = Dur<TPrepObj>(2000);
  off->SetEnabled(false);
  top->Add(off);
  auto* chapter = Dur<TParallelSlideShowObject>(5000);
  top->Add(chapter);
  auto* inChapter = Dur<TPrepObj>(1000);
  chapter->CreateCollection()->Add(inChapter);
  // The offset counts from the chapter's start, not the show's: 3000 + 1500 gives 4500.
  inChapter->SetOffsetTime(1500);
  auto* collage = Dur<TPrepCollage>(4000);
  top->Add(collage);
  auto* c1 = Dur<TPrepObj>(4000);
  auto* c2 = Dur<TPrepObj>(2000);
  collage->CreateCollection()->Add(c1);
  collage->Collection()->Add(c2);
  auto* last = Dur<TPrepObj>(1000);
  top->Add(last);

  // A sentinel that start times counted up from 0 cannot produce, so finding it afterwards proves
  // the pass left the disabled object alone.
  off->SetStartTime(-7);
  CalculateStartTimes(top, 0, stmSequence);
  EXPECT_EQ(a->GetStartTime(), 0);
  EXPECT_EQ(off->GetStartTime(), -7);  // disabled: skipped, takes no time
  EXPECT_EQ(chapter->GetStartTime(), 3000);
  EXPECT_EQ(inChapter->GetStartTime(), 3000 + 1500);
  // Reads the duration back instead of repeating 5000, so the check follows what the chapter
  // reports; with 5000 the collage starts at 8000.
  const int32_t collageStart = 3000 + chapter->GetDuration();
  EXPECT_EQ(collage->GetStartTime(), collageStart);
  EXPECT_EQ(c1->GetStartTime(), collageStart);
  // Equal to c1's start, not 4000 later as a sequence would give.
  EXPECT_EQ(c2->GetStartTime(), collageStart);
  EXPECT_EQ(last->GetStartTime(), collageStart + collage->GetDuration());

  // Order numbers follow tree order, disabled objects included.
  PreInitializeObjects(top);
  // A parent comes before its children, and these before the parent's next sibling.
  const std::vector<TPlayableSlideShowObject*> order{a, off, chapter, inChapter, collage, c1, c2, last};
  // Strict comparison of neighbours rules out duplicates but allows gaps and any first number.
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1]->GetOrder(), order[i]->GetOrder()) << i;
}

}  // namespace
}  // namespace qb
