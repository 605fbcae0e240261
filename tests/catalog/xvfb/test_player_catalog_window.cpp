// The player's catalog window opened with the A key from a playing show, in the software and the
// GPU player window, on an X server with a window manager (run under run-under-xvfb): a real
// click on the third picture makes it the catalog's choice (the Picture menu's commands are on,
// the Metadata tab lists its EXIF tags) and a real click on "Play from here" continues the show
// at that picture. As in the program, the player plays a copy of the editor's show and the
// catalog browses a copy of its own.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "../../player_gpuwindow/PinLibraries.h"
#include "app/ProgramUnits.h"
#include "catalog/SlideShowCatalog.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "catalog/SlideShowPlayerCatalogForm.h"
#include "common/AppEnvironment.h"
#include "common/WindowDriving.h"
#include "core/AfterInitialization.h"
#include "core/ScopeGuard.h"
#include "document/DocumentIntf.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "editor/ClipboardServices.h"
#include "editor/SlideShowMainApplication.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXSlideShowPlayer.h"
#include "player/DXSlideShowPlayerWindow.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/WindowBasedSlideShowPlayer.h"
#include "player/gpuwindow/QtGpuWindow.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "realuse/Material.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 4;
constexpr int kChosen = 2;            // the third picture, the one with EXIF
constexpr int32_t kDuration = 60000;  // long enough that nothing moves on by itself

// A small JPEG of one colour; with Exif, an orientation tag as a camera writes it.
void WriteJpeg(const fs::path& File, QColor Color, bool Exif) {
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(Color);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG", 90));
  if (Exif) {
    int at = 2;  // after SOI and the JFIF segment, where cameras put it
    if (jpeg.size() > 6 && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0)
      at = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
    jpeg.insert(at, test::ExifOrientationSegment(1));
  }
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out.write(jpeg.constData(), jpeg.size());
  ASSERT_TRUE(bool(out));
}

// The tags the metadata view lists, over all its lists.
int ListedTags(const QAbstractItemModel* Model) {
  int tags = 0;
  for (int row = 0; Model && row < Model->rowCount(); ++row) tags += Model->rowCount(Model->index(row, 0));
  return tags;
}

// xdotool's arguments for a click at the centre of Widget.
QStringList ClickOn(QWidget* Widget) { return test::ClickAt(Widget->mapToGlobal(Widget->rect().center()), 1); }

class PlayerCatalogWindow : public ::testing::TestWithParam<const char*> {
 protected:
  // Plays the editor's show of four pictures in the player of that class, opens the catalog with
  // A (ByButton: with the catalog button of the navigation bar, shown all the time), clicks the
  // third picture and "Play from here"; keeps the player's time once it plays on.
  void PlayAndChooseInTheCatalog(const std::string& PlayerClassName, bool ByButton = false) {
    int argc = 1;
    char name[] = "qb_player_catalog_window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    test::AppEnvironment env;
    {
      TProgramUnitScope program(platform::QtDispatcherUnit);
      UnitScope windows{&PlayerWindowsUnit};
      GetAfterInitialization()->RunList(true);
      const MetaClass* playerClass = ClassRegistry::GetClass(PlayerClassName);
      ASSERT_NE(playerClass, nullptr);
      test::TWindowManager wm;
      ASSERT_TRUE(wm.Start(env.Scratch().Path())) << "openbox did not start";

      // The editor's show, as the program has it open.
      Ref<TSlideShowMainApplication> editorObject(New<TSlideShowMainApplication>());
      Ref<IMainApplication> editor(static_cast<IMainApplication*>(editorObject.get()));
      ASSERT_TRUE(BeginMainApplication(editor.get()));
      TSlideShow* show = SlideShowOfDocument(editor->GetDocument().get());
      ASSERT_NE(show, nullptr);
      const QColor colours[kPictures] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
      for (int i = 0; i < kPictures; ++i) {
        const fs::path file = fs::path(env.Dir("pictures")) / ("Bild " + std::to_string(i + 1) + ".jpg");
        fs::create_directories(file.parent_path());
        WriteJpeg(file, colours[i], i == kChosen);
        auto* picture = New<TPicSlideShowObject>();
        picture->SetFilename(file.string());
        picture->SetDuration(kDuration);
        show->Objects()->Add(picture);
      }
      auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
      settings->SetSlideShowEnd(sseQuit);
      dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
      dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
      for (int32_t i = 0; i < show->PluginProperties().GetCount(); ++i)
        if (auto* p = dynamic_cast<TStandardSlideShowPlayerProperties*>(
                show->PluginProperties().GetPropertiesByIndex(i)->Properties)) {
          p->FullScreen = false;
          p->WindowWidth = 320;
          p->WindowHeight = 240;
          p->ShowNavigation = ByButton ? snAlways : snNone;
        }
      Ref<IPlayable> chosen = Query<IPlayable>(show->Objects()->GetSlideShowObject(kChosen)->AsIInterface());
      ASSERT_TRUE(chosen);
      FChosenStart = chosen->CalcStartTime();
      ASSERT_EQ(FChosenStart, kChosen * kDuration);
      show->FreeUpdates();

      Owned<TErrorCounter> counter(New<TErrorCounter>());
      Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
      Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show, true, errors, false, playerClass));
      ASSERT_TRUE(window);
      ASSERT_EQ(window->Player()->ClassName(), PlayerClassName) << "the player is not supported here";

      // In the catalog, once it is shown: the third picture clicked, the commands, the
      // metadata, and "Play from here" clicked.
      bool inCatalog = false;
      QTimer catalogDriver;
      QObject::connect(&catalogDriver, &QTimer::timeout, [&] {
        auto* form = dynamic_cast<TSlideShowPlayerCatalogForm*>(QApplication::activeModalWidget());
        if (inCatalog || !form || !form->CatalogView()) return;
        inCatalog = true;
        catalogDriver.stop();
        DriveCatalog(form);
      });
      // In the player, once it plays: the A key, pressed in its focused window, or a click on the
      // catalog button.
      bool keyPressed = false;
      QTimer playerDriver;
      QObject::connect(&playerDriver, &QTimer::timeout, [&] {
        if (keyPressed || !window->Player() || window->Player()->GetSlideShowTime() <= 0 ||
            !QGuiApplication::focusWindow())
          return;
        keyPressed = true;
        catalogDriver.start(50);
        if (!ByButton) {
          EXPECT_TRUE(test::XDoTool({"key", "a"}));
          return;
        }
        QPoint button;
        if (auto* gpu = dynamic_cast<TQtDXSlideShowPlayerWindow*>(window.get())) {
          TNavigationPanel& panel = gpu->DXWindow().NavigationPanel();
          ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Visible && panel.MasterAlpha == 255; }, 10000))
              << "no navigation panel";
          ASSERT_TRUE(panel.CatalogButton().FVisible);
          const TRect b = panel.CatalogButton().Bounds();
          // Panel units to the window's pixels (Fsx), then to Qt's units of the window.
          const double ratio = gpu->Window()->devicePixelRatio();
          button = gpu->Window()->mapToGlobal(
              QPoint(int(std::lround((panel.FLeft + (b.Left + b.Right) / 2) * panel.Fsx / ratio)),
                     int(std::lround((panel.FTop + (b.Top + b.Bottom) / 2) * panel.Fsy / ratio))));
        } else if (auto* software = dynamic_cast<TQtStandardSlideShowPlayerWindow*>(window.get())) {
          QToolBar* bar = test::FindOfClass<QToolBar>(software->Form());
          ASSERT_NE(bar, nullptr);
          ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 10000)) << "no navigation bar";
          QWidget* catalogButton = nullptr;
          for (QAction* a : bar->actions())
            if (a->objectName() == QLatin1String("CATALOG")) catalogButton = bar->widgetForAction(a);
          ASSERT_NE(catalogButton, nullptr);
          button = catalogButton->mapToGlobal(catalogButton->rect().center());
        }
        if (const char* dir = std::getenv("QB_TEST_TMP")) {
          const fs::path shots = fs::path(dir) / "player-catalog-window";
          fs::create_directories(shots);
          QGuiApplication::primaryScreen()->grabWindow(0).save(
              QString::fromStdString((shots / (PlayerClassName + "-navigation.png")).string()));
        }
        EXPECT_TRUE(test::XDoTool(test::ClickAt(button, 1)));
      });
      playerDriver.start(50);
      // Once the catalog has closed: the player's time, then the end.
      QTimer after;
      QObject::connect(&after, &QTimer::timeout, [&] {
        if (!FCatalogDone || QApplication::activeModalWidget()) return;
        const int32_t t = window->Player()->GetSlideShowTime();
        if (t < FChosenStart && FWaited.elapsed() < 20000) return;
        FTimeAfterCatalog = t;
        after.stop();
        window->PostClose();
      });
      after.start(50);
      bool guard = false;
      QTimer::singleShot(90000, &app, [&] {
        guard = true;
        window->PostClose();
      });
      window->Play(0, nullptr);
      EXPECT_FALSE(guard) << "the story did not end";
      for (int32_t i = 0; i < counter->ErrorCount(etCriticalError); ++i) {
        std::string text;
        int32_t code = 0;
        TObject* data = nullptr;
        counter->GetError(i, etCriticalError, text, code, data);
        ADD_FAILURE() << text;
      }
      window.Reset();
      EndMainApplication();
    }
    test::PinLoadedLibraries();
  }

  void DriveCatalog(TSlideShowPlayerCatalogForm* Form) {
    auto done = Finally([&] {
      FCatalogDone = true;
      FWaited.start();
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form));
    TSlideShowCatalog* catalog = Form->CatalogView()->Catalog();
    TSlideShow* copy = SlideShowOfDocument(Form->MainApplication()->GetDocument().get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Objects()->Count(), kPictures);
    // The chosen picture's node is looked up at every use: the catalog may make its nodes anew
    // while events run, and a node kept over a wait could dangle.
    const auto chosen = [&] {
      return catalog->FindNode(
          Query<ISlideShowObject>(copy->Objects()->GetSlideShowObject(kChosen)->AsIInterface()).get());
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          TSlideShowCatalogNode* node = chosen();
          return node && !catalog->NodeRect(node).IsEmpty();
        },
        10000));
    auto* metaData = test::FindOfClass<TIMetaDataView>(Form);
    ASSERT_NE(metaData, nullptr);
    const int firstTags = ListedTags(metaData->MetaDataModel());  // the first picture's: no EXIF

    const TRect r = catalog->AbsoluteToRelative(catalog->NodeRect(chosen()));
    ASSERT_TRUE(
        test::XDoTool(test::ClickAt(catalog->mapToGlobal(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2)), 1)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          TSlideShowCatalogNode* node = chosen();
          return node && catalog->GetSelected(node) && catalog->FocusedNode() == node;
        },
        5000));
    QApplication::processEvents();
    for (QAction* a : {Form->PreviewAction, Form->SendEMailAction, Form->WinBackgroundAction,
                       Form->OpenInApplicationAction, Form->PlayAtAction})
      EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_GT(ListedTags(metaData->MetaDataModel()), firstTags)
        << "the Metadata tab lists no EXIF tag of the chosen picture";
    if (const char* dir = std::getenv("QB_TEST_TMP")) {
      const fs::path shots = fs::path(dir) / "player-catalog-window";
      fs::create_directories(shots);
      Form->grab().save(QString::fromStdString((shots / (std::string(GetParam()) + ".png")).string()));
    }

    // "Play from here" on the toolbar.
    auto* bar = test::FindOfClass<QToolBar>(Form);
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->actions().isEmpty());
    QWidget* button = bar->widgetForAction(bar->actions().front());
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(test::XDoTool(ClickOn(button)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form->isVisible(); }, 5000)) << "the catalog stayed open";
  }

  int32_t FChosenStart = -1;
  int32_t FTimeAfterCatalog = -1;
  bool FCatalogDone = false;
  QElapsedTimer FWaited;
};

TEST_P(PlayerCatalogWindow, TheClickedPictureIsTheChoiceAndPlayFromHereContinuesThere) {
  PlayAndChooseInTheCatalog(GetParam());
  ASSERT_TRUE(FCatalogDone) << "the catalog did not open";
  EXPECT_GE(FTimeAfterCatalog, FChosenStart);
  EXPECT_LT(FTimeAfterCatalog, FChosenStart + kDuration);
}

// The same with the catalog button of the player's navigation bar: the catalog opens, and the show
// goes on at the picture chosen there.
TEST_P(PlayerCatalogWindow, TheCatalogButtonOpensTheCatalogAndTheShowGoesOn) {
  PlayAndChooseInTheCatalog(GetParam(), true);
  ASSERT_TRUE(FCatalogDone) << "the catalog did not open";
  EXPECT_GE(FTimeAfterCatalog, FChosenStart);
  EXPECT_LT(FTimeAfterCatalog, FChosenStart + kDuration);
}

INSTANTIATE_TEST_SUITE_P(Players, PlayerCatalogWindow,
                         ::testing::Values("TStandardSlideShowPlayer", "TDXSlideShowPlayer"));

}  // namespace
}  // namespace qb
