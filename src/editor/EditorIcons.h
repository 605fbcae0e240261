#pragma once
// The editor's named pictures (drawn at build time and embedded): found by name, added to the
// program's image list on first use.
#include <string>

#include <QIcon>

#include "streams/pictures/Bitmap32Intf.h"

namespace qb {

// The picture Name ("MUSIC", "PLUS", ...), or nil when there is none (or no bitmap service);
// Name + FinePictureSuffix is the same picture drawn twice as fine.
Ref<IBitmap32> GetEditorPicture(const std::string& Name);
// The same as an icon (empty without a picture), with the finer picture for scaled screens.
QIcon EditorIcon(const std::string& Name);
// Adds every editor picture to the program's image list, so that widgets below the editor find
// them there by name.
void AddEditorPicturesToImageList();

}  // namespace qb
