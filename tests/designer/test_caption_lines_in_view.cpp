// The designer's still view as the program's "Preview" pane shows it (viewer only) of a picture
// object whose caption has one, two or three lines (LF and CR LF) at its default place, on a 3:2
// and a 16:9 picture in the default 4:3 frame, in a 4:3 and a 16:9 view: every line's ink lies on
// the picture (never on the checkerboard around it) and each line is drawn once; with the
// picture decoded in the background as in the program, and at once.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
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

namespace qb::test_caption_lines_in_view {
namespace {

namespace fs = std::filesystem;

constexpr TColor32 kPictureColour = 0xFF285A6Eu;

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
                                   int32_t& W, int32_t& H) {
    Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
    doc->DocumentNew();
    auto* settings = dynamic_cast<TSlideShowProperties*>(doc->SlideShow()->Properties());
    settings->SetRatioX(4);
    settings->SetRatioY(3);
    Ref<TSlideShowDocumentController> controller(New<TSlideShowDocumentController>(static_cast<IDocument*>(doc.get())));
    auto* picture = New<TPictureSlideShowObject>();
    picture->SetFilename(Picture(Case.PictureWidth, Case.PictureHeight));
    picture->SetDuration(4000);
    Query<IText>(picture->TextComponent()->AsIInterface())->SetText(Caption);
    doc->SlideShow()->Objects()->Add(picture);
    auto view = std::make_unique<TStillView>();
    view->SetDecodeInBackground(Background);
    view->resize(Case.ScreenWidth, Case.ScreenHeight);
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
    std::vector<uint32_t> frame(out->Bits(), out->Bits() + size_t(W) * size_t(H));
    view->DeInit();
    view->DeinitView();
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
  for (const bool background : {true, false})
    for (const test::TCaptionPlacementCase& c : test::CaptionPlacementCases()) {
      SCOPED_TRACE(c.Name + (background ? ", decoded in the background" : ", decoded at once"));
      int32_t w = 0, h = 0, w0 = 0, h0 = 0;
      const std::vector<uint32_t> with = StillFrame(c, test::CaptionOfLines(c.Lines, c.Break), background, w, h);
      const std::vector<uint32_t> without = StillFrame(c, "", background, w0, h0);
      ASSERT_GT(w, 0);
      ASSERT_EQ(w, w0);
      ASSERT_EQ(h, h0);
      const test::TCaptionInk ink = test::FindCaptionInk(with.data(), without.data(), w, h, kPictureColour);
      test::ExpectCaptionOnPicture(ink, c.Lines);
      if (HasFailure()) Keep(with, w, h, "view " + c.Name);
      if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace qb::test_caption_lines_in_view
