// A show holding a text object, played by the player engine frame by frame: the text is prepared
// by the engine's initialisation, drawn into the paint buffer while it plays and, being
// draw-persistent, left in the persistence buffer by its last frame.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestPlayer.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowProperties.h"
#include "objects/TextSlideShowObject.h"
#include "platform/Fonts.h"
#include "streams/chunked/Streams.h"

namespace qb::enginetest {
namespace {

// Pixels of the paint buffer that differ from its top-left corner (the background there).
int32_t TextPixels(TBitmap32& B) {
  const TColor32 background = B.GetPixel(0, 0);
  int32_t n = 0;
  for (int32_t y = 0; y < B.GetHeight(); ++y)
    for (int32_t x = 0; x < B.GetWidth(); ++x) n += B.GetPixel(x, y) != background;
  return n;
}

}  // namespace

// The engine runs both stages of a text with an effect set: the blend-in fades the text in.
TEST(TextInShow, TheEngineRunsTheEffectStageAndTheTextFadesIn) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  {
    UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
    Owned<TSlideShow> show{New<TSlideShow>()};
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    auto* text = New<TTextSlideShowObject>();
    text->SetText("Willkommen");
    text->SetDuration(4000);
    text->SetPosition(tpMiddle);
    text->CreateDefaultEffect();  // a fade-in of 2000 ms
    show->Objects()->Add(text);
    Owned<TEnginePlayer> player{New<TEnginePlayer>()};
    player->Paint->SetSize(320, 240);
    player->Persistence->SetSize(320, 240);
    player->SetSlideShow(show.get(), false);
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    // Brightest channel of the text's pixels at each frame time.
    std::vector<int32_t> brightness;
    for (int32_t t : {0, 0, 500, 1500, 3000}) {
      player->Now = t;
      player->NextFrame();
      const TColor32 background = player->Paint->GetPixel(0, 0);
      int32_t top = 0;
      for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) {
          const TColor32 c = player->Paint->GetPixel(x, y);
          if (c != background) top = std::max<int32_t>(top, (c >> 8) & 0xFF);
        }
      brightness.push_back(top);
    }
    EXPECT_LT(brightness[2], brightness[3]) << "fading in";
    EXPECT_LT(brightness[3], brightness[4]);
    EXPECT_GT(brightness[4], 200) << "fully shown after the blend-in";
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }
  platform::UseSystemFonts();
}

TEST(TextInShow, TheEngineDrawsATextWhileItPlays) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  {
    UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
    Owned<TSlideShow> show{New<TSlideShow>()};
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    auto* text = New<TTextSlideShowObject>();
    text->SetText("Hallo");
    text->SetDuration(2000);
    text->SetPosition(tpMiddle);
    show->Objects()->Add(text);
    auto* after = New<TTextSlideShowObject>();  // keeps the show going after the text
    after->SetText(" ");
    after->SetDuration(1000);
    show->Objects()->Add(after);
    Owned<TEnginePlayer> player{New<TEnginePlayer>()};
    player->Paint->SetSize(320, 240);
    player->Persistence->SetSize(320, 240);
    player->SetSlideShow(show.get(), false);
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    int32_t during = 0;
    for (int32_t t : {0, 0, 500, 1500}) {
      player->Now = t;
      player->NextFrame();
      during = std::max(during, TextPixels(*player->Paint));
    }
    EXPECT_GT(during, 100) << "the text is drawn while it plays";
    EXPECT_NE(text->Status(), psNone);
    EXPECT_EQ(TextPixels(*player->Persistence), 0);
    for (int32_t t : {2001, 2500}) {
      player->Now = t;
      player->NextFrame();
    }
    EXPECT_GT(TextPixels(*player->Persistence), 100) << "the last frame stays";
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }
  platform::UseSystemFonts();
}

}  // namespace qb::enginetest
