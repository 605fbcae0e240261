// The transition base: calling protocol answers, the stream record, the camera rectangle, the
// master alpha helper, the software fallback and the texture the GPU path gives the picture.
#include <gtest/gtest.h>

#include "TransitionTestUtil.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_transition_plugin {

using namespace qb;
using namespace qb::test;

namespace {

// Opens the protected helpers.
class TOpenTransition : public TTransitionPlugin {
  QB_CLASS(TOpenTransition, TTransitionPlugin)
 public:
  // Answers with the static Name instead of a fixed string, so a test can change which page the
  // class asks for. Name outlives a test and has to be cleared after use.
  static std::string PropertyEditorClassName() { return Name; }
  using TTransitionPlugin::ApplyMasterAlpha;
  static inline std::string Name;
};

// Serves as a page class that is no transition, so TransitionClass has to answer null for it.
class TSomeFrame : public TObject {
  QB_CLASS(TSomeFrame, TObject)
};

}  // namespace

TEST(TransitionPlugin, DefaultsReadyAndBaseRecord) {
  Owned<TTransitionPlugin> t(New<TTransitionPlugin>());
  EXPECT_EQ(t->GetDuration(), 2000);
  EXPECT_EQ(t->GetMasterAlpha(), 255);
  EXPECT_EQ(t->GetQuality(), tqRealtime);
  EXPECT_EQ(t->GetSourceRect(), TRect{});
  EXPECT_FALSE(t->SupportsGlobalTransformation());
  EXPECT_EQ(TTransitionPlugin::StaticClass().Version(), (TPluginVersion{"1.0", ""}));
  EXPECT_FALSE(TTransitionPlugin::StaticClass().Copyright().empty());
  // Ready only after the duration.
  EXPECT_FALSE(t->Ready(2000));
  EXPECT_TRUE(t->Ready(2001));

  // Five bytes: the reserved one, then the duration as a little-endian 32-bit number, 0x000007D0 =
  // 2000. Master alpha has no place in the record.
  EXPECT_EQ(Saved(*t), (std::vector<uint8_t>{0x00, 0xD0, 0x07, 0x00, 0x00}));
  // The reserved byte is ignored; a short record answers false and keeps what was read.
  Owned<TTransitionPlugin> u(New<TTransitionPlugin>());
  EXPECT_TRUE(LoadBytes(*u, {0x7F, 0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(u->GetDuration(), 1000);
  // Only two of the four duration bytes are there. 0x10 0x27 would be the low half of 10000, yet
  // the duration stays at 1000, so a partial number must not be stored.
  EXPECT_FALSE(LoadBytes(*u, {0x00, 0x10, 0x27}));
  EXPECT_FALSE(LoadBytes(*u, {}));
  EXPECT_EQ(u->GetDuration(), 1000);
}

TEST(TransitionPlugin, AssignAndCloneCopyDurationAndMasterAlphaOnly) {
  Owned<TTransitionPlugin> a(New<TTransitionPlugin>());
  a->SetDuration(1234);
  a->SetMasterAlpha(99);
  // Set so that the clone's empty rectangle shows a field left behind, not one that was empty in
  // both.
  a->SetSourceRect(TRect{1, 2, 3, 4});
  Owned<TTransitionPlugin> c(a->Clone());
  EXPECT_EQ(c->ClassName(), "TTransitionPlugin");
  EXPECT_EQ(c->GetDuration(), 1234);
  EXPECT_EQ(c->GetMasterAlpha(), 99);
  EXPECT_EQ(c->GetSourceRect(), TRect{});
}

TEST(TransitionPlugin, PathAndCameraRectangle) {
  Owned<TTransitionPlugin> t(New<TTransitionPlugin>());
  Owned<TBitmap32> pic = MakeBitmap(100, 50, 0xFF000000);
  t->Init(TRect{0, 0, 100, 50}, pic.get(), tqNonRealtime);
  EXPECT_EQ(t->GetQuality(), tqNonRealtime);
  // Whole picture or more: not used; any cut: used.
  const struct {
    TFloatRect R;
    bool Used;
  } cases[] = {{{0, 0, 100, 50}, false},  {{-5, -5, 120, 60}, false}, {{1, 0, 100, 50}, true},
               {{0, 0.5f, 100, 50}, true}, {{0, 0, 99, 50}, true},    {{0, 0, 100, 49.5f}, true}};
  // The rectangle is used as soon as one side lies inside the 100 x 50 picture: a left of 1 or a
  // bottom of 49.5 is enough, while -5, -5, 120, 60 cuts nothing off.
  for (const auto& c : cases) {
    t->SetCameraRect(c.R);
    EXPECT_EQ(t->UseCameraRect(), c.Used) << c.R.Left << " " << c.R.Top << " " << c.R.Right << " " << c.R.Bottom;
    EXPECT_EQ(t->GetCameraRect(), c.R);
  }
  EXPECT_FALSE(t->UsePathTransformation());
  TPathMatrix m = d3d::IdentityMatrix();
  m.m[2][0] = 7;
  t->SetPathTransformation(m);
  EXPECT_TRUE(t->UsePathTransformation());
  EXPECT_EQ(t->GetPathTransformation().m[2][0], 7);
}

TEST(TransitionPlugin, ApplyMasterAlphaScalesTheTargetsAlpha) {
  Owned<TOpenTransition> t(New<TOpenTransition>());
  Owned<TBitmap32> pic = MakeBitmap(4, 4, 0xFF000000);
  t->Init(TRect{0, 0, 4, 4}, pic.get(), tqRealtime);
  // Result is Target * Master / 255 in whole numbers: 128 * 128 / 255 = 64.25 gives 64, and a
  // master of 255 leaves the target as it was.
  const struct {
    uint32_t Target;
    int32_t Master;
    uint32_t Result;
  } cases[] = {{128, 128, 64}, {255, 255, 255}, {255, 0, 0}, {200, 255, 200}, {255, 1, 1}};
  for (const auto& c : cases) {
    // ApplyMasterAlpha writes its result back into the picture, so the starting value has to be
    // set anew for each case.
    pic->SetMasterAlpha(c.Target);
    t->SetMasterAlpha(c.Master);
    t->ApplyMasterAlpha();
    EXPECT_EQ(pic->GetMasterAlpha(), c.Result) << c.Target << " x " << c.Master;
  }
}

TEST(TransitionPlugin, PropertyFrameClassByName) {
  const TTransitionPluginClass* cls = TransitionClass(TOpenTransition::StaticClass());
  ASSERT_NE(cls, nullptr);
  EXPECT_TRUE(cls->IsDefaultRandomTransition());
  EXPECT_EQ(TransitionClass(TSomeFrame::StaticClass()), nullptr);
  TOpenTransition::Name = "TSomeFrame";
  EXPECT_EQ(cls->GetPropertyFrameClass(), nullptr);  // named, not registered
  ClassRegistry::RegisterClass(TSomeFrame::StaticClass());
  EXPECT_EQ(cls->GetPropertyFrameClass(), &TSomeFrame::StaticClass());
  ClassRegistry::UnRegisterClass(TSomeFrame::StaticClass());
  // The registry and Name both outlive the test, so both are put back; the empty name also sets up
  // the last check.
  TOpenTransition::Name.clear();
  // No name: the default page, as far as it is registered.
  EXPECT_EQ(cls->GetPropertyFrameClass(), ClassRegistry::GetClass("TTransitionPropertyFrame"));
}

// Progress is time over duration, held between 0 and 1: 3000 / 1000 is cut to 1.0 and -5 is raised
// to 0.0. A duration of zero or less answers 1.0, even at time 0, so no division by zero arises.
TEST(TransitionPlugin, DurationZeroCountsAsComplete) {
  EXPECT_EQ(TransitionProgress(0, 0), 1.0);
  EXPECT_EQ(TransitionProgress(500, -10), 1.0);
  EXPECT_EQ(TransitionProgress(500, 1000), 0.5);
  EXPECT_EQ(TransitionProgress(3000, 1000), 1.0);
  EXPECT_EQ(TransitionProgress(-5, 1000), 0.0);
}

namespace {

// Runs a device and a texture pool on a fake GPU system, with a small picture to draw and a paint
// box of the window's size. Neither bitmap has a texture at the start; a test that wants the GPU
// path gives the box one.
class TransitionGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys = gpu::NewFakeGpuSystem();
    Sys->Adapters[0].Caps.MaxTextureWidth = Sys->Adapters[0].Caps.MaxTextureHeight = 8192;
    // Has to be in place before the device is started. It captures this, so TearDown must take it
    // out again.
    d3d::SetGpuSystemCreator([this] { return Ref<gpu::IGpuSystem>(Sys.get()); });
    DX = std::make_unique<d3d::TW9DirectX>(&Win);
    DX->SleepProc = [](int32_t) {};
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), d3d::D3D_OK);
    Pool = std::make_unique<d3d::TWPool>();
    Pool->SetDX(DX.get());
    Pool->SetActive(true);
    DX->SetSquareBufferSize(64);
  }
  void TearDown() override {
    // The pictures go first, because a dying picture takes its texture out of the pool; the pool
    // goes before the device it points to.
    Pic.Free();
    Box.Free();
    Pool.reset();
    if (DX) DX->StopAll();
    DX.reset();
    d3d::SetGpuSystemCreator(nullptr);
  }
  Ref<gpu::TFakeGpuSystem> Sys;
  gpu::TOffscreenGpuWindow Win{64, 64};
  std::unique_ptr<d3d::TW9DirectX> DX;
  std::unique_ptr<d3d::TWPool> Pool;
  Owned<TBitmap32> Pic = MakeBitmap(32, 16, 0xFF102030);
  Owned<TBitmap32> Box = MakeBitmap(64, 64, 0xFF000000);
};

}  // namespace

// With no texture on the paint box, InitDrawTransition drops the pool pointer and answers with the
// rectangle from Init: 5 + 32 = 37 and 6 + 16 = 22, the picture at its own size.
TEST_F(TransitionGpuTest, PaintBoxWithoutDeviceDataSwitchesToSoftwareForGood) {
  Owned<TTransitionPlugin> t(New<TTransitionPlugin>());
  t->WPool = Pool.get();
  t->Init(TRect{5, 6, 37, 22}, Pic.get(), tqRealtime);
  EXPECT_TRUE(t->SupportsGlobalTransformation());
  TRect r;
  t->InitDrawTransition(0, Box.get(), r);
  EXPECT_EQ(r, (TRect{5, 6, 37, 22}));
  EXPECT_EQ(t->WPool, nullptr);
  EXPECT_FALSE(Pic->GetHasDXData());
  // A paint box with a texture later does not bring the GPU path back.
  d3d::TBitmapBinding::Of(*Box).SetTexture(
      Pool->WTextures().Add(Box->Bits(), 64, 64, "box", true, d3d::D3DFMT_A8R8G8B8, 0, false, false));
  t->InitDrawTransition(0, Box.get(), r);
  EXPECT_EQ(t->WPool, nullptr);
  EXPECT_EQ(r, (TRect{5, 6, 37, 22}));
}

TEST_F(TransitionGpuTest, PaintBoxOnTheCardGivesThePictureATextureNamedAfterTheClass) {
  d3d::TBitmapBinding::Of(*Box).SetTexture(
      Pool->WTextures().Add(Box->Bits(), 64, 64, "box", true, d3d::D3DFMT_A8R8G8B8, 0, false, false));
  Owned<TTransitionPlugin> t(New<TTransitionPlugin>());
  t->WPool = Pool.get();
  t->Init(TRect{5, 6, 37, 22}, Pic.get(), tqRealtime);
  TRect r;
  t->InitDrawTransition(0, Box.get(), r);
  // On the GPU path the rectangle handed back is the whole paint box, not the 32 x 16 place given
  // to Init.
  EXPECT_EQ(r, Box->BoundsRect());
  EXPECT_EQ(t->WPool, Pool.get());
  d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*Pic);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->Texture(), nullptr);
  EXPECT_EQ(b->Texture()->Name(), "TTransitionPlugin");
  EXPECT_EQ(b->Texture()->TextureFormat(), d3d::D3DFMT_A8R8G8B8);
  EXPECT_EQ(b->Texture()->Width(), 32);
  // A second frame keeps the texture.
  d3d::TWTexture* first = b->Texture();
  t->InitDrawTransition(10, Box.get(), r);
  EXPECT_EQ(b->Texture(), first);
  // The box's texture and the picture's; a third would mean that each frame adds one.
  EXPECT_EQ(Pool->WTextures().Count(), 2);
  // The picture's death removes its texture.
  Pic.Free();
  EXPECT_EQ(Pool->WTextures().Count(), 1);
}

}  // namespace test_transition_plugin
