#pragma once
// Sizing a bitmap that serves as an off-screen paint buffer: its owner paints every pixel before
// anything reads them, so a new size needs no cleared memory, and the memory of a larger size
// can hold a smaller one.
#include <cstdint>

namespace qb {

class TBitmap32;

// SetSize for a paint buffer (the same notifications; true when the size changed): the pixel
// block is kept when it holds the new size and is at most four times as large, and a new block
// is not cleared by the program (blocks from 64 KB are mapped with all their pages in one call,
// which the system hands out zeroed; smaller ones come from the heap as they are). The pixels
// are undefined until painted.
bool SetPaintBufferSize(TBitmap32* Bitmap, int32_t Width, int32_t Height);

// While it lives, the next new pixel block that a bitmap's SetSize makes on this thread (also
// through IBitmap32) is not cleared: for a caller that writes every pixel of the new size right
// away (a decoder writing its rows, a copy of a whole picture). Wrap only that one SetSize: the
// scope's end forgets it when the size stayed and no block was made.
class TSizeForOverwrite {
 public:
  TSizeForOverwrite() noexcept;
  ~TSizeForOverwrite();
  TSizeForOverwrite(const TSizeForOverwrite&) = delete;
  TSizeForOverwrite& operator=(const TSizeForOverwrite&) = delete;
};

}  // namespace qb
