/*
 * Draws a bar of image buttons and a volume slider into an off-screen bitmap, puts that bitmap on
 * the device as a texture and turns mouse messages into button and volume events. State changes go
 * through Changed(), which sets a flag; the next UpdatePaintBuffer redraws and clears it, and
 * RefreshNaviTexture uploads the result before it is drawn. Elements are placed in units relative
 * to the panel, so hit tests add the panel's position while painting multiplies by PixelRatio. A
 * left press captures the element under it until the release, which is what keeps a slider drag
 * going once the mouse leaves the button.
 */
#include "player/NavigationPanel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/Rounding.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Module.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/WPool.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/ImageList.h"
#include "streams/pictures/RectTools.h"

// The panel's pictures, drawn at build time and embedded with the player library.
void qb_resources_qb_player_PANEL();

namespace qb {

namespace {

TRect Offset(TRect R, int32_t DX, int32_t DY) noexcept {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
  return R;
}

// The right and bottom edges are outside, so two rectangles that share an edge never both hold a
// point, and one of zero width or height holds none.
bool Holds(const TRect& R, const TPoint& P) noexcept {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

Ref<IBitmap32> NewBitmap() { return Ref<IBitmap32>(static_cast<IBitmap32*>(New<TBitmap32Imp>(true))); }

// A rectangle in units to the paint buffer's pixels at Ratio pixels per unit.
TRect Scaled(const TRect& R, double Ratio) noexcept {
  if (Ratio == 1.0) return R;
  // The four edges are rounded, not the width and height, so rectangles that touch in units still
  // touch in pixels: at 1.25, 0..4 and 4..8 become 0..5 and 5..10.
  return TRect{RoundToInt32(R.Left * Ratio), RoundToInt32(R.Top * Ratio), RoundToInt32(R.Right * Ratio),
               RoundToInt32(R.Bottom * Ratio)};
}

// Draws SrcRect of Src into DstRect of Dst blended, with the master alpha, stretched linearly.
void BlendStretch(TBitmap32& Dst, const TRect& DstRect, IBitmap32* SrcIntf, const TRect& SrcRect, uint32_t Alpha) {
  TBitmap32* src = AsTBitmap32(SrcIntf);
  if (!src || DstRect.IsEmpty() || SrcRect.IsEmpty()) return;
  // Mode and alpha stay set on the source bitmap after the draw. Pictures are kept and drawn
  // again, so both have to be set before each use: the volume track is drawn at 64 and then at 255
  // from the same bitmap.
  src->SetDrawMode(dmBlend);
  src->SetMasterAlpha(Alpha);
  Dst.Draw(DstRect, SrcRect, src);
}

}  // namespace

Ref<IBitmap32> LoadPanelPicture(const std::string& Name) {
  static std::once_flag once;
  // The pictures are registered on the first request, once per process even with several threads,
  // and before the lookup below could miss them.
  std::call_once(once, [] { qb_resources_qb_player_PANEL(); });
  Ref<IBitmap32> b = NewBitmap();
  try {
    Ref<IResourceStream> stream = TryCreateInterfaceOf<IResourceStream>(HInstance());
    if (!stream || !stream->OpenResource(HInstance(), Name, PanelResourceType)) return nullptr;
    b->LoadFromStream(stream.get(), "PNG");
  } catch (const Exception&) {
    // A picture that cannot be read counts as a missing one: callers test for null and leave that
    // part undrawn, so painting goes on.
    return nullptr;
  }
  if (b->Empty()) return nullptr;
  if (TBitmap32* t = AsTBitmap32(b.get())) t->SetResamplerClassName("TLinearResampler");
  return b;
}

// ---- elements ---------------------------------------------------------------------------------

int32_t TButtonInfo::ImageIndex() const noexcept {
  // With normal image 3 and toggled image 7 a pressed button answers 7; with no toggled image (-1)
  // it answers 3. A button without a normal image answers -1 when not pressed, and
  // UpdatePaintBuffer then skips it.
  if (FState == bsPressed && FToggledImage >= 0) return FToggledImage;
  switch (FState) {
    case bsNormal:
    case bsPressed:
    case bsHot:
    case bsGrayed:
      return FNormalImage;
  }
  return -1;
}

double TVolumeSliderInfo::Fill() const noexcept {
  if (FMaxPosition == FMinPosition || FWidth <= 0) return 0.0;
  const double f = double(FPosition - FMinPosition) / double(FMaxPosition - FMinPosition);
  // The position may lie outside the range, so the share is held to 0..1; position 25 in 0..100
  // gives 0.25.
  return std::clamp(f, 0.0, 1.0);
}

// The button is centred on the end of the filled part and grows with the wedge. For a 150 x 15
// track at the origin, half filled: a = 75, buttonHeight = max(8, 7 + 4) = 11, trackHeight = 7, so
// the centre is (75, 12) and the rectangle runs from (70, 7) to (81, 18). It may therefore reach
// below the track.
TRect TVolumeSliderInfo::SliderButtonRect() const noexcept {
  if (FMaxPosition == FMinPosition) return TRect{};
  const TRect t = Bounds();
  const int32_t a = static_cast<int32_t>(t.Width() * Fill());  // the filled width, truncated
  const TRect f{t.Left, t.Top, t.Left + a, t.Bottom};
  const int32_t w = FWidth;
  const int32_t buttonHeight = std::max(FMinSliderButtonHeight, (w > 0 ? FHeight * a / w : 0) + FHeightExcess);
  const int32_t trackHeight = w > 0 ? a * f.Height() / w : 0;
  const int32_t cx = f.Right, cy = f.Bottom - trackHeight / 2;
  const int32_t left = cx - FSliderButtonWidth / 2, top = cy - buttonHeight / 2;
  return TRect{left, top, left + FSliderButtonWidth, top + buttonHeight};
}

void TSeparator::Paint(IBitmap32* Target) {
  if (!Target) return;
  // With FLineWidth 2 at FLeft 10 the dark lines stand at 10 and 11 and the light ones at 12 and
  // 13, so the separator takes twice FLineWidth.
  for (int32_t i = 0; i < FLineWidth; ++i) {
    Target->VertLineS(FLeft + i, FTop, FTop + FHeight, FDarkColor);
    Target->VertLineS(FLeft + FLineWidth + i, FTop, FTop + FHeight, FLightColor);
  }
}

TPanelBackgroundLayout PanelBackgroundLayout(int32_t PicWidth, int32_t PicHeight, int32_t BufWidth, int32_t BufHeight) {
  TPanelBackgroundLayout l;
  const TRect buf{0, 0, BufWidth, BufHeight};
  // The cuts are limited to the picture's width: a picture 300 wide gives a middle of 70..300 and
  // an empty right part at 300, which BlendStretch skips.
  l.LeftSrc = TRect{0, 0, std::min(70, PicWidth), PicHeight};
  l.MiddleSrc = TRect{std::min(70, PicWidth), 0, std::min(420, PicWidth), PicHeight};
  l.RightSrc = TRect{std::min(420, PicWidth), 0, PicWidth, PicHeight};
  l.LeftDst = FitRectProportional(l.LeftSrc, buf, false);
  TRect right = FitRectProportional(l.RightSrc, buf, false);
  // The fitted cap is moved so that its right edge meets the buffer's. The middle then takes what
  // the two caps leave free, with the left cap's height, so it has to be worked out last.
  l.RightDst = Offset(right, BufWidth - right.Right, 0);
  l.MiddleDst = TRect{l.LeftDst.Right, 0, l.RightDst.Left, l.LeftDst.Bottom};
  return l;
}

// ---- the panel --------------------------------------------------------------------------------

TNavigationPanel::TNavigationPanel() : FVolumeSlider(std::make_unique<TVolumeSliderInfo>()) {
  // The array has a slot for nbNone as well, so indexing with that value still finds an object.
  // Its defaults, no image and an empty rectangle, keep it from being drawn or hit.
  for (auto& b : FButtons) b = std::make_unique<TButtonInfo>();
}

TNavigationPanel::~TNavigationPanel() {
  // The panel texture belongs to the paint buffer's binding; dropping the buffer removes it.
  FPaintBuffer = nullptr;
}

TBitmap32* TNavigationPanel::Buffer() const { return AsTBitmap32(FPaintBuffer.get()); }

void TNavigationPanel::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  if (!FPaintBuffer) FPaintBuffer = NewBitmap();
  // The buffer holds the panel at the screen's pixels.
  const int32_t bw = RoundToInt32(std::max(AWidth, 0) * PixelRatio), bh = RoundToInt32(std::max(AHeight, 0) * PixelRatio);
  // A panel of 300 x 40 units at ratio 1.5 gets a buffer of 450 x 60. A mere move keeps the
  // buffer's size and with it the fitted background, which is costly to load and stretch again. A
  // new PixelRatio takes effect in the buffer's size only through this method.
  if (FPaintBuffer->GetWidth() != bw || FPaintBuffer->GetHeight() != bh) {
    FPaintBuffer->SetSize(bw, bh);
    FBgPictureBmp = nullptr;  // fitted to the old size
  }
  // The layout runs once the new bounds are stored, so an OnLayout handler can place the elements
  // from them.
  PerformLayout();
  Changed();
}

void TNavigationPanel::PerformLayout() {
  if (OnLayout) OnLayout();
}

void TNavigationPanel::Changed() {
  // Several changes before one redraw give a single notification. FChanged starts out true, so
  // OnBufferChanged stays silent until the first UpdatePaintBuffer has cleared it.
  if (FChanged) return;
  FChanged = true;
  if (OnBufferChanged) OnBufferChanged(*this);
}

// BoundsRect includes FLeft and FTop, so P has to be given as HitTest computes it, not relative to
// the panel's own corner.
bool TNavigationPanel::InclusionQuery(const TPoint& P) const noexcept { return Holds(BoundsRect(), P); }

void TNavigationPanel::AddElement(std::unique_ptr<TNavigationBarElement> AnElement) {
  if (AnElement) FOtherElements.push_back(std::move(AnElement));
}

void TNavigationPanel::BuildBackground() {
  TBitmap32* buffer = Buffer();
  // The bitmap is set before the picture is loaded. If loading fails, a transparent background
  // remains and is not tried again on every redraw, only after SetBounds has changed the buffer's
  // size.
  FBgPictureBmp = NewBitmap();
  FBgPictureBmp->SetSize(buffer->GetWidth(), buffer->GetHeight());
  FBgPictureBmp->Clear(0);
  Ref<IBitmap32> picture;
  if (BackgroundPictureFromResource) {
    picture = LoadPanelPicture(BackgroundPicture);
  } else {
    picture = NewBitmap();
    try {
      picture->LoadFromFile(BackgroundPicture);
    } catch (const Exception&) {
      picture = nullptr;
    }
    if (TBitmap32* t = AsTBitmap32(picture.get())) t->SetResamplerClassName("TLinearResampler");
  }
  if (!picture || picture->Empty()) return;
  TBitmap32& bg = *AsTBitmap32(FBgPictureBmp.get());
  const TPanelBackgroundLayout l =
      PanelBackgroundLayout(picture->GetWidth(), picture->GetHeight(), bg.GetWidth(), bg.GetHeight());
  BlendStretch(bg, l.LeftDst, picture.get(), l.LeftSrc, 255);
  BlendStretch(bg, l.RightDst, picture.get(), l.RightSrc, 255);
  BlendStretch(bg, l.MiddleDst, picture.get(), l.MiddleSrc, 255);
}

bool TNavigationPanel::UpdatePaintBuffer() {
  if (!FChanged) return false;
  TBitmap32* buffer = Buffer();
  if (!buffer) return false;
  // What follows is blended, so without clearing, the previous drawing would show through wherever
  // the new one is translucent.
  buffer->Clear(0);
  if (!FBgPictureBmp) BuildBackground();
  if (TBitmap32* bg = AsTBitmap32(FBgPictureBmp.get())) {
    bg->SetDrawMode(dmBlend);
    bg->SetMasterAlpha(255);
    buffer->Draw(0, 0, bg);
  }
  Ref<IImageListSource> images = Query<IImageListSource>(Images);
  Ref<IImageListSource> fineImages = PixelRatio > 1.0 ? Query<IImageListSource>(FineImages) : nullptr;
  for (int32_t i = 0; i < NavigationButtonCount; ++i) {
    const TButtonInfo& b = *FButtons[i];
    if (!b.FVisible || !images) continue;
    const int32_t index = b.ImageIndex();
    if (index < 0) continue;
    Ref<IBitmap32> image = images->GetImage(index);
    TBitmap32* img = AsTBitmap32(image.get());
    if (!img || img->Empty()) continue;
    TRect r = b.Bounds();
    // A pressed push button shifts by two units to look pushed in; a toggleable one stays in
    // place, since its pressed state lasts.
    if (b.FState == bsPressed && !b.FToggleable) r = Offset(r, 2, 2);
    // Centring uses the size of the normal image even when the finer one is drawn. A 32 x 32 icon
    // at ratio 2 thus fills 64 x 64 pixels from either source.
    const TRect dst = CenterRectIn(img->BoundsRect(), r);
    if (PixelRatio == 1.0) {
      img->SetDrawMode(dmBlend);
      img->SetMasterAlpha(255);
      buffer->Draw(dst.Left, dst.Top, img);
      continue;
    }
    // On a scaled screen the icon keeps its size in units, drawn from its finer version where
    // there is one.
    Ref<IBitmap32> fine = fineImages ? fineImages->GetImage(index) : nullptr;
    IBitmap32* source = fine && !fine->Empty() ? fine.get() : image.get();
    BlendStretch(*buffer, Scaled(dst, PixelRatio), source, source->BoundsRect(), 255);
  }
  for (auto& e : FOtherElements) e->Paint(FPaintBuffer.get());
  PaintVolumeSlider(*buffer);
  FChanged = false;
  return true;
}

void TNavigationPanel::PaintVolumeSlider(TBitmap32& Buffer) {
  TVolumeSliderInfo& s = *FVolumeSlider;
  if (!s.FVisible) return;
  // A picture that failed to load stays null and is requested again at the next redraw.
  if (!FVolSlider) FVolSlider = LoadPanelPicture("VOLUMESLIDER");
  if (!FVolSliderButton) FVolSliderButton = LoadPanelPicture("VOLUMESLIDERBUTTON");
  const TRect t = Scaled(s.Bounds(), PixelRatio);
  const double f = s.Fill();
  if (FVolSlider) {
    const TRect src = FVolSlider->BoundsRect();
    // The whole track is drawn faintly first, then its filled share at full strength on top.
    // Source and target are cut by the same share, so the wedge is cropped rather than squeezed:
    // at 0.5 a picture 300 wide gives its first 150 columns to the first 75 pixels of a 150-pixel
    // track.
    BlendStretch(Buffer, t, FVolSlider.get(), src, 64);
    const TRect filledSrc{0, 0, static_cast<int32_t>(src.Width() * f), src.Bottom};
    const TRect filledDst{t.Left, t.Top, t.Left + static_cast<int32_t>(t.Width() * f), t.Bottom};
    BlendStretch(Buffer, filledDst, FVolSlider.get(), filledSrc, 255);
  }
  if (FVolSliderButton)
    BlendStretch(Buffer, Scaled(s.SliderButtonRect(), PixelRatio), FVolSliderButton.get(),
                 FVolSliderButton->BoundsRect(), 255);
  const TButtonInfo& volume = *FButtons[nbVolume];
  // Each of the separator's two lines is a unit wide.
  auto separator = [&](int32_t X) {
    const TRect r = Scaled(TRect{X, volume.FTop, X + 2, volume.FTop + volume.FHeight}, PixelRatio);
    TSeparator line(r.Left, r.Top, r.Width(), r.Height());
    // The rectangle is two units wide, half for either line: width 2 at ratio 1 gives lines of 1
    // pixel, width 4 at ratio 2 gives 2. The minimum of 1 keeps the lines visible at small ratios.
    line.FLineWidth = std::max(1, r.Width() / 2);
    line.Paint(FPaintBuffer.get());
  };
  // A visible volume button belongs to the slider's group, so the left separator goes in front of
  // the button instead of between the two.
  if (s.FSeparatorLeft) separator(volume.FVisible ? volume.FLeft - volume.FPadLeft : s.FLeft - s.FPadLeft);
  if (s.FSeparatorRight) separator(s.FLeft + s.FWidth + s.FPadRight);
}

THitTestInfo TNavigationPanel::HitTest(const TMouseMessage& Message) const {
  THitTestInfo h;
  // Window coordinates are divided by the output scale, so Fsx and Fsy must not be zero. With Fsx
  // 2, X = 300 becomes 150.
  h.Position = TPoint{RoundToInt32(Message.X / double(Fsx)), RoundToInt32(Message.Y / double(Fsy))};
  h.MouseButtons = Message.Buttons;
  // While a press is held, the pressed element is reported wherever the mouse is; only Position
  // follows the mouse.
  if (FMouseDownHitTest.Element != peNothing) {
    h.Element = FMouseDownHitTest.Element;
    h.ElementRef = FMouseDownHitTest.ElementRef;
    h.Button = FMouseDownHitTest.Button;
    return h;
  }
  // Buttons come before the slider, and in enum order, so the first match wins where elements
  // overlap.
  for (int32_t i = 0; i < NavigationButtonCount; ++i) {
    const TButtonInfo& b = *FButtons[i];
    if (b.FVisible && Holds(Offset(b.Bounds(), FLeft, FTop), h.Position)) {
      h.Element = peButton;
      h.ElementRef = FButtons[i].get();
      h.Button = static_cast<TNavigationButton>(i);
      return h;
    }
  }
  // Only the slider's button is tested: a press on the bare track counts as pePanel and does not
  // move the volume.
  if (FVolumeSlider->FVisible && Holds(Offset(FVolumeSlider->SliderButtonRect(), FLeft, FTop), h.Position)) {
    h.Element = peSliderButton;
    h.ElementRef = FVolumeSlider.get();
    return h;
  }
  h.Element = InclusionQuery(h.Position) ? pePanel : peNothing;
  return h;
}

bool TNavigationPanel::ProcessTargetControlMessages(const TMouseMessage& Message) {
  bool consumed = false;
  TVolumeSliderInfo& s = *FVolumeSlider;
  switch (Message.Kind) {
    case mmMove: {
      const THitTestInfo h = HitTest(Message);
      consumed = h.Element != peNothing;
      if (h.Element == peSliderButton && FMouseDownHitTest.Element == peSliderButton) {
        const TRect t = Offset(s.Bounds(), FLeft, FTop);
        // The upper bound is never below t.Left, because std::clamp requires ordered limits even
        // for a negative width.
        const int32_t x = std::clamp(h.Position.X, t.Left, std::max(t.Left, t.Right));
        const int32_t range = s.FMaxPosition - s.FMinPosition;
        // For a range of 0..100 and a width of 150, a mouse 60 units into the track gives 60 * 100
        // / 150 = 40. The limits below are ordered with min and max, so a range whose minimum
        // exceeds its maximum works too.
        const int32_t position =
            s.FWidth > 0 ? s.FMinPosition + RoundToInt32(double(x - t.Left) * range / s.FWidth) : s.FMinPosition;
        if (position != s.FPosition) {
          s.FPosition = std::clamp(position, std::min(s.FMinPosition, s.FMaxPosition),
                                   std::max(s.FMinPosition, s.FMaxPosition));
          Changed();
          if (OnVolumeChanged) OnVolumeChanged(s.FMinPosition, s.FMaxPosition, s.FPosition);
        }
      }
      break;
    }
    case mmLeftDown: {
      const THitTestInfo h = HitTest(Message);
      if (h.Element == peNothing) break;
      consumed = true;
      if (h.Element == peSliderButton) {
        s.SetSliderButtonState(bsPressed);
      } else if (h.Element == peButton) {
        TButtonInfo& b = *FButtons[h.Button];
        if (b.FClickable) {
          // A toggleable button flips on the press: normal or hot becomes pressed, anything else
          // becomes normal. The release leaves that state alone.
          if (b.FToggleable)
            b.FState = (b.FState == bsNormal || b.FState == bsHot) ? bsPressed : bsNormal;
          else
            b.FState = bsPressed;
        }
      }
      // A press on the bare panel or on a button that is not clickable is captured as well, so the
      // moves up to the release are consumed and do not reach the target control.
      FMouseDownHitTest = h;
      FLastHitTest = h;
      Changed();
      break;
    }
    case mmLeftUp: {
      // The hit test has to run before the capture is cleared: it then reports the pressed element
      // even if the mouse was released elsewhere. Clearing before the callback means Captured() is
      // already false inside OnNavigationButtonPressed.
      const THitTestInfo h = HitTest(Message);
      const THitTestInfo down = FMouseDownHitTest;
      FMouseDownHitTest = THitTestInfo{};
      if (h.Element == peNothing) break;
      consumed = true;
      if (h.Element == peSliderButton) {
        s.SetSliderButtonState(bsNormal);
      } else if (h.Element == peButton) {
        TButtonInfo& b = *FButtons[h.Button];
        if (b.FClickable) {
          if (!b.FToggleable) b.FState = bsNormal;
          // A release without a captured press on this button resets its look but fires no event.
          if (down.Element == peButton && down.Button == h.Button && OnNavigationButtonPressed)
            OnNavigationButtonPressed(h.Button);
        }
      }
      FLastHitTest = h;
      Changed();
      break;
    }
    default:
      break;
  }
  // Right and middle button messages are not handled above, so they are passed on even when the
  // mouse is over the panel.
  if (!consumed && OnUnconsumedMessage) OnUnconsumedMessage(Message);
  return consumed;
}

void TNavigationPanel::SetVolume(float Volume) {
  TVolumeSliderInfo& s = *FVolumeSlider;
  // Volume 0.25 on 0..100 gives 25. The result is stored unclamped, so the caller has to keep
  // Volume within 0..1.
  const int32_t position = s.FMinPosition + RoundToInt32(double(s.FMaxPosition - s.FMinPosition) * double(Volume));
  if (position == s.FPosition) return;
  // The position is stored before the callback, so a handler that sets the same volume again
  // returns at the test above instead of recursing.
  s.FPosition = position;
  Changed();
  if (OnVolumeChanged) OnVolumeChanged(s.FMinPosition, s.FMaxPosition, s.FPosition);
}

// ---- on the device ----------------------------------------------------------------------------

void TNavigationPanel::RefreshNaviTexture(d3d::TWPool* WPool) {
  TBitmap32* bitmap = Buffer();
  if (!WPool || !bitmap || bitmap->Empty()) return;
  d3d::TBitmapBinding& binding = d3d::TBitmapBinding::Of(*bitmap);
  const bool redrawn = UpdatePaintBuffer();
  // A missing texture passes this test even when nothing was redrawn, so a creation that failed is
  // tried again at the next call although FChanged is already cleared.
  if (!redrawn && binding.Texture()) return;
  d3d::TWTexture* texture = binding.Texture();
  // The texture must match the buffer's size, as the upload below hands over the buffer's pixels
  // as they are; after a resize a new one replaces it.
  if (!texture || texture->Width() != bitmap->GetWidth() || texture->Height() != bitmap->GetHeight()) {
    texture = WPool->WTextures().Add(FPaintBuffer.get(), "NavigationPanel", false, gpu::D3DFMT_A8R8G8B8, 0, true,
                                     false, "NavigationPanel");
    binding.SetTexture(texture);
    if (!texture) return;
  }
  texture->Refresh(bitmap->Bits());
}

void TNavigationPanel::PaintDXAsTexture(d3d::TWPool* WPool) {
  RefreshNaviTexture(WPool);
  TBitmap32* bitmap = Buffer();
  if (!bitmap || !WPool || !WPool->DX()) return;
  d3d::TBitmapBinding* binding = d3d::TBitmapBinding::Find(*bitmap);
  d3d::TWTexture* texture = binding ? binding->Texture() : nullptr;
  if (!texture) return;
  // The source is the buffer in its own pixels, the target the panel's units times Fsx and Fsy:
  // left 10 and width 100 at 1.5 give 15..165.
  const TRect dst{RoundToInt32(FLeft * double(Fsx)), RoundToInt32(FTop * double(Fsy)),
                  RoundToInt32((FLeft + FWidth) * double(Fsx)), RoundToInt32((FTop + FHeight) * double(Fsy))};
  WPool->DX()->PrepareSquareDraw();
  d3d::DrawTextureRect(texture, bitmap->BoundsRect(), dst, MasterAlpha, nullptr, nullptr, 0xFFFFFFFFu);
  WPool->DX()->FlushSquareBuffer(texture, nullptr);
}

void TNavigationPanel::DrawEmpty(d3d::TWPool* WPool) {
  RefreshNaviTexture(WPool);
  TBitmap32* bitmap = Buffer();
  if (!bitmap || !WPool || !WPool->DX()) return;
  d3d::TBitmapBinding* binding = d3d::TBitmapBinding::Find(*bitmap);
  d3d::TWTexture* texture = binding ? binding->Texture() : nullptr;
  if (!texture) return;
  // Only the texture is wiped; the paint buffer keeps its drawing. While this texture stays bound,
  // Changed() is needed before a refresh uploads the panel again.
  texture->Clear(0);
  const TRect dst{RoundToInt32(FLeft * double(Fsx)), RoundToInt32(FTop * double(Fsy)),
                  RoundToInt32((FLeft + FWidth) * double(Fsx)), RoundToInt32((FTop + FHeight) * double(Fsy))};
  WPool->DX()->PrepareSquareDraw();
  d3d::DrawTextureRect(texture, bitmap->BoundsRect(), dst, 0, nullptr, nullptr, 0xFFFFFFFFu);
  WPool->DX()->FlushSquareBuffer(texture, nullptr);
}

void TNavigationPanel::PaintDX(d3d::TWPool* WPool) {
  UpdatePaintBuffer();
  // The target here is BoundsRect as it stands, without Fsx and Fsy, unlike PaintDXAsTexture.
  d3d::DrawBitmapViaTexture(WPool, Buffer(), Buffer() ? Buffer()->BoundsRect() : TRect{}, BoundsRect(), MasterAlpha);
}

// ---- image list -------------------------------------------------------------------------------

TResourceImageList::TResourceImageList(std::vector<std::string> Names, bool Fine)
    : FNames(std::move(Names)), FImages(FNames.size()) {
  // FImages was sized from FNames, which is declared first and so is already filled. The suffix
  // alters the names but not their number, so an index means the same icon in the normal and the
  // fine list.
  if (Fine)
    for (std::string& name : FNames) name += FinePictureSuffix;
}

Ref<IBitmap32> TResourceImageList::GetImage(int32_t Index) {
  if (Index < 0 || Index >= Count()) return nullptr;
  auto& image = FImages[static_cast<size_t>(Index)];
  // A failed load leaves the entry null, so the next request tries again; a loaded bitmap is kept
  // and shared by later callers.
  if (!image) image = LoadPanelPicture(FNames[static_cast<size_t>(Index)]);
  return image;
}

}  // namespace qb
