#pragma once
// Copying between open files, for the builds that put media and programs together.
#include <cstdint>

namespace qb {

// Copies In from its current offset to its end into Out at Out's current offset: in the kernel
// (copy_file_range) for the Size bytes expected where the file systems allow it, the rest through
// a 64 KB buffer up to In's end (the size may have changed meanwhile). Answers false on a read or
// write error; neither handle is closed.
bool CopyOpenFile(int In, int Out, int64_t Size);

}  // namespace qb
