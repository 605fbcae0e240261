// The media previews: the window's zoom steps and grid, the picture frame's fit and zoom bounds,
// wheel gestures, loading on the worker (also a file that is no picture), paging through a tree
// of files, the grid chooser, the volume hint and the object preview's messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CatalogTestSupport.h"
#include "catalog/FilePreviewWindow.h"
#include "catalog/PicturePreviewFrame.h"
#include "catalog/SoundPlayerFrame.h"
#include "controls/PromptService.h"
#include "controls/ScrollerWinPaintBox32.h"
#include "core/InterfaceFactory.h"
#include "objects/PictureSlideShowObject.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"

namespace qb {
namespace {

TEST(PreviewZoom, StepsInAndOut) {
  std::vector<double> in{1};
  while (in.size() < 14) in.push_back(PreviewZoomIn(in.back()));
  EXPECT_EQ(in, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}));
  std::vector<double> out{1};
  for (int i = 0; i < 16; ++i) out.push_back(PreviewZoomOut(out.back()));
  for (int d = 2; d <= 16; ++d) EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(d - 1)], 1.0 / d) << d;
  EXPECT_DOUBLE_EQ(out.back(), 1.0 / 16);  // stays
  const std::pair<double, double> ins[] = {{0.3, 1.0 / 3}, {1.0 / 3, 0.5}, {16, 16}, {20, 20}, {15.5, 16}};
  for (auto [from, to] : ins) EXPECT_DOUBLE_EQ(PreviewZoomIn(from), to) << from;
  const std::pair<double, double> outs[] = {{0.3, 0.25}, {1.0 / 16, 1.0 / 16}, {0.01, 0.01}, {13, 12}};
  for (auto [from, to] : outs) EXPECT_DOUBLE_EQ(PreviewZoomOut(from), to) << from;
}

TEST(PreviewGrid, CellsKeepTenPixelMarginsAndTheLastRowAndColumnTakeTheRest) {
  // 2 rows x 3 columns over 735 x 400: cells 231 x 185, the last column 233 wide.
  EXPECT_EQ(PreviewCellRect(0, 2, 3, 735, 400), QRect(10, 10, 231, 185));
  EXPECT_EQ(PreviewCellRect(1, 2, 3, 735, 400), QRect(251, 10, 231, 185));
  EXPECT_EQ(PreviewCellRect(2, 2, 3, 735, 400), QRect(492, 10, 233, 185));
  EXPECT_EQ(PreviewCellRect(5, 2, 3, 735, 400), QRect(492, 205, 233, 185));
  EXPECT_EQ(PreviewCellRect(0, 1, 1, 300, 200), QRect(10, 10, 280, 180));
}

Ref<IBitmap32> Picture(int W, int H) {
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetSize(W, H);
  return b;
}

class PicturePreview : public test::CatalogProgramTest {
 protected:
  TPicturePreviewFrame frame{nullptr, ioNormal};
  void Box(int W, int H) { frame.ScrollBox()->resize(W, H); }
};

TEST_F(PicturePreview, FitAndTheLowestZoom) {
  struct Case {
    const char* name;
    int w, h;
    double fit, shown, afterZoomDown;
  };
  const Case cases[] = {
      {"large picture fits at 0.2 and never below", 2000, 1000, 0.2, 0.2, 0.2},
      {"small picture keeps its own size", 100, 50, 4.0, 1.0, 1.0},
      {"one pixel counts as one", 1, 1, 200.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPicturePreviewFrame f(nullptr, ioNormal);
    f.ScrollBox()->resize(410, 210);
    f.SetBitmap(Picture(c.w, c.h));
    EXPECT_DOUBLE_EQ(f.GetZoomToFit(), c.fit);
    EXPECT_DOUBLE_EQ(f.GetZoom(), c.shown);
    f.SetZoom(0.01);
    EXPECT_DOUBLE_EQ(f.GetZoom(), c.afterZoomDown);
    f.SetZoom(3);
    EXPECT_DOUBLE_EQ(f.GetZoom(), 3);
  }
  // Without a picture: nothing fits; until one arrives the frame counts at its own size.
  EXPECT_DOUBLE_EQ(frame.GetZoomToFit(), 0);
  EXPECT_DOUBLE_EQ(frame.GetZoom(), 1);
}

TEST_F(PicturePreview, SmallPictureIsCentredAtItsOwnSize) {
  Box(410, 210);
  frame.SetBitmap(Picture(100, 50));
  EXPECT_EQ(frame.PictureRect(), QRect(155, 80, 100, 50));
  EXPECT_FALSE(frame.ScrollBox()->HorzScrollBar()->GetVisible());
  frame.SetZoom(8);  // 800 x 400: scrolls
  EXPECT_TRUE(frame.ScrollBox()->HorzScrollBar()->GetVisible());
  EXPECT_EQ(frame.PictureRect().size(), QSize(800, 400));
}

TEST_F(PicturePreview, WheelNotchesRequestAStepOnlyAfterAPause) {
  int64_t now = 1000;
  frame.TickSource = [&] { return now; };
  std::vector<std::string> requests;
  frame.OnNeedZoomIn = [&](TBaseFilePreviewFrame*) { requests.push_back("in"); };
  frame.OnNeedZoomOut = [&](TBaseFilePreviewFrame*) { requests.push_back("out"); };
  frame.WheelNotch(true);  // a single notch only starts a gesture
  EXPECT_TRUE(requests.empty());
  now += 30;
  frame.WheelNotch(true);  // too soon
  EXPECT_TRUE(requests.empty());
  now += 30;
  frame.WheelNotch(true);  // 60 ms after the first
  EXPECT_EQ(requests, (std::vector<std::string>{"in"}));
  now += 100;
  frame.WheelNotch(false);  // a new gesture starts
  now += 51;
  frame.WheelNotch(false);
  EXPECT_EQ(requests, (std::vector<std::string>{"in", "out"}));
}

TEST_F(PicturePreview, AFrameThatGoesWhileItsPictureDecodesDoesNotWaitForTheDecode) {
  // A pipe stands for a picture that takes long to decode: the worker's read waits until the
  // pipe's other end opens and closes (the decode then fails).
  const std::string pipe = Environment().Dir("langsam") + "foto.jpg";
  std::filesystem::create_directories(Environment().Dir("langsam"));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::mutex lock;
  std::condition_variable changed;
  bool gone = false, goneWhenReleased = false;
  // Releases the decode once the frame has gone; should the frame wait for its decode, the
  // release comes after a long wait instead and the test fails rather than hangs.
  std::thread release([&] {
    {
      std::unique_lock<std::mutex> l(lock);
      changed.wait_for(l, std::chrono::seconds(60), [&] { return gone; });
      goneWhenReleased = gone;
    }
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });
  const int32_t before = AbandonedPreviewDecodeCount();
  auto* loading = new TPicturePreviewFrame(nullptr, ioNormal);
  loading->SetFilename(pipe);
  loading->LoadPreview(ioNormal);
  EXPECT_TRUE(loading->Loading());
  delete loading;
  {
    std::lock_guard<std::mutex> l(lock);
    gone = true;
  }
  changed.notify_all();
  EXPECT_EQ(AbandonedPreviewDecodeCount(), before + 1);
  release.join();
  EXPECT_TRUE(goneWhenReleased);
  // The left decode is joined when it is waited for (as the catalog's unit does at its end).
  JoinAbandonedPreviewDecodes(true);
  EXPECT_EQ(AbandonedPreviewDecodeCount(), 0);
}

TEST_F(PicturePreview, LoadsOnTheWorkerAndShowsFailureAsText) {
  const std::string good = Environment().Dir("bilder") + "klein.png";
  const std::string bad = Environment().Dir("bilder") + "kaputt.jpg";
  std::filesystem::create_directories(Environment().Dir("bilder"));
  QImage img(64, 32, QImage::Format_ARGB32);
  img.fill(QColor(10, 200, 30, 128));
  ASSERT_TRUE(img.save(QString::fromStdString(good)));
  std::ofstream(bad, std::ios::binary) << "kein Bild";
  EXPECT_EQ(frame.EmptyPictureText(), "Das Bild wird geladen...");
  frame.SetFilename(good);
  frame.LoadPreview(ioNormal);
  frame.FinishLoading();
  ASSERT_TRUE(frame.Bitmap());
  EXPECT_EQ(frame.Bitmap()->GetWidth(), 64);
  EXPECT_EQ(frame.Bitmap()->GetDrawMode(), dmBlend);  // a PNG may be transparent

  TPicturePreviewFrame turned(nullptr, ioClockWise90);
  turned.SetFilename(good);
  turned.LoadPreview(ioNormal);
  turned.FinishLoading();
  ASSERT_TRUE(turned.Bitmap());
  EXPECT_EQ(turned.Bitmap()->GetWidth(), 32);

  TPicturePreviewFrame failed(nullptr, ioNormal);
  failed.SetFilename(bad);
  failed.LoadPreview(ioNormal);
  failed.FinishLoading();
  EXPECT_FALSE(failed.Bitmap());
  EXPECT_EQ(failed.EmptyPictureText(), "Das Bild kann nicht angezeigt werden");
}

TEST(SoundFrame, VolumeHintIsAnIntegerPercentage) {
  const std::tuple<int, int, std::string> cases[] = {
      {128, 255, "Lautstärke: 50%"}, {255, 255, "Lautstärke: 100%"}, {0, 255, "Lautstärke: 0%"}, {2, 255, "Lautstärke: 0%"}};
  for (const auto& [pos, max, text] : cases) EXPECT_EQ(VolumeHintText(pos, max), text);
}

// A tree item that names a file.
class TFileItem : public Implements<TCustomTreeItem, IFilename> {
  QB_CLASS(TFileItem, TCustomTreeItem)
 public:
  std::string File;
  std::string GetFilename() override { return File; }
  void SetFilename(const std::string& V) override { File = V; }
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return File; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }
};

class PreviewPaging : public test::CatalogProgramTest {
 protected:
  Ref<ITree> tree{New<TInterfacedTree>()};
  std::vector<Ref<ITreeItem>> items;
  void Add(const std::string& File) {
    Ref<TFileItem> item(New<TFileItem>());
    item->File = File;
    tree->GetItems()->Add(item.get());
    items.emplace_back(static_cast<ITreeItem*>(item.get()));
  }
  // The file names of the page's cells ("-" for an empty cell).
  static std::vector<std::string> Page(TMultiFilePreviewFrame& F) {
    std::vector<std::string> r;
    for (TBaseFilePreviewFrame* f : F.Frames()) r.push_back(f ? platform::ExtractFileName(f->Filename()) : "-");
    return r;
  }
};

TEST_F(PreviewPaging, TenPicturesInATwoByThreeGridPageForwardAndBack) {
  for (int i = 1; i <= 10; ++i) {
    Add("/bilder/" + std::to_string(i) + ".jpg");
    if (i == 3) Add("/bilder/notiz.txt");  // takes no cell and does not count for paging
  }
  TFileTreePreviewFrame frame;
  frame.resize(735, 420);
  frame.SetTree(tree);
  frame.SetFirstTreeItem(items[0].get());
  frame.SetRowCount(2);
  frame.SetColCount(3);
  frame.InitPage();
  EXPECT_EQ(Page(frame), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"}));
  EXPECT_FALSE(frame.PrevEnabled());
  EXPECT_TRUE(frame.NextEnabled());
  frame.NextPage();
  EXPECT_EQ(Page(frame), (std::vector<std::string>{"7.jpg", "8.jpg", "9.jpg", "10.jpg", "-", "-"}));
  EXPECT_FALSE(frame.NextEnabled());
  frame.NextPage();  // nothing after the last picture
  EXPECT_EQ(Page(frame)[0], "7.jpg");
  frame.PrevPage();
  EXPECT_EQ(Page(frame), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"}));
  EXPECT_EQ(frame.Frames()[4]->geometry(), PreviewCellRect(4, 2, 3, 735, 420));
}

TEST_F(PreviewPaging, GridChooserCapsAtFiveAndTheCaptionShowsTheZoom) {
  for (int i = 1; i <= 40; ++i) Add("/bilder/" + std::to_string(i) + ".jpg");
  TFileTreePreviewForm form;
  form.FileTreePreviewFrame()->SetTree(tree);
  form.FileTreePreviewFrame()->SetFirstTreeItem(items[0].get());
  form.SelectGrid(6, 6);
  EXPECT_EQ(form.FileTreePreviewFrame()->RowCount(), 5);
  EXPECT_EQ(form.FileTreePreviewFrame()->ColCount(), 5);
  EXPECT_EQ(form.FileTreePreviewFrame()->Frames().size(), 25u);
  EXPECT_TRUE(form.NextFileAction()->isEnabled());
  EXPECT_FALSE(form.PrevFileAction()->isEnabled());
  // Pictures still loading show at their own size until they arrive.
  form.UpdateCaption();
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Vorschau (100%)"));
  form.ZoomIn();
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Vorschau (200%)"));
  EXPECT_TRUE(form.HasZoomed());
}

TEST_F(PreviewPaging, ObjectPreviewWithoutFileOrWithAnUnknownKindShowsAMessage) {
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope{prompts};
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* pic = New<TPictureSlideShowObject>();
  show->Objects()->Add(pic);
  Query<IFilename>(pic->AsIInterface())->SetFilename("/nirgends/fehlt.jpg");
  EXPECT_FALSE(PreviewObjectFile(pic->AsIInterface()));
  const std::string text = Environment().Dir("texte") + "notiz.txt";
  std::filesystem::create_directories(Environment().Dir("texte"));
  std::ofstream(text) << "kein Bild";
  Query<IFilename>(pic->AsIInterface())->SetFilename(text);
  EXPECT_TRUE(PreviewObjectFile(pic->AsIInterface()));
  Ref<TFileItem> noObject(New<TFileItem>());
  EXPECT_FALSE(PreviewObjectFile(static_cast<ITreeItem*>(noObject.get())));  // no file: a message too
  ASSERT_EQ(prompts.Requests.size(), 3u);
  EXPECT_EQ(prompts.Requests[0].Text, "Die Datei \"/nirgends/fehlt.jpg\" kann nicht gefunden werden.");
  EXPECT_EQ(prompts.Requests[0].DlgType, mtError);
  EXPECT_EQ(prompts.Requests[1].Text, "Für dieses Objekt kann keine Vorschau angezeigt werden.");
}

}  // namespace
}  // namespace qb
