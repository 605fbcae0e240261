#pragma once
// The navigation bar of the GPU player: a strip of image buttons (previous, play/pause, next,
// volume, catalog, info, exit) and a wedge-shaped volume slider, drawn into a 32-bit paint
// buffer over a three-part stretchable background picture and shown on the device as a texture
// with a master alpha for fading. It has no window: the owner feeds it the mouse events of its
// output window, lays the elements out, and decides when the panel shows.
//
// The panel is laid out in units; on a scaled screen (PixelRatio device pixels to a unit) its
// buffer holds it at the screen's pixels, the icons drawn from their finer versions (FineImages),
// and the owner's Fsx/Fsy carry the ratio, so that mouse positions come back in units.
//
// Mouse coordinates are signed (a drag left of or above the window reads negative), and the
// slider's fill is 0 for an empty range or width, so neither can divide by zero.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/ImageList.h"
#include "streams/pictures/RectTools.h"

namespace qb {

class TBitmap32;
namespace d3d {
class TWPool;
}

enum TButtonState : uint8_t { bsNormal, bsPressed, bsHot, bsGrayed };
enum TNavigationButton : uint8_t { nbPlay, nbPrev, nbNext, nbCatalog, nbVolume, nbInfo, nbExit, nbNone };
inline constexpr int32_t NavigationButtonCount = nbNone + 1;
enum TPanelElement : uint8_t { peButton, pePanel, peSliderButton, peNothing };

// The cursor id of the hand-point cursor.
inline constexpr int16_t crHandPoint = -21;

// One element of the bar, in panel coordinates.
class TNavigationBarElement {
 public:
  TNavigationBarElement() = default;
  TNavigationBarElement(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight)
      : FLeft(ALeft), FTop(ATop), FWidth(AWidth), FHeight(AHeight) {}
  virtual ~TNavigationBarElement() = default;

  TRect Bounds() const noexcept { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBounds(const TRect& R) noexcept {
    FLeft = R.Left;
    FTop = R.Top;
    FWidth = R.Width();
    FHeight = R.Height();
  }
  int32_t TotalWidth() const noexcept { return FWidth + FPadLeft + FPadRight; }
  virtual void Paint(IBitmap32* /*Target*/) {}

  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  int32_t FPadLeft = 4, FPadRight = 4;
  bool FVisible = true;
};

class TButtonInfo : public TNavigationBarElement {
 public:
  // The image shown: the toggled one while pressed (when there is one), else the normal one.
  int32_t ImageIndex() const noexcept;

  TButtonState FState = bsNormal;
  int32_t FNormalImage = -1;
  int32_t FToggledImage = -1;
  bool FClickable = true;
  bool FToggleable = false;
};

class TVolumeSliderInfo : public TNavigationBarElement {
 public:
  TVolumeSliderInfo() : TNavigationBarElement(0, 0, 150, 15) {}
  void SetSliderButtonState(TButtonState Value) noexcept { FSliderButtonState = Value; }
  // The filled share of the track: (position - min) / (max - min); 0 for an empty range or
  // width, at most 1.
  double Fill() const noexcept;
  // The slider button's rectangle in panel coordinates (empty for an empty range).
  TRect SliderButtonRect() const noexcept;

  int32_t FPosition = 0, FMinPosition = 0, FMaxPosition = 0;
  int32_t FSliderButtonWidth = 11;
  TButtonState FSliderButtonState = bsNormal;
  int32_t FMinSliderButtonHeight = 8;
  int32_t FHeightExcess = 4;
  int16_t FSliderButtonCursor = crHandPoint;
  bool FSeparatorLeft = false, FSeparatorRight = false;
};

class TSeparator : public TNavigationBarElement {
 public:
  using TNavigationBarElement::TNavigationBarElement;
  // A dark line at FLeft and a light one beside it, from FTop to FTop + FHeight, each
  // FLineWidth pixels wide.
  void Paint(IBitmap32* Target) override;
  TColor32 FLightColor = 0xFFCEDEEE;
  TColor32 FDarkColor = 0xFF689ACA;
  int32_t FLineWidth = 1;
};

// Mouse input as the window delivers it: kind, position in the window's client coordinates
// (signed), and the buttons held (left 1, right 2, middle 4).
enum TMouseMessageKind : uint8_t { mmMove, mmLeftDown, mmLeftUp, mmRightDown, mmRightUp, mmMiddleDown, mmLeave };
inline constexpr uint8_t mbLeftButton = 1, mbRightButton = 2, mbMiddleButton = 4;
struct TMouseMessage {
  TMouseMessageKind Kind = mmMove;
  int32_t X = 0, Y = 0;
  uint8_t Buttons = 0;
};

struct THitTestInfo {
  TPanelElement Element = peNothing;
  TNavigationBarElement* ElementRef = nullptr;
  TPoint Position;
  uint8_t MouseButtons = 0;
  TNavigationButton Button = nbNone;
};

using TOnNavigationButtonPressed = std::function<void(TNavigationButton Button)>;
using TOnVolumeChanged = std::function<void(int32_t MinValue, int32_t MaxValue, int32_t CurrentValue)>;

// The three parts of the background picture (source columns 0..69, 70..419 and 420..end)
// placed into a buffer of BufWidth x BufHeight: the caps keep their aspect, the left one at the
// top left, the right one against the right edge; the middle stretches between them.
struct TPanelBackgroundLayout {
  TRect LeftSrc, MiddleSrc, RightSrc;
  TRect LeftDst, MiddleDst, RightDst;
};
TPanelBackgroundLayout PanelBackgroundLayout(int32_t PicWidth, int32_t PicHeight, int32_t BufWidth, int32_t BufHeight);

class TNavigationPanel {
 public:
  TNavigationPanel();
  virtual ~TNavigationPanel();
  TNavigationPanel(const TNavigationPanel&) = delete;
  TNavigationPanel& operator=(const TNavigationPanel&) = delete;

  // Stores the rectangle, sizes the paint buffer and lays the panel out.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // Calls OnLayout (the owner places the elements there).
  virtual void PerformLayout();
  // Redraws the paint buffer when changed; answers whether it did.
  virtual bool UpdatePaintBuffer();
  // Marks the look changed; the first mark after a redraw calls OnBufferChanged.
  void Changed();
  TRect BoundsRect() const noexcept { return TRect{FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  // Whether the panel's rectangle holds the point (in panel coordinates).
  bool InclusionQuery(const TPoint& P) const noexcept;
  // Moves the slider to Volume (0..1) of its range; fires OnVolumeChanged when it moved.
  void SetVolume(float Volume);
  // Answers whether the panel consumed the message; an unconsumed one goes on to
  // OnUnconsumedMessage.
  bool ProcessTargetControlMessages(const TMouseMessage& Message);
  THitTestInfo HitTest(const TMouseMessage& Message) const;

  // ---- on the device
  void RefreshNaviTexture(d3d::TWPool* WPool);
  // Draws the panel's texture into its rectangle scaled by Fsx, Fsy with the master alpha.
  void PaintDXAsTexture(d3d::TWPool* WPool);
  void PaintDX(d3d::TWPool* WPool);
  void DrawEmpty(d3d::TWPool* WPool);
  void Paint(const TRect& /*ARect*/, IBitmap32* /*Target*/) {}
  void Paint(IBitmap32* /*Target*/) {}

  // Takes ownership of a further element, painted after the buttons.
  void AddElement(std::unique_ptr<TNavigationBarElement> AnElement);
  int32_t ElementCount() const noexcept { return static_cast<int32_t>(FOtherElements.size()); }

  TButtonInfo& Button(TNavigationButton B) noexcept { return *FButtons[B]; }
  TButtonInfo& PlayButton() noexcept { return Button(nbPlay); }
  TButtonInfo& PrevButton() noexcept { return Button(nbPrev); }
  TButtonInfo& NextButton() noexcept { return Button(nbNext); }
  TButtonInfo& ExitButton() noexcept { return Button(nbExit); }
  TButtonInfo& InfoButton() noexcept { return Button(nbInfo); }
  TButtonInfo& CatalogButton() noexcept { return Button(nbCatalog); }
  TButtonInfo& VolumeButton() noexcept { return Button(nbVolume); }
  TVolumeSliderInfo& VolumeSlider() noexcept { return *FVolumeSlider; }
  const Ref<IBitmap32>& PaintBuffer() const noexcept { return FPaintBuffer; }
  bool IsChanged() const noexcept { return FChanged; }
  bool Captured() const noexcept { return FMouseDownHitTest.Element != peNothing; }

  bool Visible = false;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  // The button images (through IImageListSource), and the same drawn twice as fine under the
  // same indexes (optional; taken where PixelRatio exceeds 1).
  Ref<IInterface> Images;
  Ref<IInterface> FineImages;
  // Device pixels per unit of the screen the panel is shown on; set before SetBounds.
  double PixelRatio = 1.0;
  std::string BackgroundPicture = "NAVIGATIONPANEL";
  bool BackgroundPictureFromResource = true;
  uint8_t MasterAlpha = 255;
  // Panel coordinates to output-surface coordinates.
  float Fsx = 1.0f, Fsy = 1.0f;

  TOnNavigationButtonPressed OnNavigationButtonPressed;
  TOnVolumeChanged OnVolumeChanged;
  std::function<void(TNavigationPanel& Sender)> OnBufferChanged;
  std::function<void()> OnLayout;
  // Receives the mouse messages the panel did not consume (the target control's own handling).
  std::function<void(const TMouseMessage&)> OnUnconsumedMessage;

 private:
  void BuildBackground();
  void PaintVolumeSlider(TBitmap32& Buffer);
  TBitmap32* Buffer() const;

  std::unique_ptr<TVolumeSliderInfo> FVolumeSlider;
  std::unique_ptr<TButtonInfo> FButtons[NavigationButtonCount];
  std::vector<std::unique_ptr<TNavigationBarElement>> FOtherElements;
  THitTestInfo FLastHitTest, FMouseDownHitTest;
  Ref<IBitmap32> FPaintBuffer, FBgPictureBmp, FVolSlider, FVolSliderButton;
  bool FChanged = true;
};

// The panel's image list: the named pictures of the panel's resources (PNG), loaded on first
// request and kept; with Fine, the versions twice as fine of those names.
class TResourceImageList : public Implements<TInterfacedObject, IImageListSource> {
  QB_CLASS(TResourceImageList, TInterfacedObject)
 public:
  explicit TResourceImageList(std::vector<std::string> Names = {}, bool Fine = false);
  Ref<IBitmap32> GetImage(int32_t Index) override;
  int32_t Count() const noexcept { return static_cast<int32_t>(FNames.size()); }

 private:
  std::vector<std::string> FNames;
  std::vector<Ref<IBitmap32>> FImages;
};

// The resource type of the panel's pictures. They are kept apart from the program's RCDATA
// pictures: several of their names (PREV, PLAY, NEXT, PAUSE, ABORT) also name the software
// player window's toolbar icons, and a resource registered later replaces one of the same type
// and name.
inline constexpr char PanelResourceType[] = "PANEL";

// Loads a PNG picture of the panel's resources; null when there is none or it cannot be read.
Ref<IBitmap32> LoadPanelPicture(const std::string& Name);

}  // namespace qb
