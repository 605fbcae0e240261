#pragma once
// Small object kinds for the document tests: a plain object with a duration, a collection, a
// chapter, a collage and a visible object with movement and camera tracks. Each is registered
// by class name for the list reader while a DocumentClasses scope lives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ObjectModel.h"
#include "document/SlideShow.h"
#include "streams/chunked/StreamBase.h"

namespace qb::test {

// A plain object with a duration of its own and an internal offset.
class TTestObject : public Implements<TSlideShowObject, IInternalOffsetTime> {
  QB_CLASS(TTestObject, TSlideShowObject)
 public:
  int32_t GetDuration() override { return FDuration; }
  void SetDuration(int32_t Value) override { FDuration = Value; }
  bool OwnDuration() override { return true; }
  int32_t GetInternalOffsetTime() override { return FOffset; }
  void SetInternalOffsetTime(int32_t Value) override { FOffset = Value; }
  void DoAssign(TSlideShowObject* Source) override {
    TSlideShowObject::DoAssign(Source);
    if (auto* s = dynamic_cast<TTestObject*>(Source)) FDuration = s->FDuration;
  }
  int32_t FDuration = 0;
  int32_t FOffset = 0;
};

// An object with a child list.
class TTestCollection : public Implements<TTestObject, ICollection> {
  QB_CLASS(TTestCollection, TTestObject)
 public:
  ~TTestCollection() override {
    if (FChildren) FChildren->Free();
  }
  TSlideShowObjectList* Collection() override { return FChildren; }
  TSlideShowObjectList* CreateCollection() override {
    if (!FChildren) {
      FChildren = New<TSlideShowObjectList>(this);
      if (GetOwnerList()) GetOwnerList()->SetupObject(this);
    }
    return FChildren;
  }
  TSlideShowObjectList* FChildren = nullptr;
};

class TTestChapter : public Implements<TTestCollection, IChapter> {
  QB_CLASS(TTestChapter, TTestCollection)
 public:
  TSlideShowObjectList* Collection() override { return TTestCollection::Collection(); }
  TSlideShowObjectList* CreateCollection() override { return TTestCollection::CreateCollection(); }
  std::string GetName() override { return FName; }
  void SetName(const std::string& Value) override { FName = Value; }
  std::string FName;
};

class TTestCollage : public Implements<TTestCollection, ICollage> {
  QB_CLASS(TTestCollage, TTestCollection)
};

// A key-frame track reduced to what the document uses.
struct TFakeTrack final : IKeyFrameTrack {
  double Last = 0;
  std::vector<float> Scales;
  double LastTime() const override { return Last; }
  void Scale(float Factor) override {
    Scales.push_back(Factor);
    Last *= Factor;
  }
};

class TTestVisible : public Implements<TTestObject, IBitmapObject, IMoveable> {
  QB_CLASS(TTestVisible, TTestObject)
 public:
  IKeyFrameTrack* GetMovementTrack() override { return &Movement; }
  IKeyFrameTrack* GetCameraTrack() override { return &Camera; }
  TTimeToVectorAndAngleAndSize<TTimeRect>* GetMoveable() override { return nullptr; }
  void SetMoveableToDefault() override {}
  TTimeToVectorAndAngleAndSize<TTimeRect>* GetPanning() override { return nullptr; }
  void SetPanningToDefault() override {}
  TFakeTrack Movement, Camera;
};

// Registers the test kinds by class name for its lifetime.
struct DocumentClasses {
  DocumentClasses() {
    for (const MetaClass* m : Classes()) ClassRegistry::RegisterClass(*m);
  }
  ~DocumentClasses() {
    for (const MetaClass* m : Classes()) ClassRegistry::UnRegisterClass(*m);
  }
  static std::vector<const MetaClass*> Classes() {
    return {&TTestObject::StaticClass(), &TTestCollection::StaticClass(), &TTestChapter::StaticClass(),
            &TTestCollage::StaticClass(), &TTestVisible::StaticClass()};
  }
};

inline std::vector<uint8_t> Bytes(TMemoryStream& m) {
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.GetSize());
}

inline std::vector<uint8_t> GuidBytes(const Guid& g) {
  uint8_t b[16];
  g.ToBytes(b);
  return std::vector<uint8_t>(b, b + 16);
}

template <class T>
T* Make(int32_t Duration = 0, int32_t Track = 0) {
  T* o = New<T>();
  o->FDuration = Duration;
  o->SetTrack(Track);
  return o;
}

}  // namespace qb::test
