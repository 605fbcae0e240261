#include "player/SlideShowPreparation.h"

#include "document/PlayableSlideShowObject.h"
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
    PreInitializeObjects(o->GetChildren());
  }
}

void CalculateStartTimes(TSlideShowObjectList* List, int32_t StartTime, TStartTimeMode Mode) {
  if (!List) return;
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
    if (Mode == stmCollage || Query<ICollage>(o->AsIInterface()))
      childMode = stmCollage;
    else if (Query<IChapter>(o->AsIInterface()))
      childMode = stmChapter;
    CalculateStartTimes(children, p->GetStartTime(), childMode);
  }
}

}  // namespace qb
