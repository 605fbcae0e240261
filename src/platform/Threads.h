#pragma once
// Names for the program's own threads, shown by debuggers and tools (gdb, top -H,
// /proc/<pid>/task/<tid>/comm).
#include <string_view>

#include "core/ObjectModel.h"

namespace qb {

// Gives the calling thread Name, cut to the 15 bytes the kernel keeps.
void SetThreadName(std::string_view Name) noexcept;

// Gives the calling thread the class name of the object that runs it. No other effect.
void SetThreadNameFromClass(const TObject& Thread) noexcept;

}  // namespace qb
