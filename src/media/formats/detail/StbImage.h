#pragma once
// The part of stb_image the picture decoders use (Photoshop and Targa only), compiled in its own
// file so the library's code and warnings stay out of ours.
#include <cstdint>

namespace qb::detail {

bool StbIsPSD(const uint8_t* Data, int Size);
bool StbIsTGA(const uint8_t* Data, int Size);
// Size and channel count from the header; false when unreadable.
bool StbInfo(const uint8_t* Data, int Size, int* Width, int* Height, int* Channels);
// RGBA bytes (free with StbFree), or nil; OutOfMemory, when given, tells whether nil came from
// an allocation that failed.
uint8_t* StbLoad(const uint8_t* Data, int Size, int* Width, int* Height, bool* OutOfMemory = nullptr);
void StbFree(uint8_t* Pixels);

}  // namespace qb::detail
