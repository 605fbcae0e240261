#pragma once
// The GPU player's window on Qt: a TQtGpuWindow (a QWindow with its own OpenGL 3.3 core context)
// as the device's output window, a frame timer standing for the device's render loop, the 3-s
// mouse timer, and the modal loop. A window given a parent fills it: a widget of the program
// through QWidget::createWindowContainer, or a foreign native window (the saver under
// xscreensaver) through QWindow::fromWinId; it follows the parent's size.
#include <memory>
#include <utility>
#include <vector>

#include <QPointer>

#include "core/Units.h"
#include "player/DXPlayerWindowForm.h"

class QEventLoop;
class QTimer;
class QWidget;
class QWindow;

namespace qb {

class TQtGpuWindow;
class TDesktopToggleAdapter;

class TQtDXSlideShowPlayerWindow : public TDXSlideShowPlayerWindowForm {
  QB_CLASS(TQtDXSlideShowPlayerWindow, TDXSlideShowPlayerWindowForm)
 public:
  TQtDXSlideShowPlayerWindow();
  ~TQtDXSlideShowPlayerWindow() override;

  TQtGpuWindow* Window() const noexcept { return FWindow.get(); }
  void PostClose() override;
  // Milliseconds between two passes of the render loop (the swap interval of 1 paces real
  // displays; the timer keeps a display without vertical blank from spinning).
  static constexpr int kFrameInterval = 10;

 protected:
  void BeforePlay() override;
  gpu::IGpuWindow* OutputWindow() override;
  void DesktopSize(int32_t& Width, int32_t& Height) override;
  void ParentSize(int32_t& Width, int32_t& Height) override;
  double DevicePixelRatio() override;
  void SetFrameTimer(bool Enabled) override;
  void SetMouseTimer(bool Enabled) override;
  void DoShowWindow() override;
  void DoShowModal() override;
  void DoCloseWindow() override;
  TPumpResult ProcessOneMessage() override;
  void SetCaption(const std::string& Caption) override;
  void ShowMouseCursor(bool Show) override;
  bool IsMouseCursorHidden() override { return FCursorHidden; }
  std::unique_ptr<IPlayerLogoForm> ShowStartLogo(TBitmap32* Clone) override;

 private:
  void Closing();
  void KeyPressed(int QtKey, bool Alt);
  std::unique_ptr<TQtGpuWindow> FWindow;
  std::unique_ptr<TDesktopToggleAdapter> FDesktopToggle;
  std::unique_ptr<QWindow> FForeignParent;
  QPointer<QWidget> FKeyHost;     // owned by the parent widget; holds the container
  QWidget* FContainer = nullptr;  // owned by the key host
  QTimer* FFrameTimer = nullptr;  // children of the window
  QTimer* FMouseTimer = nullptr;
  QEventLoop* FModalLoop = nullptr;
  bool FClosed = false;
  bool FCursorHidden = false;
  bool FInFrame = false;
  std::vector<std::pair<int, bool>> FPendingKeys;  // Qt key and Alt, come during a frame
};

// Registers the Qt window as the GPU player's window (offered when the GPU support test passes;
// otherwise the software player's window plays) and makes the GPU device's contexts through Qt.
// Needs DXSlideShowPlayerUnit and PlayerWindowsUnit (the end-of-show question).
extern Unit DXPlayerWindowUnit;

}  // namespace qb
