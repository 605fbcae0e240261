// The designer's still view as the program's "Preview" pane shows it (viewer only) of a picture
// object whose caption has one to six lines (LF and CR LF) or one the program wraps, at its
// default place, on pictures of every shape in the default 4:3 frame, in a 4:3 and a 16:9 view:
// every line's ink lies on the picture with a margin (never on the checkerboard around it), the
// last line as far above the picture's bottom as a single line's, and each line is drawn once;
// with the picture decoded in the background as in the program, and at once. A picture whose file
// is missing gets its caption at the size a present picture's has; a caption too long for its
// picture is cut off at the picture's edge line by line, as the players cut it.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/CaptionPlacementCases.h"
#include "common/TempFolders.h"
#include "core/Clock.h"
#include "designbase/PreviewWindowSettings.h"
#include "designer/PreviewWindowView.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "editor/EditorProgramFixture.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowViewController.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "platform/Dispatcher.h"
#include "platform/Fonts.h"
#include "player/SingleFrameSlideShowPlayer.h"

namespace qb::test_caption_lines_in_view {
namespace {

namespace fs = std::filesystem;

constexpr TColor32 kPictureColour = 0xFF285A6Eu;

// The caption's letters: the light pixels of With (its white letters) inside the ink's box that
// differ from Without (a white letter on a white pixel is not seen).
int64_t CaptionLetterPixelsInView(const std::vector<uint32_t>& With, const std::vector<uint32_t>& Without, int32_t W,
                                  const test::TCaptionInk& Ink) {
  int64_t letters = 0;
  for (int32_t y = Ink.InkTop; y < Ink.InkBottom; ++y)
    for (int32_t x = Ink.InkLeft; x < Ink.InkRight; ++x) {
      const uint32_t p = With[size_t(y) * size_t(W) + size_t(x)];
      const bool light = ((p >> 16) & 0xFF) >= 0xC0 && ((p >> 8) & 0xFF) >= 0xC0 && (p & 0xFF) >= 0xC0;
      if (light && test::CaptionPixelsDiffer(p, Without[size_t(y) * size_t(W) + size_t(x)], 12)) ++letters;
    }
  return letters;
}

// The view without a preview service: only its still frame is looked at.
class TStillView : public TPreviewWindowView {
 public:
  using TPreviewWindowView::TPreviewWindowView;
  bool EmbeddedPreview(Ref<IsvcEmbeddedPreview>& Service) override {
    Service = nullptr;
    return false;
  }
};

class CaptionLinesInView : public test::EditorProgramTest {
 protected:
  CaptionLinesInView() {
    platform::UseOnlyFontFiles(
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    PreviewWindowProperties()->ViewerOnly = true;
  }
  ~CaptionLinesInView() override {
    PreviewWindowProperties()->ViewerOnly = false;
    platform::UseSystemFonts();
  }
  static void Settle() {
    for (int i = 0; i < 4; ++i)
      if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
  }
  std::string Picture(int32_t W, int32_t H) {
    const std::string file = Dir.Dir("") + "plain-" + std::to_string(W) + "x" + std::to_string(H) + ".bmp";
    if (!fs::exists(file)) {
      Owned<TBitmap32> b(New<TBitmap32>());
      b->SetSize(W, H);
      b->Clear(kPictureColour);
      b->SaveToFile(file);
    }
    return file;
  }

  // The still frame of the view of the case's screen size showing the picture object with
  // Caption (its frame: the output bitmap, checkerboard where nothing is drawn).
  std::vector<uint32_t> StillFrame(const test::TCaptionPlacementCase& Case, const std::string& Caption, bool Background,
                                   int32_t& W, int32_t& H, const std::string& File = "") {
    Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
    doc->DocumentNew();
    auto* settings = dynamic_cast<TSlideShowProperties*>(doc->SlideShow()->Properties());
    settings->SetRatioX(4);
    settings->SetRatioY(3);
    Ref<TSlideShowDocumentController> controller(New<TSlideShowDocumentController>(static_cast<IDocument*>(doc.get())));
    auto* picture = New<TPictureSlideShowObject>();
    picture->SetFilename(File.empty() ? Picture(Case.PictureWidth, Case.PictureHeight) : File);
    picture->SetDuration(4000);
    Query<IText>(picture->TextComponent()->AsIInterface())->SetText(Caption);
    doc->SlideShow()->Objects()->Add(picture);
    auto view = std::make_unique<TStillView>();
    view->SetDecodeInBackground(Background);
    // Twice the screen's size: the frame inside the view's margins is then large enough for the
    // rows of ink of one line's descenders and the next line's letters to stay apart.
    view->resize(Case.ScreenWidth * 2, Case.ScreenHeight * 2);
    view->show();
    view->InitView();
    view->Init(doc.get(), controller.get());
    Settle();
    Ref<IInterfaceList<IInterface>> only = NewInterfaceList<IInterface>();
    only->Add(Ref<IInterface>(picture->AsIInterface()));
    auto* views = dynamic_cast<TSlideShowViewController*>(view->ViewController().get());
    EXPECT_NE(views, nullptr);
    if (views) {
      views->SetSelectedItems(only.get(), 0);
      views->SetFocused(picture->AsIInterface());
    }
    Settle();
    view->RequestLayoutNow(true);
    view->RedrawPreview();
    if (Background) {
      view->WaitForPreviewDecoder();
      Settle();
      view->RedrawPreview();
    }
    TBitmap32* out = view->OutputBitmap();
    W = out->GetWidth();
    H = out->GetHeight();
    // As the pane shows it: the frame is drawn opaque, its colours whatever their opacity (the
    // checkerboard's transparent light cells show white).
    std::vector<uint32_t> frame(out->Bits(), out->Bits() + size_t(W) * size_t(H));
    for (uint32_t& p : frame) p |= 0xFF000000u;
    view->DeInit();
    view->DeinitView();
    return frame;
  }

  // The frame of the software player at W x H after the caption's blend-in, of a show of the
  // case's picture with Caption.
  std::vector<uint32_t> PlayerFrame(const test::TCaptionPlacementCase& Case, const std::string& Caption, int32_t W,
                                    int32_t H) {
    Owned<TSlideShow> show(New<TSlideShow>());
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* picture = New<TPictureSlideShowObject>();
    picture->SetFilename(Picture(Case.PictureWidth, Case.PictureHeight));
    picture->SetDuration(4000);
    picture->PictureComponent()->SetTransition(nullptr);
    picture->TextComponent()->SetText(Caption);
    show->Objects()->Add(picture);
    Owned<TBitmap32SingleFrameSlideShowPlayer> player(New<TBitmap32SingleFrameSlideShowPlayer>());
    player->SetSize(W, H);
    player->SetSlideShow(show.get(), false);
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    while (player->GetSlideShowTime() < 2200) player->NextFrame();
    TBitmap32* b = player->GetPaintBuffer();
    std::vector<uint32_t> frame(b->Bits(), b->Bits() + size_t(W) * size_t(H));
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
    return frame;
  }

  static void Keep(const std::vector<uint32_t>& Frame, int32_t W, int32_t H, const std::string& Name) {
    const fs::path dir = test::TestTempRoot() / "caption-lines-in-view";
    fs::create_directories(dir);
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(W, H);
    for (size_t i = 0; i < Frame.size(); ++i) b->Bits()[i] = Frame[i] | 0xFF000000u;
    std::string file = Name;
    for (char& c : file)
      if (c == ' ' || c == ':' || c == ',' || c == '(' || c == ')') c = '_';
    b->SaveToFile((dir / (file + ".png")).string());
  }

  test::TempDir Dir;
  ManualClock Clock{100000};
  ScopedClock ClockScope{Clock};
};

TEST_F(CaptionLinesInView, EveryLineLiesOnThePictureOnce) {
  for (const bool background : {true, false}) {
    // How far a single line ends above the picture's bottom, per shape.
    std::map<std::string, int32_t> singleLineGap;
    for (const test::TCaptionPlacementCase& c : test::CaptionPlacementCases()) {
      SCOPED_TRACE(c.Name + (background ? ", decoded in the background" : ", decoded at once"));
      int32_t w = 0, h = 0, w0 = 0, h0 = 0;
      const std::vector<uint32_t> with = StillFrame(c, test::CaptionOfLines(c.Lines, c.Break), background, w, h);
      const std::vector<uint32_t> without = StillFrame(c, "", background, w0, h0);
      ASSERT_GT(w, 0);
      ASSERT_EQ(w, w0);
      ASSERT_EQ(h, h0);
      const test::TCaptionInk ink = test::FindCaptionInk(with.data(), without.data(), w, h, kPictureColour);
      const auto gap = singleLineGap.find(c.Shape);
      test::ExpectCaptionOnPicture(ink, c.Lines, gap == singleLineGap.end() ? -1 : gap->second);
      if (c.Lines == 1) singleLineGap[c.Shape] = ink.BottomGap();
      if (HasFailure()) Keep(with, w, h, "view " + c.Name);
      if (HasFatalFailure()) return;
    }
  }
}

// The caption of a picture whose file is missing (the view shows the missing-file picture in its
// place, on black as the players do, not on the checkerboard's white cells) is drawn as on a
// present picture of the show's shape: one line, as high and as wide, every letter seen whole.
TEST_F(CaptionLinesInView, AMissingPicturesCaptionIsDrawnAtItsSize) {
  const std::string missing = Dir.Dir("") + "moved away.jpg";
  for (const bool background : {true, false})
    for (const char* caption : {"moved away", "gray puppy"}) {
      SCOPED_TRACE(std::string(caption) + (background ? ", decoded in the background" : ", decoded at once"));
      const test::TCaptionPlacementCase c{"missing", 1, "\n", 400, 300, 400, 300, false, "missing"};
      int32_t w = 0, h = 0;
      const std::vector<uint32_t> present = StillFrame(c, caption, background, w, h);
      const std::vector<uint32_t> presentBare = StillFrame(c, "", background, w, h);
      const test::TCaptionInk reference =
          test::FindCaptionInk(present.data(), presentBare.data(), w, h, kPictureColour, nullptr, 12);
      ASSERT_EQ(reference.Bands.size(), 1u) << reference.Describe();
      const std::vector<uint32_t> gone = StillFrame(c, caption, background, w, h, missing);
      const std::vector<uint32_t> goneBare = StillFrame(c, "", background, w, h, missing);
      // The ink is found against the same view without the caption; its place against the present
      // picture's rectangle (the frame).
      test::TCaptionInk ink =
          test::FindCaptionInk(gone.data(), goneBare.data(), w, h, kPictureColour, presentBare.data(), 12);
      EXPECT_EQ(ink.Bands.size(), 1u) << "not one line: " << ink.Describe();
      // Every letter seen whole: about as many of its light points stand out from what is under
      // them as on the picture.
      const int64_t letters = CaptionLetterPixelsInView(gone, goneBare, w, ink);
      const int64_t referenceLetters = CaptionLetterPixelsInView(present, presentBare, w, reference);
      EXPECT_GE(letters * 100, referenceLetters * 95)
          << "letters are missing: " << letters << " light points against " << referenceLetters
          << " on a picture; " << ink.Describe();
      EXPECT_NEAR(ink.InkRight - ink.InkLeft, reference.InkRight - reference.InkLeft, 2)
          << "not as wide as on a picture: " << ink.Describe() << "; on a picture: " << reference.Describe();
      EXPECT_NEAR(ink.InkBottom - ink.InkTop, reference.InkBottom - reference.InkTop, 2)
          << "not as high as on a picture: " << ink.Describe() << "; on a picture: " << reference.Describe();
      if (HasFailure()) {
        Keep(gone, w, h, std::string("missing ") + caption);
        return;
      }
    }
}

// A caption of 10,000 characters on a 4:3 and a 16:9 picture: the view lays it out and cuts it off
// at the picture's bottom as the software player does, each line drawn once where the player draws
// it; no line is squeezed onto another at the picture's edges.
TEST_F(CaptionLinesInView, ACaptionTooLongForItsPictureIsCutOffAsInThePlayers) {
  std::string caption;
  for (int32_t i = 0; caption.size() < 10000; ++i) caption += test::kCaptionLines[i % 6] + std::string(" ");
  caption.resize(10000);
  for (const test::TCaptionPlacementCase& c :
       {test::TCaptionPlacementCase{"4:3", 0, "\n", 400, 300, 400, 300, false, "4:3"},
        test::TCaptionPlacementCase{"16:9", 0, "\n", 480, 270, 400, 300, false, "16:9"}}) {
    SCOPED_TRACE(c.Name);
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> with = StillFrame(c, caption, false, w, h);
    const std::vector<uint32_t> without = StillFrame(c, "", false, w, h);
    const test::TCaptionInk ink = test::FindCaptionInk(with.data(), without.data(), w, h, kPictureColour);
    const std::vector<uint32_t> line = StillFrame(c, test::kCaptionLines[0], false, w, h);
    const test::TCaptionInk one = test::FindCaptionInk(line.data(), without.data(), w, h, kPictureColour);
    ASSERT_EQ(one.Bands.size(), 1u) << one.Describe();
    EXPECT_EQ(ink.OffPicture, 0) << ink.Describe();
    ASSERT_GE(ink.Bands.size(), 3u) << ink.Describe();
    // Whole lines, one line's height each, one line's height apart; the last one may be cut off.
    const int32_t height = one.Bands[0].second;
    for (size_t i = 0; i + 1 < ink.Bands.size(); ++i)
      EXPECT_NEAR(ink.Bands[i].second, height, 3) << "band " << i << ": " << ink.Describe();
    EXPECT_LE(ink.Bands.back().second, height + 3) << ink.Describe();
    // The software player of a frame of the view's frame's size shows the same lines.
    const std::vector<uint32_t> played = PlayerFrame(c, caption, w, h), bare = PlayerFrame(c, "", w, h);
    const test::TCaptionInk inPlayer = test::FindCaptionInk(played.data(), bare.data(), w, h, kPictureColour);
    ASSERT_EQ(inPlayer.Bands.size(), ink.Bands.size()) << "in the player: " << inPlayer.Describe()
                                                        << "; in the view: " << ink.Describe();
    for (size_t i = 0; i < ink.Bands.size(); ++i)
      EXPECT_NEAR(inPlayer.Bands[i].first, ink.Bands[i].first, 1)
          << "line " << i << " in the player: " << inPlayer.Describe() << "; in the view: " << ink.Describe();
    if (HasFailure()) {
      Keep(with, w, h, "overflow " + c.Name);
      Keep(played, w, h, "overflow in the player " + c.Name);
    }
  }
}

}  // namespace
}  // namespace qb::test_caption_lines_in_view
