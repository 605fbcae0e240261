#pragma once
// A window without a screen: the target of devices in tests and headless tools. It keeps its
// size, bounds and full-screen state, counts close requests and keeps the cursor image; tests
// send it the events a real window would send.
#include <functional>
#include <vector>

#include "platform/gpu/GpuDevice.h"

namespace qb::gpu {

class TOffscreenGpuWindow final : public IGpuWindow {
 public:
  TOffscreenGpuWindow(int32_t Width, int32_t Height) : FBounds{0, 0, Width, Height} {}

  int32_t ClientWidth() const override { return FBounds.Right - FBounds.Left; }
  int32_t ClientHeight() const override { return FBounds.Bottom - FBounds.Top; }
  double DevicePixelRatio() const override { return PixelRatio; }
  D3DRECT Bounds() const override { return FBounds; }
  void SetBounds(const D3DRECT& Bounds) override { FBounds = Bounds; }
  void SetFullscreen(bool FullScreen) override { FFullScreen = FullScreen; }
  bool IsFullscreen() const override { return FFullScreen; }
  void RequestClose() override { ++CloseRequests; }
  void SetCursorImage(const uint32_t* Bits, int32_t Width, int32_t Height, int32_t HotX, int32_t HotY) override {
    CursorPixels.assign(Bits, Bits ? Bits + static_cast<size_t>(Width) * static_cast<size_t>(Height) : Bits);
    CursorWidth = Width;
    CursorHeight = Height;
    CursorHotX = HotX;
    CursorHotY = HotY;
  }
  void ShowCursor(bool Show) override { CursorShown = Show; }
  void SetEventHandler(std::function<void(TGpuWindowEvent)> Handler) override { FHandler = std::move(Handler); }

  // Resizes the client area (the window keeps its top-left corner) without any event.
  void Resize(int32_t Width, int32_t Height) {
    FBounds.Right = FBounds.Left + Width;
    FBounds.Bottom = FBounds.Top + Height;
  }
  // Delivers an event as the window system would.
  void Send(TGpuWindowEvent Event) {
    if (FHandler) FHandler(Event);
  }

  // The pixels per unit of the screen it stands for (2: a desktop scaled by two).
  double PixelRatio = 1.0;
  int32_t CloseRequests = 0;
  bool CursorShown = false;
  std::vector<uint32_t> CursorPixels;
  int32_t CursorWidth = 0, CursorHeight = 0, CursorHotX = 0, CursorHotY = 0;

 private:
  D3DRECT FBounds;
  bool FFullScreen = false;
  std::function<void(TGpuWindowEvent)> FHandler;
};

}  // namespace qb::gpu
