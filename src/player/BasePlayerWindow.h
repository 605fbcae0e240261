#pragma once
// TfrmBasePlayerWindow: the window that plays one slideshow, without the window system. It
// creates and owns its player, prepares the show (optionally a private copy), runs the play
// phases (start logo, window set-up, player initialisation, modal or modeless play), drives the
// frame loop from the idle handler, ends and cleans up, and reports every failure of a phase to
// its error counter instead of raising. Every frame and timer runs inside a guard: an exception
// that escapes it ends playback with the result 3.
//
// A window system supplies the window itself by overriding the protected hooks (show, modal
// loop, close, the pending-message pump, idle handler, cursor, caption, logo and fades); the
// Qt windows live in the user-interface layer and register as implementations of these classes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/MessageDialogs.h"  // the modal results mrNone..
#include "player/BaseSlideShowPlayer.h"
#include "streams/services/ErrorCounter.h"
#include "streams/tree/PathIntf.h"

namespace qb {

QB_RESOURCESTRING(SPlayerErrorFmt, "Fehler innerhalb des Players %s: %s")
inline constexpr const char* SPhaseInitialization = "(Initialisierung)";
inline constexpr const char* SPhasePlaying = "(Abspielen)";
inline constexpr const char* SPhaseDeInitialization = "(Deinitialisierung)";
inline constexpr const char* SPhasePlayerEnded = "(Player wird beendet)";

// Keys the windows hand on, independent of the window system.
enum TPlayerKey : uint8_t { pkOther, pkEscape, pkF4, pkSpace, pkPageUp, pkLeft, pkPageDown, pkRight, pkA, pkK, pkI, pkM, pkS };

// A message of the window or its paint box as the window logic sees it.
struct TPlayerMessage {
  enum TKind : uint8_t { pmKeyDown, pmMouseMove, pmLeftButtonDown, pmRightButtonDown, pmMiddleButtonDown };
  TKind Kind = pmKeyDown;
  TPlayerKey Key = pkOther;
  bool Alt = false;
};

// The start logo as the window uses it (shown while the show is prepared).
class IPlayerLogoForm {
 public:
  virtual ~IPlayerLogoForm() = default;
  // Returns once the logo's duration has passed since it was first shown.
  virtual void WaitDuration() = 0;
  virtual void CloseLogoForm() = 0;
  // The pixels per unit of the picture the logo drew into its clone (a scaled screen's).
  virtual double ClonePixelRatio() const { return 1.0; }
};

// Where a window is placed: a parent widget it fills, a foreign native window it fills (the
// embedded preview, the screen-saver program), or none (a window of its own).
struct TPlayerWindowParent {
  void* Widget = nullptr;          // a QWidget* of the program
  uint64_t ForeignWindow = 0;      // a native window id of another program
  bool IsSet() const noexcept { return Widget || ForeignWindow; }
};

class TfrmBasePlayerWindow : public TObject {
  QB_CLASS(TfrmBasePlayerWindow, TObject)
 public:
  using TNotifyEvent = std::function<void(TfrmBasePlayerWindow* Sender)>;
  using TOnGetPlayerFormPosition = std::function<void(TfrmBasePlayerWindow* Sender, int32_t& ALeft, int32_t& ATop)>;

  TfrmBasePlayerWindow();
  // Creates the player of PlayerClass (virtual calls reach the descendant only here).
  void AfterConstruction() override;
  // Frees the player. A concrete window calls DeInit in its own destructor, while the window
  // system's hooks still exist; later destructors only free the player.
  ~TfrmBasePlayerWindow() override;

  // ---- set-up before Play
  // The counter of this window's errors; the player gets the same counter.
  void SetErrorCounter(const Ref<IErrorCounter>& Value);
  Ref<IErrorCounter> ErrorCounter() const { return FIErrorCounter; }
  // The show to play: a private copy with Clone (the window owns it), else the given one.
  void SetSlideShow(TSlideShow* ASlideShow, bool Clone);
  TSlideShow* SlideShow() const noexcept { return FSlideShow; }
  bool OwnsSlideShow() const noexcept { return FOwnsSlideShow; }
  void SetParentWindow(const TPlayerWindowParent& Value) { FParent = Value; }
  const TPlayerWindowParent& ParentWindow() const noexcept { return FParent; }
  bool FFadeOut = false;
  bool FPlayModal = true;
  TNotifyEvent OnWindowInitialized;
  // Raised once when a modeless window ends (closed by the user or by the show's end), after it
  // has de-initialised; a handler may release the window only once the call has returned.
  TNotifyEvent OnWindowClosed;
  TOnGetPlayerFormPosition OnGetPlayerFormPosition;

  TBaseSlideShowPlayer* Player() const noexcept { return FPlayer; }
  // The class of the player this window creates.
  virtual const MetaClass& PlayerClass() = 0;

  // ---- playing
  // The play phases. Answers 1 after a modeless start, the modal result after modal play and 3
  // when a phase failed (reported to the error counter).
  virtual int32_t Play(int32_t StartTime, IPath* StartAtPath);
  // From the object's path (from the start without one).
  virtual int32_t Play(TSlideShowObject* SlideshowObject);
  // From the first object in show order with that GUID; 0 and nothing played when none has it.
  virtual int32_t Play(const Guid& ObjectGUID);
  int32_t ModalResult() const noexcept { return FModalResult; }
  void SetModalResult(int32_t Value) noexcept { FModalResult = Value; }
  bool Initialized() const noexcept { return FInitialized; }

  // ---- what the window system calls
  // The idle handler: starts the show at the first call, then one frame per call (guarded).
  void PlayerIdle(bool& Done);
  // Escape, or F4 with Alt, end the show manually; other keys go to HandlePlayerMessage.
  virtual void FormKeyDown(TPlayerKey Key, bool Alt);
  // A message of the window or its paint box; true when consumed. Nothing here.
  virtual bool HandlePlayerMessage(const TPlayerMessage& /*Message*/) { return false; }
  // The window is being closed: ends the show manually and de-initialises (guarded).
  virtual void FormClose();
  // Runs Action inside the window's guard: an exception is reported "(Player wird beendet)"
  // and ends playback with the result 3. Answers whether Action completed.
  bool Guarded(const std::function<void()>& Action);
  // One pending message of the window system: false when none is left. A quit request sets
  // the modal result 1, ends the pumping and stays pending for the outer loop.
  bool PumpPendingMessage();
  // Pumps until no message is left.
  void ProcessPendingMessages();

  // ---- output (the player hands these on to its window)
  virtual TBitmap32* GetPaintBuffer() = 0;
  virtual TBitmap32* GetPersistenceBuffer() = 0;
  virtual void FlushPaintBuffer(TFrameStatistics& FrameStats) = 0;
  virtual void FlushPaintBuffer(TFrameStatistics& FrameStats, const TRect& Rect) = 0;
  virtual void FlushPaintBuffer(TFrameStatistics& FrameStats, TRectList* Rects);

  // Reports to the error counter (dropped without one).
  virtual void ReportError(const std::string& Message, int32_t Code, TErrorType Kind);
  void ReportPhaseError(const char* Phase, const std::string& Message, int32_t Code, TErrorType Kind);

  // ---- window-system operations the player uses
  // Asks the window to close when the window system comes round to it.
  virtual void PostClose() = 0;

 protected:
  // ---- steps of the phases
  virtual void PrepareSlideShow();
  virtual void MarkInitialized() { FInitialized = true; }
  virtual void BeforePlay() {}
  virtual void SlideShowInitialized() {}
  virtual void DeInit();
  virtual void DoFrame();
  virtual bool ShowsStartLogo() { return true; }
  virtual bool CanFadeOut() { return false; }
  virtual void InitWindow() {}
  // The caption: the company word and the title of the application.
  virtual void AfterInitWindow();
  virtual void DeinitWindow();
  virtual void ApplySkinningBugWorkAround() {}
  virtual void InstallIdleHandler();
  virtual void RestoreIdleHandler();
  // The end sequence after play or after a failed phase.
  void EndSequence();
  // Detaches and frees the player (it de-initialises without the window).
  void ReleasePlayer() noexcept;

  // ---- the window system
  // Makes the window visible and returns (modeless play).
  virtual void DoShowWindow() = 0;
  // Shows the window and runs until it is closed; the modal result is then set.
  virtual void DoShowModal() = 0;
  // Closes the window now.
  virtual void DoCloseWindow() = 0;
  enum TPumpResult : uint8_t { prNone, prMessage, prQuit };
  // Handles one pending message. prQuit: the application was asked to quit; the window system
  // must keep that request pending for its outer loop.
  virtual TPumpResult ProcessOneMessage() = 0;
  // Starts and stops calling PlayerIdle whenever the window system is idle.
  virtual void DoInstallIdleHandler() = 0;
  virtual void DoRestoreIdleHandler() = 0;
  virtual void SetCaption(const std::string& /*Caption*/) {}
  // The mouse cursor over the window.
  virtual void ShowMouseCursor(bool /*Show*/) {}
  virtual bool IsMouseCursorHidden() { return false; }
  // The start logo for the show (nil: none is shown).
  virtual std::unique_ptr<IPlayerLogoForm> ShowPlayerLogo() { return nullptr; }
  // The black fades around modal play.
  virtual void FadeIn() {}
  virtual void FadeOutAndClose() {}
  // The screen's device pixels per unit of the window system's coordinates: above 1 on a scaled
  // desktop (a scale factor or a resolution of more than 96 dpi), where the show is still drawn
  // in device pixels, as many as on the same screen unscaled.
  virtual double DevicePixelRatio() { return 1.0; }
  bool FadeFormShown = false;

  TBaseSlideShowPlayer* FPlayer = nullptr;  // owned
  TSlideShow* FSlideShow = nullptr;
  bool FOwnsSlideShow = false;
  bool First = false;
  bool FInitialized = false;
  bool FIdleInstalled = false;
  bool FGuardRegistered = false;
  bool FWindowClosedRaised = false;
  int32_t FModalResult = mrNone;
  Ref<IErrorCounter> FIErrorCounter;
  TPlayerWindowParent FParent;
};

// The end-of-show question: "Wiederholen/Fortsetzen" answers asserContinue, "Beenden"
// asserQuit, closing the dialog otherwise asserContinue. The user interface installs the
// dialog; without one the answer is asserQuit.
QB_RESOURCESTRING(SAskEndCaption, "Fennick-Ende")
QB_RESOURCESTRING(SAskEndText, "Die Fennick ist zu Ende oder wurde beendet.")
QB_RESOURCESTRING(SAskEndContinue, "Wiederholen/Fortsetzen")
QB_RESOURCESTRING(SAskEndQuit, "Beenden")
using TAskSlideShowEndDialog = std::function<TAskSlideShowEndResult()>;
void SetAskSlideShowEndDialog(TAskSlideShowEndDialog Dialog);
TAskSlideShowEndResult AskSlideShowEnd(TAskSlideShowEndResults Buttons);

}  // namespace qb
