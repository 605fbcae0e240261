#pragma once
// Dependency entries between slideshow objects, and the property sheet every object makes for
// itself (enabled flag, duration and draw-persistent flag, as far as the object offers them).
#include <cstdint>
#include <functional>
#include <memory>

#include "core/CountedObjects.h"
#include "playerapi/DependencyIntf.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {

class TSlideShowObject;
class TRectList;
class TBitmap32;

struct IPropertyEquals : IInterface {
  QB_INTERFACE(IPropertyEquals, IInterface, "{EFC2AD92-3FF4-4B8B-843D-BCB9DCF47E52}")
  virtual bool Equals(IInterface* Other) = 0;
};

// The duration of a playable object (implemented by the playable object).
struct IDuration : IInterface {
  QB_INTERFACE(IDuration, IInterface, "{E021D85A-72E5-4ABC-96FB-438176C67B25}")
  virtual int32_t GetDuration() = 0;
  virtual void SetDuration(int32_t Value) = 0;
  // The stored duration (-1: the document's standard duration).
  virtual int32_t ObjectDuration() = 0;
  virtual int32_t DefaultDuration() = 0;
  virtual bool CanSetDuration() = 0;
};

// An object that draws into a frame (TVisibleSlideShowObject implements it): the rectangles it
// changed in the current frame, drawing, the editor preview hooks and the draw-persistent flag.
struct IVisible : IInterface {
  QB_INTERFACE(IVisible, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000170}")
  // Nil before first use.
  virtual TRectList* RectAffected() = 0;
  virtual bool Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) = 0;
  virtual bool InitializePreview(TBitmap32* PreviewBitmap) = 0;
  virtual void DeInitPreview() = 0;
  virtual void TextChanged(TBitmap32* PreviewBitmap) = 0;
  virtual bool PreviewInitialized() = 0;
  virtual void PreviewZoomChanged(TBitmap32* PreviewBitmap) = 0;
  virtual bool BackgroundVisible(int32_t BackgroundWidth, int32_t BackgroundHeight) = 0;
  virtual void SetDrawPersistent(bool Value) = 0;
  virtual bool GetDrawPersistent() = 0;
};

// What a background preview job made, handed back to its object (the object's own kind).
struct TBackgroundPreviewResult {
  virtual ~TBackgroundPreviewResult() = default;
};

// An object whose editor preview (IVisible::InitializePreview) has a slow part, the decoding of
// its file, that may run on another thread.
struct IBackgroundPreview : IInterface {
  QB_INTERFACE(IBackgroundPreview, IInterface, "{6B0C39A4-21D5-4E0B-9B7E-5A3C0F1D8E62}")
  using TPreviewJob = std::function<std::unique_ptr<TBackgroundPreviewResult>()>;
  // Main thread: the slow part of a preview for PreviewBitmap's size, with copies of everything
  // it needs (it runs on any thread and touches nothing of the object); empty when the object
  // has nothing to decode.
  virtual TPreviewJob BackgroundPreviewJob(TBitmap32* PreviewBitmap) = 0;
  // Main thread: finishes the preview from what the job made for a preview bitmap of the same
  // size, as InitializePreview would; answers InitializePreview's result.
  virtual bool InstallBackgroundPreview(TBackgroundPreviewResult* Result, TBitmap32* PreviewBitmap) = 0;
};

class TDependency : public Implements<TInterfacedObject, IDependency> {
  QB_CLASS(TDependency, TInterfacedObject)
};

// An entry pointing to a slideshow object. The target is not counted; the object removes the
// entries that point to it when it dies (TSlideShowObject's destruction).
class TSlideShowObjectDependency
    : public Implements<TDependency, IPropertyEquals, IHasDependencies, ISlideShowObjectDependency> {
  QB_CLASS(TSlideShowObjectDependency, TDependency)
 public:
  explicit TSlideShowObjectDependency(TSlideShowObject* Target = nullptr) : FDependency(Target) {}

  bool Equals(IInterface* Other) override;
  Ref<IInterfaceList<>> GetDependencies() override;
  Ref<IInterfaceList<>> GetDependencies(const Guid& DependencyType) override;
  Ref<IInterfaceList<>> GetReverseDependencies() override;
  TObject* GetSlideShowObject() override;
  void SetSlideShowObject(TObject* Value) override;
  TSlideShowObject* Target() const noexcept { return FDependency; }

 private:
  TSlideShowObject* FDependency;
};

// The target object of a dependency entry, or nil.
TSlideShowObject* DependencyObject(IInterface* Entry);

// The property sheet of the object base: lives inside its object (counts go to the object).
class TBaseSlideShowObjectProperty : public Implements<TContainedProperty, IPropertyEquals> {
  QB_CLASS(TBaseSlideShowObjectProperty, TContainedProperty)
  QB_CLASS_GUID(TBaseSlideShowObjectProperty, "{3651EB1F-BE2B-4923-93C4-0BA48748A195}")
 public:
  using Implements::Implements;
  bool Equals(IInterface* Other) override;
  Guid GetGUID() override { return ClassGUIDValue_; }
  // After the header: one sub-chunk with the enabled flag, the duration and the
  // draw-persistent flag, each only when the object offers its interface.
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
};

}  // namespace qb
