#pragma once
// The editor window's docking host: a borderless widget filled by an inner QMainWindow (no
// central widget, nested and tabbed docks), the one dock site of the editor's views. It makes
// the slideshow view manager over itself and registers it as the IsvcViewManager singleton under
// the main application's class key; destroyed, it removes that registration and its views.
#include <QWidget>

#include "core/Interfaces.h"

class QMainWindow;

namespace qb {

class TBarManager;
class TsvcSlideShowViewManager;

class TfrmSlideShowAppForm : public QWidget {
 public:
  explicit TfrmSlideShowAppForm(QWidget* Parent = nullptr);
  ~TfrmSlideShowAppForm() override;

  QMainWindow* DockSite() const noexcept { return FDockSite; }
  TBarManager* BarManager() const noexcept { return FBarManager; }
  TsvcSlideShowViewManager* ViewManager() const noexcept { return FViewManager.get(); }

 private:
  QMainWindow* FDockSite;
  TBarManager* FBarManager;
  Ref<TsvcSlideShowViewManager> FViewManager;
};

}  // namespace qb
