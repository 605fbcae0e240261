/*
 * Fills a thumbnail job record with clones of one slideshow object and of its slideshow's
 * thumbnail settings, so that whoever holds the record works on copies and not on the live
 * slideshow.
 */
#include "document/SlideShowThumbnail.h"

#include "document/SlideShow.h"
#include "document/SlideShowDocument.h"
#include "media/formats/ThumbnailProperties.h"

namespace qb {

void TSlideShowThumbnailInfo::Clear() {
  SlideShowObjectCopy = nullptr;
  TThumbnailInfo::Clear();
}

bool TSlideShowThumbnailInfo::Init(TSlideShowObject* SlideShowObject) {
  if (!SlideShowObject) return false;
  TSlideShow* show = SlideShowObject->FindOwnerSlideShow();
  if (!show) return false;
  OwnerSlideShowFilename = show->GetFilename();
  // A slideshow without thumbnail settings is no failure: the object is still cloned, Init returns
  // true, and ThumbnailProperties keeps whatever it held before.
  if (TProperties* settings = show->ThumbnailProperties()) {
    Owned<TProperties> copy = settings->Clone();
    TProperties* p = copy.Release();
    // The record's reference alone keeps the copy alive from here on.
    ThumbnailProperties = Ref<IInterface>(p->AsIInterface());
    p->SetActAsInterface(true);
  }
  TSlideShowObject* copy = SlideShowObject->Clone();
  SlideShowObjectCopy = Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(copy));
  copy->SetActAsInterface(true);
  return true;
}

TThumbnailProperties* TSlideShowThumbnailInfo::Settings() const {
  return dynamic_cast<TThumbnailProperties*>(ThumbnailProperties.get());
}

}  // namespace qb
