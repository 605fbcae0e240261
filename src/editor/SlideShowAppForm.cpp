#include "editor/SlideShowAppForm.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "controls/ScreenPlacement.h"
#include "editor/ClassKeys.h"
#include "editor/DevExpressViewManager.h"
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

// The dock site: its menu (QMainWindow shows it for a right click on a pane's title or on the
// site itself) lists the host's panes.
//
// Its middle row (the panes of the left and right areas, between the top and bottom ones) takes
// what the separators to the top and bottom rows give it: Qt lets the middle row of a site
// without a central widget only shrink, never grow past what it has, so that the separator moved
// towards the bottom row did not move at all, and a taller window gave its growth to the other
// rows. A central widget of no width stands in the middle row while a pane docks at the left or
// right; without such a pane it hides, so that the top and bottom rows share the whole site.
class TAppFormDockSite : public QMainWindow {
 public:
  explicit TAppFormDockSite(TfrmSlideShowAppForm* Form) : QMainWindow(Form), FForm(Form), FMiddle(new QWidget(this)) {
    FMiddle->setObjectName(QStringLiteral("MiddleRow"));
    FMiddle->setMaximumWidth(0);
    FMiddle->setFocusPolicy(Qt::NoFocus);
    // Shown from the start: a layout restored into the site has it as it was saved with (the
    // panes of the middle row are there before the site lays them out).
    setCentralWidget(FMiddle);
  }
  QMenu* createPopupMenu() override {
    if (FForm->Panes().empty()) return QMainWindow::createPopupMenu();
    return FForm->CreatePaneMenu(this);
  }

 protected:
  bool event(QEvent* Event) override {
    // Every dock shown, hidden, docked, floated or moved to another area asks for a new layout.
    if (Event->type() == QEvent::LayoutRequest) KeepTheMiddleRow();
    return QMainWindow::event(Event);
  }

 private:
  void KeepTheMiddleRow() {
    bool side = false;
    for (QDockWidget* dock : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (dock->isFloating() || dock->isHidden()) continue;
      const Qt::DockWidgetArea area = dockWidgetArea(dock);
      side = side || area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
    }
    if (FMiddle->isHidden() == side) FMiddle->setVisible(side);
  }

  TfrmSlideShowAppForm* FForm;
  QWidget* FMiddle;
};

// Whether every other open pane floats or docks as it did when the layout was taken, and none
// has opened or closed since: only then does that layout leave the others where they are.
bool SameOtherPanes(QMainWindow* Site, const TsvcDevExpressViewManager::TClosedLayout& Layout,
                    const QDockWidget* Panel) {
  std::map<QString, bool> now;
  for (QDockWidget* dock : Site->findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (dock != Panel && !dock->isHidden()) now[dock->objectName()] = dock->isFloating();
  return now == Layout.OthersFloating;
}

}  // namespace

TfrmSlideShowAppForm::TfrmSlideShowAppForm(QWidget* Parent)
    : QWidget(Parent, Parent ? Qt::Widget : Qt::FramelessWindowHint), FDockSite(nullptr), FBarManager(nullptr) {
  setObjectName("frmSlideShowAppForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FDockSite = new TAppFormDockSite(this);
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

QMenu* TfrmSlideShowAppForm::CreatePaneMenu(QWidget* Parent) {
  auto* menu = new QMenu(Parent);
  menu->setObjectName(QStringLiteral("PaneMenu"));
  for (const TDockPane& pane : FPanes) {
    TViewDockPanel* dock = PaneDock(pane.ClassGUID);
    QString caption = dock ? dock->windowTitle() : QString::fromStdString(pane.Caption);
    QAction* action = menu->addAction(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setCheckable(true);
    action->setChecked(dock != nullptr);
    const Guid id = pane.ClassGUID;
    connect(action, &QAction::triggered, this, [this, id](bool Checked) {
      if (Checked)
        ShowPane(id);
      else
        ClosePane(id);
    });
  }
  return menu;
}

TViewDockPanel* TfrmSlideShowAppForm::PaneDock(const Guid& ClassGUID) const {
  Ref<IDevExpressViewItem> item =
      FViewManager ? Query<IDevExpressViewItem>(FViewManager->FindView(ClassGUID)) : nullptr;
  TViewDockPanel* panel = item ? item->GetDockPanel() : nullptr;
  // A panel hidden by Qt's own toggle (or by an older layout) counts as closed.
  return panel && !panel->isHidden() ? panel : nullptr;
}

TViewDockPanel* TfrmSlideShowAppForm::ShowPane(const Guid& ClassGUID) {
  if (!FViewManager) return nullptr;
  Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(FViewManager->FindView(ClassGUID));
  TViewDockPanel* panel = item ? item->GetDockPanel() : nullptr;
  if (!panel) {
    item = Query<IDevExpressViewItem>(FViewManager->AddView(ClassGUID));
    panel = item ? item->GetDockPanel() : nullptr;
    if (!panel) return nullptr;
    // A new panel floats (at the rectangle where the pane was closed floating, if it was): one
    // closed docked goes back to its area, one never closed to the area the page gives it.
    Qt::DockWidgetArea area = FViewManager->ClosedDockArea(ClassGUID);
    TRect floating;
    if (area == Qt::NoDockWidgetArea && !FViewManager->FloatRect(ClassGUID, floating)) {
      area = Qt::BottomDockWidgetArea;
      for (const TDockPane& pane : FPanes)
        if (pane.ClassGUID == ClassGUID) area = pane.Area;
    }
    if (area != Qt::NoDockWidgetArea) {
      panel->setFloating(false);
      FDockSite->addDockWidget(area, panel);
      // A dock added beside others gets what is left over, often a sliver: a third of the site's
      // width, so that the pane can be used at once.
      FDockSite->resizeDocks({panel}, {std::max(1, FDockSite->width() / 3)}, Qt::Horizontal);
      // Closed docked in this run, while the other panes float or dock as they do now: the
      // site's layout of then puts it back at its place and size.
      if (const auto* closed = FViewManager->ClosedLayout(ClassGUID);
          closed && SameOtherPanes(FDockSite, *closed, panel))
        FDockSite->restoreState(closed->State);
    }
  }
  panel->show();
  if (panel->isFloating()) controls::KeepOnScreen(panel);
  panel->raise();
  return panel;
}

void TfrmSlideShowAppForm::ClosePane(const Guid& ClassGUID) {
  if (TViewDockPanel* panel = PaneDock(ClassGUID)) panel->close();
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
