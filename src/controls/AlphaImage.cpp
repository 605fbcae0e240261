#include "controls/AlphaImage.h"

#include <QImage>
#include <QPainter>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Resamplers.h"
#include "bitmap/Transformations.h"
#include "controls/ControlTools.h"
#include "controls/detail/PaintedPictures.h"
#include "streams/pictures/RectTools.h"

namespace qb::controls {

// ---- TAlphaTransparentControl

TAlphaTransparentControl::TAlphaTransparentControl(QWidget* Parent) : QWidget(Parent) {
  FBackgroundBitmap = New<TBitmap32Imp>();
  // The control paints every pixel itself, from the background it renders.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
}

TAlphaTransparentControl::~TAlphaTransparentControl() {
  TBitmap32Imp* b = FBackgroundBitmap;
  FBackgroundBitmap = nullptr;
  try {
    b->Free();
  } catch (...) {
    // Refused destruction (references still out): the bitmap stays rather than dangle.
  }
}

TBitmap32* TAlphaTransparentControl::BackgroundBitmap() const noexcept { return FBackgroundBitmap; }

void TAlphaTransparentControl::GetBackground(TBitmap32* BgBitmap) {
  if (!BgBitmap) return;
  if (BgBitmap->GetWidth() != width() || BgBitmap->GetHeight() != height()) BgBitmap->SetSize(width(), height());
  if (BgBitmap->Empty()) return;
  BgBitmap->Clear(0);
  QImage view(reinterpret_cast<uchar*>(BgBitmap->Bits()), BgBitmap->GetWidth(), BgBitmap->GetHeight(),
              BgBitmap->GetWidth() * 4, QImage::Format_ARGB32);
  PaintParentBackground(this, view, true, true);
}

void TAlphaTransparentControl::DoPaint(TBitmap32*) {}

void TAlphaTransparentControl::paintEvent(QPaintEvent*) {
  GetBackground(FBackgroundBitmap);
  if (FBackgroundBitmap->Empty()) return;
  DoPaint(FBackgroundBitmap);
  // Copied as it is, without its alpha: the background makes it a whole picture (blending
  // also interpolates the alpha, which means nothing on the screen).
  const QImage picture = detail::OpaqueScreenImage(FBackgroundBitmap);
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, picture);
}

void TAlphaTransparentControl::moveEvent(QMoveEvent* Event) {
  update();
  QWidget::moveEvent(Event);
}

void TAlphaTransparentControl::resizeEvent(QResizeEvent* Event) {
  update();
  QWidget::resizeEvent(Event);
}

// ---- TAlphaImage

TAlphaImage::TAlphaImage(QWidget* Parent) : TAlphaTransparentControl(Parent) {}

TAlphaImage::~TAlphaImage() {
  FTransformation = nullptr;
  FreeOwnedBitmap();
}

void TAlphaImage::FreeOwnedBitmap() {
  TBitmap32* b = FBitmap;
  const bool owned = FOwnsBitmap;
  FBitmap = nullptr;
  FOwnsBitmap = false;
  if (owned && b) {
    try {
      b->Free();
    } catch (...) {
      // Refused destruction (references still out): the bitmap stays rather than dangle.
    }
  }
}

void TAlphaImage::SetBitmap(TBitmap32* ABitmap, bool Clone) {
  if (Clone && ABitmap) {
    Owned<TBitmap32> copy(New<TBitmap32>());
    copy->Assign(ABitmap);
    FreeOwnedBitmap();
    FBitmap = copy.Release();
    FOwnsBitmap = true;
  } else if (ABitmap != FBitmap) {
    FreeOwnedBitmap();
    FBitmap = ABitmap;
    FOwnsBitmap = false;
  }
  // The control's own bitmap handed back to it stays as it is (freeing it would leave the
  // control pointing at nothing; giving up its ownership would lose it).
  update();
}

void TAlphaImage::SetBitmapReference(TBitmap32* ABitmap) {
  if (ABitmap != FBitmap) FreeOwnedBitmap();
  FBitmap = ABitmap;
  FOwnsBitmap = ABitmap != nullptr;
  update();
}

void TAlphaImage::SetBitmapResourceName(const std::string& Value) {
  if (Value == FBitmapResourceName) return;
  FBitmapResourceName = Value;
  FreeOwnedBitmap();
  update();
}

void TAlphaImage::SetStretchMode(TStretchMode Value) {
  if (Value == FStretchMode) return;
  FStretchMode = Value;
  update();
}

void TAlphaImage::SetUseTransformation(bool Value) {
  if (Value == FUseTransformation) return;
  FUseTransformation = Value;
  update();
}

void TAlphaImage::SetTransformation(const Ref<ITransformation>& Value) { FTransformation = Value; }

bool TAlphaImage::ForceBitmapLoad() {
  if (FBitmap) return true;
  if (FBitmapResourceName.empty() || FBitmapResourceFileExt.empty()) return false;
  FBitmap = New<TBitmap32>();
  FOwnsBitmap = true;
  try {
    return detail::LoadResourcePicture(FBitmap, HInstance(), FBitmapResourceName, FBitmapResourceFileExt);
  } catch (const std::exception&) {
    return false;
  }
}

void TAlphaImage::DoPaint(TBitmap32* Dst) {
  if (!FBitmap && !ForceBitmapLoad()) return;
  if (!FBitmap || FBitmap->Empty()) return;
  if (FUseTransformation && !FTransformation) return;
  FBitmap->SetResamplerClassName(FResamplerClassName);
  if (auto* kernel = dynamic_cast<TKernelResampler*>(FBitmap->Resampler()))
    kernel->SetKernelClassName(FResamplerKernelClassname);
  FBitmap->SetDrawMode(dmBlend);
  if (FUseTransformation) {
    // Transformations of other kinds than the affine one have no drawing routine here.
    if (auto* affine = dynamic_cast<TAffineTransformation*>(FTransformation.get())) Transform(Dst, FBitmap, *affine);
    return;
  }
  const TRect c{0, 0, width(), height()};
  const TRect src = FBitmap->BoundsRect();
  switch (FStretchMode) {
    case smNoneCenter:
      FBitmap->DrawTo(Dst, (c.Width() - src.Width()) / 2, (c.Height() - src.Height()) / 2);
      break;
    case smProportionalMin:
      FBitmap->DrawTo(Dst, FitRectProportional(src, c, true));
      break;
    case smProportionalMax:
      FBitmap->DrawTo(Dst, CoverRectProportional(src, c, true));
      break;
    case smStretch:
      FBitmap->DrawTo(Dst, c);
      break;
  }
}

// ---- TInvisiblePanel

TInvisiblePanel::TInvisiblePanel(QWidget* Parent) : QWidget(Parent) {
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
}

}  // namespace qb::controls
