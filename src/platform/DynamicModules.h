#pragma once
// Shared objects loaded at run time (plug-in modules): opening, looking up exports by name,
// closing, and the module handle by which a loaded module's registrations are recorded.
//
// The handle of a loaded module is the address of its link map, which is unique among the
// objects loaded in the process and never equal to the main program's fixed HInstance(). The
// module itself finds the same value from the address of any of its own symbols
// (ModuleHandleOfAddress), so that the module and the program agree on it without an extra
// entry point.
#include <dlfcn.h>
#include <link.h>

#include <string>

#include "core/Module.h"

namespace qb::platform {

// An opened shared object (the dlopen handle), null when not loaded.
using TDynamicModule = void*;

// Opens the file; null on failure, with the loader's text in Error.
TDynamicModule LoadDynamicModule(const std::string& FileName, std::string& Error);
// The address of an exported symbol, null when the module does not export it.
void* GetModuleSymbol(TDynamicModule Module, const char* Name) noexcept;
// Closes the module; false when the loader refused.
bool FreeDynamicModule(TDynamicModule Module) noexcept;
// The module handle of an opened module (0 for null).
TModuleHandle ModuleHandleOf(TDynamicModule Module) noexcept;

// The module handle of the shared object that contains Address; the main program's own code
// answers HInstance(). Header-only, so that plug-in modules use it without linking anything.
inline TModuleHandle ModuleHandleOfAddress(const void* Address) noexcept {
  Dl_info info{};
  void* extra = nullptr;
  if (dladdr1(Address, &info, &extra, RTLD_DL_LINKMAP) == 0 || !extra) return 0;
  auto* map = static_cast<link_map*>(extra);
  // The main program's link map has the empty name.
  if (!map->l_name || map->l_name[0] == '\0') return HInstance();
  return reinterpret_cast<TModuleHandle>(map);
}

}  // namespace qb::platform
