#include "editor/SlideShowAppForm.h"

#include <QMainWindow>
#include <QVBoxLayout>

#include "editor/ClassKeys.h"
#include "editor/SlideShowMainApplication.h"
#include "editor/SlideShowViewManager.h"

namespace qb {

namespace {

// The key the editor's services are registered under: the current main application's, else the
// editor's main application class's.
std::string MainApplicationClassKey(IMainApplication* App) {
  if (Ref<IClassKey> key = Query<IClassKey>(App)) return key->ClassKey();
  return ClassKeyOf(TSlideShowMainApplication::StaticClass());
}

}  // namespace

TfrmSlideShowAppForm::TfrmSlideShowAppForm(QWidget* Parent)
    : QWidget(Parent, Parent ? Qt::Widget : Qt::FramelessWindowHint), FDockSite(nullptr), FBarManager(nullptr) {
  setObjectName("frmSlideShowAppForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FDockSite = new QMainWindow(this);
  // A main window makes itself a window of its own; here it is the host's content.
  FDockSite->setWindowFlags(Qt::Widget);
  FDockSite->setObjectName("dxDockingManager");
  // Nested and tabbed docks; grouped dragging stays off, so nothing docks into a floating window.
  FDockSite->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
  layout->addWidget(FDockSite);
  FBarManager = new TBarManager(this);

  FViewManager = Ref<TsvcSlideShowViewManager>(New<TsvcSlideShowViewManager>(this, FDockSite));
  Ref<IMainApplication> app = GetMainApplication();
  FViewManager->SetModel(app.get());
  RegisterSingletonServiceFor(MainApplicationClassKey(app.get()), IsvcViewManager::IID,
                              static_cast<IsvcViewManager*>(static_cast<IsvcDevExpressViewManager*>(FViewManager.get())));
}

TfrmSlideShowAppForm::~TfrmSlideShowAppForm() {
  try {
    UnregisterService(IsvcViewManager::IID);
    // The views go while their panels and the dock site still exist.
    FViewManager->Clear();
  } catch (...) {
    // A destructor must not throw: the views go with the manager below.
  }
  FViewManager = nullptr;
}

}  // namespace qb
