// The clipboard and the task menu on an X server (run under xvfb-run): two objects copied in
// this process appear on the X clipboard under the program's object-list type, and a second
// process of this test program pastes them into its own document with the same captions and
// durations; then the task menu of a selected object pops up at the mouse cursor with two
// groups, and the screenshot of the screen with the menu is saved below the test's temp folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/ProgramUnits.h"
#include "common/AppEnvironment.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/DockingTestSupport.h"
#include "editor/EditorTasks.h"
#include "editor/SelectionTestSupport.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowTreeControlView.h"
#include "platform/ui/QtDispatcher.h"

namespace qb {
namespace {

constexpr const char* kChildSwitch = "QB_CLIPBOARD_PASTING_PROCESS";

// The program's units with the Qt dispatcher, the started editor's document and controller.
class TEditorProgram {
 public:
  TEditorProgram() : FProgram(platform::QtDispatcherUnit) {
    GetAfterInitialization()->RunList(true);
    RegisterSlideShowClipboardFormats();
    App = GetMainApplication();
    Document = Query<ISlideShowDocument>(App->GetDocument());
    Controller = Query<ISlideShowDocumentController>(App->GetDocumentController());
    Document->DocumentNew();
    Show = SlideShowOfDocument(Document.get());
  }
  ~TEditorProgram() { GetAfterRun()->RunList(true); }
  Ref<IsvcClipboard> Clipboard() { return FindService<IsvcClipboard>(Controller.get()); }

  Ref<IMainApplication> App;
  Ref<ISlideShowDocument> Document;
  Ref<ISlideShowDocumentController> Controller;
  TSlideShow* Show = nullptr;

 private:
  test::AppEnvironment FEnv;
  TProgramUnitScope FProgram;
};

// Two menu tasks in two groups.
class TOpenTask : public TTask {
  QB_CLASS(TOpenTask, TTask)
  QB_TASK_ID(TOpenTask, "{C0000000-0000-0000-0000-000000000001}")
  QB_TASK_CAPABILITIES(TOpenTask, tcMenuItem)
 public:
  bool QueryTaskInfo(const Guid&, TTaskInformation InfoID, TTaskInfoBuffer* Info) override {
    if (InfoID != tiMenuItem) return false;
    static_cast<TTaskInfoMenuItem*>(Info)->Item.Caption = "Bild öffnen";
    static_cast<TTaskInfoMenuItem*>(Info)->Item.GroupID = 10;
    return true;
  }
};
class TPropertiesTask : public TTask {
  QB_CLASS(TPropertiesTask, TTask)
  QB_TASK_ID(TPropertiesTask, "{C0000000-0000-0000-0000-000000000002}")
  QB_TASK_CAPABILITIES(TPropertiesTask, tcMenuItem)
 public:
  bool QueryTaskInfo(const Guid&, TTaskInformation InfoID, TTaskInfoBuffer* Info) override {
    if (InfoID != tiMenuItem) return false;
    static_cast<TTaskInfoMenuItem*>(Info)->Item.Caption = "Eigenschaften …";
    static_cast<TTaskInfoMenuItem*>(Info)->Item.GroupID = 20;
    return true;
  }
};

// A placeholder that offers the two tasks.
class TTaskPlaceholder : public TDummySlideShowObject {
  QB_CLASS(TTaskPlaceholder, TDummySlideShowObject)
 public:
  Ref<IGUIDList> QueryTasks() override {
    Ref<IGUIDList> l(New<TGUIDList>());
    l->Add(TOpenTask::TaskIDAttribute_().ID());
    l->Add(TPropertiesTask::TaskIDAttribute_().ID());
    return l;
  }
};

TDummySlideShowObject* AddPlaceholder(TSlideShow* Show, TDummySlideShowObject* O, const std::string& Text,
                                      int32_t Duration) {
  O->SetText(Text);
  O->SetDuration(Duration);
  Show->Objects()->Add(O);
  return O;
}

// The second process: pastes what the X clipboard holds and prints each object.
TEST(EditorClipboardEndToEnd, PastingProcess) {
  if (!std::getenv(kChildSwitch)) GTEST_SKIP() << "runs as the second process of the clipboard test";
  TEditorProgram program;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  std::cout << "FORMATS " << data->formats().join(' ').toStdString() << "\n";
  ASSERT_TRUE(program.Clipboard()->HasData());
  ASSERT_TRUE(program.Clipboard()->Paste());
  for (int32_t i = 0; i < program.Show->Objects()->Count(); ++i) {
    TSlideShowObject* o = program.Show->Objects()->GetSlideShowObject(i);
    Ref<IText> text = Query<IText>(o->AsIInterface());
    std::cout << "PASTED " << o->GetDuration() << " " << (text ? text->GetText() : std::string()) << "\n";
  }
}

// Runs this test program's pasting process and answers its output (empty when it failed).
std::string RunPastingProcess() {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildSwitch, "1");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QEventLoop loop;
  QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
  // A give-up, not a measurement: the clipboard's owner (this process) must keep its event loop
  // running while the other process asks it for the data.
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=EditorClipboardEndToEnd.PastingProcess", "--gtest_brief=1"});
  loop.exec();
  if (child.state() != QProcess::NotRunning) {
    child.kill();
    child.waitForFinished();
    return {};
  }
  const std::string out = child.readAllStandardOutput().toStdString();
  return child.exitCode() == 0 ? out : "exit " + std::to_string(child.exitCode()) + ": " + out;
}

TEST(EditorClipboardEndToEnd, CopiedObjectsArePastedByASecondProcessAndTheTaskMenuShowsTwoGroups) {
  if (std::getenv(kChildSwitch)) GTEST_SKIP();
  TEditorProgram program;
  Ref<test::TSelectionViewController> active(New<test::TSelectionViewController>());
  program.Controller->AdviseViewController(static_cast<ISlideShowViewController*>(active.get()));
  program.Controller->SetActiveViewController(static_cast<ISlideShowViewController*>(active.get()));
  TDummySlideShowObject* first = AddPlaceholder(program.Show, New<TDummySlideShowObject>(), "Sonnenaufgang am Meer", 4500);
  TDummySlideShowObject* second = AddPlaceholder(program.Show, New<TDummySlideShowObject>(), "Grüße aus Köln", 3200);
  active->Selected->Add(Ref<IInterface>(first->AsIInterface()));
  active->Selected->Add(Ref<IInterface>(second->AsIInterface()));

  ASSERT_TRUE(program.Clipboard()->Copy());
  const std::string out = RunPastingProcess();
  EXPECT_NE(out.find("application/x-quillborne.KFDSlideShowObjectList"), std::string::npos) << out;
  EXPECT_NE(out.find("PASTED 4500 Sonnenaufgang am Meer\nPASTED 3200 Grüße aus Köln\n"), std::string::npos) << out;

  // The task menu of an object in a view of a docking host.
  Plugins()->RegisterPlugin(TOpenTask::StaticClass());
  Plugins()->RegisterPlugin(TPropertiesTask::StaticClass());
  // (A class of this test only: the pasting process would not know it.)
  TDummySlideShowObject* offering = AddPlaceholder(program.Show, New<TTaskPlaceholder>(), "Mit Aufgaben", 1000);
  active->Selected = NewInterfaceList<IInterface>();
  active->Selected->Add(Ref<IInterface>(offering->AsIInterface()));
  QWidget window;
  window.setWindowTitle("Quillborne – Aufgaben");
  window.resize(640, 400);
  window.setStyleSheet("background: white;");
  auto* view = new TSlideShowTreeControlView(&window);
  view->resize(640, 400);
  view->SetViewController(static_cast<ISlideShowViewController*>(active.get()));
  Ref<test::TFakeDockingManager> docking(New<test::TFakeDockingManager>());
  view->AdviseViewManager(static_cast<IsvcViewManager*>(docking.get()));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint cursor = window.mapToGlobal(QPoint(160, 120));
  QCursor::setPos(cursor);

  const std::string shots = test::TestTempRoot().string() + "/editor-end-to-end/";
  std::filesystem::create_directories(shots);
  QStringList entries;
  int separators = 0;
  QRect menuRect;
  bool saved = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Kept over the events of the shot: a guarded pointer.
    const QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    poll.stop();
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) ++separators;
      else entries << a->text();
    }
    menuRect = menu->geometry();
    QApplication::processEvents();
    QPixmap shot = window.screen()->grabWindow(0);
    saved = !shot.isNull() && shot.save(QString::fromStdString(shots + "task-menu.png"));
    if (menu) menu->close();
  });
  poll.start(50);
  view->ShowTaskPopupMenu();
  poll.stop();

  EXPECT_EQ(entries, (QStringList{"Bild öffnen", "Eigenschaften …"}));
  EXPECT_EQ(separators, 2);  // each group begins with one
  EXPECT_EQ(menuRect.topLeft(), cursor);
  EXPECT_TRUE(saved);
  std::cout << "screenshot: " << shots << "task-menu.png\n";

  view->AdviseViewManager(nullptr);
  Plugins()->UnregisterPlugin(TOpenTask::StaticClass());
  Plugins()->UnregisterPlugin(TPropertiesTask::StaticClass());
  program.Controller->UnadviseViewController(static_cast<ISlideShowViewController*>(active.get()));
  QGuiApplication::clipboard()->clear();
}

}  // namespace
}  // namespace qb
