// The search results and the preview window on an X server (run under xvfb-run): a document with
// a chapter, a picture object on a twelve-megapixel photograph and texts is searched, its finds
// shown in the results view; the preview window shows a 2 x 2 page of a photograph, a picture
// with transparency, a sound and a picture that is no picture; a 2 x 2 page of twelve-megapixel
// photographs stored on their side with EXIF orientations 6 and 8 shows them upright; a video on
// a page plays (two screenshots at two moments of its clock show two different frames). Screenshots
// land below $QB_TEST_TMP/catalog-window/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <iostream>
#include <thread>

#include "CatalogTestSupport.h"
#include "catalog/FilePreviewWindow.h"
#include "catalog/MoviePlayer.h"
#include "catalog/SearchResults.h"
#include "catalog/SimpleSearch.h"
#include "common/QtApplicationEnvironment.h"
#include "common/VideoClip.h"
#include "common/TempFolders.h"
#include "controls/ScrollerWinPaintBox32.h"
#include "objects/PictureSlideShowObject.h"
#include "realuse/Material.h"
#include "document/DocumentIntf.h"
#include "document/SoundSlideShowObject.h"
#include "media/video/DxVideoDecoder.h"

QB_QT_TEST_APPLICATION("qb_catalog_xvfb")

namespace qb {
namespace {

using test::AddChapter;
using test::AddText;

// A photograph-like picture: sky, sun, hills, at full size.
void WritePhoto(const std::string& File, int W, int H) {
  QImage image(W, H, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, H);
  sky.setColorAt(0, QColor(40, 90, 200));
  sky.setColorAt(1, QColor(200, 225, 250));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(255, 214, 40));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(W * 0.75, H * 0.22), W * 0.07, W * 0.07);
  p.setBrush(QColor(60, 140, 60));
  p.drawEllipse(QPointF(W * 0.2, H * 1.25), W * 0.6, H * 0.6);
  p.setBrush(QColor(35, 110, 45));
  p.drawEllipse(QPointF(W * 0.85, H * 1.3), W * 0.6, H * 0.6);
  p.end();
  ASSERT_TRUE(image.save(QString::fromStdString(File), "JPEG", 90));
}

// One second of silence as a 16-bit mono WAV file.
void WriteWave(const std::string& File) {
  const uint32_t rate = 22050, samples = rate, data = samples * 2;
  std::ofstream out(File, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + data);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(data);
  const std::string silence(data, '\0');
  out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

void WriteAlphaPicture(const std::string& File) {
  QImage image(600, 400, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(220, 40, 40, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(300, 200), 180, 150);
  p.end();
  ASSERT_TRUE(image.save(QString::fromStdString(File), "PNG"));
}

// A portrait photograph (sky on top, hills below) of W x H as a camera held on its side stores
// it: turned to landscape, with the EXIF orientation (6 or 8) that turns it back.
void WriteSidewaysPortrait(const std::string& File, int W, int H, int Orientation) {
  const std::string shownFile = File + ".shown.jpg";
  WritePhoto(shownFile, W, H);
  QImage shown(QString::fromStdString(shownFile));
  std::filesystem::remove(shownFile);
  ASSERT_FALSE(shown.isNull());
  const QImage stored = shown.transformed(QTransform().rotate(Orientation == 6 ? -90 : 90));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(stored.save(&buffer, "JPEG", 90));
  int at = 2;  // after SOI and the JFIF segment, where cameras put it
  if (jpeg.size() > 6 && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0)
    at = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
  jpeg.insert(at, test::ExifOrientationSegment(Orientation));
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out.write(jpeg.constData(), jpeg.size());
  ASSERT_TRUE(bool(out));
}

std::string Shots() {
  const std::string dir = test::TestTempRoot().string() + "/catalog-window/";
  std::filesystem::create_directories(dir);
  return dir;
}

void SaveShot(QWidget& Window, const std::string& Name) {
  QApplication::processEvents();
  QPixmap shot = Window.screen()->grabWindow(Window.winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QString::fromStdString(Shots() + Name)));
  std::cout << "screenshot: " << Shots() << Name << "\n";
}

class CatalogWindows : public test::CatalogProgramTest {};

TEST_F(CatalogWindows, SearchResultsAndThePreviewPage) {
  const std::string media = Environment().Dir("medien");
  std::filesystem::create_directories(media);
  const std::string photo = media + "Strand.jpg", alpha = media + "Ballon.png", sound = media + "Brandung.wav",
                    evening = media + "Abendstrand.jpg";
  WritePhoto(photo, 4000, 3000);
  WritePhoto(evening, 1600, 1200);
  WriteAlphaPicture(alpha);
  WriteWave(sound);

  Owned<TSlideShow> show(New<TSlideShow>());
  AddText(show->Objects(), "Ein Tag am Strand", "Urlaub Meer");
  TSlideShowObjectList* chapter = AddChapter(show->Objects(), "Strandkapitel");
  for (const std::string& file : {photo, alpha}) {
    auto* pic = New<TPictureSlideShowObject>();
    chapter->Add(pic);
    Query<IFilename>(pic->AsIInterface())->SetFilename(file);
    Query<IKeywords>(pic->AsIInterface())->SetKeywords("Strand");
  }
  auto* surf = New<TSoundSlideShowObject>();
  chapter->Add(surf);
  Query<IFilename>(surf->AsIInterface())->SetFilename(sound);
  AddText(chapter, "Abends am Strand");
  auto* eveningPic = New<TPictureSlideShowObject>();
  chapter->Add(eveningPic);
  Query<IFilename>(eveningPic->AsIInterface())->SetFilename(evening);

  {
    TSearchProperties props;
    props.SearchWhat = AllSearchWhat & ~SetOf(swAdditional);
    props.SearchOptions = 0;
    props.SearchWords = "strand";
    TSimpleSearch search(props);
    search.Run(show.get());
    ASSERT_EQ(search.ObjectsFound(), 6);  // two texts, the chapter and three pictures

    QWidget window;
    window.setWindowTitle(QStringLiteral("Suchergebnisse"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new TSearchResultsView(&window);
    layout->addWidget(view);
    window.resize(1000, 300);
    window.show();
    view->Init(nullptr, nullptr);
    view->SetSearchResults(search.Results());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    SaveShot(window, "search-results.png");
  }

  // The preview window on the chapter's objects, 2 x 2.
  Ref<ITree> tree = Query<ITree>(show.get());
  TFileTreePreviewForm form;
  form.resize(900, 700);
  form.Execute(Query<ITreeItem>(show->Objects()->GetSlideShowObject(0)->AsIInterface()).get(), tree, false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.ShowFirstPage();  // what the window's timer does half a second after showing
  form.SelectGrid(2, 2);
  SaveShot(form, "preview-2x2-loading.png");
  form.FileTreePreviewFrame()->LoadAllNow();
  for (TBaseFilePreviewFrame* f : form.FileTreePreviewFrame()->Frames())
    if (auto* p = dynamic_cast<TPicturePreviewFrame*>(f)) p->FinishLoading();
  form.UpdateCaption();
  SaveShot(form, "preview-2x2.png");
  int pictures = 0;
  for (TBaseFilePreviewFrame* f : form.FileTreePreviewFrame()->Frames())
    if (auto* p = dynamic_cast<TPicturePreviewFrame*>(f); p && p->Picture().Ok) ++pictures;
  EXPECT_EQ(pictures, 3);
  EXPECT_EQ(form.FileTreePreviewFrame()->Frames().size(), 4u);
  for (TBaseFilePreviewFrame* f : form.FileTreePreviewFrame()->Frames()) EXPECT_NE(f, nullptr);
  form.close();
}

TEST_F(CatalogWindows, PortraitsStoredOnTheirSideShowUpright) {
  const std::string media = Environment().Dir("hochkant");
  std::filesystem::create_directories(media);
  Owned<TSlideShow> show(New<TSlideShow>());
  const int orientations[] = {6, 8, 6, 8};
  for (int i = 0; i < 4; ++i) {
    const std::string file = media + "Hochformat" + std::to_string(i) + ".jpg";
    WriteSidewaysPortrait(file, 3000, 4000, orientations[i]);
    auto* pic = New<TPictureSlideShowObject>();
    show->Objects()->Add(pic);
    // As inserting a picture leaves it: the user's adjustment none, the EXIF orientation read
    // with the file's metadata (the window turns the picture as thumbnails and players do).
    Query<IFilename>(pic->AsIInterface())->SetFilename(file);
  }
  Ref<ITree> tree = Query<ITree>(show.get());
  TFileTreePreviewForm form;
  form.resize(900, 760);
  form.Execute(Query<ITreeItem>(show->Objects()->GetSlideShowObject(0)->AsIInterface()).get(), tree, false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.ShowFirstPage();
  form.SelectGrid(2, 2);
  form.FileTreePreviewFrame()->LoadAllNow();
  for (TBaseFilePreviewFrame* f : form.FileTreePreviewFrame()->Frames())
    if (auto* p = dynamic_cast<TPicturePreviewFrame*>(f)) p->FinishLoading();
  QApplication::processEvents();
  SaveShot(form, "preview-portraits.png");
  ASSERT_EQ(form.FileTreePreviewFrame()->Frames().size(), 4u);
  for (TBaseFilePreviewFrame* f : form.FileTreePreviewFrame()->Frames()) {
    auto* p = dynamic_cast<TPicturePreviewFrame*>(f);
    ASSERT_NE(p, nullptr);
    SCOPED_TRACE(p->Filename());
    // The picture stands upright: taller than wide, sky at the top, hills at the bottom.
    const QRect r = p->PictureRect();
    EXPECT_GT(r.height(), r.width());
    const QImage box = p->ScrollBox()->grab().toImage();
    const QColor top = box.pixelColor(r.center().x(), r.top() + 3);
    const QColor bottom = box.pixelColor(r.left() + r.width() / 4, r.bottom() - 3);
    EXPECT_GT(top.blue(), top.green() + 40) << "sky at the top";
    EXPECT_GT(bottom.green(), bottom.blue() + 40) << "hills at the bottom";
  }
  form.close();
}

// A clip of 10 s at 25 frames a second whose frames show their number over a moving ball.
void WriteNumberedClip(const std::string& File) {
  test::ClipSpec spec;
  spec.Width = 320;
  spec.Height = 180;
  spec.PixelFormat = AV_PIX_FMT_BGR0;
  spec.Container = "avi";
  spec.Audio = false;
  spec.Paint = [](int N, uint8_t* Pixels, int Stride) {
    QImage image(Pixels, 320, 180, Stride, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient ground(0, 0, 320, 180);
    ground.setColorAt(0, QColor::fromHsv((N * 3) % 360, 160, 220));
    ground.setColorAt(1, QColor::fromHsv((N * 3 + 120) % 360, 160, 120));
    p.fillRect(image.rect(), ground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(20 + (N % 125) * 2.2, 130), 16, 16);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 20, 320, 60), Qt::AlignCenter, QStringLiteral("Bild %1").arg(N));
  };
  test::MakeClip(File, spec);
}

TEST_F(CatalogWindows, AVideoOnAPagePlays) {
  const std::string media = Environment().Dir("film");
  std::filesystem::create_directories(media);
  const std::string clip = media + "Brandung.avi";
  WriteNumberedClip(clip);
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* item = New<TSoundSlideShowObject>();  // any object with a file name serves the window
  show->Objects()->Add(item);
  Query<IFilename>(item->AsIInterface())->SetFilename(clip);
  Ref<ITree> tree = Query<ITree>(show.get());
  TFileTreePreviewForm form;
  form.resize(700, 520);
  form.Execute(Query<ITreeItem>(item->AsIInterface()).get(), tree, false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.ShowFirstPage();
  form.SelectGrid(1, 1);
  ASSERT_EQ(form.FileTreePreviewFrame()->Frames().size(), 1u);
  auto* movie = dynamic_cast<TMoviePreviewFrame*>(form.FileTreePreviewFrame()->Frames()[0]);
  ASSERT_NE(movie, nullptr);
  Ref<TManualReferenceClock> clock(New<TManualReferenceClock>());
  movie->ActiveMovie()->SetReferenceClock(clock.get());
  form.FileTreePreviewFrame()->LoadAllNow();
  ASSERT_TRUE(movie->ActiveMovie()->Playing());
  QImage shots[2];
  const int64_t moments[2] = {2 * vid::kUnitsPerSecond, 6 * vid::kUnitsPerSecond};
  for (int i = 0; i < 2; ++i) {
    clock->SetTime(moments[i]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (movie->ActiveMovie()->FrameTime() != moments[i] && std::chrono::steady_clock::now() < deadline) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(movie->ActiveMovie()->FrameTime(), moments[i]);
    // The tracker and status bar catch up on the control's next tick.
    QTest::qWait(50);
    SaveShot(form, "preview-movie-" + std::to_string(i + 1) + ".png");
    shots[i] = movie->ActiveMovie()->Screen()->grab().toImage();
  }
  // Two different frames on the screen: frame 50 and frame 150.
  ASSERT_EQ(shots[0].size(), shots[1].size());
  EXPECT_NE(shots[0], shots[1]);
  const QPoint centre(shots[0].width() / 2, shots[0].height() / 2);
  EXPECT_NE(shots[0].pixel(centre), shots[1].pixel(centre));
  form.close();
}

}  // namespace
}  // namespace qb
