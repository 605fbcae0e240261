#pragma once
// The software player: TStandardSlideShowPlayer renders every frame into the program's own
// 32-bit bitmaps; TfrmPaintBox32PlayerWindow shows the paint buffer of a buffered paint box and
// keeps a separate persistence buffer; TStandardSlideShowPlayerWindowForm is the concrete window
// (full screen or a centred window, the navigation toolbar, keys and clicks for navigation, the
// auto-hiding cursor and bar, catalog, info, sound and music switches). These classes hold the
// window's rules; the window system supplies the widgets through the protected hooks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Units.h"
#include "platform/DisplayModes.h"
#include "player/BasePlayerWindow.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/WindowBasedSlideShowPlayer.h"

namespace qb {

QB_RESOURCESTRING(SSoftwarePlayerCaption, "Software-Player")

class TStandardSlideShowPlayer : public TWindowBasedSlideShowPlayer {
  QB_CLASS(TStandardSlideShowPlayer, TWindowBasedSlideShowPlayer)
 public:
  TStandardSlideShowPlayer() = default;
  // Stops every sound of the sound system before the show is taken down.
  ~TStandardSlideShowPlayer() override;
  static std::string Caption() { return LoadResString(SSoftwarePlayerCaption); }
  const MetaClass& PlayerPropertiesClass() override { return TStandardSlideShowPlayerProperties::StaticClass(); }
  // The program files a stand-alone player needs beside a show (SaverProgramFiles).
  std::vector<std::string> GetAllFilenames() override;
  // Pauses for the question (when playing) and resumes afterwards, also when it raises.
  TAskSlideShowEndResult AskSlideShowEnd(TAskSlideShowEndResults Buttons) override;
};

// The software player's class (the fallback of CreatePlayerWindow).
const MetaClass* GetSlideShowPlayerClass();

// The paint box of a software window as the window's rules use it. Its rectangles count the
// screen's device pixels (the window's client area in PixelClientRect's terms), so that a frame
// has as many pixels on a scaled desktop as on the same screen unscaled.
class IPlayerPaintBox {
 public:
  virtual ~IPlayerPaintBox() = default;
  // The buffer the frames are drawn into (the size of the box).
  virtual TBitmap32* Buffer() = 0;
  // Places the box in the window's client area and sizes its buffer to it.
  virtual void SetBounds(const TRect& Bounds) = 0;
  virtual TRect Bounds() = 0;
  // Copies the rectangle (box coordinates) of the buffer to the screen; the whole buffer.
  virtual void FlushRect(const TRect& Rect) = 0;
  virtual void FlushAll() = 0;
  // Marks screen and buffer for a complete redraw.
  virtual void InvalidateAll() = 0;
};

class TfrmPaintBox32PlayerWindow : public TfrmBasePlayerWindow {
  QB_CLASS(TfrmPaintBox32PlayerWindow, TfrmBasePlayerWindow)
 public:
  TfrmPaintBox32PlayerWindow();
  ~TfrmPaintBox32PlayerWindow() override;

  TBitmap32* GetPaintBuffer() override;
  TBitmap32* GetPersistenceBuffer() override { return FPersistenceBuffer; }
  void FlushPaintBuffer(TFrameStatistics& FrameStats) override;
  void FlushPaintBuffer(TFrameStatistics& FrameStats, const TRect& Rect) override;
  using TfrmBasePlayerWindow::FlushPaintBuffer;

  // The rectangle of ClientArea the picture takes: the show's aspect ratio fitted and centred,
  // or all of it without a ratio.
  TRect PictureRect(const TRect& ClientArea);

 protected:
  void InitWindow() override;
  // Places the paint box.
  virtual void LayoutPaintBox();
  // The window system's paint box and client size.
  virtual IPlayerPaintBox* PaintBox() = 0;
  virtual TRect ClientRect() = 0;
  // The client area in device pixels (the paint box's terms): ClientRect scaled by
  // DevicePixelRatio, rounded as the window system rounds a window's size.
  TRect PixelClientRect();
  // A length of the window system's coordinates in device pixels.
  int32_t PixelLength(int32_t Length);
  // Places the box and sizes the persistence buffer to it (cleared to opaque black).
  void PlacePaintBox(const TRect& Bounds);

  TBitmap32* FPersistenceBuffer = nullptr;  // owned
};

class TStandardSlideShowPlayerWindowForm : public TfrmPaintBox32PlayerWindow {
  QB_CLASS(TStandardSlideShowPlayerWindowForm, TfrmPaintBox32PlayerWindow)
 public:
  TStandardSlideShowPlayerWindowForm();
  ~TStandardSlideShowPlayerWindowForm() override;

  const MetaClass& PlayerClass() override { return TStandardSlideShowPlayer::StaticClass(); }
  int32_t Play(int32_t StartTime, IPath* StartAtPath) override;
  using TfrmBasePlayerWindow::Play;
  bool HandlePlayerMessage(const TPlayerMessage& Message) override;

  // The settings of the show for this player (the standard settings in the show's list).
  TStandardSlideShowPlayerProperties* StandardProperties();
  // The show mode the window acts on (an unknown stored mode counts as snNone).
  TShowNavigation ShowMode();
  TAllowControls AllowControls();

  // ---- actions (each checks the allowed controls, then updates the actions)
  virtual void UpdateActions();
  virtual void PlayerPauseChanged() { UpdateActions(); }
  virtual void HideNavigationBar();
  virtual bool NavigationBarVisible();
  virtual void SetWindowedSize();
  virtual void ShowNavigationBar(bool Force);
  virtual void ToggleMusic();
  virtual void TogglePause();
  virtual void ToggleSound();
  void Next();
  void Previous();
  void Pause();
  void PlayCommand();
  void Catalog();
  void Info();
  void Quit();
  void LogoClick();

  // ---- cursor and bar
  void HideCursor(bool Force);
  void ShowCursor();
  // Runs every 200 ms while the show plays.
  void MouseVisibleTimer();
  void FormActivate();

  // The state of the actions, for the toolbar.
  struct TActionState {
    bool Visible = true;
    bool Enabled = true;
    bool Checked = false;
  };
  enum TAction : uint8_t { aPrevious, aPause, aPlay, aNext, aOpenStoryboard, aMusic, aSound, aQuit, aShowInfo, aCount };
  TActionState Actions[aCount];
  static std::string ActionHint(TAction A);
  static int32_t ActionImage(TAction A);

  bool DialogOpened = false;
  bool FirstMouseMove = true;
  uint32_t LastMouseMovement = 0;
  TPoint LastVisibleMousePos{0, 0};
  bool MouseCursorVisible = true;
  bool SoundMuted = false;

 protected:
  void InitWindow() override;
  void SlideShowInitialized() override;
  void DeInit() override;
  bool CanFadeOut() override;
  void LayoutPaintBox() override;
  bool ShowsBarAtStart();

  // ---- the window system
  // The window: full screen (no border, the screen's size) or a bordered window of that client
  // size placed at Left, Top.
  virtual void SetFullScreenWindow() = 0;
  virtual void SetWindowGeometry(int32_t Left, int32_t Top, int32_t ClientWidth, int32_t ClientHeight) = 0;
  // The usable area of the desktop.
  virtual TRect WorkArea() = 0;
  // The outer size of a window with that client size (border and title included).
  virtual TPoint FrameSizeFor(int32_t ClientWidth, int32_t ClientHeight) { return {ClientWidth, ClientHeight}; }
  virtual bool IsBorderless() = 0;
  virtual bool HasFocus() = 0;
  // The cursor in client coordinates.
  virtual TPoint CursorPos() = 0;
  // The toolbar at the bottom of the window.
  virtual void SetBarVisible(bool Visible) = 0;
  virtual bool BarVisible() = 0;
  virtual int32_t BarHeight() = 0;
  virtual void SetMouseTimer(bool Enabled) = 0;
  virtual void ActionsChanged() {}
  // Keeps the desktop's screen saver and suspend off while the window plays.
  virtual void InhibitScreenSaver(bool Inhibit) = 0;
  // Drops queued key and mouse input of the window.
  virtual void FlushInputMessages() {}
  virtual void OpenURL(const std::string& /*URL*/) {}

 private:
  void OnPauseNotify(IInterface* Sender, void* EventData, void* UserData);
  void RunDialog(const std::function<void()>& Dialog);
  bool CursorOverBar();
  Ref<IChangeNotifier> FPauseNotifier;
  bool FInhibited = false;
  // The display mode the settings ask for, from the start of Play until it returns (a modeless
  // window: until it de-initialises).
  platform::TDisplayModeChange FModeChange;
};

// Registers the software player (plug-in class, default player class, its window class).
extern Unit StandardSlideShowPlayerUnit;

// ---- services of later layers the window asks for (none registered: the command does nothing)

// The storyboard catalog: runs modally and answers the object to play at (nil: none).
struct ISlideShowPlayerCatalog : IInterface {
  QB_INTERFACE(ISlideShowPlayerCatalog, IInterface, "{3C1B6A52-7F0E-4D5B-9C2A-8E4F1D7A6B30}")
  virtual TSlideShowObject* Execute(TSlideShow* SlideShow) = 0;
};

// The slideshow info dialog.
struct ISlideShowInfoDialog : IInterface {
  QB_INTERFACE(ISlideShowInfoDialog, IInterface, "{5E2D8F13-9A4C-4B71-8D6E-2F3A7C9B1E45}")
  virtual void SetSlideShow(TSlideShow* SlideShow) = 0;
  virtual void Execute() = 0;
};
// Whether the program offers the info dialog (its slideshow dialog service or a registered
// creator): without it the players show no Info control.
bool SlideShowInfoDialogAvailable();

}  // namespace qb
