#pragma once
// The part of stb_image the picture decoders use (Photoshop and Targa only), compiled in its own
// file so the library's code and warnings stay out of ours.
#include <cstdint>

namespace qb::detail {

bool StbIsPSD(const uint8_t* Data, int Size);
bool StbIsTGA(const uint8_t* Data, int Size);
// Size and channel count from the header; false when unreadable.
bool StbInfo(const uint8_t* Data, int Size, int* Width, int* Height, int* Channels);
// RGBA bytes (free with StbFree), or nil.
uint8_t* StbLoad(const uint8_t* Data, int Size, int* Width, int* Height);
void StbFree(uint8_t* Pixels);

}  // namespace qb::detail
