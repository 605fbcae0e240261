#pragma once
// TPaintBox32Button: a button that draws itself as a 32-bit picture: the part of a paint box's
// buffer that lies under it (or a background its owner supplies), an image from one of three
// image lists (normal, hot, disabled) and a word-wrapped caption with a black one-pixel halo,
// with a tinted, framed hot look and a pressed offset. Buttons toggle and, through a
// TPaintBox32ButtonList, form radio groups. LoadBitmap32FromResource loads a PNG resource of the
// program for such painted surfaces.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "core/CountedObjects.h"
#include "core/Module.h"

namespace qb {
class TBitmap32;
class TWinPaintBox32;
using TColor32 = uint32_t;
}  // namespace qb

namespace qb::controls {

class TPaintBox32ButtonList;

// Extra shift of a button's image and caption.
struct TOffset {
  int Left = 0;
  int Top = 0;
};

// An ordered list of owned bitmaps (the images of one button state).
class TBitmap32List {
 public:
  TBitmap32List() = default;
  ~TBitmap32List();
  TBitmap32List(const TBitmap32List&) = delete;
  TBitmap32List& operator=(const TBitmap32List&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // Null outside 0..Count-1.
  TBitmap32* Bitmap(int Index) const noexcept;
  // Takes Bitmap over; answers its index.
  int Add(TBitmap32* Bitmap);
  void Clear();

 private:
  std::vector<TBitmap32*> FItems;
};

class TPaintBox32Button : public QWidget {
 public:
  using TGetBackgroundEvent = std::function<void(TPaintBox32Button* Sender, TBitmap32* Background)>;
  using TNotifyEvent = std::function<void(TPaintBox32Button* Sender)>;

  explicit TPaintBox32Button(QWidget* Parent = nullptr);
  ~TPaintBox32Button() override;

  // Repaints at the next paint; Repaint at once.
  void Invalidate() { update(); }
  void Repaint() { repaint(); }

  // Disabled, else hot, else normal transparency.
  uint8_t GetMasterAlpha() const;
  // All three transparencies.
  void SetGlobalMasterAlpha(uint8_t Alpha);

  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  // The background of the button: the handler's, else the paint box's buffer under the button.
  virtual void GetButtonBackground();
  // Inverts Down, or asks the group list; nothing for a plain push button.
  virtual void ToggleDown();
  virtual void Click();
  virtual void MouseDown(Qt::MouseButton Button);
  virtual void MouseUp(Qt::MouseButton Button);

  // Properties
  bool PaintHotState() const noexcept { return FPaintHotState; }
  void SetPaintHotState(bool Value) { FPaintHotState = Value; }
  TBitmap32List* Images() const noexcept { return FImages; }
  void SetImages(TBitmap32List* Value) { FImages = Value; }
  TBitmap32List* HotImages() const noexcept { return FHotImages; }
  void SetHotImages(TBitmap32List* Value) { FHotImages = Value; }
  TBitmap32List* DisabledImages() const noexcept { return FDisabledImages; }
  void SetDisabledImages(TBitmap32List* Value) { FDisabledImages = Value; }
  // The images drawn twice as fine, index for index (a missing or empty one: the image itself):
  // on a screen with more than one pixel per unit the image and the caption are drawn at the
  // screen's pixels instead of enlarged from the button's picture.
  TBitmap32List* FineImages() const noexcept { return FFineImages; }
  void SetFineImages(TBitmap32List* Value) { FFineImages = Value; }
  TWinPaintBox32* PaintBox() const noexcept { return FPaintBox; }
  void SetPaintBox(TWinPaintBox32* Value) { FPaintBox = Value; }
  int ImageIndex() const noexcept { return FImageIndex; }
  void SetImageIndex(int Value);
  int Tag() const noexcept { return FTag; }
  void SetTag(int Value) { FTag = Value; }
  const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(const std::string& Value);
  TColor32 FontColor() const noexcept { return FFontColor; }
  void SetFontColor(TColor32 Value);
  TColor32 HotFontColor() const noexcept { return FHotFontColor; }
  void SetHotFontColor(TColor32 Value) { FHotFontColor = Value; }
  TColor32 DisabledFontColor() const noexcept { return FDisabledFontColor; }
  void SetDisabledFontColor(TColor32 Value) { FDisabledFontColor = Value; }
  uint8_t ImagesTransparency() const noexcept { return FImagesTransparency; }
  void SetImagesTransparency(uint8_t Value);
  uint8_t HotImagesTransparency() const noexcept { return FHotImagesTransparency; }
  void SetHotImagesTransparency(uint8_t Value) { FHotImagesTransparency = Value; }
  uint8_t DisabledImagesTransparency() const noexcept { return FDisabledImagesTransparency; }
  void SetDisabledImagesTransparency(uint8_t Value) { FDisabledImagesTransparency = Value; }
  bool Down() const noexcept { return FDown; }
  void SetDown(bool Value);
  bool GrayedDisabledImages() const noexcept { return FGrayedDisabledImages; }
  void SetGrayedDisabledImages(bool Value) { FGrayedDisabledImages = Value; }
  int DownOffset() const noexcept { return FDownOffset; }
  void SetDownOffset(int Value) { FDownOffset = Value; }
  int GroupIndex() const noexcept { return FGroupIndex; }
  void SetGroupIndex(int Value) { FGroupIndex = Value; }
  TPaintBox32ButtonList* ParentList() const noexcept { return FParentList; }
  void SetParentList(TPaintBox32ButtonList* Value) { FParentList = Value; }
  bool AllowAllUp() const noexcept { return FAllowAllUp; }
  void SetAllowAllUp(bool Value) { FAllowAllUp = Value; }
  bool Hot() const noexcept { return FHot; }
  bool TempDown() const noexcept { return FTempDown; }
  bool Center() const noexcept { return FCenter; }
  void SetCenter(bool Value) { FCenter = Value; }
  TColor32 BackgroundColor() const noexcept { return FBackgroundColor; }
  void SetBackgroundColor(TColor32 Value);
  TColor32 BorderColor() const noexcept { return FBorderColor; }
  void SetBorderColor(TColor32 Value);
  TColor32 HotBackgroundColor() const noexcept { return FHotBackgroundColor; }
  void SetHotBackgroundColor(TColor32 Value) { FHotBackgroundColor = Value; }
  TColor32 HotBorderColor() const noexcept { return FHotBorderColor; }
  void SetHotBorderColor(TColor32 Value) { FHotBorderColor = Value; }
  TOffset& Offset() noexcept { return FOffset; }
  // The background of the last paint (null before the first).
  TBitmap32* Background() const noexcept { return FBackground; }
  // The picture of the last paint, as drawn on the button.
  TBitmap32* LastPicture() const noexcept { return FPicture; }

  // The width a caption's lines have on a button ButtonWidth wide: inside the frame, with a
  // pixel between the frame and the black halo around the letters on each side.
  static int CaptionWidth(int ButtonWidth) noexcept { return ButtonWidth - 2 * kCaptionInset; }
  static constexpr int kCaptionInset = 3;  // frame, gap, halo
  // Whether the last painted caption was cut with "…" (its tooltip then shows it whole).
  bool CaptionCut() const noexcept { return FCaptionCut; }

  TGetBackgroundEvent OnGetBackground;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TNotifyEvent OnClick;

 protected:
  // Draws the button's picture (background, state look, image, caption) into FPicture.
  void PaintPicture();

  void paintEvent(QPaintEvent* Event) override;
  // A caption cut with "…" shows whole in the tooltip, above the button's own tip.
  bool event(QEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  // A button that takes the focus (its focus policy says so; none does by default) shows it with
  // a dotted frame and is clicked with Space, Return or Enter.
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  bool FPaintHotState = true;
  TBitmap32List* FDisabledImages = nullptr;
  TBitmap32List* FHotImages = nullptr;
  TBitmap32List* FImages = nullptr;
  TBitmap32List* FFineImages = nullptr;
  TWinPaintBox32* FPaintBox = nullptr;
  int FImageIndex = 0;
  int FTag = 0;
  std::string FCaption;
  bool FCaptionCut = false;  // the last painted caption ended in "…"
  TColor32 FFontColor = 0x00D8D8D8;
  TColor32 FHotFontColor = 0x00FFFFFF;
  TColor32 FDisabledFontColor = 0x00646464;
  uint8_t FDisabledImagesTransparency = 0;
  uint8_t FHotImagesTransparency = 0;
  uint8_t FImagesTransparency = 0;
  bool FDown = false;
  bool FGrayedDisabledImages = true;
  int FDownOffset = 3;
  int FGroupIndex = -1;
  TPaintBox32ButtonList* FParentList = nullptr;
  bool FAllowAllUp = false;
  TBitmap32* FBackground = nullptr;  // owned
  TBitmap32* FPicture = nullptr;     // owned
  // On a screen with more than one pixel per unit: what paintEvent draws over the picture at the
  // screen's pixels (the picture then holds the background and the state's look only).
  struct TFineLayer {
    bool Active = false;
    QImage Image;  // the state's image (greyed where disabled), or null
    QRect ImageRect;
    qreal ImageOpacity = 1;
    QRect CaptionRect;
    QStringList CaptionLines;
    QColor CaptionColor;
  } FFine;
  bool FHot = false;
  bool FTempDown = false;
  bool FCenter = false;
  TColor32 FBackgroundColor = 0;
  TColor32 FBorderColor = 0;
  TColor32 FHotBackgroundColor = 0x649696FF;
  TColor32 FHotBorderColor = 0xFFFFFFFF;
  TOffset FOffset;
};

// A group list of buttons: a button pressed down in it releases the others of its group. The
// list does not own the buttons (their parent widget does); a button leaving removes itself.
class TPaintBox32ButtonList {
 public:
  TPaintBox32ButtonList() = default;
  virtual ~TPaintBox32ButtonList();
  TPaintBox32ButtonList(const TPaintBox32ButtonList&) = delete;
  TPaintBox32ButtonList& operator=(const TPaintBox32ButtonList&) = delete;

  virtual void Invalidate();
  // Releases every other button of Button's group, then presses Button down.
  virtual void ButtonDown(TPaintBox32Button* Button);
  // Releases Button unless it is the last one down of a group that may not be all up.
  virtual void ButtonUp(TPaintBox32Button* Button);
  virtual int Add(TPaintBox32Button* Button);
  virtual void Insert(int Index, TPaintBox32Button* Button);
  void Remove(TPaintBox32Button* Button);
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TPaintBox32Button* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }

 private:
  std::vector<TPaintBox32Button*> FItems;
};

// The PNG resource ResName of the module as a new bitmap (the caller owns it); null when it
// does not exist or cannot be read.
Owned<TBitmap32> LoadBitmap32FromResource(TModuleHandle Instance, const std::string& ResName);

// Word-wrapped lines of Text within Width pixels: breaks at blanks, a word wider than a line is
// cut with an end ellipsis, and with MaxLines > 0 the last line that fits ends with an ellipsis
// when text is left over.
QStringList WrapCaption(const QFont& Font, const QString& Text, int Width, int MaxLines);

}  // namespace qb::controls
