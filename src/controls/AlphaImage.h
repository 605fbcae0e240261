#pragma once
// Controls that let 32-bit pictures with alpha sit on any background without flicker.
// TAlphaTransparentControl paints into a 32-bit bitmap that first receives what lies behind the
// control (the parent and the siblings beneath), so its own content, blended on top, looks
// transparent. TAlphaImage shows one picture, from a program resource or handed over by code,
// centred, fitted, covering or stretched. TInvisiblePanel is a panel that never fills its
// background.
#include <string>

#include <QWidget>

#include "core/CountedObjects.h"

namespace qb {
class TBitmap32;
class TBitmap32Imp;
struct ITransformation;
}  // namespace qb

namespace qb::controls {

class TAlphaTransparentControl : public QWidget {
 public:
  explicit TAlphaTransparentControl(QWidget* Parent = nullptr);
  ~TAlphaTransparentControl() override;

  // Sizes BgBitmap to the control and paints what lies behind the control into it.
  void GetBackground(TBitmap32* BgBitmap);
  // The bitmap of the last paint: the background with the content blended on top.
  TBitmap32* BackgroundBitmap() const noexcept;

 protected:
  // Draws the content over the background in Dst; nothing here.
  virtual void DoPaint(TBitmap32* Dst);

  void paintEvent(QPaintEvent* Event) override;
  // A moved or resized control shows another part of the background.
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  TBitmap32Imp* FBackgroundBitmap = nullptr;  // owned
};

enum TStretchMode { smNoneCenter, smProportionalMin, smProportionalMax, smStretch };

class TAlphaImage : public TAlphaTransparentControl {
 public:
  explicit TAlphaImage(QWidget* Parent = nullptr);
  ~TAlphaImage() override;

  // The bitmap shown (null until loaded or set).
  TBitmap32* Bitmap() const noexcept { return FBitmap; }
  // With Clone the control keeps a copy of its own, else it refers to ABitmap without owning
  // it; an owned previous bitmap is freed.
  void SetBitmap(TBitmap32* ABitmap, bool Clone);
  // The control takes ABitmap over and frees it.
  void SetBitmapReference(TBitmap32* ABitmap);
  bool OwnsBitmap() const noexcept { return FOwnsBitmap; }

  const std::string& BitmapResourceName() const noexcept { return FBitmapResourceName; }
  // Another name drops the bitmap; the next paint loads the new resource.
  void SetBitmapResourceName(const std::string& Value);
  const std::string& BitmapResourceFileExt() const noexcept { return FBitmapResourceFileExt; }
  void SetBitmapResourceFileExt(const std::string& Value) { FBitmapResourceFileExt = Value; }
  const std::string& ResamplerClassname() const noexcept { return FResamplerClassName; }
  void SetResamplerClassname(const std::string& Value) { FResamplerClassName = Value; }
  const std::string& ResamplerKernelClassname() const noexcept { return FResamplerKernelClassname; }
  void SetResamplerKernelClassname(const std::string& Value) { FResamplerKernelClassname = Value; }
  TStretchMode StretchMode() const noexcept { return FStretchMode; }
  void SetStretchMode(TStretchMode Value);
  bool UseTransformation() const noexcept { return FUseTransformation; }
  void SetUseTransformation(bool Value);
  // The control holds the transformation; no repaint.
  ITransformation* Transformation() const noexcept { return FTransformation.get(); }
  void SetTransformation(const Ref<ITransformation>& Value);

  // Loads the resource picture when no bitmap is present; whether a bitmap is present. A
  // resource that cannot be read leaves an empty bitmap, so no new attempt is made until the
  // resource name changes.
  bool ForceBitmapLoad();

 protected:
  void DoPaint(TBitmap32* Dst) override;

 private:
  void FreeOwnedBitmap();

  std::string FResamplerKernelClassname = "TMitchellKernel";
  std::string FBitmapResourceName;
  std::string FBitmapResourceFileExt = "PNG";
  Ref<ITransformation> FTransformation;
  std::string FResamplerClassName = "TDraftResampler";
  TBitmap32* FBitmap = nullptr;
  TStretchMode FStretchMode = smProportionalMin;
  bool FUseTransformation = false;
  bool FOwnsBitmap = false;
};

// A panel that never fills its background: what lies behind it shows through where its
// children do not paint.
class TInvisiblePanel : public QWidget {
 public:
  explicit TInvisiblePanel(QWidget* Parent = nullptr);
};

}  // namespace qb::controls
