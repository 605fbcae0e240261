// The editor core end to end on an X server (run under xvfb-run): the program's units with the
// Qt dispatcher run their start-up queue, which begins the editor's main application; its
// document gets three pictures in one update bracket, is saved and opened again with the same
// tree, and a view in a window shows the file name that "DocFilenameChanged" announced. The
// window's screenshot is saved below the test's temp folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <filesystem>
#include <iostream>
#include <memory>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "common/QtApplicationEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "editor/EditorIntf.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"
#include "editor/ViewFrame.h"
#include "platform/ui/QtDispatcher.h"
#include "streams/files/Filenames.h"

QB_QT_TEST_APPLICATION("qb_editor_xvfb")

namespace qb {
namespace {

// A view that shows the document's file name each time the document announces a new one.
class TFilenameView : public TfraView {
  QB_CLASS(TFilenameView, TfraView)
  QB_CLASS_GUID(TFilenameView, "{B7E2C9A1-3D4F-4E5A-9B8C-7D6E5F4A3B2C}")
 public:
  TFilenameView() {
    auto* layout = new QVBoxLayout(this);
    FLabel = new QLabel(QStringLiteral("(kein Dokument)"), this);
    QFont font = FLabel->font();
    font.setPointSize(12);
    FLabel->setFont(font);
    FLabel->setWordWrap(true);
    layout->addWidget(FLabel);
    setStyleSheet("background: white;");
  }
  ~TFilenameView() override { Connect(nullptr); }
  static std::string StaticCaption() { return "Dateiname"; }

  void Connect(ISlideShowDocument* Document) {
    if (FBroker)
      FBroker->GetBroker("DocFilenameChanged")->RemoveCallback(TChangeNotifyCallback(this, &TFilenameView::OnFilename));
    FDocument = Ref<ISlideShowDocument>(Document);
    FBroker = Document ? Document->GetNotificationBroker() : nullptr;
    if (FBroker)
      FBroker->GetBroker("DocFilenameChanged")->AddCallback(TChangeNotifyCallback(this, &TFilenameView::OnFilename), nullptr);
  }
  // The label's text without the break opportunities added after each "/".
  std::string Shown() const { return FLabel->text().remove(QChar(0x200B)).toStdString(); }

 private:
  void OnFilename(IChangeNotification*) {
    Ref<IFilename> name = Query<IFilename>(FDocument);
    // Long paths wrap after a folder separator.
    QString text = QString::fromStdString(name ? name->GetFilename() : std::string());
    FLabel->setText(text.replace('/', QStringLiteral("/\u200B")));
    SetCaption("Dateiname: " + (name ? name->GetFilename() : std::string()));
  }

  QLabel* FLabel = nullptr;
  Ref<ISlideShowDocument> FDocument;
  Ref<INotificationBroker> FBroker;
};

// A photograph-like picture of the given colours.
void WritePicture(const std::string& File, QColor A, QColor B) {
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(image.rect(), A);
  p.setBrush(B);
  p.drawEllipse(QPoint(320, 240), 180, 140);
  p.end();
  ASSERT_TRUE(image.save(QString::fromStdString(File), "JPEG", 90));
}

struct TTreeEntry {
  std::string ClassName;
  std::string Filename;
  bool operator==(const TTreeEntry&) const = default;
};

std::vector<TTreeEntry> TreeOf(TSlideShow* Show) {
  std::vector<TTreeEntry> tree;
  for (TSlideShowObject* o = Show->GetNextSlideShowObject(nullptr); o; o = Show->GetNextSlideShowObject(o)) {
    Ref<IFilename> f = Query<IFilename>(o->AsIInterface());
    tree.push_back({o->ClassName(), f ? f->GetFilename() : std::string()});
  }
  return tree;
}

TEST(EditorEndToEnd, ADocumentOfThreePicturesIsSavedOpenedAgainAndItsNameShown) {
  test::AppEnvironment env;
  TProgramUnitScope program(platform::QtDispatcherUnit);
  GetAfterInitialization()->RunList(true);

  // The start-up queue began the editor's main application.
  Ref<IMainApplication> app = GetMainApplication();
  ASSERT_NE(app, nullptr);
  EXPECT_NE(Query<IClassKey>(app)->ClassKey().find("\\TSlideShowMainApplication"), std::string::npos);
  Ref<ISlideShowDocument> document = Query<ISlideShowDocument>(app->GetDocument());
  Ref<IDocumentController> controller = app->GetDocumentController();
  ASSERT_NE(document, nullptr);
  ASSERT_NE(controller, nullptr);
  auto* doc = dynamic_cast<TSlideShowDocument*>(Query<IClassKey>(document).get());
  ASSERT_NE(doc, nullptr);
  document->DocumentNew();

  // The view in a window, following the document.
  QWidget window;
  window.setWindowTitle("Quillborne – Editor");
  window.resize(960, 220);
  auto* view = New<TFilenameView>();
  view->Connect(document.get());
  Ref<IfraView> v = view->AsIfraView();
  v->SetParent(&window);
  v->SetAlign(alClient);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Three pictures in one bracket: one change of the document.
  const std::string folder = env.Dir("pictures");
  std::filesystem::create_directories(folder);
  const QColor colours[][2] = {{Qt::darkBlue, Qt::yellow}, {Qt::darkGreen, Qt::white}, {Qt::darkRed, Qt::cyan}};
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(folder + "Bild" + std::to_string(i + 1) + ".jpg");
    WritePicture(files.back(), colours[i][0], colours[i][1]);
  }
  const MetaClass* pictureClass = ClassRegistry::GetClass("TPictureSlideShowObject");
  ASSERT_NE(pictureClass, nullptr);
  int modified = 0;
  struct TCounter {
    int* N;
    void On(IChangeNotification* Info) { *N += Info->GetNotifications()->GetCount(); }
  } counter{&modified};
  Ref<IChangeNotify> slideShowModified = controller->GetNotificationBroker()->GetBroker("SlideShowModified");
  slideShowModified->AddCallback(TChangeNotifyCallback(&counter, &TCounter::On), nullptr);
  controller->BeginUpdate(cfCollect);
  TSlideShow* show = doc->SlideShow();
  for (const std::string& file : files) {
    auto* picture = dynamic_cast<TSlideShowObject*>(pictureClass->Create());
    ASSERT_NE(picture, nullptr);
    Query<IFilename>(picture->AsIInterface())->SetFilename(file);
    show->Objects()->Add(picture);
    show->Updates().Add(nullptr, picture, utInserted, UpdateItemMoreSet(uimFullUpdate));
    show->SlideShowModified();
  }
  controller->EndUpdate();
  slideShowModified->RemoveCallback(TChangeNotifyCallback(&counter, &TCounter::On));
  EXPECT_EQ(modified, 1);
  const std::vector<TTreeEntry> before = TreeOf(show);
  ASSERT_EQ(before.size(), 3u);

  // Saved under a new name (announced to the view), then opened again.
  const std::string file = env.Dir("shows") + "Urlaub.kfd";
  std::filesystem::create_directories(env.Dir("shows"));
  Query<IFilename>(document)->SetFilename(file);
  ASSERT_TRUE(document->DocumentSave(file));
  Ref<IInterface> loaded;
  const uint8_t result = document->DocumentOpen(file, loaded);
  ASSERT_TRUE(DocumentAdoptsLoadResult(result)) << int(result);
  EXPECT_TRUE(SameInterfaceObject(loaded.get(), document->GetSlideShow().get()));
  EXPECT_EQ(TreeOf(doc->SlideShow()), before);
  EXPECT_EQ(view->Shown(), file);
  EXPECT_EQ(v->GetCaption(), "Dateiname: " + file);

  // What the user sees: the window with the file name.
  QApplication::processEvents();
  const std::string shots = test::TestTempRoot().string() + "/editor-end-to-end/";
  std::filesystem::create_directories(shots);
  QPixmap shot = window.screen()->grabWindow(window.winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(QString::fromStdString(shots + "filename-view.png")));
  std::cout << "screenshot: " << shots << "filename-view.png\n";

  view->Connect(nullptr);
  GetAfterRun()->RunList(true);
}

}  // namespace
}  // namespace qb
