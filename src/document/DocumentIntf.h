#pragma once
// Interfaces of the kinds of objects the document model calls but does not implement: the
// visible objects (movement, camera and transparency tracks, orientation, collage, composite
// parts), collections and chapters, the internal offset of playable objects and thumbnails.
// The object libraries implement them; the document asks for them by interface.
#include <cstdint>
#include <functional>

#include "core/Interfaces.h"
#include "core/TextHelpers.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/chunked/KVFStream.h"
#include "streams/tree/PathIntf.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

class TTimeRect;
template <class T>
class TTimeToVectorAndAngleAndSize;

class TSlideShowObject;
class TSlideShowObjectList;
class TSlideShowThumbnailInfo;

// A key-frame track as the document model uses it: the time of its last key frame and scaling
// of all key-frame times. The visible objects hand out their tracks through an adapter
// (TKeyFrameTrackOf) so that the document does not depend on the track's key-frame type.
class IKeyFrameTrack {
 public:
  virtual ~IKeyFrameTrack() = default;
  // The time of the last key frame in ms; 0 for an empty track.
  virtual double LastTime() const = 0;
  virtual void Scale(float Factor) = 0;
};

template <class Track>
class TKeyFrameTrackOf final : public IKeyFrameTrack {
 public:
  explicit TKeyFrameTrackOf(Track* ATrack = nullptr) : FTrack(ATrack) {}
  void SetTrack(Track* ATrack) noexcept { FTrack = ATrack; }
  double LastTime() const override { return FTrack ? FTrack->LastTime() : 0.0; }
  void Scale(float Factor) override {
    if (FTrack) FTrack->Scale(Factor);
  }

 private:
  Track* FTrack;
};

// A visible object with a movement track (nil when it has none).
struct IBitmapObject : IInterface {
  QB_INTERFACE(IBitmapObject, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000171}")
  virtual IKeyFrameTrack* GetMovementTrack() = 0;
  // The movement path itself (never nil) and its reset to the class's single default key frame.
  virtual TTimeToVectorAndAngleAndSize<TTimeRect>* GetMoveable() = 0;
  virtual void SetMoveableToDefault() = 0;
};

// A visible object with a camera (pan and zoom) track (nil when it has none).
struct IMoveable : IInterface {
  QB_INTERFACE(IMoveable, IInterface, "{1DEE8F58-D282-4019-B2E9-C7D8E1B7549E}")
  virtual IKeyFrameTrack* GetCameraTrack() = 0;
  // The camera pan path itself (never nil) and its reset to the whole picture.
  virtual TTimeToVectorAndAngleAndSize<TTimeRect>* GetPanning() = 0;
  virtual void SetPanningToDefault() = 0;
};

struct ITransparency : IInterface {
  QB_INTERFACE(ITransparency, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000174}")
  virtual IKeyFrameTrack* GetTransparencyTrack() = 0;
};

// A picture object takes over the orientation stored with its picture.
struct IOrientationUpdate : IInterface {
  QB_INTERFACE(IOrientationUpdate, IInterface, "{24E9543B-9AA1-4EFA-B807-490678FBCAC0}")
  virtual void UpdateOrientation() = 0;
};

// Marker of the collage: its children start with it, each on the track of its position.
struct ICollage : IInterface {
  QB_INTERFACE(ICollage, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000183}")
};

// The tree item whose position a composite text part shows.
struct IComponentPositionProvider : IInterface {
  QB_INTERFACE(IComponentPositionProvider, IInterface, "{5E8B1F0C-4A7D-4C39-9E2B-7D61A0C4F318}")
  virtual Ref<ITreeItem> GetPositionItem() = 0;
};

// An object with a child list (collections, chapters, collages).
struct ICollection : IInterface {
  QB_INTERFACE(ICollection, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000180}")
  // The child list; nil when it was never made.
  virtual TSlideShowObjectList* Collection() = 0;
  // The child list, made when missing.
  virtual TSlideShowObjectList* CreateCollection() = 0;
};

// An object made of component objects (a picture with its caption and sound, for example): the
// components are objects of their own, kept in the composite's own list rather than a child list.
struct IComposite : IInterface {
  QB_INTERFACE(IComposite, IInterface, "{2A623023-2619-425F-B3C8-FEDE2DCAE549}")
  // The component list; nil when the composite has none.
  virtual TSlideShowObjectList* GetComponents() = 0;
  // The component currently worked on; nil when there is none.
  virtual TSlideShowObject* GetCurrentComponent() = 0;
  // The drawing order of two components: negative when A is drawn below B, positive when above,
  // 0 when the composite does not order them.
  virtual int32_t CompareComponents(TSlideShowObject* A, TSlideShowObject* B) {
    (void)A;
    (void)B;
    return 0;
  }
};

// A component of a composite object (a picture's caption or sound): its composite.
struct ICompositeComponent : IInterface {
  QB_INTERFACE(ICompositeComponent, IInterface, "{F42F2258-6B95-4420-8115-56EA01DA28A2}")
  virtual Ref<ISlideShowObject> GetComposite() = 0;
};

// The chapter: its tracks play side by side.
struct IChapter : IInterface {
  QB_INTERFACE(IChapter, IInterface, "{E27BE229-8B9D-495A-A102-5DC285AA1105}")
  virtual TSlideShowObjectList* Collection() = 0;
  virtual TSlideShowObjectList* CreateCollection() = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& Value) = 0;
};

struct IChapterMarker : IInterface {
  QB_INTERFACE(IChapterMarker, IInterface, "{29D0B118-FB56-4D53-BDAA-7BD72CBB9344}")
  // Whether the chapter was converted from an older container object.
  virtual bool GetIsConvertedContainerObject() = 0;
};

// The offset of a playable object after its predecessor on its track (or after its parent's
// start), in ms.
struct IInternalOffsetTime : IInterface {
  QB_INTERFACE(IInternalOffsetTime, IInterface, "{D39B6A1C-729C-492D-A758-0BCA8039FA2E}")
  virtual int32_t GetInternalOffsetTime() = 0;
  virtual void SetInternalOffsetTime(int32_t Value) = 0;
};

// The descriptive texts of a document (its information settings).
struct IDocumentInfo : IInterface {
  QB_INTERFACE(IDocumentInfo, IInterface, "{E458FAB2-B6A7-4082-A3DB-58E8FEACFB3A}")
  virtual std::string GetAuthor() = 0;
  virtual std::string GetTitle() = 0;
  virtual std::string GetDescription() = 0;
  virtual std::string GetCopyright() = 0;
  virtual void SetAuthor(const std::string& Value) = 0;
  virtual void SetTitle(const std::string& Value) = 0;
  virtual void SetDescription(const std::string& Value) = 0;
  virtual void SetCopyright(const std::string& Value) = 0;
};

// An object with a thumbnail stored in the document.
struct IThumbnail : IInterface {
  QB_INTERFACE(IThumbnail, IInterface, "{82715B8F-3BE1-4E73-A42E-0000000001E1}")
  virtual bool HasThumbnail() = 0;
  virtual bool SaveThumbnailToStream(IKVFStream* Stream) = 0;
  virtual bool LoadThumbnailFromToStream(IKVFStream* Stream) = 0;
  virtual void FreeThumbnail() = 0;
  // Whether CreateThumbnail may run on a worker thread (else the main thread makes it).
  virtual bool CanCreateThumbnailThreadSave() = 0;
  // Whether the held thumbnail fits the job (its file and settings).
  virtual bool IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) = 0;
  // Makes the thumbnail for the job; false when none could be made.
  virtual bool CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) = 0;
  // Copies the thumbnail holder of Source (an object of the same class; others are ignored).
  virtual void AssignThumbnail(IThumbnail* Source) = 0;
  // A copy of the thumbnail already made (fitted into PreferedWidth x PreferedHeight keeping
  // its ratio when both are given); nil while none has been made or when it cannot be read.
  // Nothing is made here: the thumbnail worker makes them.
  virtual Ref<IBitmap32> Thumbnail32Int(int32_t PreferedWidth, int32_t PreferedHeight) = 0;
  // A thumbnail has been made (its age is not zero); it may still be unusable.
  virtual bool ThumbnailCreated() = 0;
  // The tick count at which the current thumbnail was made; 0 without one.
  virtual uint32_t GetThumbnailAge() = 0;
};

// An object whose made thumbnail can be decoded away from the main thread.
struct IBackgroundThumbnail : IInterface {
  QB_INTERFACE(IBackgroundThumbnail, IInterface, "{C3E1A7D2-5F4B-4C08-9A61-2D7E8B0F4A35}")
  using TThumbnailJob = std::function<Ref<IBitmap32>()>;
  // Main thread: the decoding of the thumbnail already made, as Thumbnail32Int(0, 0) answers it,
  // over a copy of its encoded bytes (the job runs on any thread and touches nothing of the
  // object); empty while no thumbnail has been made.
  virtual TThumbnailJob ThumbnailDecodeJob() = 0;
};

// An object whose thumbnail, as a document stored it, can be checked once the document is read.
struct IStoredThumbnailCheck : IInterface {
  QB_INTERFACE(IStoredThumbnailCheck, IInterface, "{EA1F3DC7-BF67-41EA-BD57-2074E59367B1}")
  // Drops the held thumbnail when its bytes are damaged (they do not decode cleanly), so that the
  // thumbnail worker makes it again from the file; true when one was dropped.
  virtual bool DropDamagedThumbnail() = 0;
};

}  // namespace qb
