// The GPU player window's support test (on the fake device system), the device error texts and
// the window, frame and slideshow rectangles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/FakeGpu.h"
#include "player/DXPlayerSupport.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

struct Message {
  std::string text;
  int32_t code;
  bool operator==(const Message&) const = default;
};

std::vector<Message> Messages(TErrorCounter& C) {
  std::vector<Message> m;
  std::string text;
  int32_t code = 0;
  TObject* data = nullptr;
  for (int32_t i = 0; C.GetError(i, etCriticalError, text, code, data); ++i) m.push_back({text, code});
  return m;
}

class DXSupportTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDXPlayerSupport(); }
  void TearDown() override {
    d3d::SetGpuSystemCreator(nullptr);
    ResetDXPlayerSupport();
  }
  // Installs a fake system whose adapter 0 reports the given texture size; Fail answers no system.
  void Install(uint32_t MaxTexture, bool Fail = false, int32_t* Made = nullptr) {
    d3d::SetGpuSystemCreator([=]() -> Ref<gpu::IGpuSystem> {
      if (Made) ++*Made;
      if (Fail) return nullptr;
      Ref<gpu::TFakeGpuSystem> s = gpu::NewFakeGpuSystem();
      s->Adapters[0].Caps.MaxTextureWidth = s->Adapters[0].Caps.MaxTextureHeight = MaxTexture;
      return Ref<gpu::IGpuSystem>(s.get());
    });
  }
  Owned<TErrorCounter> Counter{New<TErrorCounter>()};
};

TEST_F(DXSupportTest, CompleteResultIsCachedWithoutNewMessages) {
  int32_t made = 0;
  Install(1024, false, &made);
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  const std::vector<Message> expected{
      {"Ihre Grafikkarte unterstützt einige der benötigten Funktionen nicht. Verwenden Sie den Softwareplayer!", -3},
      {"- Die Grafikkarte kann nur Texturen kleiner als 2048x2048 verarbeiten", -3}};
  EXPECT_EQ(Messages(*Counter), expected);
  EXPECT_EQ(DXMaxTextureWidth(), 1024u);
  // Asked again: the cached answer, no new messages, no new device system.
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  EXPECT_EQ(Messages(*Counter).size(), 2u);
  EXPECT_EQ(made, 1);

  ResetDXPlayerSupport();
  Install(2048);
  EXPECT_TRUE(IsDXPlayerSupported(nullptr));
  Install(1024);  // a cached success stays
  EXPECT_TRUE(IsDXPlayerSupported(Counter.get()));
  EXPECT_EQ(Messages(*Counter).size(), 2u);
}

// A machine without a graphics card is no fault: no error, one hint that the software player
// plays, and the answer is kept.
TEST_F(DXSupportTest, ASoftwareRasterizerIsAHintNotAnError) {
  int32_t made = 0;
  d3d::SetGpuSystemCreator([&]() -> Ref<gpu::IGpuSystem> {
    ++made;
    Ref<gpu::TFakeGpuSystem> s = gpu::NewFakeGpuSystem();
    s->Adapters[0].SoftwareRasterizer = true;
    return Ref<gpu::IGpuSystem>(s.get());
  });
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  EXPECT_TRUE(Messages(*Counter).empty());
  EXPECT_FALSE(Counter->HasCriticalErrors());
  ASSERT_EQ(Counter->ErrorCount(etHint), 1);
  std::string text;
  int32_t code = 0;
  TObject* data = nullptr;
  ASSERT_TRUE(Counter->GetError(0, etHint, text, code, data));
  EXPECT_EQ(code, DXErrSoftwareRasterizer);
  EXPECT_NE(text.find("Softwareplayer"), std::string::npos) << text;
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(Counter->ErrorCount(etHint), 1);
}

TEST_F(DXSupportTest, MissingDeviceIsTriedAgain) {
  int32_t made = 0;
  Install(4096, true, &made);
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  EXPECT_EQ(made, 2);
  const Message noGl{"OpenGL 3.3 konnte nicht gestartet werden. Bitte installieren Sie einen aktuellen Grafiktreiber.",
                     -1};
  EXPECT_EQ(Messages(*Counter), (std::vector<Message>{noGl, noGl}));
  // The device comes back: the test completes.
  Install(4096);
  EXPECT_TRUE(IsDXPlayerSupported(Counter.get()));
  EXPECT_EQ(Messages(*Counter).size(), 2u);
}

TEST_F(DXSupportTest, CapabilityQueryFailureIsTriedAgain) {
  // A system without a HAL device on adapter 0 cannot answer its capabilities.
  int32_t made = 0;
  d3d::SetGpuSystemCreator([&]() -> Ref<gpu::IGpuSystem> {
    ++made;
    Ref<gpu::TFakeGpuSystem> s = gpu::NewFakeGpuSystem();
    s->Adapters[0].DeviceTypes = {gpu::D3DDEVTYPE_REF};
    return Ref<gpu::IGpuSystem>(s.get());
  });
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  EXPECT_FALSE(IsDXPlayerSupported(Counter.get()));
  EXPECT_EQ(made, 2);
  ASSERT_EQ(Messages(*Counter).size(), 2u);
  EXPECT_EQ(Messages(*Counter)[0], (Message{"Geräteeigenschaften konnten nicht gelesen werden.", -2}));
}

TEST(DXPlayerTexts, ErrorTextOfDeviceCodes) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0x8007000E, "Nicht genügend Speicher.\r\nCode 8007000E"},
      {0x8876017C, "Nicht genügend Videospeicher.\r\nCode 8876017C"},
      {0x88760827, "Interner Treiberfehler.\r\nCode 88760827"},
      {0x82000003,
       "OpenGL kann nicht initialisiert werden.\r\nEs kann kein passender Grafikmodus für die Wiedergabe der Show "
       "gefunden werden.\r\nCode 82000003"},
      {0x80004005, "Allgemeiner Fehler.\r\nCode 80004005"},
      {0x00000001, "Allgemeiner Fehler.\r\nCode 00000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(DXErrorText(static_cast<HResult>(c.code)), c.text);
}

TEST(DXPlayerSizes, WindowAndFrameSizes) {
  struct Case {
    TDXWindowSettings s;
    uint32_t maxTexture;
    int32_t frameW, frameH;
  };
  const Case cases[] = {
      // An odd window width grows by one.
      {{801, 600, 800, 600, false, false}, 4096, 802, 600},
      {{800, 601, 800, 600, false, false}, 4096, 800, 602},
      // Damaged sizes count as 800 x 600.
      {{0, -5, 800, 600, false, false}, 4096, 800, 600},
      // Never above the largest texture.
      {{3000, 2000, 800, 600, false, false}, 2048, 2048, 2000},
      // Full screen: the desktop, or the settings' screen size with a resolution change.
      {{800, 600, 1024, 768, true, false}, 4096, 1920, 1080},
      {{800, 600, 1024, 768, true, true}, 4096, 1024, 768},
      {{800, 600, 0, 0, true, true}, 4096, 800, 600},
      {{800, 600, 1024, 768, true, false}, 1024, 1024, 1024},
  };
  for (const Case& c : cases) {
    const TDXFrameSize f = DXPlayerFrameSize(c.s, 1920, 1080, c.maxTexture, c.maxTexture);
    EXPECT_EQ(f.Width, c.frameW) << c.s.WindowWidth << "x" << c.s.WindowHeight << " fs " << c.s.FullScreen;
    EXPECT_EQ(f.Height, c.frameH) << c.s.WindowWidth << "x" << c.s.WindowHeight << " fs " << c.s.FullScreen;
  }
  EXPECT_EQ(LimitToTextureSize(-1, 1024), -1);
  EXPECT_EQ(LimitToTextureSize(5000, 0), 5000);
}

TEST(DXPlayerSizes, SlideShowRectAndBorderBars) {
  // 4:3 in 16:9: bars left and right.
  const TRect r = DXSlideShowRect(4, 3, 1920, 1080);
  EXPECT_EQ(r, (TRect{240, 0, 1680, 1080}));
  TDXFuneralRects f = DXFuneralRects(r, 1920, 1080);
  EXPECT_TRUE(f.Visible);
  EXPECT_EQ(f.Bars[0], (TRect{0, 0, 240, 1080}));
  EXPECT_EQ(f.Bars[1], (TRect{1680, 0, 1920, 1080}));
  // 16:9 in 4:3: bars above and below.
  const TRect w = DXSlideShowRect(16, 9, 800, 600);
  EXPECT_EQ(w, (TRect{0, 75, 800, 525}));
  f = DXFuneralRects(w, 800, 600);
  EXPECT_EQ(f.Bars[0], (TRect{0, 0, 800, 75}));
  EXPECT_EQ(f.Bars[1], (TRect{0, 525, 800, 600}));
  // An aspect of 0: the whole client area, no bars.
  EXPECT_EQ(DXSlideShowRect(0, 0, 1920, 1080), (TRect{0, 0, 1920, 1080}));
  EXPECT_FALSE(DXFuneralRects(DXSlideShowRect(0, 3, 1920, 1080), 1920, 1080).Visible);
}

}  // namespace
}  // namespace qb
