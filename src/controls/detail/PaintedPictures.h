#pragma once
// The pictures of the painted controls: loaded from the program's RCDATA resources (decoded
// through the picture-format list), and put on the screen.
#include <string>

#include <QImage>

#include "core/Module.h"

namespace qb {
class TBitmap32;
}

namespace qb::controls::detail {

// Reads the RCDATA resource Name of the module Instance (0: any module) into Bitmap, decoded by the format of the
// extension FileExt ("PNG" or ".png"). False when the resource does not exist or cannot be read
// (Bitmap unchanged); an unknown extension raises EInvalidGraphic, and so does the memory running
// out (EPictureOutOfMemory).
bool LoadResourcePicture(TBitmap32* Bitmap, TModuleHandle Instance, const std::string& Name, const std::string& FileExt);

// The bitmap as an opaque screen picture: copied as it is, its alpha set to 255 (a blended
// picture's alpha means nothing on the screen).
QImage OpaqueScreenImage(TBitmap32* Bitmap);

}  // namespace qb::controls::detail
