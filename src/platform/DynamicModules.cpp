/*
 * Wraps the dl functions behind null checks: the handle from LoadDynamicModule feeds the other
 * calls, which answer null, false or 0 for a null one instead of passing it to the loader.
 */
#include "platform/DynamicModules.h"

namespace qb::platform {

TDynamicModule LoadDynamicModule(const std::string& FileName, std::string& Error) {
  Error.clear();
  // Drops an error text still pending from an earlier dl call, so that the one read below belongs
  // to this dlopen.
  dlerror();
  // Local symbols: two modules exporting the same entry names must not see each other's.
  void* handle = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* text = dlerror();
    Error = text ? text : "dlopen failed";
  }
  return handle;
}

void* GetModuleSymbol(TDynamicModule Module, const char* Name) noexcept {
  if (!Module || !Name) return nullptr;
  return dlsym(Module, Name);
}

bool FreeDynamicModule(TDynamicModule Module) noexcept {
  if (!Module) return false;
  return dlclose(Module) == 0;
}

TModuleHandle ModuleHandleOf(TDynamicModule Module) noexcept {
  if (!Module) return 0;
  link_map* map = nullptr;
  if (dlinfo(Module, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  if (!map->l_name || map->l_name[0] == '\0') return HInstance();
  return reinterpret_cast<TModuleHandle>(map);
}

}  // namespace qb::platform
