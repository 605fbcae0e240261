#pragma once
// The picture-file objects: slideshow objects that show one picture file. TPicSlideShowObject
// stands on the plain picture-bearing base (placement only) and is the base of the composite
// picture object; TExtPicSlideShowObject stands on the extended base (effects, panning,
// transition, animated transparency) and is the picture object documents hold;
// TExtPicSlideShowObjectComponent is the picture part inside a composite, which lends it its
// duration and track.
//
// Both picture classes keep the file name as stored (absolute, relative, or virtual when it
// begins with "?"), resolve it against the owning document and the program folder, load the
// file in their first stages, draw an explanatory text over the error frame when the file is
// missing, make thumbnails, and store the name after their base's record part:
//   record version 6: one unversioned sub-chunk holding the file name (readers skip the rest);
//   record version 5: the file name; for documents up to format 0x307 also an EXIF status byte
//   and, for status 1, a sub-chunk with the old EXIF block (skipped unread up to 0x300, three
//   strings EXIF, IPTC and JPEG comment from 0x301 on).
#include <cstdint>
#include <string>
#include <vector>

#include "core/Units.h"
#include "document/SlideShowThumbnail.h"
#include "document/SoundSlideShowObject.h"
#include "media/formats/PictureThumbnail.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "pictureobjects/ObjectThumbnail.h"
#include "streams/files/Filenames.h"

namespace qb {

class TPicture;

QB_RESOURCESTRING(SPicCaption, "Bild")
QB_RESOURCESTRING(SPicDescription, "Eine beliebige Grafikdatei")
QB_RESOURCESTRING(SExtPicCaption, "Bild mit Effekten")
QB_RESOURCESTRING(SExtPicDescription,
                  "Eine beliebige Grafik, der Effekte wie animierte Transparenz oder Bewegungspfade zugeordnet "
                  "werden können")
QB_RESOURCESTRING(SPicNoFile,
                  "Diesem Bild ist keine Datei zugeordnet. Klicken Sie in den Eigenschaften des Bildes auf das "
                  "Ordnersymbol und wählen Sie eine neue Datei aus.")
// This program has no menu to find moved files again: the text ends before the sentence that
// would send the user to one.
QB_RESOURCESTRING(SPicFileNotFound, "Dieses Bild ist der Datei %s zugeordnet, die nicht gefunden werden konnte.")
QB_RESOURCESTRING(SPicFileNotFoundWarning, "Die Datei \"%s\" kann nicht gefunden werden.")
QB_RESOURCESTRING(SPicFileNotLoadedWarning, "Die Datei \"%s\" kann nicht geladen werden.")

// Whether an old document brought EXIF data along with the object.
enum TExifStatus : uint8_t { esNotLoaded, esOk, esFailed };

// The error codes the loading stage reports to the player's error counter (as warnings).
inline constexpr int32_t kPicFileNotFoundCode = 101;
inline constexpr int32_t kPicFileNotLoadedCode = 1002;

// The upper-case extensions of every registered picture format.
std::vector<std::string> PictureFileFormats();
// The file-dialog filter of every picture format, led by all pictures and closed by all files.
std::string PictureFileFilter();
// True when Filename has an extension of a graphic class that reads videos: such files are
// thumbnailed on the main thread only.
bool IsVideoPictureFile(const std::string& Filename);

// Draws Text over Placement of Target as the missing-file and empty-collage pictures show it:
// word-wrapped and centred in Placement narrowed by 10 pixels on either side, vertically centred,
// white with a one-pixel black outline, in the bitmap's font. The font colour is restored.
void DrawOutlinedMessage(TBitmap32* Target, const TRect& Placement, const std::string& Text);
// The lines of Text word-wrapped at blanks to at most Width pixels in Target's font (a single word
// wider than Width stands alone on its line).
std::vector<std::string> WrapTextLines(TBitmap32* Target, const std::string& Text, int32_t Width);

class TPicSlideShowObject
    : public Implements<TBaseBitmapSlideShowObject, IEncryptableFilename, IThumbnail, IBackgroundThumbnail,
                        IStoredThumbnailCheck> {
  QB_CLASS(TPicSlideShowObject, TBaseBitmapSlideShowObject)
 public:
  TPicSlideShowObject();
  ~TPicSlideShowObject() override;

  static std::string Caption() { return LoadResString(SPicCaption); }
  static std::string Description() { return LoadResString(SPicDescription); }
  static std::vector<std::string> SupportedFileFormats() { return PictureFileFormats(); }
  static TFileFormatTypes SupportedFileFormatTypes() { return 1u << fftPicture; }
  static std::string FileFilter() { return PictureFileFilter(); }

  void DoAssign(TSlideShowObject* Source) override;
  // The file-name part of the stored name.
  std::string ObjectCaption() override;
  // The class caption, ": " and the resolved name (empty when the file is not found).
  std::string ObjectDescription() override;

  // ---- IFilename, IEncryptableFilename
  // The stored name resolved against the document's and the program's folder; empty when the
  // file is found nowhere; a virtual name unchanged.
  std::string GetFilename() override;
  // Nothing for the same name. Else stores it, drops the thumbnail, reloads the metadata when
  // the calling thread's metadata switch is on, and announces a content and thumbnail change.
  void SetFilename(const std::string& Value) override;
  // The resolved name, or the stored one when it does not resolve.
  Ref<IStringList> GetAllFilenames() override;
  // Renames when OldFilename is the stored or the resolved name; the thumbnail is invalidated.
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return FFilename; }
  void AddFilename(const std::string& Filename) override { SetFilename(Filename); }
  int32_t AcceptedFileCount() override { return 1; }
  // One entry: the resolved name (empty when the file is not found).
  Ref<IStringList> GetEncryptableFilenames() override;

  // ---- record
  using TBaseBitmapSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

  // ---- preparation: stage 1 loads the file, stage 2 turns it into the bitmap; the base's
  // stages follow.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  // The base's, then the decoded file is dropped.
  void DeInit() override;
  // The whole file scaled into the preview (no border fill); a missing file counts as prepared
  // and shows the missing-file text.
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  bool PreviewInitialized() override { return Bitmap || InitError != 0; }
  // Makes the preview bitmap again from the kept file when the placement in Target asks for
  // another size than the bitmap has; nothing without a bitmap or without the kept file.
  void PreparePreviewBitmap(TBitmap32* Target) override;
  // The error frame, then the explanation: no file, a file not found (with the whole stored
  // name), or the file's name. Nothing more while drawn for a GPU player.
  void DrawErrorFrame(TBitmap32* Target, const TRect& R) override;
  // The file's size before any scaling, in the file-information container.
  void StoreOriginalImageSize(int32_t Width, int32_t Height) override;

  // ---- thumbnails
  // IThumbnail: a thumbnail exists for objects with a file name; the holder is stored in an
  // unversioned sub-chunk (empty without holder).
  bool HasThumbnail() override { return !FFilename.empty(); }
  bool SaveThumbnailToStream(IKVFStream* Stream) override { return ThumbnailHelper.SaveToStream(Stream); }
  bool LoadThumbnailFromToStream(IKVFStream* Stream) override { return ThumbnailHelper.LoadFromStream(Stream); }
  void FreeThumbnail() override { ThumbnailHelper.Free(); }
  // Video files only on the main thread; pictures (and an object without file) anywhere.
  bool CanCreateThumbnailThreadSave() override;
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) override {
    return ThumbnailHelper.IsUpToDate(FFilename, ThumbnailInfo);
  }
  void AssignThumbnail(IThumbnail* Source) override;
  // Makes the thumbnail of the job's settings from the kept file, or from the file read for it
  // (a JPEG at a reduced scale), resolved against the job's document; false without picture.
  bool CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) override;
  // The thumbnail (else the picture the file's EXIF block embeds) as a new bitmap the caller
  // owns, fitted into PreferedWidth x PreferedHeight keeping its ratio when both are given and
  // differ from its size; nil without a thumbnail.
  Owned<TBitmap32> Thumbnail32(int32_t PreferedWidth, int32_t PreferedHeight);
  bool ThumbnailCreated() override { return ThumbnailHelper.Created(FFilename); }
  // Only the thumbnail already made (never the EXIF block's picture).
  Ref<IBitmap32> Thumbnail32Int(int32_t PreferedWidth, int32_t PreferedHeight) override {
    return ThumbnailHelper.Bitmap32(FFilename, PreferedWidth, PreferedHeight);
  }
  uint32_t GetThumbnailAge() override { return ThumbnailHelper.Age(); }
  // IBackgroundThumbnail: over a copy of the holder.
  TThumbnailJob ThumbnailDecodeJob() override { return ThumbnailHelper.DecodeJob(FFilename); }
  // IStoredThumbnailCheck: a damaged stored thumbnail is dropped with its holder.
  bool DropDamagedThumbnail() override { return ThumbnailHelper.DropDamaged(); }
  TPictureThumbnailHelper* GetThumbnailHelper() { return ThumbnailHelper.Helper(); }
  void InvalidateThumbnail() { ThumbnailHelper.Invalidate(); }

  TExifStatus HasExif() const noexcept { return FHasExif; }

  // The decoded file between loading and conversion into the bitmap; nil otherwise.
  Owned<TPicture> Picture;
  TObjectThumbnail ThumbnailHelper;

 protected:
  std::string FFilename;
  TExifStatus FHasExif = esNotLoaded;
};

class TExtPicSlideShowObject
    : public Implements<TBaseExtBitmapSlideShowObject, IEncryptableFilename, IMediaFileFormats, IMediaMetaData,
                        IThumbnail, IBackgroundPreview, IBackgroundThumbnail, IStoredThumbnailCheck> {
  QB_CLASS(TExtPicSlideShowObject, TBaseExtBitmapSlideShowObject)
 public:
  TExtPicSlideShowObject();
  ~TExtPicSlideShowObject() override;

  static std::string Caption() { return LoadResString(SExtPicCaption); }
  static std::string Description() { return LoadResString(SExtPicDescription); }
  static std::vector<std::string> SupportedFileFormats() { return PictureFileFormats(); }
  static TFileFormatTypes SupportedFileFormatTypes() { return 1u << fftPicture; }
  static TFileFormatType PrimaryFileFormatType() { return static_cast<TFileFormatType>(0); }
  static std::string FileFilter() { return PictureFileFilter(); }

  void DoAssign(TSlideShowObject* Source) override;
  std::string ObjectCaption() override;
  std::string ObjectDescription() override;
  std::string GetPropertyFrameClassName() override { return "TExtPicSlideShowObjectPropertyFrame"; }

  // ---- IFilename, IEncryptableFilename: as the plain picture object, except that setting a
  // name announces no change.
  std::string GetFilename() override;
  void SetFilename(const std::string& Value) override;
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return FFilename; }
  void AddFilename(const std::string& Filename) override { SetFilename(Filename); }
  int32_t AcceptedFileCount() override { return 1; }
  Ref<IStringList> GetEncryptableFilenames() override;

  // ---- IMediaFileFormats: the picture filter when pictures are asked for, else empty.
  std::string GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) override;
  TFileFormatTypes GetSupportedFileFormatTypes() override { return SupportedFileFormatTypes(); }
  // ---- IMediaMetaData: the object's metadata for its own file (stored or resolved name).
  Ref<IMetaData> GetMetaData(const std::string& Filename) override;

  // ---- record
  using TBaseExtBitmapSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;
  // The file-name part of the older record (name, EXIF status and block, as above); the
  // converters of retired picture classes read it too. False on a stream error.
  bool LoadOldFilenamePart(TKVFStreamWinTypes& KVF);

  // ---- preparation: stage 1 loads the file (a failure is reported to the player's error
  // counter), stage 2 turns it into the bitmap standing upright; the base's stages follow.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  void DeInit() override;
  // A JPEG's reduced decoding when it serves, else the whole file; turned upright, scaled for
  // the preview and run through the effect chains.
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  // ---- IBackgroundPreview: the file's reading, decoding and turning run in the job; the
  // scaling, the effects and the original size are done when the result is installed.
  TPreviewJob BackgroundPreviewJob(TBitmap32* PreviewBitmap) override;
  bool InstallBackgroundPreview(TBackgroundPreviewResult* Result, TBitmap32* PreviewBitmap) override;
  bool PreviewInitialized() override { return Bitmap || InitError != 0; }
  void PreparePreviewBitmap(TBitmap32* Target) override;
  // The error frame, then the explanation (a file not found with the file-name part only).
  void DrawErrorFrame(TBitmap32* Target, const TRect& R) override;
  void StoreOriginalImageSize(int32_t Width, int32_t Height) override;

  // ---- thumbnails
  // IThumbnail: a thumbnail exists for objects with a file name; the holder is stored in an
  // unversioned sub-chunk (empty without holder).
  bool HasThumbnail() override { return !FFilename.empty(); }
  bool SaveThumbnailToStream(IKVFStream* Stream) override { return ThumbnailHelper.SaveToStream(Stream); }
  bool LoadThumbnailFromToStream(IKVFStream* Stream) override { return ThumbnailHelper.LoadFromStream(Stream); }
  void FreeThumbnail() override { ThumbnailHelper.Free(); }
  bool CanCreateThumbnailThreadSave() override;
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) override {
    return ThumbnailHelper.IsUpToDate(FFilename, ThumbnailInfo);
  }
  void AssignThumbnail(IThumbnail* Source) override;
  // Makes the thumbnail of the job's settings from the kept file, or from the file read for it
  // (a JPEG at a reduced scale), resolved against the job's document; false without picture.
  bool CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) override;
  // The thumbnail (else the picture the file's EXIF block embeds) as a new bitmap the caller
  // owns, fitted into PreferedWidth x PreferedHeight keeping its ratio when both are given and
  // differ from its size; nil without a thumbnail.
  Owned<TBitmap32> Thumbnail32(int32_t PreferedWidth, int32_t PreferedHeight);
  bool ThumbnailCreated() override { return ThumbnailHelper.Created(FFilename); }
  // Only the thumbnail already made (never the EXIF block's picture).
  Ref<IBitmap32> Thumbnail32Int(int32_t PreferedWidth, int32_t PreferedHeight) override {
    return ThumbnailHelper.Bitmap32(FFilename, PreferedWidth, PreferedHeight);
  }
  uint32_t GetThumbnailAge() override { return ThumbnailHelper.Age(); }
  // IBackgroundThumbnail: over a copy of the holder.
  TThumbnailJob ThumbnailDecodeJob() override { return ThumbnailHelper.DecodeJob(FFilename); }
  // IStoredThumbnailCheck: a damaged stored thumbnail is dropped with its holder.
  bool DropDamagedThumbnail() override { return ThumbnailHelper.DropDamaged(); }
  TPictureThumbnailHelper* GetThumbnailHelper() { return ThumbnailHelper.Helper(); }
  void InvalidateThumbnail() { ThumbnailHelper.Invalidate(); }

  TExifStatus HasExif() const noexcept { return FHasExif; }

  Owned<TPicture> Picture;
  TObjectThumbnail ThumbnailHelper;

 protected:
  std::string FFilename;
  TExifStatus FHasExif = esNotLoaded;
};

class TExtPicSlideShowObjectComponent : public Implements<TExtPicSlideShowObject, ICompositeComponent> {
  QB_CLASS(TExtPicSlideShowObjectComponent, TExtPicSlideShowObject)
 public:
  TExtPicSlideShowObjectComponent() = default;
  explicit TExtPicSlideShowObjectComponent(TSlideShowObject* AComposite) : FComposite(AComposite) {}

  void DoAssign(TSlideShowObject* Source) override;
  Ref<ISlideShowObject> GetComposite() override;
  // The composite's play time and track (its own without a composite).
  int32_t GetDuration() override;
  void SetDuration(int32_t Value) override;
  int32_t GetTrack() override;

  TSlideShowObject* Composite() const noexcept { return FComposite; }
  void SetComposite(TSlideShowObject* Value) noexcept { FComposite = Value; }

 private:
  TSlideShowObject* FComposite = nullptr;  // not owned
};

// Registers the picture object and its component in the class registry (and the plug-in
// registry), so that documents naming them load.
extern Unit PicSlideShowObjectUnit;

}  // namespace qb
