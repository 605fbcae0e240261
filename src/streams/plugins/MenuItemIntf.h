#pragma once
// A command that a plug-in contributes to the program's menus: caption, hint, shortcut, the
// menu position it belongs to, enabled and visible state, two glyphs and what it does when
// chosen. The menu builder subscribes to the entry's change notifier to refresh it.
#include <cstdint>
#include <string>

#include "core/ChangeNotifier.h"
#include "core/Interfaces.h"
#include "core/Logging.h"
#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

// A window of the user interface layer (its native id), handed to commands as their parent.
using TWindowHandle = std::uintptr_t;

struct IMenuItem : IInterface {
  QB_INTERFACE(IMenuItem, IInterface, "{8F137366-90C0-49C9-8272-459AF2065258}")
  // Nil when the entry has no such glyph.
  virtual Ref<IBitmap32> GlyphBig() = 0;
  virtual Ref<IBitmap32> Glyph() = 0;
  // 0: none.
  virtual TShortCut ShortCut() = 0;
  // The name of the menu position the entry belongs to.
  virtual std::string MenuAnchorName() = 0;
  virtual std::string Hint() = 0;
  virtual std::string Caption() = 0;
  virtual bool IsEnabled() = 0;
  virtual bool IsVisible() = 0;
  virtual void Execute(TWindowHandle ParentWindow) = 0;
  // The same notifier on every call; the entry notifies it to have the menu refresh it.
  virtual Ref<IChangeNotifier> OnChangeNotifier() = 0;
  virtual int32_t GetRefCount() = 0;
};

}  // namespace qb
