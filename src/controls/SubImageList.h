#pragma once
// Image lists of named pictures: the program keeps its icons once, in the program-wide image list
// service, and a control's list stores only the names of the pictures it shows. Each picture is
// drawn at any requested size straight from the service (an icon replaced there shows everywhere
// at once); a disabled control gets a less saturated, half transparent picture.
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "core/Interfaces.h"
#include "streams/pictures/ImageList.h"

class QPainter;

namespace qb::controls {

// A 32-bit picture (non-premultiplied ARGB) as a Qt image; null for none or an empty one.
QImage Bitmap32ToQImage(IBitmap32* Bitmap);

// The device pixels per unit an active painter draws at, at least 1: the ratio of the pixels it
// lands in (a widget's on a scaled screen, or a picture the widget is grabbed or rendered into),
// which can exceed the ratio of the widget the painter was opened on. A picture that also comes
// twice as fine is drawn from that one where this is above 1.
qreal PainterPixelRatio(const QPainter& Painter);

class TSubImageList : public QObject {
 public:
  // The source is the service registered for IBaseImageList (none when nothing is registered).
  explicit TSubImageList(QObject* Parent = nullptr);
  ~TSubImageList() override;

  // The size the list draws at when no size is given (16 x 16 unless set).
  QSize ImageSize() const noexcept { return FSize; }
  void SetImageSize(QSize Value);

  const Ref<IImageList>& BaseImageList() const noexcept { return FImageList; }
  void SetBaseImageList(const Ref<IImageList>& Value);
  const QStringList& ImageNames() const noexcept { return FImageNames; }
  void SetImageNames(const QStringList& Value);
  bool AutoDisable() const noexcept { return FAutoDisable; }
  void SetAutoDisable(bool Value) { FAutoDisable = Value; }

  int AddImage(const QString& ImageName);
  void InsertImage(int Index, const QString& ImageName);
  void DeleteImage(int Index);
  void MoveImage(int SrcIndex, int DstIndex);
  int IndexOf(const QString& ImageName) const;  // case-insensitive; -1 when absent
  void ChangeImage(int Index, const QString& NewImageName);
  int GetCount() const { return static_cast<int>(FImageNames.size()); }
  int Count() const { return GetCount(); }

  // The full-size picture of the name at Index (nil outside the names or when the source
  // lacks it).
  Ref<IBitmap32> GetImage(int Index) const;
  // Width x Height (default: the list's size) filled with black, the named picture fitted into
  // it with its aspect kept and centred; black only when the source lacks it.
  QImage GetBitmap(const QString& Name, int Width = 0, int Height = 0) const;

  // Draws picture Index into the cell (X, Y, Width, Height): fitted with its aspect kept and
  // centred; an index outside the names writes the index as text; a disabled picture with
  // AutoDisable is drawn at saturation - 50 and opacity 128.
  void Draw(QPainter& Painter, int Index, int X, int Y, int Width, int Height, bool Enabled) const;
  void Draw(QPainter& Painter, int Index, int X, int Y, bool Enabled) const;
  // An icon drawing picture Index at whatever size it is asked for.
  QIcon Icon(int Index) const;

  // Change signals are held while updates nest and sent when the count returns to 0.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // Signals a change (the names or the source changed): icons and controls repaint.
  void UpdateDummyImages() { Changed(); }
  std::vector<std::function<void()>>& OnChange() { return FOnChange; }

 private:
  void Changed();

  Ref<IImageList> FImageList;
  QStringList FImageNames;
  bool FAutoDisable = true;
  int FUpdateCount = 0;
  bool FChangePending = false;
  QSize FSize{16, 16};
  std::vector<std::function<void()>> FOnChange;
};

// Shows the names of another sub-image list at its own size.
class TSharedImageList : public QObject {
 public:
  explicit TSharedImageList(QObject* Parent = nullptr) : QObject(Parent) {}
  TSubImageList* ImageList() const noexcept { return FImageList; }
  void SetImageList(TSubImageList* Value) { FImageList = Value; }
  QSize ImageSize() const noexcept { return FSize; }
  void SetImageSize(QSize Value) { FSize = Value; }
  void Draw(QPainter& Painter, int Index, int X, int Y, bool Enabled) const;
  Ref<IBitmap32> GetImage(int Index) const { return FImageList ? FImageList->GetImage(Index) : nullptr; }

 private:
  TSubImageList* FImageList = nullptr;
  QSize FSize{16, 16};
};

}  // namespace qb::controls
