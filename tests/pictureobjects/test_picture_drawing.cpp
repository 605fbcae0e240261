// Drawing prepared picture-bearing objects: the error frame, what Play answers, transparency,
// placement inside a wider key-frame rectangle, pixel-exact constant-size pans, drawing into the
// persistence buffer, and whole frames (still, pan, rotation, transition) against PNG goldens.
//
// The goldens change only through the explicit regeneration command:
//   QB_REGENERATE_PICTURE_GOLDENS=1 build/dev/tests/pictureobjects/qb_pictureobjects_tests
//       --gtest_filter='PictureFrameGoldens.*'
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "PictureTestUtil.h"
#include "common/TempFolders.h"
#include "transitions/PictureTransitions.h"
#include "transitions/PngFiles.h"

namespace qb::test {
namespace {

namespace fs = std::filesystem;

using DrawingTest = PictureObjectTest;

// Prepares O completely for Player's paint buffer (no transition unless the test set one).
void Prepare(TBaseExtBitmapSlideShowObject& O, TPicturePlayer& Player) {
  O.SetStartTime(0);
  ASSERT_TRUE(O.InitializeAll(Player.Paint.get(), &Player));
}

Owned<TBitmap32> Solid(int32_t W, int32_t H, TColor32 C) {
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(W, H);
  b->Clear(C);
  return b;
}

// The bounding box of the pixels that differ from Background.
TRect Drawn(TBitmap32& B, TColor32 Background) {
  TRect r{B.GetWidth(), B.GetHeight(), 0, 0};
  for (int32_t y = 0; y < B.GetHeight(); ++y)
    for (int32_t x = 0; x < B.GetWidth(); ++x)
      if (B.GetPixel(x, y) != Background) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

TEST_F(DrawingTest, AnObjectWithoutItsPictureDrawsTheErrorFrame) {
  auto o = ExtPicture();
  o->InitError = 2;
  o->Bitmap = CoordinatePicture(10, 10);
  Owned<TBitmap32> target = Solid(40, 30, 0xFF808080u);
  ASSERT_TRUE(o->Draw(target.get(), false, false));
  // White frame on the edge, black frame inside it, white diagonals over black ones.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 0}, {0, 15}, {39, 15}, {20, 29}})
    EXPECT_EQ(target->GetPixel(x, y), 0xFFFFFFFFu) << x << "," << y;
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 1}, {1, 15}, {38, 15}, {20, 28}})
    EXPECT_EQ(target->GetPixel(x, y), 0xFF000000u) << x << "," << y;
  EXPECT_EQ(target->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(target->GetPixel(39, 0), 0xFFFFFFFFu);
  // The diagonals cross the middle; filling the frame, the error picture stands in for it on
  // black (as in play), away from the diagonals.
  EXPECT_NE(target->GetPixel(20, 15), 0xFF000000u);
  EXPECT_EQ(target->GetPixel(20, 5), 0xFF000000u);

  // Over a part of the frame it draws only its lines: what is below stays, inside it too.
  o->SetPlacement({0.5, 0, 1, 1});
  Owned<TBitmap32> part = Solid(40, 30, 0xFF808080u);
  ASSERT_TRUE(o->Draw(part.get(), false, false));
  EXPECT_EQ(part->GetPixel(20, 0), 0xFFFFFFFFu);
  EXPECT_EQ(part->GetPixel(10, 15), 0xFF808080u);
  EXPECT_EQ(part->GetPixel(30, 5), 0xFF808080u);

  // Played, the error frame stands at the placement.
  Ref<TPicturePlayer> player(New<TPicturePlayer>(40, 30));
  o->SetStartTime(0);
  o->Play(player.get(), false);
  EXPECT_EQ(player->Paint->GetPixel(20, 0), 0xFFFFFFFFu);
  EXPECT_EQ(player->Paint->GetPixel(10, 0), 0xFF000000u);
}

TEST_F(DrawingTest, PlayAnswersTheTimeUntilThePictureNextChanges) {
  struct Case {
    const char* Name;
    std::function<void(TBaseExtBitmapSlideShowObject&)> Setup;
    int32_t Time;
    int32_t Expected;
  };
  const std::vector<Case> cases = {
      {"still", [](TBaseExtBitmapSlideShowObject&) {}, 1000, 4000},
      {"moving", [](TBaseExtBitmapSlideShowObject& o) { AddKey(o.GetMoveable(), 2000, {0.25, 0.25, 0.75, 0.75}); }, 1000, -1},
      {"after the movement", [](TBaseExtBitmapSlideShowObject& o) { AddKey(o.GetMoveable(), 2000, {0.25, 0.25, 0.75, 0.75}); },
       3000, 2000},
      {"fading later", [](TBaseExtBitmapSlideShowObject& o) {
         TTransparencyTrack* t = o.CreateTransparency();
         for (const auto& [time, value] : std::vector<std::pair<double, double>>{{0, 255}, {3000, 255}, {4000, 0}}) {
           TTimeInteger* k = t->Add();
           k->SetTime(time);
           k->SetValues(0, value);
         }
       }, 1000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<TPicturePlayer> player(New<TPicturePlayer>(64, 48));
    auto o = ExtPicture();
    o->SetTransition(nullptr);
    o->SetDuration(5000);
    o->Bitmap = CoordinatePicture(32, 24);
    c.Setup(*o);
    Prepare(*o, *player);
    player->Time = c.Time;
    EXPECT_EQ(o->Play(player.get(), false), c.Expected);
    EXPECT_EQ(o->Status(), psRunning);
    ASSERT_NE(o->RectAffected(), nullptr);
    EXPECT_GT(o->RectAffected()->Count(), 0);
  }
}

TEST_F(DrawingTest, TransparencyIsTheMasterAlphaOfThePicture) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(20, 20));
  auto o = ExtPicture();
  o->SetTransition(nullptr);
  o->SetFillBackgroundMode(fbOff);
  o->Bitmap = Solid(20, 20, 0xFFFFFFFFu);
  TTimeInteger* k = o->CreateTransparency()->Add();
  k->SetTime(0);
  k->SetValues(0, 128);
  Prepare(*o, *player);
  o->Play(player.get(), false);
  // White at 128 of 255 over black.
  const TColor32 c = player->Paint->GetPixel(10, 10);
  EXPECT_NEAR(double(c & 0xFF), 128.0, 1.0);
  EXPECT_EQ((c >> 8) & 0xFF, c & 0xFF);
  // Without the track the picture is opaque.
  o->FreeTransparency();
  o->Play(player.get(), false);
  EXPECT_EQ(player->Paint->GetPixel(10, 10), 0xFFFFFFFFu);
}

TEST_F(DrawingTest, ThePlacementModeAlignsAFittedPictureInAWiderKeyFrame) {
  struct Case {
    TPlacementMode Mode;
    TRect Expected;
  };
  for (const Case& c : {Case{pmTopLeft, {0, 0, 100, 100}}, Case{pmCenterRight, {300, 0, 400, 100}},
                        Case{pmCenter, {150, 0, 250, 100}}}) {
    SCOPED_TRACE(int(c.Mode));
    Ref<TPicturePlayer> player(New<TPicturePlayer>(400, 100));
    auto o = ExtPicture();
    o->SetTransition(nullptr);
    o->SetFillBackgroundMode(fbOff);
    o->SetPlacementMode(c.Mode);
    o->Bitmap = Solid(50, 50, 0xFFFF0000u);
    Prepare(*o, *player);
    o->Play(player.get(), false);
    EXPECT_EQ(Drawn(*player->Paint, 0xFF000000u), c.Expected);
  }
}

TEST_F(DrawingTest, AConstantSizePanIsCopiedPixelForPixel) {
  // The camera shows half of the picture and moves 100 pixels in 150 ms: most frames fall
  // between whole pixels, and still every frame is a whole-pixel shift of the picture.
  Ref<TPicturePlayer> player(New<TPicturePlayer>(100, 100));
  auto o = ExtPicture();
  o->SetTransition(nullptr);
  o->SetFillBackgroundMode(fbOff);
  o->GetPanning()->Clear();
  AddKey(o->GetPanning(), 0, {0, 0, 0.5, 1});
  AddKey(o->GetPanning(), 150, {0.5, 0, 1, 1});
  o->GetPanning()->GetItem(1)->SetValueType(tvtEdge);
  o->GetPanning()->GetItem(0)->SetValueType(tvtEdge);
  o->Bitmap = CoordinatePicture(200, 100);
  Prepare(*o, *player);
  ASSERT_EQ(o->Bitmap->GetWidth(), 200);
  int32_t previous = -1;
  for (int32_t t = 0; t <= 150; t += 7) {
    player->Time = t;
    o->Play(player.get(), false);
    const int32_t shift = int32_t((player->Paint->GetPixel(0, 0) >> 16) & 0xFF);
    for (int32_t y = 0; y < 100; y += 9)
      for (int32_t x = 0; x < 100; x += 3)
        ASSERT_EQ(player->Paint->GetPixel(x, y), CoordinateColor(x + shift, y)) << "t " << t << " at " << x << "," << y;
    EXPECT_GE(shift, previous);
    previous = shift;
  }
  EXPECT_GT(previous, 90);
}

TEST_F(DrawingTest, TheLastFrameGoesIntoThePersistenceBufferOfAPersistentObject) {
  for (const bool persistent : {true, false}) {
    for (const bool last : {true, false}) {
      SCOPED_TRACE(std::string(persistent ? "persistent" : "volatile") + (last ? " last" : ""));
      Ref<TPicturePlayer> player(New<TPicturePlayer>(30, 20));
      auto o = ExtPicture();
      o->SetTransition(nullptr);
      o->SetDrawPersistent(persistent);
      o->Bitmap = Solid(30, 20, 0xFF00FF00u);
      Prepare(*o, *player);
      o->Play(player.get(), last);
      EXPECT_EQ(player->Paint->GetPixel(15, 10), 0xFF00FF00u);
      EXPECT_EQ(player->Persistence->GetPixel(15, 10), persistent && last ? 0xFF00FF00u : 0xFF000000u);
    }
  }
}

// The cross-fade drawn through the transition buffer: the same drawing as the plain fade, but
// not the plain fade's own type, so the picture object composes the frame in its buffer first.
class TBufferedFade : public TAlphablendingTransitionPlugin {};

// A fading picture over its fill colour is drawn straight onto the frame; the frame must equal
// the one composed in the transition buffer, for every filter the quality modes choose, panning,
// zooming and moving, with the picture's own transparency, a translucent fill colour, a frame
// below with translucent pixels and in the persistence buffer.
TEST_F(DrawingTest, ACrossFadeOverTheFillColourEqualsTheOneComposedInTheBuffer) {
  struct Scene {
    const char* Name;
    std::function<void(TBaseExtBitmapSlideShowObject&)> Setup;
  };
  const std::vector<Scene> scenes = {
      {"pan and zoom in a smaller frame",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.GetMoveable()->Clear();
         AddKey(o.GetMoveable(), 0, {0.05, 0.1, 0.95, 0.85});
         o.GetPanning()->Clear();
         AddKey(o.GetPanning(), 0, {0, 0, 1, 1});
         AddKey(o.GetPanning(), 1000, {0.25, 0.2, 1, 0.95});
       }},
      {"moving and growing",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.GetMoveable()->Clear();
         AddKey(o.GetMoveable(), 0, {0, 0, 0.5, 0.5});
         AddKey(o.GetMoveable(), 1000, {0.3, 0.25, 1, 1});
       }},
      {"transparent, translucent fill",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.SetFillColor(0x80306090u);
         TTimeInteger* k = o.CreateTransparency()->Add();
         k->SetTime(0);
         k->SetValues(0, 150);
         o.GetPanning()->Clear();
         AddKey(o.GetPanning(), 0, {0.1, 0, 0.9, 1});
         AddKey(o.GetPanning(), 1000, {0, 0.1, 0.7, 0.8});
       }},
  };
  TSlideShowProperties* settings = ExtPicture()->SlideShowSettings();
  const TSlideShowQualityMode saved = settings->GetQualityMode();
  for (const TSlideShowQualityMode quality : {ssqmBest, ssqmBetter, ssqmGood}) {
    settings->SetQualityMode(quality);
    for (const Scene& scene : scenes) {
      for (const int32_t time : {0, 1, 333, 640, 999}) {
        SCOPED_TRACE(std::string(scene.Name) + " quality " + std::to_string(int(quality)) + " at " +
                     std::to_string(time));
        Owned<TBitmap32> frames[2][2];
        for (int32_t buffered = 0; buffered < 2; ++buffered) {
          Ref<TPicturePlayer> player(New<TPicturePlayer>(90, 60));
          for (TBitmap32* b : {player->Paint.get(), player->Persistence.get()})
            for (int32_t y = 0; y < 60; ++y)
              for (int32_t x = 0; x < 90; ++x)
                b->SetPixel(x, y, Color32(uint8_t(x * 2), uint8_t(y * 4), 70, uint8_t(y < 10 ? 90 + x : 255)));
          auto o = ExtPicture();
          TAlphablendingTransitionPlugin* fade =
              buffered ? New<TBufferedFade>() : New<TAlphablendingTransitionPlugin>();
          fade->SetDuration(1000);
          o->SetTransition(fade);
          o->SetDuration(3000);
          o->SetFillBackgroundMode(fbOn);
          o->SetFillColor(0xFF204060u);
          o->Bitmap = CoordinatePicture(100, 110);  // narrower than the frame: fill on both sides
          scene.Setup(*o);
          Prepare(*o, *player);
          player->Time = time;
          EXPECT_EQ(o->Play(player.get(), true), -1);
          for (int32_t i = 0; i < 2; ++i) {
            frames[buffered][i] = NewOwned<TBitmap32>();
            frames[buffered][i]->Assign(i == 0 ? player->Paint.get() : player->Persistence.get());
          }
        }
        for (int32_t i = 0; i < 2; ++i) {
          int32_t differing = 0;
          for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < 90; ++x) differing += frames[0][i]->GetPixel(x, y) != frames[1][i]->GetPixel(x, y);
          EXPECT_EQ(differing, 0) << (i == 0 ? "paint buffer" : "persistence buffer");
        }
      }
    }
  }
  settings->SetQualityMode(saved);
}

// A gradient with translucent rows at the top: what a frame holds before an object draws.
void PaintBackdrop(TBitmap32& B) {
  for (int32_t y = 0; y < B.GetHeight(); ++y)
    for (int32_t x = 0; x < B.GetWidth(); ++x)
      B.SetPixel(x, y, Color32(uint8_t(x * 2), uint8_t(y * 4), 70, uint8_t(y < 10 ? 90 + x : 255)));
}

// Pixels in which two frames differ.
int32_t Differing(TBitmap32& A, TBitmap32& B) {
  int32_t n = 0;
  for (int32_t y = 0; y < A.GetHeight(); ++y)
    for (int32_t x = 0; x < A.GetWidth(); ++x) n += A.GetPixel(x, y) != B.GetPixel(x, y);
  return n;
}

// A moving picture without fill fades in through its transition buffer; for the plain fade the
// buffer is cleared and drawn in one pass. The frame must equal the one drawn by the fade's own
// drawing into the cleared buffer (a derived fade), at the fade's first moment (alpha 0), in its
// middle and at its end, with the picture's own transparency and in every quality mode.
TEST_F(DrawingTest, AFadeThroughTheTransitionBufferEqualsTheOneTheTransitionDraws) {
  struct Scene {
    const char* Name;
    std::function<void(TBaseExtBitmapSlideShowObject&)> Setup;
  };
  const std::vector<Scene> scenes = {
      {"pan and zoom",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.GetPanning()->Clear();
         AddKey(o.GetPanning(), 0, {0, 0, 1, 1});
         AddKey(o.GetPanning(), 1000, {0.25, 0.2, 1, 0.95});
       }},
      {"moving, transparent",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.GetMoveable()->Clear();
         AddKey(o.GetMoveable(), 0, {0, 0, 0.6, 0.7});
         AddKey(o.GetMoveable(), 1000, {0.3, 0.25, 1, 1});
         TTimeInteger* k = o.CreateTransparency()->Add();
         k->SetTime(0);
         k->SetValues(0, 150);
       }},
  };
  TSlideShowProperties* settings = ExtPicture()->SlideShowSettings();
  const TSlideShowQualityMode saved = settings->GetQualityMode();
  for (const TSlideShowQualityMode quality : {ssqmNonRealtime, ssqmBest, ssqmGood}) {
    settings->SetQualityMode(quality);
    for (const Scene& scene : scenes) {
      for (const int32_t time : {0, 1, 500, 999}) {
        SCOPED_TRACE(std::string(scene.Name) + " quality " + std::to_string(int(quality)) + " at " +
                     std::to_string(time));
        Owned<TBitmap32> frames[2];
        for (int32_t derived = 0; derived < 2; ++derived) {
          Ref<TPicturePlayer> player(New<TPicturePlayer>(90, 60));
          PaintBackdrop(*player->Paint);
          auto o = ExtPicture();
          TAlphablendingTransitionPlugin* fade =
              derived ? New<TBufferedFade>() : New<TAlphablendingTransitionPlugin>();
          fade->SetDuration(1000);
          o->SetTransition(fade);
          o->SetDuration(3000);
          o->SetFillBackgroundMode(fbOff);
          o->Bitmap = CoordinatePicture(100, 110);
          scene.Setup(*o);
          Prepare(*o, *player);
          player->Time = time;
          o->Play(player.get(), false);
          frames[derived] = NewOwned<TBitmap32>();
          frames[derived]->Assign(player->Paint.get());
        }
        EXPECT_EQ(Differing(*frames[0], *frames[1]), 0);
      }
    }
  }
  settings->SetQualityMode(saved);
}

// An opaque picture over its fill colour is drawn first and the fill goes only around it; with a
// persistence buffer both are filled whole before the picture is drawn. The frames must be the
// same, whether the picture is narrower than the frame, covers it, lies partly outside it or
// sits on a translucent fill colour over a frame with translucent pixels.
TEST_F(DrawingTest, AnOpaqueFilledPictureDrawsTheSameFrameWithAndWithoutThePersistenceBuffer) {
  struct Scene {
    const char* Name;
    int32_t Width, Height;
    TDoubleRect Key;
    TColor32 Fill;
  };
  const Scene scenes[] = {
      {"narrower than the frame", 100, 110, {0, 0, 1, 1}, 0xFF204060u},
      {"covering the frame", 150, 100, {0, 0, 1, 1}, 0xFF204060u},
      {"partly outside the frame", 150, 100, {0.4, -0.3, 1.3, 0.6}, 0xFF204060u},
      {"translucent fill", 100, 110, {0.1, 0.05, 0.8, 0.9}, 0x80306090u},
  };
  for (const Scene& scene : scenes) {
    for (const int32_t time : {0, 500}) {
      SCOPED_TRACE(std::string(scene.Name) + " at " + std::to_string(time));
      Owned<TBitmap32> frames[2];
      for (int32_t persistent = 0; persistent < 2; ++persistent) {
        Ref<TPicturePlayer> player(New<TPicturePlayer>(90, 60));
        PaintBackdrop(*player->Paint);
        auto o = ExtPicture();
        o->SetTransition(nullptr);
        o->SetDrawPersistent(persistent != 0);
        o->SetDuration(3000);
        o->SetFillBackgroundMode(fbOn);
        o->SetFillColor(scene.Fill);
        o->Bitmap = CoordinatePicture(scene.Width, scene.Height);
        o->GetMoveable()->Clear();
        AddKey(o->GetMoveable(), 0, scene.Key);
        o->GetPanning()->Clear();
        AddKey(o->GetPanning(), 0, {0, 0, 1, 1});
        AddKey(o->GetPanning(), 1000, {0.2, 0.1, 0.9, 1});
        Prepare(*o, *player);
        player->Time = time;
        o->Play(player.get(), true);
        frames[persistent] = NewOwned<TBitmap32>();
        frames[persistent]->Assign(player->Paint.get());
      }
      EXPECT_EQ(Differing(*frames[0], *frames[1]), 0);
    }
  }
}

// ---- whole frames against the goldens ----

constexpr int32_t kFrameW = 96, kFrameH = 64;

fs::path GoldenFolder() { return fs::path(QB_TEST_DATA_DIR) / "pictures"; }

// A picture with colour bars, a gradient and a frame, so that every shift, turn and cut shows.
Owned<TBitmap32> CardPicture(int32_t W, int32_t H) {
  static constexpr TColor32 bars[6] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000};
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      TColor32 c = y < H / 2 ? bars[x * 6 / W] : Color32(uint8_t(x * 255 / (W - 1)), uint8_t(y * 255 / (H - 1)), 96, 255);
      if (x == 0 || y == 0 || x == W - 1 || y == H - 1) c = 0xFF0000FFu;
      b->SetPixel(x, y, c);
    }
  return b;
}

struct TScene {
  const char* Name;
  std::function<void(TBaseExtBitmapSlideShowObject&)> Setup;
  int32_t Time;
};

const std::vector<TScene>& Scenes() {
  static const std::vector<TScene> scenes = {
      {"still",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.SetFillBackgroundMode(fbOn);
         o.SetFillColor(0xFF204060u);
         o.SetPlacement({0.1, 0.1, 0.9, 0.9});
       },
       0},
      {"pan",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.SetFillBackgroundMode(fbOff);
         o.GetPanning()->Clear();
         AddKey(o.GetPanning(), 0, {0, 0, 0.6, 0.6});
         AddKey(o.GetPanning(), 1000, {0.4, 0.4, 1, 1});
       },
       430},
      {"rotation",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.SetFillBackgroundMode(fbOff);
         o.GetMoveable()->Clear();
         AddKey(o.GetMoveable(), 0, {0.2, 0.15, 0.8, 0.85}, 30);
       },
       0},
      {"transition",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.SetFillBackgroundMode(fbOff);
         // A fixed direction: the random one would depend on the program's random numbers.
         auto* t = New<TBlindTransitionPlugin>();
         t->Style = btsTop;
         o.SetTransition(t);
       },
       400},
  };
  return scenes;
}

// One frame of a scene over a gradient background drawn in software.
Owned<TBitmap32> RenderScene(const TScene& Scene) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(kFrameW, kFrameH));
  for (int32_t y = 0; y < kFrameH; ++y)
    for (int32_t x = 0; x < kFrameW; ++x) player->Paint->SetPixel(x, y, Color32(uint8_t(x * 2), 40, uint8_t(y * 3), 255));
  auto o = NewOwned<TBaseExtBitmapSlideShowObject>();
  o->SetTransition(nullptr);
  o->SetDuration(2000);
  o->Bitmap = CardPicture(120, 80);
  Scene.Setup(*o);
  o->SetStartTime(0);
  EXPECT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
  player->Time = Scene.Time;
  o->Play(player.get(), false);
  Owned<TBitmap32> frame = NewOwned<TBitmap32>();
  frame->Assign(player->Paint.get());
  return frame;
}

class PictureFrameGoldens : public PictureObjectTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PictureFrameGoldens, TheSoftwareFrameEqualsItsGolden) {
  const TScene& scene = Scenes()[size_t(GetParam())];
  Owned<TBitmap32> frame = RenderScene(scene);
  const fs::path golden = GoldenFolder() / (std::string("picture_") + scene.Name + ".png");
  if (std::getenv("QB_REGENERATE_PICTURE_GOLDENS")) {
    fs::create_directories(GoldenFolder());
    ASSERT_TRUE(WritePng(golden.string(), *frame)) << golden;
    return;
  }
  Owned<TBitmap32> expected = NewOwned<TBitmap32>();
  ASSERT_TRUE(ReadPng(golden.string(), *expected)) << "missing golden " << golden;
  ASSERT_EQ(expected->GetWidth(), frame->GetWidth());
  ASSERT_EQ(expected->GetHeight(), frame->GetHeight());
  int32_t differing = 0;
  for (int32_t y = 0; y < frame->GetHeight(); ++y)
    for (int32_t x = 0; x < frame->GetWidth(); ++x) differing += frame->GetPixel(x, y) != expected->GetPixel(x, y);
  if (differing) {
    const fs::path dir = TestTempRoot() / "picture-mismatches";
    fs::create_directories(dir);
    WritePng((dir / (std::string(scene.Name) + ".actual.png")).string(), *frame);
    ADD_FAILURE() << scene.Name << ": " << differing << " pixels differ; actual frame written to " << dir.string();
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PictureFrameGoldens, ::testing::Range(0, 4));

}  // namespace
}  // namespace qb::test
