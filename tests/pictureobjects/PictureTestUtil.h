#pragma once
// What the tests of preparing and drawing picture-bearing objects share: a player with a paint
// and a persistence buffer, a benchmark, an error counter and a show time set by the test;
// pictures whose pixels tell where they came from; and a test effect that paints or raises.
#include <gtest/gtest.h>

#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/CountedObjects.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "effects/BitmapFX.h"
#include "effects/BitmapFXData.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "playerapi/Benchmark.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/chunked/Streams.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"

namespace qb::test {

class TPicturePlayer : public Implements<TInterfacedObject, IBaseSlideShowPlayer> {
 public:
  TPicturePlayer(int32_t Width, int32_t Height) {
    Paint->SetSize(Width, Height);
    Paint->Clear(0xFF000000u);
    Persistence->SetSize(Width, Height);
    Persistence->Clear(0xFF000000u);
  }
  int32_t Time = 0;
  Owned<TBitmap32> Paint = NewOwned<TBitmap32Imp>();
  Owned<TBitmap32> Persistence = NewOwned<TBitmap32Imp>();
  TBenchmark Benchmark;
  Ref<IErrorCounter> Errors = Ref<IErrorCounter>(New<TErrorCounterImp>());

  int32_t GetSlideShowTime() override { return Time; }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return Persistence.get(); }
  ISoundSystem* GetSoundSystem() override { return nullptr; }
  TSlideShow* GetSlideShow() override { return nullptr; }
  bool GetPaused() override { return false; }
  bool GetIsPlayStep() override { return false; }
  bool GetStartPaused() override { return false; }
  d3d::TWPool* GetWPool() override { return nullptr; }
  TBenchmark* GetBenchmark() override { return &Benchmark; }
  Ref<IErrorCounter> GetErrorCounter() override { return Errors; }
  Ref<IChangeNotifier> GetOnPlayerPauseChanged() override { return nullptr; }
  void SetPaused(bool) override {}
  void FadeSoundTo(int32_t, int32_t) override {}
  void FadeMusicTo(int32_t, int32_t) override {}
  void FadeSoundAndMusicTo(int32_t, int32_t) override {}
  void AddHighPriorityEvent(THighPriorityEvent*) override {}
  void RemoveHighPriorityEvent(THighPriorityEvent*) override {}
};

// A picture whose pixel (x, y) is opaque with red x mod 256, green y mod 256, blue x div 256.
inline Owned<TBitmap32> CoordinatePicture(int32_t Width, int32_t Height) {
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(Width, Height);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x)
      b->SetPixel(x, y, 0xFF000000u | (uint32_t(x & 0xFF) << 16) | (uint32_t(y & 0xFF) << 8) | uint32_t(x >> 8));
  return b;
}

inline TColor32 CoordinateColor(int32_t X, int32_t Y) {
  return 0xFF000000u | (uint32_t(X & 0xFF) << 16) | (uint32_t(Y & 0xFF) << 8) | uint32_t(X >> 8);
}

// Paints the picture in Color and then, when Raise is set, fails with Message.
class TPaintOrRaiseFX : public TBitmapFX {
  QB_CLASS(TPaintOrRaiseFX, TBitmapFX)
  QB_CLASS_GUID(TPaintOrRaiseFX, "{5A1C8E30-7B2D-4F61-9E0A-3C4D5E6F7A81}")
 public:
  static std::string Caption() { return "PaintOrRaise"; }
  const MetaClass& PropertyClass() const override { return TBitmapFXProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix&) override {
    if (!IsEmptyPicture(Bitmap.get())) Bitmap->Clear(Color);
    if (Raise) throw Exception(Message);
  }
  TColor32 Color = 0xFF00FF00u;
  bool Raise = false;
  std::string Message = "Effekt fehlgeschlagen";
};

inline void AddKey(TPictureMoveTrack* Track, double Time, const TDoubleRect& R, double Angle = 0) {
  TTimeRect* k = Track->Add();
  k->SetTime(Time);
  k->SetBounds(R);
  k->SetRotationAngle(Angle);
}

class PictureObjectTest : public ::testing::Test {
 protected:
  PictureObjectTest() {
    GetAfterInitialization()->RunList(false);
    // Chains copied through their stream form make the test effect again by its identity.
    Ref<ICreator> creator(New<TBitmapFXCreator>(TPaintOrRaiseFX::StaticClass()));
    Ref<IInterface> ident(static_cast<IInterfaceIdent*>(
        New<TInterfaceIdent>(TPaintOrRaiseFX::StaticClass().ClassGUID(), creator.get())));
    GetPluginInterfaceFactory()->RegisterSingleton(IInterfaceIdent::IID, ident.get(), HInstance());
  }
  static Owned<TBaseExtBitmapSlideShowObject> ExtPicture() { return NewOwned<TBaseExtBitmapSlideShowObject>(); }
  static Ref<IBitmapFXTree> FirstTree(TBaseExtBitmapSlideShowObject& O) { return O.FirstEffectTree(); }
  static Ref<IBitmapFXTree> SecondTree(TBaseExtBitmapSlideShowObject& O) { return O.SecondEffectTree(); }
  static TPaintOrRaiseFX* AddEffect(const Ref<IBitmapFXTree>& Tree) {
    auto* fx = New<TPaintOrRaiseFX>();
    Query<ITree>(Tree)->GetItems()->Add(static_cast<ITreeItem*>(fx));
    return fx;
  }
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapFXUnit};
};

}  // namespace qb::test
