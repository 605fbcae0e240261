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
  for (const std::string& name : ClassIconNames()) {
    Ref<IBitmap32> bitmap = TryCreateInterfaceOf<IBitmap32>();
    if (!bitmap || !bitmap->LoadFromResourceName(HInstance(), name, "PNG") || bitmap->Empty()) continue;
    bitmap->SetStretchFilter(sfLanczos);
    images->AddImage(bitmap, name);
  }
}

void AddCatalogNamedPictures() {
  Ref<IBaseImageList> images = NamedImages();
  if (!images) return;
  std::vector<std::string> names{"PAGE", "PAGESTWO", "CHECKGREEN"};
  for (int32_t kind = 1; kind <= LastFeatureKind; ++kind) names.push_back(GetFeatureIconName(kind));
  for (const std::string& name : names) {
    if (images->IndexOf(name) >= 0) continue;
    Ref<IBitmap32> bitmap = TryCreateInterfaceOf<IBitmap32>();
    if (!bitmap || !bitmap->LoadFromResourceName(HInstance(), name, "PNG") || bitmap->Empty()) continue;
    bitmap->SetStretchFilter(sfLanczos);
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

Ref<IBitmap32> SlideShowObjectClassGlyph(TSlideShowObject* Object) {
  Ref<IBaseImageList> images = NamedImages();
  if (!Object || !images) return nullptr;
  // Names whose resource was looked for in vain are not looked for again.
  static std::set<std::string> missing;
  for (const MetaClass* cls = &Object->ClassType(); cls; cls = cls->ClassParent()) {
    const std::string name = cls->ClassName() + "Glyph";
    if (images->IndexOf(name) < 0 && !missing.count(name)) {
      Ref<IBitmap32> bitmap = TryCreateInterfaceOf<IBitmap32>();
      if (bitmap && bitmap->LoadFromResourceName(HInstance(), name, "PNG") && !bitmap->Empty()) {
        bitmap->SetStretchFilter(sfLanczos);
        images->AddImage(bitmap, name);
      } else {
        missing.insert(name);
      }
    }
    if (images->IndexOf(name) >= 0)
      if (Ref<IBitmap32> glyph = images->GetImage(name)) return glyph->Clone();
    if (cls == &TSlideShowObject::StaticClass()) break;
  }
  return nullptr;
}

}  // namespace qb
