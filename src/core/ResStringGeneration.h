#pragma once
// Counts the changes of the resource-string translation hook (core/Exceptions.h). A text made
// from resource strings and kept (a file-dialog filter, the names of the picture formats) is
// made again when the count it was made at differs, so that a text registered before the user's
// language was chosen shows in that language.
#include <cstdint>

namespace qb {

uint32_t ResStringGeneration() noexcept;

}  // namespace qb
