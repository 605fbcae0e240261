#pragma once
#include <cstdint>

namespace qb {

// Identifies a loaded module (the main program or a plug-in module). 0 stands for "any".
using TModuleHandle = std::uintptr_t;

inline constexpr TModuleHandle kMainModuleHandle = 0x00400000;

// The main program's own module handle: every registration and request made by the program
// itself passes it.
constexpr TModuleHandle HInstance() noexcept { return kMainModuleHandle; }

}  // namespace qb
