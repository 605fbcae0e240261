#pragma once
// The editor window's docking host: a borderless widget filled by an inner QMainWindow (nested
// and tabbed docks; its central widget is an empty one of no width that keeps the middle row's
// separators moving both ways), the one dock site of the editor's views. It makes
// the slideshow view manager over itself and registers it as the IsvcViewManager singleton under
// the main application's class key; destroyed, it removes that registration and its views.
//
// The site's menu (a right click on a pane's title or on the site where no pane is) lists the
// panes the page offers, the open ones checked: choosing an open one closes it as its close
// button does, choosing a closed one opens it again, docked where it was closed (at its place and
// size when it was closed in this run and the other panes are as they were then; else in that
// area, or in the pane's own area) or floating where it was closed floating. So a pane the user closed can
// always be brought back, also after a restart, when the saved layout no longer holds it.
#include <QWidget>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/Interfaces.h"

class QMainWindow;
class QMenu;

namespace qb {

class TBarManager;
class TsvcSlideShowViewManager;
class TViewDockPanel;

// A pane of the page: its view class, the caption the page gives it and the dock area it opens
// in when nothing else is known.
struct TDockPane {
  Guid ClassGUID;
  std::string Caption;
  Qt::DockWidgetArea Area = Qt::BottomDockWidgetArea;
};

class TfrmSlideShowAppForm : public QWidget {
 public:
  explicit TfrmSlideShowAppForm(QWidget* Parent = nullptr);
  ~TfrmSlideShowAppForm() override;

  QMainWindow* DockSite() const noexcept { return FDockSite; }
  TBarManager* BarManager() const noexcept { return FBarManager; }
  TsvcSlideShowViewManager* ViewManager() const noexcept { return FViewManager.get(); }

  // The panes the site's menu offers; none: the menu lists the open panes' own toggles.
  void SetPanes(std::vector<TDockPane> Panes) { FPanes = std::move(Panes); }
  const std::vector<TDockPane>& Panes() const noexcept { return FPanes; }
  // The site's menu (owned by Parent): one checkable entry per pane, checked when it is open.
  QMenu* CreatePaneMenu(QWidget* Parent);
  // The open panel of the view class; null when the pane is closed.
  TViewDockPanel* PaneDock(const Guid& ClassGUID) const;
  // Opens the pane (see above); answers its panel, null when the view cannot be made.
  TViewDockPanel* ShowPane(const Guid& ClassGUID);
  // Closes the pane as its close button does.
  void ClosePane(const Guid& ClassGUID);

 private:
  QMainWindow* FDockSite;
  TBarManager* FBarManager;
  Ref<TsvcSlideShowViewManager> FViewManager;
  std::vector<TDockPane> FPanes;
};

}  // namespace qb
