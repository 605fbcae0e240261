// The scene resources drawn on a real OpenGL device (EGL surfaceless, Mesa llvmpipe): the cube
// of an X file lit from the front, a line five pixels wide with a pattern, a smoothed line,
// billboards with a texture, a generated ellipsoid with 3-D text. Each picture is written as a
// PNG below the test's temp folder (QB_TEST_TMP) to be looked at; the checks read pixels that
// only the right drawing gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

#include "../transitions/PngFiles.h"
#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "direct3d/WBillboards.h"
#include "direct3d/WFonts.h"
#include "direct3d/WObjects.h"
#include "direct3d/WParticleSystems.h"
#include "direct3d/WTerrains.h"
#include "direct3d/WPool.h"
#include "direct3d/WXFiles.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_scene_gl {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

constexpr int32_t kW = 160, kH = 120;
constexpr uint32_t kBackground = 0xFF202830;
const float kPi = std::numbers::pi_v<float>;

int32_t R(uint32_t C) { return int32_t((C >> 16) & 0xFF); }
int32_t G(uint32_t C) { return int32_t((C >> 8) & 0xFF); }
int32_t B(uint32_t C) { return int32_t(C & 0xFF); }

class SceneGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
    DX = std::make_unique<TW9DirectX>(&Win);
    DX->SleepProc = [](int32_t) {};
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), D3D_OK);
    Pool = std::make_unique<TWPool>();
    Pool->SetDX(DX.get());
    Pool->SetActive(true);
    Target = Pool->WRenderTargets().Add(kW, kH, D3DFMT_A8R8G8B8, false, false);
    ASSERT_NE(Target, nullptr);
    TD3DScene& s = Pool->Scene();
    s.View = MatrixLookAtLH({0, 0, -6}, {0, 0, 0}, {0, 1, 0});
    s.Projection = MatrixPerspectiveFovLH(kPi / 4, float(kW) / float(kH), 0.5f, 100);
    s.Ambient = 0xFF404040;
  }
  void TearDown() override {
    Pool.reset();
    if (DX) DX->StopAll();
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }

  // Clears the target, runs Draw with the target bound, reads the target back.
  template <class F>
  void Render(F&& Draw) {
    Target->Clear(kBackground);
    DX->PushAndSetRenderTarget(Target->Surface().get(), nullptr);
    Draw();
    DX->SetAndPopRenderTarget();
    Ref<IGpuSurface> sys;
    ASSERT_EQ(DX->D3DDevice()->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
    ASSERT_EQ(DX->D3DDevice()->GetRenderTargetData(Target->Surface().get(), sys.get()), D3D_OK);
    D3DLOCKED_RECT l;
    ASSERT_EQ(sys->LockRect(l), D3D_OK);
    Pixels.assign(size_t(kW) * kH, 0);
    for (int32_t y = 0; y < kH; ++y)
      std::copy_n(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch), kW,
                  Pixels.begin() + y * kW);
    sys->UnlockRect();
  }
  uint32_t At(int32_t X, int32_t Y) const { return Pixels[size_t(Y) * kW + size_t(X)] | 0xFF000000u; }
  bool IsBackground(int32_t X, int32_t Y) const { return At(X, Y) == kBackground; }
  void Save(const std::string& Name) const {
    const char* dir = std::getenv("QB_TEST_TMP");
    const std::string folder = std::string(dir && *dir ? dir : "/tmp") + "/scene_gl";
    std::filesystem::create_directories(folder);
    TBitmap32 b;
    b.SetSize(kW, kH);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) b.GetBits()[size_t(y) * kW + size_t(x)] = At(x, y);
    EXPECT_TRUE(test::WritePng(folder + "/" + Name + ".png", b));
  }

  ManualClock Clock{1000};
  ScopedClock ScopedTime{Clock};
  TOffscreenGpuWindow Win{kW, kH};
  std::unique_ptr<TW9DirectX> DX;
  std::unique_ptr<TWPool> Pool;
  TWRenderTarget* Target = nullptr;
  std::vector<uint32_t> Pixels;
};

TEST_F(SceneGlTest, XFileCubeIsDrawnLitWithItsMaterialsAndHidesItsBackFaces) {
  TWXFile* x = Pool->WXFiles().Add(std::string(QB_TEST_DATA_DIR) + "/xfiles/cube.x");
  ASSERT_TRUE(x->Active()) << x->LastError();
  TWLight* light = Pool->WLights().Add();
  light->Direction = {0.3f, -0.5f, 1};
  light->SetLight();
  light->SetLightOn(true);
  // Turned so that the front (red), the right side (red) and the top (blue) face the camera.
  const D3DMATRIX world = MatrixMultiply(MatrixRotationY(-0.6f), MatrixRotationX(-0.5f));
  Render([&] { ASSERT_EQ(x->Render(false, world), D3D_OK); });
  Save("xfile_cube");
  EXPECT_TRUE(IsBackground(2, 2));
  EXPECT_TRUE(IsBackground(kW - 3, kH - 3));
  // Red sides below the middle, the blue top above it.
  int32_t red = 0, blue = 0;
  for (uint32_t c : Pixels) {
    c |= 0xFF000000u;
    if (c == kBackground) continue;
    if (R(c) > 2 * B(c) && R(c) > 60) ++red;
    if (B(c) > 2 * R(c) && B(c) > 60) ++blue;
  }
  EXPECT_GT(red, 600);
  EXPECT_GT(blue, 200);
  const uint32_t below = At(kW / 2, kH / 2 + 12), above = At(kW / 2, kH / 2 - 18);
  EXPECT_GT(R(below), B(below)) << std::hex << below;
  EXPECT_GT(B(above), R(above)) << std::hex << above;
  // The two red sides are lit differently (the light comes from the left).
  EXPECT_NE(At(kW / 2 - 10, kH / 2 + 10), At(kW / 2 + 14, kH / 2 + 10));
}

TEST_F(SceneGlTest, LineFivePixelsWideWithAPatternAndASmoothedLine) {
  TWLine* line = Pool->WLines().Add();
  line->SetLineWidth(5);
  line->SetPattern(0x00FF00FFu);  // 8 on, 8 off
  const TLinePoint2 points[] = {{10, 30}, {150, 30}};
  TWLine* smooth = Pool->WLines().Add();
  smooth->SetLineWidth(3);
  smooth->SetAntiAlias(true);
  const TLinePoint2 diagonal[] = {{10, 110}, {150, 50}};
  Render([&] {
    line->Draw(points, 2, 0xFFFFFFFF);
    smooth->Draw(diagonal, 2, 0xFFFFD040);
  });
  Save("lines_width5_pattern");
  // Dashes of 8 pixels from x = 10; rows 28..32 inside the band of 5, 26 and 34 outside.
  for (int32_t x : {11, 14, 27, 30, 43}) {
    EXPECT_EQ(At(x, 30), 0xFFFFFFFFu) << x;
    EXPECT_EQ(At(x, 28), 0xFFFFFFFFu) << x;
    EXPECT_EQ(At(x, 32), 0xFFFFFFFFu) << x;
    EXPECT_TRUE(IsBackground(x, 26)) << x;
    EXPECT_TRUE(IsBackground(x, 34)) << x;
  }
  for (int32_t x : {19, 22, 35, 38}) EXPECT_TRUE(IsBackground(x, 30)) << x;
  // The smoothed line: full colour on its middle, partly blended pixels at its edges.
  const uint32_t mid = At(80, 80);
  EXPECT_EQ(mid, 0xFFFFD040u) << std::hex << mid;
  int32_t partial = 0;
  for (int32_t y = 70; y < 90; ++y) {
    const uint32_t c = At(80, y);
    if (c != kBackground && c != 0xFFFFD040u) ++partial;
  }
  EXPECT_GE(partial, 2);
}

TEST_F(SceneGlTest, BillboardsFaceTheCameraWithTheirTexture) {
  // A picture of a green tree on transparent ground, 16 x 16.
  std::vector<uint32_t> tree(16 * 16, 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      if (y >= 12 && x >= 7 && x <= 8) tree[size_t(y * 16 + x)] = 0xFF804020;              // trunk
      if (y < 12 && std::abs(x - 8) <= (12 - y) * 2 / 3) tree[size_t(y * 16 + x)] = 0xFF20C040;  // crown
    }
  ASSERT_NE(Pool->WTextures().Add(tree.data(), 16, 16, "Tree", false, D3DFMT_A8R8G8B8, 0, false, false), nullptr);
  TWBillboard* b = Pool->WBillboards().Add();
  b->OnCalc = [](TWBillboard&, int32_t I, D3DVECTOR& Pos, int32_t& Tex, D3DCOLOR&, float& W, float& H) {
    Pos = {float(I) * 1.6f - 1.6f, -1.2f, float(I)};
    Tex = 0;
    W = 0.6f;
    H = 0.8f;
  };
  b->SetObjects(3);
  ASSERT_EQ(b->InitDeviceObjects(), D3D_OK);
  ASSERT_EQ(b->RestoreDeviceObjects(), D3D_OK);
  // The camera a little to the side: the squares turn towards it.
  const D3DVECTOR eye{-2, 0, -6};
  Pool->Scene().View = MatrixLookAtLH(eye, {0, 0, 0}, {0, 1, 0});
  b->Update({0, 0, 0}, eye);
  IGpuDevice* d = DX->D3DDevice().get();
  Render([&] {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ASSERT_EQ(b->Render(), D3D_OK);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  });
  Save("billboards");
  int32_t green = 0, brown = 0;
  for (uint32_t c : Pixels) {
    c |= 0xFF000000u;
    if (G(c) > 150 && R(c) < 80) ++green;
    if (R(c) > 100 && G(c) < 90 && B(c) < 60) ++brown;
  }
  EXPECT_GT(green, 150);
  EXPECT_GT(brown, 6);
  EXPECT_TRUE(IsBackground(2, 2));
}

TEST_F(SceneGlTest, GeneratedEllipsoidAndThreeDimensionalText) {
  TWObject* ball = Pool->WObjects().Add("ball");
  ball->SetObjectType(dxotEllipse);
  ball->SetIndexed(true);
  ball->SetSegments(24, 1, 12);
  ball->SetSize({1.2f, 1.2f, 1.2f});
  ASSERT_EQ(ball->InitDeviceObjects(), D3D_OK);
  TWLight* light = Pool->WLights().Add();
  light->Direction = {1, -0.5f, 1};
  light->SetLight();
  light->SetLightOn(true);
  TWFont* font = Pool->WFonts().Add();
  font->Font.Name = "DejaVu Sans";
  font->Font.Height = -24;
  ASSERT_EQ(font->InitDeviceObjects(), D3D_OK);
  TD3DScene& s = Pool->Scene();
  Render([&] {
    s.Material.Diffuse = {0.2f, 0.6f, 1, 1};
    s.Material.Ambient = {0.2f, 0.6f, 1, 1};
    s.World = TranslationMatrix({-1.3f, 0, 0});
    ASSERT_EQ(ball->Render(), D3D_OK);
    s.Material.Diffuse = {1, 0.9f, 0.2f, 1};
    s.Material.Ambient = {1, 0.9f, 0.2f, 1};
    s.World = MatrixMultiply(MatrixScaling(0.4f, 0.4f, 0.4f), TranslationMatrix({1.4f, 0, -0.5f}));
    ASSERT_EQ(font->Render3DText("Hi", 1 | 2), D3D_OK);
    s.World = IdentityMatrix();
  });
  Save("ellipsoid_text3d");
  // The ball on the left, lit from the left above: its left side brighter than its right.
  const uint32_t left = At(kW / 2 - 42, kH / 2 - 4), right = At(kW / 2 - 16, kH / 2 + 4);
  EXPECT_FALSE(IsBackground(kW / 2 - 30, kH / 2));
  EXPECT_GT(B(left), B(right)) << std::hex << left << " " << right;
  // Yellow glyph pixels on the right half.
  int32_t yellow = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = kW / 2; x < kW; ++x)
      if (R(At(x, y)) > 120 && G(At(x, y)) > 100 && B(At(x, y)) < 80) ++yellow;
  EXPECT_GT(yellow, 30);
}

TEST_F(SceneGlTest, ThreeDimensionalTextLayoutCentresBreaksLinesAndSkipsUnknownCodes) {
  TWFont* font = Pool->WFonts().Add();
  font->Font.Name = "DejaVu Sans";
  font->Font.Height = -20;
  ASSERT_EQ(font->InitDeviceObjects(), D3D_OK);
  std::vector<TSceneVertex> v;
  auto box = [&](float& L, float& T, float& Rt, float& Bm) {
    L = T = 1e9f, Rt = Bm = -1e9f;
    for (const auto& p : v) {
      L = std::min(L, p.p.x), Rt = std::max(Rt, p.p.x), T = std::min(T, p.p.y), Bm = std::max(Bm, p.p.y);
      EXPECT_EQ(p.p.z, 0.0f);
      EXPECT_EQ(p.n.z, -1.0f);
    }
  };
  float l, t, r, b;
  ASSERT_EQ(font->Layout3DText("HH", 0, v), D3D_OK);
  ASSERT_EQ(v.size(), 12u);  // two glyphs, six vertices each
  box(l, t, r, b);
  // The glyph cells keep their margin of Spacing sheet pixels (0.1 units each).
  const float margin = float(font->Spacing()) * 0.1f / font->TextScale();
  EXPECT_NEAR(l, -margin, 1e-4f);  // starts at x = 0 less the cell's margin
  EXPECT_NEAR(b, 0.0f, 1e-5f);  // the first line's top at y = 0, lines going down
  // Centred both ways: the box lies around the origin.
  ASSERT_EQ(font->Layout3DText("HH", 1 | 2, v), D3D_OK);
  box(l, t, r, b);
  EXPECT_NEAR(l + r, 0.0f, 2 * margin + 0.01f);
  EXPECT_NEAR(t + b, 0.0f, 0.01f);
  // A line break (10 or 16) moves the second line down by a line; a space and codes above
  // HighestCharacter queue nothing.
  ASSERT_EQ(font->Layout3DText("H\nH", 0, v), D3D_OK);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_LT(v[6].p.y, v[0].p.y - 1.0f);
  ASSERT_EQ(font->Layout3DText("H \xC3\x88H", 0, v), D3D_OK);  // "H È" + "H": È is code 200
  EXPECT_EQ(v.size(), 12u);
  // Sixty glyphs are drawn in two batches of at most 49.
  TD3DScene& s = Pool->Scene();
  s.View = MatrixLookAtLH({0, 0, -60}, {0, 0, 0}, {0, 1, 0});
  s.Material.Diffuse = s.Material.Ambient = {1, 1, 1, 1};
  const int32_t calls = s.DrawCalls;
  Render([&] { ASSERT_EQ(font->Render3DText(std::string(60, 'W'), 1 | 2), D3D_OK); });
  EXPECT_EQ(s.DrawCalls - calls, 2);
  EXPECT_FALSE(IsBackground(kW / 2, kH / 2) && IsBackground(kW / 2 + 1, kH / 2));
}

TEST_F(SceneGlTest, TerrainSeenFromAboveItAndParticlesOverIt) {
  TWTerrain* t = Pool->WTerrains().Add();
  ASSERT_TRUE(t->SetMapSize(64));
  t->SetHeightMap("empty");
  t->SetBumpMap("empty");
  t->UseBumpMap = true;
  t->DistanceIllumination = false;
  t->HeightMultiplier = 0.05f;
  // Hills whose brightness follows their height.
  t->OnAfterConstruct = [](TWTerrain& T) {
    for (uint16_t z = 0; z < 64; ++z)
      for (uint16_t x = 0; x < 64; ++x) {
        const auto h = uint8_t(std::lround(127 + 120 * std::sin(x / 6.0) * std::cos(z / 9.0)));
        T.SetPix(x, z, h);
        T.SetBump(x, z, uint8_t(60 + h * 3 / 4));
      }
  };
  ASSERT_EQ(t->InitDeviceObjects(), D3D_OK);
  ASSERT_EQ(t->RestoreDeviceObjects(), D3D_OK);
  const D3DVECTOR eye{32, 40, -20};
  t->Update(0, std::atan2(52.0f, 0.0f), eye.x, eye.y, eye.z);
  TWParticleSystem* p = Pool->WParticleSystems().Add();
  p->ParticleSystemType = pstSimple;
  ASSERT_EQ(p->RestoreDeviceObjects(), D3D_OK);
  for (int i = 0; i < 40; ++i)
    p->NewParticle({20 + float(i % 8) * 3, 14, 20 + float(i / 8) * 3}, {}, 0xFFFF6020, 0, 0);
  p->PointSize = 1.2f;
  TD3DScene& s = Pool->Scene();
  s.View = MatrixLookAtLH(eye, {32, 0, 32}, {0, 1, 0});
  s.Projection = MatrixPerspectiveFovLH(kPi / 3, float(kW) / float(kH), 1, 500);
  Render([&] {
    ASSERT_EQ(t->Render(), D3D_OK);
    ASSERT_EQ(p->Render(), D3D_OK);
  });
  Save("terrain_particles");
  EXPECT_GT(t->TriangleCount(), 100);
  EXPECT_EQ(p->Chunks, 1);
  // The terrain fills the lower middle of the picture with its grey heights; particles orange.
  EXPECT_FALSE(IsBackground(kW / 2, kH * 3 / 4));
  int32_t orange = 0;
  for (uint32_t c : Pixels)
    if (R(c) > 200 && G(c) > 70 && G(c) < 130 && B(c) < 60) ++orange;
  EXPECT_GT(orange, 40);
}

}  // namespace
}  // namespace test_scene_gl
