/*
 * Turns a name into an open stream and, from there, into a graphic, a picture or a bitmap. The
 * graphic loaders pair the stream with an extension hint and hand both to DecodeGraphic; the
 * picture and bitmap loaders build on the graphic they return. JPEG thumbnails skip that path and
 * go straight to the JPEG image. OpenFileWithSearchPaths lets exceptions through, while the
 * graphic loaders turn them into a nil result, so their callers test the result.
 * LoadBitmap32Cached puts the bitmap cache in front of the same loading path.
 */
#include "streams/pictures/FileAccessGraphics.h"

#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "streams/files/FileSystemNames.h"
#include "streams/pictures/Bitmap32Cache.h"

namespace qb {

namespace {

// Options of the first version's size carrying the provider's search paths.
TFileAccessOptionsV1 OptionsWithSearchPaths(ISearchPathProvider* Provider) {
  TFileAccessOptionsV1 options;
  options.Size = TFileAccessOptionsV1::CurrentSize;
  FillOptionSearchPaths(Provider, &options);
  return options;
}

// A new graphic of the class for the stream's content (the extension a hint), loaded from the
// stream; nil when no class fits. Raises what loading raises.
Owned<TGraphic> DecodeGraphic(TStream& Stream, const std::string& Extension) {
  Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>();
  if (!formats) return {};
  TGraphicClass graphicClass = GraphicClassForContent(formats.get(), Stream, Extension);
  // The class comes from a registry as a plain class reference, so its descent is checked before
  // the static_cast below relies on it.
  if (!graphicClass || !graphicClass->InheritsFrom(TGraphic::StaticClass())) return {};
  Owned<TGraphic> graphic(static_cast<TGraphic*>(graphicClass->Create()));
  // The graphic is already owned here, so an exception from loading frees it on the way out.
  graphic->LoadFromStream(Stream);
  return graphic;
}

}  // namespace

bool IsJPEGExtension(const std::string& Extension) {
  std::string ext = platform::UpperCaseAscii(Extension);
  // One leading dot goes after upper-casing, so ".jpg" and "JPG" both compare as "JPG"; an empty
  // string matches nothing.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext == "JPG" || ext == "JPEG" || ext == "JPE" || ext == "JFIF";
}

Owned<TStream> OpenFileWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider, std::string& Extension) {
  // Cleared first, so a caller reusing its string does not see an old extension when there is no
  // file access or opening throws.
  Extension.clear();
  Ref<IExtendableFileAccess> access = GetExtendableFileAccess();
  if (!access) return {};
  TFileAccessOptionsV1 options = OptionsWithSearchPaths(Provider);
  Owned<TStream> stream = access->GetFile(Name, &options);
  // The extension is read only after GetFile, which receives the options by pointer and can fill
  // them in.
  Extension = options.OriginalFileExtension;
  return stream;
}

Owned<TStream> OpenFileWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider) {
  std::string extension;
  return OpenFileWithSearchPaths(Name, Provider, extension);
}

int64_t GetFileSizeWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider) {
  try {
    Owned<TStream> stream = OpenFileWithSearchPaths(Name, Provider);
    // An empty file gives 0, so only a negative result means that nothing opened.
    return stream ? stream->GetSize() : -1;
  } catch (const Exception&) {
    return -1;
  }
}

int64_t GetAccessFileSize(const std::string& Name) { return GetFileSizeWithSearchPaths(Name, nullptr); }

Owned<TGraphic> LoadGraphicFromAccess(IInterface* Access, const std::string& Name, TFileAccessOptionsV1* Options) {
  try {
    if (!Access) return {};
    Owned<TStream> stream;
    bool extendable = false;
    // The extendable interface is asked for first, and the plain one only when it is absent.
    // Failing to open through the first does not lead to a second try through the other.
    if (Ref<IExtendableFileAccess> ext = Query<IExtendableFileAccess>(Access)) {
      stream = ext->GetFile(Name, Options);
      extendable = true;
    } else if (Ref<IFileAccess> plain = Query<IFileAccess>(Access)) {
      stream = plain->GetFile(Name, Options);
    }
    if (!stream) return {};
    std::string extension;
    // OriginalFileExtension is read only when Size says the caller's options reach that version.
    // For a packed entry it can differ from the extension in Name, which is the fallback.
    if (extendable && Options && Options->Size >= TFileAccessOptionsV1::CurrentSize &&
        !Options->OriginalFileExtension.empty())
      extension = Options->OriginalFileExtension;
    else
      extension = platform::ExtractFileExt(Name);
    return DecodeGraphic(*stream, extension);
  } catch (const std::exception&) {  // the program's own errors, and the memory running out
    return {};
  }
}

Owned<TGraphic> LoadGraphicWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider) {
  try {
    std::string extension;
    // Unlike LoadGraphicFromAccess, this does not fall back to the extension in Name. With an
    // empty extension the hint finds no class, and the content alone decides.
    Owned<TStream> stream = OpenFileWithSearchPaths(Name, Provider, extension);
    if (!stream) return {};
    return DecodeGraphic(*stream, extension);
  } catch (const std::exception&) {  // the program's own errors, and the memory running out
    return {};
  }
}

Owned<TPicture> PictureFromGraphic(Owned<TGraphic> Graphic) {
  if (!Graphic) return {};
  Owned<TPicture> picture(New<TPicture>());
  picture->SetGraphic(std::move(Graphic));
  return picture;
}

Owned<TPicture> LoadPictureFromAccess(IInterface* Access, const std::string& Name, TFileAccessOptionsV1* Options) {
  return PictureFromGraphic(LoadGraphicFromAccess(Access, Name, Options));
}

bool LoadPictureViaFileAccess(IInterface* /*Access*/, const std::string& Name, ISearchPathProvider* Provider,
                              Owned<TPicture>& Picture) {
  // Remembered before Picture is filled, because afterwards a picture made here looks the same as
  // the caller's own, which must not be taken away.
  const bool created = !Picture;
  try {
    if (created) Picture = Owned<TPicture>(New<TPicture>());
    Owned<TGraphic> graphic = LoadGraphicWithSearchPaths(Name, Provider);
    const bool loaded = static_cast<bool>(graphic);
    // Runs for a nil graphic too: a picture the caller passed in survives a failed load but loses
    // its former graphic.
    Picture->SetGraphic(std::move(graphic));
    if (!loaded && created) Picture.Reset();
    return loaded;
  } catch (const std::exception&) {  // the memory running out
    if (created) Picture.Reset();
    return false;
  }
}

bool LoadBitmap32FromAccess(IInterface* Access, const std::string& Name, Ref<IBitmap32>& Bitmap,
                            TFileAccessOptionsV1* Options) {
  Owned<TPicture> picture = LoadPictureFromAccess(Access, Name, Options);
  if (!picture) return false;
  try {
    // An existing bitmap is drawn into directly, so other holders of it see the new content. A new
    // one reaches the caller only once AssignTo has succeeded.
    Ref<IBitmap32> target = Bitmap ? Bitmap : CreateInterfaceOf<IBitmap32>();
    picture->AssignTo(target.get());
    Bitmap = std::move(target);
    return true;
  } catch (const std::exception&) {  // the program's own errors, and the memory running out
    return false;
  }
}

bool LoadBitmap32ViaFileAccess(IInterface* Access, const std::string& Name, Ref<IBitmap32>& Bitmap,
                               ISearchPathProvider* Provider) {
  // These options live only for this call, so the original extension found while opening serves as
  // the decoding hint but is not passed back to the caller.
  TFileAccessOptionsV1 options = OptionsWithSearchPaths(Provider);
  return LoadBitmap32FromAccess(Access, Name, Bitmap, &options);
}

bool LoadJPEGThumbnailViaFileAccess(const std::string& Name, Ref<IExtJPEGImage>& JPEG, int32_t ThumbWidth,
                                    int32_t ThumbHeight, ISearchPathProvider* Provider, int32_t& OriginalWidth,
                                    int32_t& OriginalHeight) {
  JPEG = nullptr;
  try {
    std::string extension;
    Owned<TStream> stream = OpenFileWithSearchPaths(Name, Provider, extension);
    // The stream has to be opened before this test, since the original extension is known only
    // then. The content is not looked at: JPEG data under another extension gives false.
    if (!stream || !IsJPEGExtension(extension)) return false;
    Ref<IExtJPEGImage> jpeg = CreateInterfaceOf<IExtJPEGImage>();
    // The original width and height are passed on only here, so after an earlier false return they
    // still hold the caller's values.
    jpeg->LoadThumbnailFromStream(*stream, ThumbWidth, ThumbHeight, OriginalWidth, OriginalHeight);
    JPEG = std::move(jpeg);
    return true;
  } catch (const std::exception&) {  // the program's own errors, and the memory running out
    JPEG = nullptr;
    return false;
  }
}

void LoadBitmap32Cached(const std::string& Name, int32_t Width, int32_t Height, Ref<IBitmap32>& Bitmap,
                        TFileAccessOptionsV1* Options) {
  Bitmap = nullptr;
  // A zero in either dimension means no size was asked for, so 200 x 0 accepts a cached picture of
  // any size.
  const bool sizeAsked = Width != 0 && Height != 0;
  Ref<IBitmap32Cache> cache = TryCreateInterfaceOf<IBitmap32Cache>();
  try {
    if (cache) {
      if (Ref<IBitmap32> cached = cache->GetBitmapReference(Name)) {
        // One matching dimension is enough. Asked for 100 x 80, a cached 100 x 60 is taken, while
        // a cached 120 x 90 fails on both and is removed.
        if (sizeAsked && cached->GetWidth() != Width && cached->GetHeight() != Height) {
          // Not taken: the entry goes, so the picture loaded now takes its place instead of
          // standing behind it.
          cache->RemoveBitmap(Name);
        } else {
          // The caller gets a copy, so changing it does not alter the picture held by the cache.
          Bitmap = cached->Clone();
        }
      }
    }
  } catch (const Exception&) {
    // A failing cache counts as a miss, and the picture is loaded below.
    Bitmap = nullptr;
  }

  bool loadedNow = false;
  bool validPath = false;
  if (!Bitmap) {
    try {
      if (Owned<TGraphic> graphic = LoadGraphicFromAccess(GetFileAccess().get(), Name, Options)) {
        // Decides only whether the result may be cached; a name that is not a plain path still
        // loads.
        validPath = IsPlainFileName(Name);
        Bitmap = GraphicToIBitmap32(*graphic);
        loadedNow = true;
      }
    } catch (const Exception&) {
      Bitmap = nullptr;
    }
  }
  if (!Bitmap) return;

  // Applies to cached copies and fresh pictures alike, and comes before the caching step so the
  // bitmap handed over already blends.
  Bitmap->SetDrawMode(dmBlend);
  if (loadedNow && validPath && cache) {
    try {
      // The size passed is the bitmap's own, not Width x Height: a 640 x 480 file asked for at 100
      // x 80 is handed over as 640 x 480.
      if (sizeAsked)
        cache->AddBitmapResize(Bitmap, Name, Bitmap->GetWidth(), Bitmap->GetHeight(), true);
      else
        cache->AddBitmap(Bitmap, Name);
    } catch (const Exception&) {
      // A picture that does not fit into the cache is still the answer.
    }
  }
}

}  // namespace qb
