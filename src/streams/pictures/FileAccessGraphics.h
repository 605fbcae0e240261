#pragma once
// Pictures, bitmaps and JPEG thumbnails loaded by name through the file-access layer, so that
// entries of packages, protected containers and resources load like plain files. The decoder is
// chosen by the file's content (GraphicClassForContent), with the extension the file had before
// it was packed as the hint. Every routine reports failure by a
// nil or false result and leaves nothing behind.
#include <cstdint>
#include <string>

#include "streams/files/FileAccess.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/Graphics.h"

namespace qb {

// Opens the name through the program's file access with the provider's search paths (options
// of the first version's size). Extension: the extension the file had before it was packed.
// Nil when nothing opens.
Owned<TStream> OpenFileWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider, std::string& Extension);
Owned<TStream> OpenFileWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider);
// The size of what OpenFileWithSearchPaths opens, or -1 when nothing opens.
int64_t GetFileSizeWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider);
int64_t GetAccessFileSize(const std::string& Name);

// Opens the name through Access (its IExtendableFileAccess when it has one, else its
// IFileAccess) and decodes it with the graphic class for its content, the extension a hint: the
// options' original extension when IExtendableFileAccess opened it and the options carry one,
// else the name's own extension. Nil on any failure.
Owned<TGraphic> LoadGraphicFromAccess(IInterface* Access, const std::string& Name, TFileAccessOptionsV1* Options);
// The same through OpenFileWithSearchPaths.
Owned<TGraphic> LoadGraphicWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider);
// Nil for nil; otherwise a new picture holding the graphic.
Owned<TPicture> PictureFromGraphic(Owned<TGraphic> Graphic);
Owned<TPicture> LoadPictureFromAccess(IInterface* Access, const std::string& Name, TFileAccessOptionsV1* Options);
// Loads the name with the provider's search paths into Picture (made when nil; a picture made
// here is taken away again when nothing loaded). Access is not consulted: the program's file
// access opens the file. True when a graphic was loaded.
bool LoadPictureViaFileAccess(IInterface* Access, const std::string& Name, ISearchPathProvider* Provider,
                              Owned<TPicture>& Picture);
// Loads the picture into Bitmap (made from the interface factory when nil). False, with Bitmap
// untouched, when nothing loaded.
bool LoadBitmap32FromAccess(IInterface* Access, const std::string& Name, Ref<IBitmap32>& Bitmap,
                            TFileAccessOptionsV1* Options);
bool LoadBitmap32ViaFileAccess(IInterface* Access, const std::string& Name, Ref<IBitmap32>& Bitmap,
                               ISearchPathProvider* Provider);
// Whether an extension (with or without its dot, any case) is one of a JPEG file: JPG, JPEG, JPE,
// JFIF.
bool IsJPEGExtension(const std::string& Extension);
// Only for files that were JPEG files ("JPG", "JPEG", "JPE", "JFIF", before packing): a new
// JPEG picture decoded at a reduced scale for a ThumbWidth x ThumbHeight thumbnail, with the
// picture's full size. False, with JPEG nil, otherwise or on failure.
bool LoadJPEGThumbnailViaFileAccess(const std::string& Name, Ref<IExtJPEGImage>& JPEG, int32_t ThumbWidth,
                                    int32_t ThumbHeight, ISearchPathProvider* Provider, int32_t& OriginalWidth,
                                    int32_t& OriginalHeight);
// A picture of the name, blending, from the program's bitmap cache or loaded through the
// program's file access. A cached picture is taken when no size was asked for (Width or Height
// 0) or when it matches the asked size in at least one dimension; a cached picture that
// matches in neither leaves the cache. Pictures loaded from plain paths go into the cache at
// their own size; other names (package entries, containers, resources) are not cached.
// Bitmap is a new picture (the caller may change it), or nil when nothing loaded.
void LoadBitmap32Cached(const std::string& Name, int32_t Width, int32_t Height, Ref<IBitmap32>& Bitmap,
                        TFileAccessOptionsV1* Options);

}  // namespace qb
