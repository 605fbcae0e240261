#pragma once
// The software player's window on Qt Widgets: a form with the buffered paint box, the
// navigation toolbar at the bottom (with the program logo), the 200 ms cursor timer and the idle
// timer that drives the frames. The window's rules are those of
// TStandardSlideShowPlayerWindowForm; this class supplies the widgets. A window given a parent
// fills it (a widget of the program, or a foreign native window through QWindow::fromWinId) and
// follows its size.
#include <memory>

#include "core/Units.h"
#include "player/StandardSlideShowPlayer.h"

class QWidget;
class QWindow;
class QEventLoop;
class QTimer;
class QToolBar;
class QAction;
class QLabel;

namespace qb {

class TWinPaintBox32;
class TPlayerPaintBox32;
class TPlayerForm;
class TPaintBoxAdapter;

class TQtStandardSlideShowPlayerWindow : public TStandardSlideShowPlayerWindowForm {
  QB_CLASS(TQtStandardSlideShowPlayerWindow, TStandardSlideShowPlayerWindowForm)
 public:
  TQtStandardSlideShowPlayerWindow();
  ~TQtStandardSlideShowPlayerWindow() override;

  QWidget* Form() const;
  TWinPaintBox32* PaintBoxWidget() const noexcept;
  QToolBar* Bar() const noexcept { return FBar; }
  QAction* Action(TAction A) const noexcept { return FActions[A]; }
  void PostClose() override;

  // ---- called by the form
  void FormClosing();
  void FormResized();
  void KeyPressed(int QtKey, bool Alt);
  void MouseMessage(TPlayerMessage::TKind Kind);

 protected:
  void BeforePlay() override;
  void DoShowWindow() override;
  void DoShowModal() override;
  void DoCloseWindow() override;
  TPumpResult ProcessOneMessage() override;
  void DoInstallIdleHandler() override;
  void DoRestoreIdleHandler() override;
  void SetCaption(const std::string& Caption) override;
  void ShowMouseCursor(bool Show) override;
  bool IsMouseCursorHidden() override;
  std::unique_ptr<IPlayerLogoForm> ShowPlayerLogo() override;
  // A black screen-sized form that fades in over 300 ms before modal play and out after it.
  void FadeIn() override;
  void FadeOutAndClose() override;

  IPlayerPaintBox* PaintBox() override;
  TRect ClientRect() override;
  double DevicePixelRatio() override;
  void SetFullScreenWindow() override;
  void SetWindowGeometry(int32_t Left, int32_t Top, int32_t ClientWidth, int32_t ClientHeight) override;
  TRect WorkArea() override;
  bool IsBorderless() override;
  bool HasFocus() override;
  TPoint CursorPos() override;
  void SetBarVisible(bool Visible) override;
  bool BarVisible() override;
  int32_t BarHeight() override;
  void SetMouseTimer(bool Enabled) override;
  void ActionsChanged() override;
  void InhibitScreenSaver(bool Inhibit) override;
  void OpenURL(const std::string& URL) override;

 private:
  void PlaceBar();
  std::unique_ptr<TPlayerForm> FForm;
  TPlayerPaintBox32* FPaintBox = nullptr;  // child of the form
  std::unique_ptr<TPaintBoxAdapter> FPaintBoxAdapter;
  QToolBar* FBar = nullptr;  // child of the form
  QLabel* FLogo = nullptr;   // on the bar
  QAction* FActions[aCount] = {};
  QTimer* FIdle = nullptr;
  QTimer* FMouseTimer = nullptr;
  QEventLoop* FModalLoop = nullptr;
  std::unique_ptr<QWindow> FForeignParent;
  std::unique_ptr<QWidget> FFadeForm;
  bool FFullScreen = false;
  bool FClosed = false;
  bool FCursorHidden = false;
  uint32_t FInhibitCookie = 0;
};

// The end-of-show question as a modal Qt dialog.
class TAskSlideShowEndForm {
 public:
  static TAskSlideShowEndResult AskEnd(TAskSlideShowEndResults Buttons);
};

// Registers the Qt window as the software player's window and the end-of-show dialog.
extern Unit PlayerWindowsUnit;

}  // namespace qb
