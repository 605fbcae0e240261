#pragma once
// The kinds of media file the program tells apart, shared by the document (which kinds an object
// accepts) and the file filters (which kind a file name is).

#include <cstdint>

namespace qb {

enum TFileFormatType : uint8_t { fftPicture = 0, fftSound = 1, fftVideo = 2, fftFont = 3, fftUnknown = 4 };
using TFileFormatTypes = uint8_t;  // bit n = TFileFormatType n

}  // namespace qb
