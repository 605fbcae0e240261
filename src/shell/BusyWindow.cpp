/*
 * Shows an animated wait window while the main thread is blocked, and counts nested starts and
 * stops. A frame travels from TUpdateThread::Step, which advances the index and queues a paint
 * request, to the main thread, where UpdateWorking delivers the request and paintEvent draws the
 * image. The thread's lock guards its pointer to the TWorkProgress, while the frame index and the
 * pending-paint flag are exchanged between the threads without it. StartBusyWindow and
 * StopBusyWindow use one shared TWorkProgress, which the unit releases at finalisation.
 */
#include "shell/BusyWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Random.h"
#include "platform/FilePaths.h"
#include "shell/ImWorkingForm.h"
#include "streams/services/DirManager.h"
#include "platform/ui/QtStrings.h"

namespace qb::shell {

namespace {

// Used for both the window size and the drawing offsets, which must agree for small animations to
// sit in the middle.
constexpr int32_t MinAnimationSide = 80;
constexpr int32_t BevelWidth = 1;

// The default caption, loaded once (translated at its first use).
std::string& DefaultCaption() {
  // An empty string means not loaded yet: StartWorking fills it, and finalisation clears it again.
  static std::string caption;
  return caption;
}

// The error_code overload turns a missing or inaccessible file into false instead of an exception;
// a folder also gives false.
bool FileExists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && std::filesystem::is_regular_file(Name, ec);
}

bool HasGifExtension(const std::string& Name) {
  if (Name.size() < 4) return false;
  std::string ext = Name.substr(Name.size() - 4);
  // The cast to unsigned char is needed because tolower is undefined for negative char values,
  // which occur in non-ASCII names.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".gif";
}

// A random "*.gif" of the folder variable "DataDir"; empty when there is none.
std::string RandomBusyAnimation() {
  Ref<IDirManager> dirs = TryCreateInterfaceOf<IDirManager>();
  if (!dirs) return {};
  const std::string dataDir = dirs->GetDir("DataDir", 0);
  if (dataDir.empty()) return {};
  const std::string folder = platform::IncludeTrailingSlash(dataDir);
  std::vector<std::string> names;
  std::error_code ec;
  // Subfolders are not entered. An error while opening or advancing ends the loop, and the names
  // collected so far are still used.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (HasGifExtension(name) && it->is_regular_file(ec)) names.push_back(name);
  }
  if (names.empty()) return {};
  // Directory order is unspecified; sorting makes the choice depend only on the names and the
  // random number.
  std::sort(names.begin(), names.end());
  return folder + names[static_cast<size_t>(Random(static_cast<int32_t>(names.size())))];
}

}  // namespace

// ---- placement and size --------------------------------------------------------------------

TScreenPoint PositionFor(const TScreenRect& Rect, TRelativePosition Position, int32_t Width, int32_t Height,
                         TScreenPoint Current) {
  switch (Position) {
    case rpCenter:
      // With Left 100, Right 500 and Width 200, X is 100 + (400 - 200) / 2 = 200. A window larger
      // than the rectangle overhangs it on both sides.
      return {Rect.Left + (Rect.Right - Rect.Left - Width) / 2, Rect.Top + (Rect.Bottom - Rect.Top - Height) / 2};
    case rpLeftTop:
      return {Rect.Left, Rect.Top};
    case rpRightTop:
      return {Rect.Right - Width, Rect.Top};
    case rpLeftBottom:
      return {Rect.Left, Rect.Bottom - Height};
    case rpRightBottom:
      return {Rect.Right - Width, Rect.Bottom - Height};
    case rpNone:
      break;
  }
  return Current;
}

void PositionForm(const TScreenRect& Rect, TRelativePosition Position, QWidget* Form) {
  if (!Form || Position == rpNone) return;
  const TScreenPoint p = PositionFor(Rect, Position, Form->width(), Form->height(), {Form->x(), Form->y()});
  Form->move(p.X, p.Y);
}

// For a 120 x 60 animation with a caption 150 wide and a label 16 high, the height is raised to 80
// and the width becomes max(170, 120) = 170; with 4 pixels of border each way the result is 174 x
// 100. Without the caption it is 124 x 84.
TBusyWindowSize BusyWindowSize(int32_t AnimationWidth, int32_t AnimationHeight, bool HasCaption, int32_t TextWidth,
                               int32_t LabelHeight) {
  const int32_t w = std::max(AnimationWidth, MinAnimationSide);
  const int32_t h = std::max(AnimationHeight, MinAnimationSide);
  const int32_t textWidth = HasCaption ? std::max(TextWidth + 20, w) : w;
  return {textWidth + 2 * BevelWidth + 2, (HasCaption ? LabelHeight : 0) + h + 2 * BevelWidth + 2};
}

// ---- the window ----------------------------------------------------------------------------

TImWorkingForm::TImWorkingForm(QWidget* Owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      FPanel(new QLabel(this)),
      FCaptionLabel(new QLabel(this)) {
  // Keeps the keyboard focus where it was when the window appears.
  setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  setPalette(white);
  setAutoFillBackground(false);
  FPanel->setAlignment(Qt::AlignCenter);
  FPanel->setAutoFillBackground(true);
  // Fallback text, seen only as long as LoadAnimation has not succeeded in clearing and hiding the
  // panel.
  FPanel->setText(ToQString(LoadResString(SBusyWindowDefaultCaption)));
  FCaptionLabel->setAlignment(Qt::AlignCenter);
  FCaptionLabel->setAutoFillBackground(true);
  FCaptionLabel->setContentsMargins(1, 1, 1, 1);
  FCaptionLabel->hide();

  // Centred on the screen while the owner is missing or invisible, else on the owner; 1 x 1
  // until the layout sizes it.
  QRect area;
  // Owner serves for placement only; the window has no Qt parent, so its lifetime is left to
  // whoever created it.
  if (Owner && Owner->isVisible())
    area = Owner->frameGeometry();
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    area = screen->availableGeometry();
  // UpdateLayout grows the window about its middle, so a single pixel at the centre leaves the
  // finished window centred.
  resize(1, 1);
  move(area.center());
}

bool TImWorkingForm::LoadAnimation(const std::string& Filename) {
  if (!FAnimation.LoadFromFile(Filename)) return false;
  // Back to the first frame, since the index of an earlier animation could lie beyond the end of
  // this one. The panel must be hidden because it would cover what paintEvent draws on the window
  // itself.
  FFrameIndex = 0;
  FPanel->clear();
  FPanel->hide();
  return true;
}

void TImWorkingForm::SetCurrentCaption(const std::string& Caption) {
  // Stored before UpdateLayout, which takes both the text width and the decision to show the label
  // from this field.
  FCurrentCaption = Caption;
  FCaptionLabel->setText(ToQString(Caption));
  UpdateLayout();
}

void TImWorkingForm::UpdateLayout() {
  const bool hasCaption = !FCurrentCaption.empty();
  const int32_t labelHeight = FCaptionLabel->fontMetrics().height() + 2;
  const int32_t textWidth = FCaptionLabel->fontMetrics().horizontalAdvance(ToQString(FCurrentCaption));
  const TBusyWindowSize size =
      BusyWindowSize(FAnimation.Width(), FAnimation.Height(), hasCaption, textWidth, labelHeight);
  // Half of the growth goes to each side: from width 1 to 174 at x 500, the new left edge is 500 -
  // 173 / 2 = 414.
  const int32_t left = x() - (size.Width - width()) / 2;
  const int32_t top = y() - (size.Height - height()) / 2;
  setGeometry(left, top, size.Width, size.Height);
  // The y position where the panel ends and the label starts. With height 100 and a label of 16 it
  // is 83: the panel covers rows 1 to 82, the label 83 to 98, and the outer rows stay free for the
  // frame.
  const int32_t bottom = hasCaption ? size.Height - 1 - labelHeight : size.Height - 1;
  FCaptionLabel->setVisible(hasCaption);
  if (hasCaption) FCaptionLabel->setGeometry(1, bottom, size.Width - 2, labelHeight);
  FPanel->setGeometry(1, 1, size.Width - 2, bottom - 1);
}

void TImWorkingForm::AdvanceFrame() noexcept {
  const int32_t count = FAnimation.FrameCount();
  if (count <= 0) return;
  // Reading and writing the index are separate steps, which works because Step calls this under
  // its lock. After the last frame it wraps: with 4 frames, 3 is followed by 0.
  int32_t next = FFrameIndex.load() + 1;
  FFrameIndex = next >= count ? 0 : next;
}

void TImWorkingForm::RequestPaint() {
  // Painting is the main thread's: one request at a time waits in its queue. The request goes
  // with the window: when the window goes first, Qt drops it.
  if (FPaintPending.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before painting, so a step that arrives during the repaint can queue the next
        // request.
        FPaintPending = false;
        repaint();
      },
      Qt::QueuedConnection);
}

// Exceptions are logged here because they must not pass through Qt's event handling.
void TImWorkingForm::paintEvent(QPaintEvent*) {
  try {
    QPainter p(this);
    const int32_t labelHeight = FCaptionLabel->isVisible() ? FCaptionLabel->height() : 0;
    p.fillRect(QRect(0, 0, width(), height() - labelHeight), Qt::white);
    const int32_t index = FFrameIndex.load();
    // Without a loaded frame only the white area and the border are drawn.
    if (index >= 0 && index < FAnimation.FrameCount()) {
      const int32_t pw = FAnimation.Width(), ph = FAnimation.Height();
      // The first term centres a small image within the minimum side, the second centres that area
      // in the window. For an image 40 wide in a window of 174 this gives 20 + 47 = 67.
      const int32_t x = std::max(0, (MinAnimationSide - pw) / 2) + (width() - std::max(pw, MinAnimationSide)) / 2;
      const int32_t y = std::max(0, (MinAnimationSide - ph) / 2);
      p.drawImage(x, y, FAnimation.Frame(index));
    }
    p.setPen(palette().color(QPalette::Dark));
    // A one-pixel outline drawn by drawRect reaches one pixel past the given size, hence the - 1.
    p.drawRect(0, 0, width() - 1, height() - 1);
  } catch (const std::exception& e) {
    LogErrorFmt("Busy window paint: %s", e.what());
  }
}

// ---- the animation thread ------------------------------------------------------------------

class TUpdateThread {
 public:
  // Destroying a std::thread that is still joinable would terminate the process, so the destructor
  // joins it first.
  ~TUpdateThread() { Stop(); }

  void Start() {
    if (FThread.joinable()) return;
    // Written without the lock, before the thread exists; the first unforced step is due 40 ms
    // later.
    FLastUpdate = std::chrono::steady_clock::now();
    FThread = std::thread([this] { Execute(); });
  }

  void SetImWorking(TWorkProgress* Value) {
    std::lock_guard g(FLock);
    FImWorking = Value;
  }

  // Detaches the window under the lock, then ends and joins the thread.
  void Stop() {
    {
      std::lock_guard g(FLock);
      FImWorking = nullptr;
      // Set under the lock so that the thread cannot miss the wake-up between testing the flag and
      // going to sleep. It is never reset: a stopped object is discarded, and TWorkProgress makes
      // a new one for the next start.
      FTerminated = true;
    }
    FWake.notify_all();
    // Joined with the lock released, because the thread needs the lock to finish.
    if (FThread.joinable()) FThread.join();
  }

  // Runs on the animation thread or, through AnimationStep, on the caller's. The lock is held to
  // the end, so Stop cannot return, and the window cannot be freed, in the middle of a step.
  void Step(bool Force) {
    std::lock_guard g(FLock);
    const auto now = std::chrono::steady_clock::now();
    // The limit counts from the last step of either caller: a forced step 20 ms before the thread
    // wakes makes that wake-up do nothing.
    if (!Force && now - FLastUpdate < std::chrono::milliseconds(40)) return;
    FLastUpdate = now;
    TImWorkingForm* form = FImWorking ? FImWorking->ImWorkingForm() : nullptr;
    if (!form || !form->HasAnimation()) return;
    form->AdvanceFrame();
    form->RequestPaint();
  }

 private:
  void Execute() {
    try {
      std::unique_lock g(FLock);
      while (!FTerminated) {
        FWake.wait_for(g, std::chrono::milliseconds(50), [this] { return FTerminated; });
        if (FTerminated) break;
        // Step takes the same non-recursive mutex, so calling it with the lock held would
        // deadlock.
        g.unlock();
        Step(false);
        g.lock();
      }
    } catch (const std::exception& e) {
      LogErrorFmt("Busy window animation: %s", e.what());
    }
  }

  // Guards the termination flag, the TWorkProgress pointer and the time of the last step once the
  // thread runs.
  std::mutex FLock;
  std::condition_variable FWake;
  bool FTerminated = false;
  TWorkProgress* FImWorking = nullptr;
  std::chrono::steady_clock::time_point FLastUpdate;
  std::thread FThread;
};

// ---- TWorkProgress -------------------------------------------------------------------------

TWorkProgress::TWorkProgress() = default;

// StopWorking counts down only while a window exists, so the loop relies on an open level always
// having one.
TWorkProgress::~TWorkProgress() {
  try {
    while (FImWorkingCount > 0) StopWorking();
  } catch (...) {
    // Destruction: the busy window goes with the object below whatever stopping it raised.
  }
  // A thread made but never started, or a window left by a failed start.
  FUpdateThread.reset();
  // Released after the thread, which may use the window until it is joined.
  FImWorkingForm.reset();
}

void TWorkProgress::StartWorking(const std::string& Caption) { StartWorking(Caption, std::string()); }

void TWorkProgress::StartWorking(const std::string& Caption, const std::string& Filename) {
  StartWorking(TScreenRect{}, rpNone, Filename, Caption);
}

void TWorkProgress::StartWorking(int32_t Left, int32_t Top, const std::string& Filename, const std::string& Caption) {
  // An empty rectangle is enough, as rpLeftTop reads only its left and top edges.
  StartWorking(TScreenRect{Left, Top, Left, Top}, rpLeftTop, Filename, Caption);
}

// Only the outermost call loads an animation and shows the window. A nested call adds a level and
// may change the caption; its position and file name are ignored.
void TWorkProgress::StartWorking(const TScreenRect& PositionRect, TRelativePosition PositionType,
                                 const std::string& Filename, const std::string& Caption) {
  if (DefaultCaption().empty()) DefaultCaption() = LoadResString(SBusyWindowDefaultCaption);
  // Position is applied only when the window is created, so later levels do not move it.
  if (!FImWorkingForm) {
    FImWorkingForm = std::make_unique<TImWorkingForm>(QApplication::activeWindow());
    PositionForm(PositionRect, PositionType, FImWorkingForm.get());
  }
  if (!FUpdateThread) FUpdateThread = std::make_unique<TUpdateThread>();
  if (FImWorkingCount == 0) {
    try {
      std::string file = Filename;
      if (!FileExists(file)) file = RandomBusyAnimation();
      // Checked again because the random choice may come back empty; the panel text then remains.
      if (FileExists(file)) FImWorkingForm->LoadAnimation(file);
    } catch (const std::exception& e) {
      // The window then shows "Bitte warten..." on its panel.
      LogErrorFmt("Busy window animation: %s", e.what());
    }
    try {
      // The caption sizes the window before it is shown, and the thread learns of this object
      // before it starts, so its first step already finds the window.
      FImWorkingForm->SetCurrentCaption(Caption.empty() ? DefaultCaption() : Caption);
      FImWorkingForm->show();
      FUpdateThread->SetImWorking(this);
      FUpdateThread->Start();
    } catch (const std::exception& e) {
      LogErrorFmt("Busy window: %s", e.what());
    }
  }
  // Counted even if showing failed, so that every StartWorking still pairs with one StopWorking.
  ++FImWorkingCount;
  UpdateWorking(Caption);
}

void TWorkProgress::UpdateWorking(const std::string& Caption) {
  if (!FImWorkingForm) return;
  // An empty caption means keep the present text, and an unchanged one skips the layout work.
  if (FImWorkingForm->isVisible() && !Caption.empty() && Caption != FImWorkingForm->CurrentCaption())
    FImWorkingForm->SetCurrentCaption(Caption);
  // The window's own pending events (the thread's paint requests, the labels' updates).
  QCoreApplication::sendPostedEvents(FImWorkingForm.get(), 0);
}

void TWorkProgress::StopWorking() {
  // A stop without a matching start is ignored, so the count never falls below zero.
  if (!FImWorkingForm || FImWorkingCount <= 0) return;
  // After two starts the first stop takes the count from 2 to 1 and returns; the second reaches 0
  // and closes the window.
  if (--FImWorkingCount > 0) return;
  FUpdateThread.reset();  // detaches the window under the thread's lock, then joins
  // With the thread joined, its queue of paint requests can no longer grow; what is still pending
  // is delivered before the window goes.
  UpdateWorking(std::string());
  FImWorkingForm.reset();
}

void TWorkProgress::AnimationStep(bool Force) {
  if (FUpdateThread) FUpdateThread->Step(Force);
}

// ---- the process-wide busy window ----------------------------------------------------------

namespace {
Ref<TWorkProgress>& ProcessBusyWindow() {
  static Ref<TWorkProgress> busy;
  return busy;
}
}  // namespace

void StartBusyWindow(const std::string& Caption) { StartBusyWindow(TScreenRect{}, rpNone, std::string(), Caption); }

void StartBusyWindow(const TScreenRect& PositionRect, TRelativePosition PositionType, const std::string& Filename,
                     const std::string& Caption) {
  Ref<TWorkProgress>& busy = ProcessBusyWindow();
  // The object stays after its last level closes and is reused by the next start.
  if (!busy) busy = Ref<TWorkProgress>(New<TWorkProgress>());
  busy->StartWorking(PositionRect, PositionType, Filename, Caption);
}

void StopBusyWindow() {
  if (Ref<TWorkProgress>& busy = ProcessBusyWindow()) busy->StopWorking();
}

// The pointer is borrowed: it adds no reference and must not be kept beyond finalisation.
TWorkProgress* GetBusyWindow() { return ProcessBusyWindow().get(); }

Unit BusyWindowUnit{"BusyWindow", nullptr, [] {
                      // Dropping the last reference runs the destructor, which closes levels still
                      // open and joins the thread.
                      ProcessBusyWindow() = nullptr;
                      DefaultCaption().clear();
                    }};

}  // namespace qb::shell
