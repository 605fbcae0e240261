#pragma once
// Small helpers for the program's own threads: names for debuggers and tools (gdb, top -H,
// /proc/<pid>/task/<tid>/comm) and a background priority.
#include <string_view>

#include "core/ObjectModel.h"

namespace qb {

// Gives the calling thread Name, cut to the 15 bytes the kernel keeps.
void SetThreadName(std::string_view Name) noexcept;

// Gives the calling thread the class name of the object that runs it. No other effect.
void SetThreadNameFromClass(const TObject& Thread) noexcept;

// Gives the calling thread the lowest normal priority (nice 19), for background threads that
// must not take time from the rest of the program. It still runs when the machine is busy.
void SetThreadLowestPriority() noexcept;

}  // namespace qb
