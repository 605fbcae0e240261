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

}  // namespace qb
