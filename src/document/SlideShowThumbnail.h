#pragma once
// The job record a thumbnail worker hands to the objects of a slideshow: a private copy of the
// object whose thumbnail is wanted, a copy of the slideshow's thumbnail settings, and the
// slideshow's file name against which the object's relative file names resolve.
#include <string>

#include "bitmap/Thumbnail.h"
#include "document/DocumentIntf.h"

namespace qb {

class TSlideShowObject;
class TThumbnailProperties;

class TSlideShowThumbnailInfo : public TThumbnailInfo {
  QB_CLASS(TSlideShowThumbnailInfo, TThumbnailInfo)
 public:
  TSlideShowThumbnailInfo() = default;

  // Releases the object copy too; the file name stays.
  void Clear() override;
  // Takes the owning slideshow's file name, a copy of its thumbnail settings and a copy of
  // SlideShowObject; both copies live as long as this record holds them. False (and nothing
  // taken) when the object belongs to no slideshow.
  virtual bool Init(TSlideShowObject* SlideShowObject);

  // The settings as thumbnail settings; nil when none are held or they are of another class.
  TThumbnailProperties* Settings() const;

  Ref<ISlideShowObject> SlideShowObjectCopy;
  std::string OwnerSlideShowFilename;
};

}  // namespace qb
