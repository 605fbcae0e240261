#pragma once
// TSimpleVideoSlideShowObject: the slideshow object that plays a video file. It stands on the
// extended picture-bearing base, so it is placed, moved, panned, faded and given an entry
// transition like a picture; its picture is the current video frame, held in the inherited
// Bitmap. This header gives what the object answers to the document and the editor: identity,
// file formats, file names, duration, sound settings, media time, information and task answers,
// its own part of the object record, the thumbnail (a representative frame of the video) and the
// placeholder of the editor's preview; the decoding and playing side stands in
// VideoSlideShowObjectPlay.cpp.
//
// Record (after the extended picture base's part), one unversioned sub-chunk: the file name as
// stored (string), the volume (single, 0..1), fade the background music (byte), use the video's
// length (byte), start position (double, seconds), the video's length (double, seconds, -1 not
// known). Readers skip what newer writers add to the sub-chunk; the older record form is refused.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Units.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShowThumbnail.h"
#include "document/SoundSlideShowObject.h"
#include "media/formats/PictureThumbnail.h"
#include "objects/picture/BaseExtBitmapSlideShowObject.h"
#include "streams/files/Filenames.h"

namespace qb {

QB_RESOURCESTRING(SVideoCaption, "Video")
QB_RESOURCESTRING(SVideoDescription, "Spielt ein Video ab.")
QB_RESOURCESTRING(SVideoFileNotFound, "Die Datei \"%s\" kann nicht gefunden werden.")
QB_RESOURCESTRING(SVideoAccessDenied, "Die Datei \"%s\" kann nicht zum Lesen geöffnet werden.")
QB_RESOURCESTRING(SVideoCannotPlay, "Das Video '%s' kann auf Ihrem System nicht wiedergegeben werden.")
QB_RESOURCESTRING(SVideoCodecMissing, "Möglicherweise ist der passende Codec nicht installiert.")
QB_RESOURCESTRING(SVideoFileCannotPlay, "Die Datei '%s' kann auf Ihrem System nicht wiedergegeben werden.")
QB_RESOURCESTRING(SVideoNoVideoMemory, "Ihre Grafikkarte verfügt nicht über genügend Videospeicher.")
QB_RESOURCESTRING(SVideoCardNotSuitable,
                  "Ihre Grafikkarte erfüllt nicht die nötigen Voraussetzungen für die Wiedergabe von Videos.")
QB_RESOURCESTRING(SVideoNoPreview, "Für das Video '%s' kann keine Vorschau angezeigt werden.")
QB_RESOURCESTRING(SVideoPreviewPending, "Vorschau wird erzeugt...")

// The results of opening a video that the warning texts tell apart.
inline constexpr int32_t kVideoNotFound = static_cast<int32_t>(0x80040216u);      // VFW_E_NOT_FOUND
inline constexpr int32_t kVideoAccessDenied = static_cast<int32_t>(0x80070005u);  // E_ACCESSDENIED
inline constexpr int32_t kVideoCannotConnect = static_cast<int32_t>(0x80040217u); // VFW_E_CANNOT_CONNECT
inline constexpr int32_t kVideoOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu);
inline constexpr int32_t kVideoNotAvailable = static_cast<int32_t>(0x8876086Au);

// The warning for a video that cannot be played, chosen by the result of opening it and formatted
// with the file name (lines joined by CR LF).
std::string VideoErrorMessage(int32_t ResultCode, const std::string& FileName);

// Makes Bitmap the picture a video shows when it cannot play: 640 x 480, black with two white
// diagonals and Text word-wrapped and centred in bold white, every pixel's alpha 170.
void DrawVideoErrorPicture(TBitmap32* Bitmap, const std::string& Text);

// The editor tasks the video answers besides the picture base's (the sound settings).
inline constexpr Guid VideoSoundTask = "{19D0C8F0-B0F5-4937-8F05-0DD037D77A0A}"_guid;
inline constexpr Guid SoundSettingsTask = "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid;

// Things of the object that other objects and the editor ask for by interface.
struct ISyncFrom : IInterface {
  QB_INTERFACE(ISyncFrom, IInterface, "{0B82DFFE-5C89-4B21-A292-FD96D8E3C2FD}")
  // Takes the length over from another medium (IMediaTime).
  virtual void SyncFrom(IInterface* Src) = 0;
};

class TSimpleVideoSlideShowObject
    : public Implements<TBaseExtBitmapSlideShowObject, IFilename, IMediaFileFormats, ISoundFilename,
                        ISlideShowSoundSettings, IMediaTime, IMediaMetaData, ISyncFrom, IThumbnail, ITaskInfo> {
  QB_CLASS(TSimpleVideoSlideShowObject, TBaseExtBitmapSlideShowObject)
 public:
  // Effects start switched off: a new video shows none until the user enables them.
  TSimpleVideoSlideShowObject();
  ~TSimpleVideoSlideShowObject() override;
  // Drops the sound-settings property, then the inherited part.
  void BeforeDestruction() override;

  // ---- class
  static std::string Caption() { return LoadResString(SVideoCaption); }
  static std::string Description() { return LoadResString(SVideoDescription); }
  static std::string Category() { return "Standard"; }
  static int32_t SortOrder() { return 8; }
  static TFileFormatTypes SupportedFileFormatTypes() { return 1u << fftVideo; }
  static TFileFormatType PrimaryFileFormatType() { return fftVideo; }
  // The video file filter of the video layer.
  static std::string FileFilter();
  static std::vector<std::string> SupportedFileFormats();
  // Every extension is offered to the video layer (FFmpeg decides by the content).
  static bool SupportsFileExt(const std::string& Ext) {
    (void)Ext;
    return true;
  }

  // ---- object
  std::string ObjectCaption() override;
  std::string ObjectDescription() override { return Caption() + ": " + GetFilename(); }
  std::string GetPropertyFrameClassName() override { return "TSimpleVideoSlideShowObjectPropertyFrame"; }
  TSlideShowObjectMediaType GetMediaType() override { return somVideo; }
  TSlideShowObjectProperties GetProperties() override;
  void DoAssign(TSlideShowObject* Source) override;
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;
  Ref<IGUIDList> QueryTasks() override;
  // The sound-settings property for the sound tasks; empty for others.
  std::vector<Ref<IProperty>> QueryTaskProperties(const Guid& Task);
  // ITaskInfo: the name of the placement task is the class caption.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;
  bool IsFixedBitmap() override { return false; }
  bool SimpleTransition() override { return false; }
  TBlendMode GetBlendMode() override { return bmOpaque; }
  TBlendMode GetDrawBlendMode() override;

  // ---- duration: the rest of the video after the start position (or the object's own
  // duration when the video's length is not used and shorter), plus twice the music fade when
  // the background music fades under the video.
  int32_t GetDuration() override;
  // Twice the owning document's music fade is taken off a duration the music fades around.
  void SetDuration(int32_t Value) override;
  bool UsesDefaultDuration() { return !FUseVideoLength; }

  // ---- IFilename
  std::string GetFilename() override;
  // Nothing for the same name; else stores it, measures the video's length and drops the
  // thumbnail.
  void SetFilename(const std::string& Value) override;
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return FFileName; }
  void AddFilename(const std::string& Filename) override { SetFilename(Filename); }
  int32_t AcceptedFileCount() override { return 1; }

  // ---- IMediaFileFormats
  std::string GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) override;
  TFileFormatTypes GetSupportedFileFormatTypes() override { return SupportedFileFormatTypes(); }

  // ---- ISoundFilename
  bool GetUseSoundLength() override { return FUseVideoLength; }
  void SetUseSoundLength(bool Value) override { FUseVideoLength = Value; }
  bool HasSoundFilename() override { return HasSound(); }
  bool HasSound() { return !FFileName.empty(); }

  // ---- ISlideShowSoundSettings: volume, music fade and use of the length; the rest is fixed.
  int32_t GetVolume() override;
  void SetVolume(int32_t Value) override { FVolume = static_cast<float>(Value / 255.0); }
  bool GetFadeOutBackgroundMusic() override { return FFadeBackgroundMusic; }
  void SetFadeOutBackgroundMusic(bool Value) override { FFadeBackgroundMusic = Value; }
  TSoundEnd GetSoundEnd() override { return seBreak; }
  void SetSoundEnd(TSoundEnd) override {}
  int32_t GetSoundFadeoutDuration() override { return 0; }
  void SetSoundFadeoutDuration(int32_t) override {}
  int32_t GetStartPos() override { return 0; }
  void SetStartPos(int32_t) override {}
  uint8_t SupportedSoundSettings() override { return 3; }

  // ---- IMediaTime (seconds)
  double GetTotalLength() override { return FTotalLength; }
  double GetMediaStartTime() override { return FStartPos; }
  // Not below 0, and not beyond the video's length once that is known.
  void SetMediaStartTime(double Value) override;

  // ---- IMediaMetaData: the object's metadata for its own file (stored or resolved name).
  Ref<IMetaData> GetMetaData(const std::string& Filename) override;
  // ---- ISyncFrom
  void SyncFrom(IInterface* Src) override;

  // ---- record
  using TBaseExtBitmapSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  // The older record form is not read by this class (converters of the document model do).
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;

  // ---- thumbnails (IThumbnail)
  bool HasThumbnail() override { return !FFileName.empty(); }
  bool SaveThumbnailToStream(IKVFStream* Stream) override;
  bool LoadThumbnailFromToStream(IKVFStream* Stream) override;
  void FreeThumbnail() override { ThumbnailHelper.Free(); }
  bool CanCreateThumbnailThreadSave() { return true; }
  // A representative frame of the video, stored at twice the job's thumbnail size; the check
  // sum is taken with the configured size. False (holder emptied) without a frame.
  bool CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo);
  // Settings give the size when no job is given; FileName replaces the resolved file.
  bool DoCreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo, const std::string& FileName,
                         TThumbnailProperties* Settings);
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo);
  bool ThumbnailCreated();
  // Tells the document that the thumbnail is there (a full update without a new thumbnail job).
  void ThumbnailReady();
  TPictureThumbnailHelper* GetThumbnailHelper();
  void StoreOriginalImageSize(int32_t Width, int32_t Height) override;

  // ---- the editor's preview: the thumbnail at the placement, else a placeholder with a text.
  bool Draw(TBitmap32* Dst, bool Preview, bool ExactAlpha) override;
  void DrawErrorFrame(TBitmap32* Target, const TRect& R) override;
  bool InitializePreview(TBitmap32* PreviewBitmap) override;
  bool PreviewInitialized() override { return InitError == 0 && Bitmap; }
  void DeInitPreview() override;

  // The video's length in seconds as the video layer measures it (-1 when it cannot be
  // opened).
  double CalcVideoLength();

  // ---- settings (the record's fields)
  float Volume() const noexcept { return FVolume; }
  bool FadeBackgroundMusic() const noexcept { return FFadeBackgroundMusic; }
  bool UseVideoLength() const noexcept { return FUseVideoLength; }
  void SetTotalLength(double Value) noexcept { FTotalLength = Value; }

  Owned<TPictureThumbnailHelper> ThumbnailHelper;

 protected:
  std::string FFileName;
  bool FUseVideoLength = true;
  double FTotalLength = -1;
  float FVolume = 1.0f;
  bool FFadeBackgroundMusic = true;
  double FStartPos = 0;
  Ref<IProperty> FSoundProperty;

 private:
  // The music fade duration of the governing music settings (own document, else the editor's
  // current one); 0 without.
  int32_t MusicFadeDuration();
};

// The class that shows the cannot-play notice (registered by the user interface), or nil.
struct ICannotPlayVideoNotice;
Ref<ICannotPlayVideoNotice> CannotPlayVideoNotice();

// Registers the video object in the plug-in registry (and the class registry).
extern Unit VideoSlideShowObjectUnit;

}  // namespace qb
