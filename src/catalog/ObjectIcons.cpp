#include "catalog/ObjectIcons.h"

#include <QPainter>
#include <set>

#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "transitions/TransitionUnits.h"
#include "streams/pictures/ImageList.h"

namespace qb {

namespace {

// The registered slideshow object classes' icon names, in registry order.
std::vector<std::string> ClassIconNames() {
  std::vector<std::string> names;
  TPlugins* reg = Plugins();
  if (!reg) return names;
  Owned<TPlugins> kinds = reg->GetPlugins(TSlideShowObject::StaticClass());
  if (!kinds) return names;
  for (int32_t i = 0; i < kinds->GetCount(); ++i)
    if (const MetaClass* cls = kinds->GetItem(i)->PluginClass()) names.push_back(cls->ClassName() + "Glyph");
  return names;
}

Ref<IBaseImageList> NamedImages() { return TryCreateInterfaceOf<IBaseImageList>(); }

// Adds the PNG resource Name to the list under its name, with the Lanczos filter; false when
// there is no such picture.
bool AddResourcePicture(IBaseImageList* Images, const std::string& Name) {
  Ref<IBitmap32> bitmap = TryCreateInterfaceOf<IBitmap32>();
  if (!bitmap || !bitmap->LoadFromResourceName(HInstance(), Name, "PNG") || bitmap->Empty()) return false;
  bitmap->SetStretchFilter(sfLanczos);
  Images->AddImage(bitmap, Name);
  return true;
}

// Adds the picture Name and, when there is one, the same drawn twice as fine for scaled screens
// (Name + FinePictureSuffix), each unless the list has it; false when the plain picture is
// neither in the list nor a resource.
bool AddPictureWithFine(IBaseImageList* Images, const std::string& Name) {
  if (Images->IndexOf(Name) < 0 && !AddResourcePicture(Images, Name)) return false;
  const std::string fine = Name + FinePictureSuffix;
  if (Images->IndexOf(fine) < 0) (void)AddResourcePicture(Images, fine);
  return true;
}

constexpr int32_t FeatureText = 4;
constexpr int32_t FeatureTextFX = 3;
constexpr int32_t LastFeatureKind = 10;
constexpr int32_t FeatureIconSize = 16;

}  // namespace

void AddSlideShowObjectIcons(controls::TSubImageList& List) {
  for (const std::string& name : ClassIconNames()) List.AddImage(QString::fromStdString(name));
}

void CreateSlideShowObjectIconList() {
  Ref<IBaseImageList> images = NamedImages();
  if (!images) return;
  // Each icon, and the same drawn twice as fine for scaled screens.
  for (const std::string& name : ClassIconNames())
    if (AddResourcePicture(images.get(), name)) (void)AddResourcePicture(images.get(), name + FinePictureSuffix);
}

void AddCatalogNamedPictures() {
  Ref<IBaseImageList> images = NamedImages();
  if (!images) return;
  std::vector<std::string> names{"PAGE", "PAGESTWO", "CHECKGREEN"};
  for (int32_t kind = 1; kind <= LastFeatureKind; ++kind) names.push_back(GetFeatureIconName(kind));
  for (const std::string& name : names) (void)AddPictureWithFine(images.get(), name);
}

void RegisterCheckImage() {
  Ref<IBaseImageList> images = NamedImages();
  if (!images) return;
  // The picture and the same drawn twice as fine, for scaled screens, each keyed alike.
  for (const std::string& name : {std::string(CheckImageName), std::string(CheckImageName) + FinePictureSuffix}) {
    if (images->IndexOf(name) >= 0) continue;
    Ref<IBitmap32> bitmap = TryCreateInterfaceOf<IBitmap32>();
    if (!bitmap || !bitmap->LoadFromResourceName(HInstance(), name, "PNG") || bitmap->Empty()) return;
    const int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
    const TColor32 key = bitmap->GetPixel(0, h - 1);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (bitmap->GetPixel(x, y) == key) bitmap->SetPixel(x, y, key & 0x00FFFFFFu);
    bitmap->SetDrawMode(dmBlend);
    images->AddImage(bitmap, name);
  }
}

void InstallSlideShowObjectIconListBuilder() {
  SetSlideShowObjectIconListBuilder([] {
    CreateSlideShowObjectIconList();
    AddCatalogNamedPictures();
  });
}

std::string GetFeatureIconName(int32_t Kind) {
  static const char* const names[] = {"",     "TIMELINEVIDEO", "TRANSITION", "TEXTFX", "TEXT", "SOUND",
                                      "ANIMATEDALPHA", "BITMAPFX", "FXBRUSH", "PATH", "CAMERA"};
  const int32_t k = Kind & ~0x80;
  return k >= 0 && k <= LastFeatureKind ? names[k] : std::string();
}

Ref<IBitmap32> LoadFeatureIcon(int32_t Kind, int32_t Width, int32_t Height) {
  const std::string name = GetFeatureIconName(Kind);
  if (name.empty()) return nullptr;
  Ref<IBaseImageList> images = NamedImages();
  if (!images || images->IndexOf(name) < 0) return nullptr;
  Ref<IBitmap32> bitmap = images->GetImage(name, Width, Height, true, true, 0);
  if (bitmap) bitmap->SetDrawMode(dmBlend);
  return bitmap;
}

bool DrawFeatureIcon(int32_t Kind, int32_t X, int32_t Y, QPainter& Canvas, int32_t Width, int32_t Height) {
  // A device with more than one pixel per unit (a scaled screen) gets the icon drawn twice as
  // fine, fitted to the device's pixels of the place.
  const qreal ratio = Canvas.device() ? Canvas.device()->devicePixelRatioF() : 1.0;
  const std::string name = GetFeatureIconName(Kind);
  if (ratio > 1.0 && !name.empty()) {
    const std::string fine = name + FinePictureSuffix;
    Ref<IBaseImageList> images = NamedImages();
    if (images && images->IndexOf(fine) >= 0)
      if (Ref<IBitmap32> bitmap =
              images->GetImage(fine, qRound(Width * ratio), qRound(Height * ratio), true, true, 0)) {
        const QImage image = controls::Bitmap32ToQImage(bitmap.get());
        if (!image.isNull()) {
          Canvas.save();
          Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
          Canvas.drawImage(QRectF(X, Y, Width, Height), image);
          Canvas.restore();
          return true;
        }
      }
  }
  Ref<IBitmap32> bitmap = LoadFeatureIcon(Kind, Width, Height);
  if (!bitmap) return false;
  const QImage image = controls::Bitmap32ToQImage(bitmap.get());
  if (image.isNull()) return false;
  Canvas.drawImage(QRect(X, Y, Width, Height), image);
  return true;
}

std::vector<TFeatureIconPlace> FeatureIconRow(uint16_t FeatureSet, int32_t Left, int32_t Right) {
  uint32_t set = FeatureSet;
  const uint32_t text = 1u << FeatureText, textFX = 1u << FeatureTextFX;
  if ((set & text) && (set & textFX))
    set &= ~text;
  else if (set & textFX)
    set &= ~textFX;
  std::vector<TFeatureIconPlace> row;
  int32_t x = Left;
  for (int32_t kind = 0; kind <= LastFeatureKind; ++kind) {
    if (x >= Right - FeatureIconSize) break;
    if (kind == 0 || !(set & (1u << kind))) continue;
    row.push_back({kind, x});
    x += FeatureIconSize;
  }
  return row;
}

uint16_t ObjectFeatureSet(IInterface* Object) {
  Ref<IQueryInformation> info = Query<IQueryInformation>(Object);
  if (!info) return 0;
  uint16_t set = 0;
  int32_t needed = 0;
  if (info->QueryInformation(soiModifiers, &set, sizeof set, &needed) != soirOK) return 0;
  return set;
}

void DrawObjectFeatureIcons(IInterface* Object, const QRect& Rect, QPainter& Canvas) {
  if (!Query<IQueryInformation>(Object)) return;
  for (const TFeatureIconPlace& p : FeatureIconRow(ObjectFeatureSet(Object), Rect.left(), Rect.left() + Rect.width()))
    DrawFeatureIcon(p.Kind, p.X, Rect.top(), Canvas, FeatureIconSize, FeatureIconSize);
}

Ref<IBitmap32> SlideShowObjectClassGlyph(TSlideShowObject* Object, bool Fine) {
  Ref<IBaseImageList> images = NamedImages();
  if (!Object || !images) return nullptr;
  // Names whose resource was looked for in vain are not looked for again.
  static std::set<std::string> missing;
  for (const MetaClass* cls = &Object->ClassType(); cls; cls = cls->ClassParent()) {
    const std::string name = cls->ClassName() + "Glyph";
    if (images->IndexOf(name) < 0 && !missing.count(name)) {
      // The icon and, for scaled screens, the same drawn twice as fine.
      if (AddResourcePicture(images.get(), name))
        (void)AddResourcePicture(images.get(), name + FinePictureSuffix);
      else
        missing.insert(name);
    }
    if (images->IndexOf(name) >= 0) {
      if (Fine) {
        Ref<IBitmap32> glyph = images->GetImage(name + FinePictureSuffix);
        return glyph ? glyph->Clone() : nullptr;
      }
      if (Ref<IBitmap32> glyph = images->GetImage(name)) return glyph->Clone();
    }
    if (cls == &TSlideShowObject::StaticClass()) break;
  }
  return nullptr;
}

}  // namespace qb
