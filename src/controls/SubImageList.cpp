#include "controls/SubImageList.h"

#include <QIconEngine>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <cstring>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/InterfaceFactory.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

// Draws one picture of a sub-image list at the size Qt asks for; nothing once the list is gone.
class TSubImageIconEngine : public QIconEngine {
 public:
  TSubImageIconEngine(const TSubImageList* List, int Index) : FList(const_cast<TSubImageList*>(List)), FIndex(Index) {}
  void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State) override {
    if (FList) FList->Draw(*Painter, FIndex, Rect.x(), Rect.y(), Rect.width(), Rect.height(), Mode != QIcon::Disabled);
  }
  QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    QImage img(Size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      QPainter p(&img);
      paint(&p, QRect(QPoint(0, 0), Size), Mode, State);
    }
    return QPixmap::fromImage(img);
  }
  QIconEngine* clone() const override { return new TSubImageIconEngine(FList, FIndex); }
  QString key() const override { return QStringLiteral("TSubImageList"); }

 private:
  QPointer<TSubImageList> FList;
  int FIndex;
};

// The picture as drawn in its state: a disabled one (Greyed) less saturated and half transparent
// (Opacity receives the opacity to draw it with).
QImage StateImage(IBitmap32* Pic, bool Greyed, qreal& Opacity) {
  Opacity = 1;
  if (!Greyed) return Bitmap32ToQImage(Pic);
  Owned<TBitmap32> grey(New<TBitmap32>());
  grey->SetSize(Pic->GetWidth(), Pic->GetHeight());
  for (int y = 0; y < Pic->GetHeight(); ++y)
    std::memcpy(grey->GetScanLine(y), Pic->GetScanLine(y), static_cast<size_t>(Pic->GetWidth()) * 4);
  ChangeBitmap32Saturation(grey.get(), -50, false);
  QImage img(Pic->GetWidth(), Pic->GetHeight(), QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    std::memcpy(img.scanLine(y), grey->GetScanLine(y), static_cast<size_t>(img.width()) * 4);
  Opacity = 128.0 / 255.0;
  return img;
}

}  // namespace

QImage Bitmap32ToQImage(IBitmap32* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return {};
  const int w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), Bitmap->GetScanLine(y), static_cast<size_t>(w) * 4);
  return img;
}

TSubImageList::TSubImageList(QObject* Parent) : QObject(Parent) {
  if (InterfaceFactoryAssigned()) {
    if (Ref<IBaseImageList> base = TryCreateInterfaceOf<IBaseImageList>()) FImageList = Ref<IImageList>(base.get());
  }
}

TSubImageList::~TSubImageList() = default;

void TSubImageList::SetImageSize(QSize Value) {
  if (Value == FSize) return;
  FSize = Value;
  Changed();
}

void TSubImageList::SetBaseImageList(const Ref<IImageList>& Value) {
  FImageList = Value;
  Changed();
}

void TSubImageList::SetImageNames(const QStringList& Value) {
  FImageNames = Value;
  Changed();
}

int TSubImageList::AddImage(const QString& ImageName) {
  FImageNames.append(ImageName);
  Changed();
  return GetCount() - 1;
}

void TSubImageList::InsertImage(int Index, const QString& ImageName) {
  FImageNames.insert(std::clamp(Index, 0, GetCount()), ImageName);
  Changed();
}

void TSubImageList::DeleteImage(int Index) {
  if (Index < 0 || Index >= GetCount()) return;
  FImageNames.removeAt(Index);
  Changed();
}

void TSubImageList::MoveImage(int SrcIndex, int DstIndex) {
  if (SrcIndex < 0 || SrcIndex >= GetCount() || DstIndex < 0 || DstIndex >= GetCount()) return;
  FImageNames.move(SrcIndex, DstIndex);
  Changed();
}

int TSubImageList::IndexOf(const QString& ImageName) const {
  for (int i = 0; i < GetCount(); ++i)
    if (FImageNames[i].compare(ImageName, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TSubImageList::ChangeImage(int Index, const QString& NewImageName) {
  if (Index < 0 || Index >= GetCount()) return;
  FImageNames[Index] = NewImageName;
  Changed();
}

Ref<IBitmap32> TSubImageList::GetImage(int Index) const {
  if (!FImageList || Index < 0 || Index >= GetCount()) return nullptr;
  return FImageList->GetImage(ToStdString(FImageNames[Index]));
}

QImage TSubImageList::GetBitmap(const QString& Name, int Width, int Height) const {
  if (Width <= 0) Width = FSize.width();
  if (Height <= 0) Height = FSize.height();
  QImage out(Width, Height, QImage::Format_ARGB32);
  out.fill(Qt::black);
  if (!FImageList) return out;
  const QImage pic =
      Bitmap32ToQImage(FImageList->GetImage(ToStdString(Name), Width, Height, true, true, 0xFF000000u).get());
  if (pic.isNull()) return out;
  QPainter p(&out);
  p.drawImage((Width - pic.width()) / 2, (Height - pic.height()) / 2, pic);
  return out;
}

qreal PainterPixelRatio(const QPainter& Painter) {
  // The engine paints into the pixels themselves; the painter's device is the widget it was
  // opened on even where its painting is redirected (QWidget::render, grab).
  const QPaintEngine* engine = Painter.paintEngine();
  const QPaintDevice* device = engine && engine->paintDevice() ? engine->paintDevice() : Painter.device();
  return device ? std::max<qreal>(device->devicePixelRatioF(), 1.0) : 1.0;
}

void TSubImageList::Draw(QPainter& Painter, int Index, int X, int Y, int Width, int Height, bool Enabled) const {
  if (!FImageList) return;
  if (Index < 0 || Index >= GetCount()) {
    Painter.drawText(QRect(X, Y, std::max(Width, 1), std::max(Height, 1)), Qt::AlignLeft | Qt::AlignTop,
                     QString::number(Index));
    return;
  }
  const std::string name = ToStdString(FImageNames[Index]);
  // The cell in the device's pixels: where it has more pixels than the stored picture and the
  // list has the picture drawn twice as fine, that one is resized to the pixels (a scaled screen,
  // or an icon asked for at twice its size), else the stored one to the cell.
  const qreal ratio = PainterPixelRatio(Painter);
  const int deviceWidth = qRound(Width * ratio), deviceHeight = qRound(Height * ratio);
  Ref<IBitmap32> pic;
  qreal pixelsPerUnit = 1;
  if (Ref<IBitmap32> plain = FImageList->GetImage(name);
      plain && (deviceWidth > plain->GetWidth() || deviceHeight > plain->GetHeight()) &&
      FImageList->IndexOf(name + FinePictureSuffix) >= 0) {
    pic = FImageList->GetImage(name + FinePictureSuffix, deviceWidth, deviceHeight, true, false, 0);
    pixelsPerUnit = ratio;
  }
  if (!pic) pic = FImageList->GetImage(name, Width, Height, true, false, 0);
  if (!pic || pic->Empty()) return;
  qreal opacity = 1;
  QImage img = StateImage(pic.get(), !Enabled && FAutoDisable, opacity);
  const qreal before = Painter.opacity();
  Painter.setOpacity(before * opacity);
  if (pixelsPerUnit != 1) {
    // Drawn at the device's pixels: the picture's size in units is its size over the ratio.
    img.setDevicePixelRatio(pixelsPerUnit);
    const QSizeF units = img.deviceIndependentSize();
    Painter.drawImage(QPointF(X + (Width - units.width()) / 2, Y + (Height - units.height()) / 2), img);
  } else {
    Painter.drawImage(X + (Width - pic->GetWidth()) / 2, Y + (Height - pic->GetHeight()) / 2, img);
  }
  Painter.setOpacity(before);
}

void TSubImageList::Draw(QPainter& Painter, int Index, int X, int Y, bool Enabled) const {
  Draw(Painter, Index, X, Y, FSize.width(), FSize.height(), Enabled);
}

QIcon TSubImageList::Icon(int Index) const { return QIcon(new TSubImageIconEngine(this, Index)); }

void TSubImageList::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangePending) Changed();
}

void TSubImageList::Changed() {
  if (FUpdateCount > 0) {
    FChangePending = true;
    return;
  }
  FChangePending = false;
  const auto handlers = FOnChange;  // a handler may add or remove handlers
  for (const auto& h : handlers)
    if (h) h();
}

void TSharedImageList::Draw(QPainter& Painter, int Index, int X, int Y, bool Enabled) const {
  if (FImageList) FImageList->Draw(Painter, Index, X, Y, FSize.width(), FSize.height(), Enabled);
}

}  // namespace qb::controls
