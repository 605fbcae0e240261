#pragma once
// The busy window: a small borderless white window that asks the user to wait during a
// blocking operation on the main thread, with a looping GIF animation and an optional text line
// below it ("Bitte warten..." on the window when no animation loads). TWorkProgress opens and
// closes it with nesting: only the outermost StopWorking closes it.
//
// Threads: the main thread makes, sizes, paints and closes the window; an animation thread wakes
// every 50 ms, steps the frame (at most one step per 40 ms) and asks the main thread to paint.
// The main thread is busy while the window shows, so the paint happens when it calls
// UpdateWorking (which processes the window's pending events). Closing detaches the window
// from the thread under the thread's lock, then stops and joins the thread before the window
// goes, so the thread never touches a window that is being freed.
#include <cstdint>
#include <memory>
#include <string>

#include "controls/WorkProgress.h"
#include "core/CountedObjects.h"
#include "core/Units.h"
#include "core/Exceptions.h"

class QWidget;

namespace qb::shell {

QB_RESOURCESTRING(SBusyWindowDefaultCaption, "Bitte warten...")

enum TRelativePosition : uint8_t { rpNone, rpCenter, rpLeftTop, rpRightTop, rpLeftBottom, rpRightBottom };

// A rectangle in screen pixels; Right and Bottom exclusive.
struct TScreenRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TScreenRect&) const = default;
};

// Where a window of the given size goes relative to Rect: rpCenter centres it, the corner
// positions align the named edges; rpNone answers Current (the window stays).
struct TScreenPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TScreenPoint&) const = default;
};
TScreenPoint PositionFor(const TScreenRect& Rect, TRelativePosition Position, int32_t Width, int32_t Height,
                         TScreenPoint Current);
// Moves the window accordingly.
void PositionForm(const TScreenRect& Rect, TRelativePosition Position, QWidget* Form);

// The busy window's size: the animation at least 80 x 80; with a caption the text width + 20
// (at least the animation's width) and the label's height below; a one-pixel bevel and one
// pixel on each side.
struct TBusyWindowSize {
  int32_t Width = 0, Height = 0;
  bool operator==(const TBusyWindowSize&) const = default;
};
TBusyWindowSize BusyWindowSize(int32_t AnimationWidth, int32_t AnimationHeight, bool HasCaption, int32_t TextWidth,
                               int32_t LabelHeight);

class TImWorkingForm;
class TUpdateThread;

class TWorkProgress : public Implements<TInterfacedObject, IWorkProgress> {
  QB_CLASS(TWorkProgress, TInterfacedObject)
 public:
  TWorkProgress();
  // Closes every open level.
  ~TWorkProgress() override;

  // IWorkProgress
  void StartWorking(const std::string& Caption) override;
  void UpdateWorking(const std::string& Caption) override;
  void StopWorking() override;

  void StartWorking(const std::string& Caption, const std::string& Filename);
  // The window's top-left corner at (Left, Top).
  void StartWorking(int32_t Left, int32_t Top, const std::string& Filename, const std::string& Caption);
  // The window placed relative to PositionRect. An empty or missing Filename takes a random
  // "*.gif" of the folder variable "DataDir".
  void StartWorking(const TScreenRect& PositionRect, TRelativePosition PositionType, const std::string& Filename,
                    const std::string& Caption);

  int32_t ImWorkingCount() const noexcept { return FImWorkingCount; }
  // The window while open (nil when closed); for tests and the owner's layout.
  TImWorkingForm* ImWorkingForm() const noexcept { return FImWorkingForm.get(); }
  // One step of the animation thread, run on the calling thread: the next frame (when 40 ms
  // passed since the last step, or always with Force) and a paint request to the main thread.
  void AnimationStep(bool Force);

 private:
  friend class TUpdateThread;
  int32_t FImWorkingCount = 0;
  std::unique_ptr<TImWorkingForm> FImWorkingForm;
  std::unique_ptr<TUpdateThread> FUpdateThread;
};

// The process-wide TWorkProgress (made on first use) and its levels.
void StartBusyWindow(const std::string& Caption);
void StartBusyWindow(const TScreenRect& PositionRect, TRelativePosition PositionType, const std::string& Filename,
                     const std::string& Caption);
// The process-wide object's StopWorking, when it exists.
void StopBusyWindow();
// The process-wide object, or nil before the first StartBusyWindow.
TWorkProgress* GetBusyWindow();

// Frees the process-wide TWorkProgress at finalisation (the window closes).
extern Unit BusyWindowUnit;

}  // namespace qb::shell
