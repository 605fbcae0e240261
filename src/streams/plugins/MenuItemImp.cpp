/*
 * Supplies the default answers of a menu entry and turns its class name into glyph pictures. Glyph
 * and GlyphBig ask the virtual name and type methods and pass the answers to LoadGlyph, so
 * overriding any of these redirects the loading. The pictures are not kept between calls. The
 * change notifier is, and it is created under a mutex.
 */
#include "streams/plugins/MenuItemImp.h"

#include "core/InterfaceFactory.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/Streams.h"

namespace qb {

TMenuItem::~TMenuItem() = default;

std::string TMenuItem::GlyphBigResourceName() { return ClassName() + "BIG"; }

std::string TMenuItem::GlyphResourceName() { return ClassName(); }

std::string TMenuItem::GlyphResourceType() { return "BMP"; }

Ref<IBitmap32> TMenuItem::LoadGlyph(const std::string& ResourceName, const std::string& ResourceType) {
  try {
    Ref<IBitmap32> result;
    Ref<IResourceStream> stream = CreateInterfaceOf<IResourceStream>();
    if (SameText(ResourceType, "BMP")) {
      if (stream->OpenResource(HInstance(), ResourceName, platform::RT_RCDATA)) {
        result = CreateInterfaceOf<IBitmap32>();
        result->LoadFromStream(stream.get(), ResourceType);
      }
    } else {
      result = CreateInterfaceOf<IBitmap32>();
      result->LoadFromResourceName(HInstance(), ResourceName);
    }
    // Loading can leave a picture object without content; dropping it here lets callers test for
    // nil alone.
    if (result && result->Empty()) result = nullptr;
    return result;
  } catch (const Exception&) {
    // A glyph that cannot be read is no glyph.
    return nullptr;
  }
}

Ref<IBitmap32> TMenuItem::GlyphBig() { return LoadGlyph(GlyphBigResourceName(), GlyphResourceType()); }

Ref<IBitmap32> TMenuItem::Glyph() {
  Ref<IBitmap32> result = LoadGlyph(GlyphResourceName(), GlyphResourceType());
  if (result) result->SetDrawMode(dmBlend);
  return result;
}

TShortCut TMenuItem::ShortCut() { return 0; }

std::string TMenuItem::Hint() { return Caption(); }

std::string TMenuItem::Caption() { return {}; }

bool TMenuItem::IsEnabled() { return true; }

bool TMenuItem::IsVisible() { return true; }

Ref<IChangeNotifier> TMenuItem::OnChangeNotifier() {
  // Two threads making the first call must get the same notifier, or one would subscribe to an
  // object the entry never notifies.
  std::lock_guard<std::mutex> guard(FNotifierLock);
  if (!FOnChangeNotifier) FOnChangeNotifier = CreateInterfaceOf<IChangeNotifier>();
  return FOnChangeNotifier;
}

}  // namespace qb
