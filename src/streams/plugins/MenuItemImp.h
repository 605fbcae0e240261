#pragma once
// TMenuItem: base of the menu entries of plug-ins. It supplies the defaults and loads the glyphs
// from the program's resources by the entry's class name (the small one named like the class,
// the big one like the class followed by "BIG", both raw data in BMP form), so an entry usually
// only overrides Caption, MenuAnchorName and Execute.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/CountedObjects.h"
#include "streams/plugins/MenuItemIntf.h"

namespace qb {

class TMenuItem : public Implements<TCreateableObject, IMenuItem> {
  QB_CLASS(TMenuItem, TCreateableObject)
 public:
  TMenuItem() = default;
  ~TMenuItem() override;

  // Resource names and type of the glyphs.
  virtual std::string GlyphBigResourceName();
  virtual std::string GlyphResourceName();
  virtual std::string GlyphResourceType();
  // The resource as a picture, or nil when it is missing, empty or cannot be read. Type "BMP"
  // (any case) reads the raw-data resource of that name as a picture of that type; any other
  // type reads the module's bitmap resource of that name.
  virtual Ref<IBitmap32> LoadGlyph(const std::string& ResourceName, const std::string& ResourceType);
  // Loaded on every call, the big one with its draw mode as loaded.
  Ref<IBitmap32> GlyphBig() override;
  // Loaded on every call and set to blend over what it is drawn on.
  Ref<IBitmap32> Glyph() override;
  TShortCut ShortCut() override;
  std::string MenuAnchorName() override = 0;
  // The caption.
  std::string Hint() override;
  // Empty.
  std::string Caption() override;
  bool IsEnabled() override;
  bool IsVisible() override;
  void Execute(TWindowHandle ParentWindow) override = 0;

  // Made from the interface factory on the first call and kept.
  Ref<IChangeNotifier> OnChangeNotifier() override;
  int32_t GetRefCount() override { return RefCount(); }

 protected:
  Ref<IChangeNotifier> FOnChangeNotifier;

 private:
  std::mutex FNotifierLock;
};

}  // namespace qb
