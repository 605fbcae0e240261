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
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Units.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShowThumbnail.h"
#include "document/SoundSlideShowObject.h"
#include "document/SoundSlideShowObjectFader.h"
#include "media/video/DecoderCommandQueue.h"
#include "media/video/DxVideoDecoder.h"
#include "media/video/FMODSinkFilter.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "pictureobjects/ObjectThumbnail.h"
#include "platform/Threads.h"
#include "playerapi/PlayerNotifyIntf.h"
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

// The commands of a video object's decoder thread.
enum TDecoderThreadMessage : int32_t {
  WM_DT_TERMINATE = 1025,
  WM_DT_CREATE = 1026,
  WM_DT_START = 1027,
  WM_DT_DEINIT = 1028,
  WM_DT_DEVICELOST = 1029,
  WM_DT_DEVICERESTORE = 1030,
  WM_DT_PAUSE = 1031,
  WM_DT_RESUME = 1032,
  WM_DT_SEEK = 1033,
  // The first play runs the decoder (WParam 1) or pauses it (0): every state change of the
  // decoder is made on its thread.
  WM_DT_FIRSTPLAY = 1034,
};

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

class TSimpleVideoSlideShowObject;

// The events shared by a video object and its decoder thread (manual reset).
struct TDecoderThreadParams {
  Event EvtThreadInitialized{true, false};
  Event EvtDecoderCreated{true, false};
  Event EvtThreadTerminated{true, true};
  Event EvtNotInitialized{true, true};
  Event EvtFrameComplete{true, false};
  Event EvtDeviceLostHandled{true, false};
  Event EvtStageOneComplete{true, false};
  Event EvtPauseComplete{true, false};
  Event EvtResumeComplete{true, false};
  Event EvtSeekComplete{true, false};
  Event EvtStarted{true, false};
  std::string FileName;
  std::string RawFileName;
  TSimpleVideoSlideShowObject* VideoObject = nullptr;
  IBaseSlideShowPlayer* Player = nullptr;
  // Back to the state after construction (the events as listed).
  void Reset();
};

// What WM_DT_CREATE carries to the decoder thread.
struct TDTCreateParams {
  std::string FileName;
  Ref<IDxVideoDecoderOptions> Options;
  int64_t StreamStartTime = 0;
};

class TSimpleVideoSlideShowObject
    : public Implements<TBaseExtBitmapSlideShowObject, IFilename, IMediaFileFormats, ISoundFilename,
                        ISlideShowSoundSettings, IMediaTime, IMediaMetaData, ISyncFrom, IThumbnail,
                        IPlayerEventNotify, IDeviceLostNotify, IStoredThumbnailCheck> {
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
  // The inherited entries, then the sound settings for the sound tasks.
  int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) override;
  // ITaskInfo: the name of the placement task is the class caption; other questions are the
  // picture base's.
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
  bool CanCreateThumbnailThreadSave() override { return true; }
  void AssignThumbnail(IThumbnail* Source) override;
  // IStoredThumbnailCheck: a damaged stored thumbnail is dropped with its holder.
  bool DropDamagedThumbnail() override;
  // A representative frame of the video, stored at twice the job's thumbnail size; the check
  // sum is taken with the configured size. False (holder emptied) without a frame.
  bool CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) override;
  // Settings give the size when no job is given; FileName replaces the resolved file.
  bool DoCreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo, const std::string& FileName,
                         TThumbnailProperties* Settings);
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) override;
  bool ThumbnailCreated() override;
  Ref<IBitmap32> Thumbnail32Int(int32_t PreferedWidth, int32_t PreferedHeight) override;
  uint32_t GetThumbnailAge() override;
  // The last thumbnail attempt found the file but no picture in it (the preview says so).
  bool ThumbnailFailed() const noexcept { return FThumbnailFailed.load(); }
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

  // ---- playing (VideoSlideShowObjectPlay.cpp)
  // Stage 1 only: the decoder thread runs the transition stages itself once the video is open.
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  int32_t MaxInitializationLevel() override { return 1; }
  // Stage 1 opens the video on its decoder thread and waits until it can start (or shows the
  // error picture); other stages are the base's.
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  // Runs the decoder at the first frame, steps it frame by frame for a non-real-time player,
  // keeps the sound and the music fade going, takes the newest frame and draws it. The real-time
  // player runs at half the refresh rate while the video plays.
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  // Stops the decoder and its thread and frees sound, faders and events; then the base's.
  void DeInit() override;
  // IPlayerEventNotify: a jump of the show time seeks the video (and waits until it did).
  bool Notify(TObject* Sender, uint32_t EventCode, uint32_t Param) override;
  using TBaseExtBitmapSlideShowObject::Notify;
  // IDeviceLostNotify: the decoder stops and lets go of its frames while the device is lost.
  void OnDeviceLost(TObject* Sender, bool IsLost) override;

  // The frame receiver of the decoder (called through a forwarder the decoder holds).
  HResult InitializeTarget(IDxVideoDecoder* Sender, const TVideoAllocationInfo& AllocInfo);
  HResult RemoveTarget(IDxVideoDecoder* Sender);
  HResult UpdateTarget(IDxVideoDecoder* Sender, const TVideoPresentationInfo& PresInfo);
  // A steady clock (or the clock a test gave with SetReferenceClock).
  HResult CreateReferenceClock(Ref<IReferenceClock>& Clock);
  // The clock the next decoder of this object runs on (tests); nil: the steady clock.
  void SetReferenceClock(Ref<IReferenceClock> Clock) { FTestClock = std::move(Clock); }
  // The renderer of the video's sound: a sink filter feeding the object's buffer-queue sound.
  HResult CreateAudioRenderer(IDxVideoDecoder* Decoder, Ref<IDxVideoDecoderAudioRenderer>& Renderer);

  // The refresh rate of the player's display (0 when it is not known, headless).
  static int32_t WinRefreshRate(IBaseSlideShowPlayer* Player);

  // Called on the decoder thread before each command is handled (tests hold the thread here).
  void SetCommandHook(std::function<void(int32_t Message)> Hook) { FCommandHook = std::move(Hook); }

  // State for the player side and tests.
  bool NonRealTime() const noexcept { return FNRT; }
  bool Running() const noexcept { return FRunning.load(); }
  int64_t SampleStartTime() const noexcept { return FISampleStartTime.load(); }
  int64_t FrameCount() const noexcept { return FFrameCount.load(); }
  int32_t SeeksExecuted() const noexcept { return FSeeksExecuted.load(); }
  // Whether a command of that kind waits in the decoder thread's queue.
  bool CommandPending(int32_t Message);
  float FrameRateReduction() const noexcept { return FFrameRateReDecution; }
  Ref<IDxVideoDecoder> Decoder();
  TBufferQueueSlideShowSound* Sound() const noexcept { return FSound; }
  TSoundList* VideoSoundList() const noexcept { return FSoundList; }
  int32_t OldBackgroundMusicVolume() const noexcept { return FOldBackgroundMusicVolume; }
  TDecoderThreadParams& ThreadParams() noexcept { return FDecoderThreadParams; }

  // ---- settings (the record's fields)
  float Volume() const noexcept { return FVolume; }
  bool FadeBackgroundMusic() const noexcept { return FFadeBackgroundMusic; }
  bool UseVideoLength() const noexcept { return FUseVideoLength; }
  void SetTotalLength(double Value) noexcept { FTotalLength = Value; }

  TObjectThumbnail ThumbnailHelper;

 protected:
  // Fills the fields of a video of older versions.
  friend class TVideoSlideShowObjectConverter;

  std::string FFileName;
  bool FUseVideoLength = true;
  std::atomic<double> FTotalLength{-1};
  float FVolume = 1.0f;
  bool FFadeBackgroundMusic = true;
  double FStartPos = 0;
  Ref<IProperty> FSoundProperty;
  std::atomic<bool> FThumbnailFailed{false};

 private:
  // The music fade duration of the governing music settings (own document, else the editor's
  // current one); 0 without.
  int32_t MusicFadeDuration();

  // ---- playing
  bool LoadVideo(IBaseSlideShowPlayer* Player);
  bool InitVideo(const std::string& FileName, IBaseSlideShowPlayer* Player, int64_t StartTime);
  void CreateVideoSound(IBaseSlideShowPlayer* Player);
  void FreeVideoSound();
  int32_t UpdateSound(IBaseSlideShowPlayer* Player);
  void StepToTime(int32_t Time, bool Last);
  // Copies the newest frame the decoder delivered into Bitmap (and its texture).
  void TakeNewestFrame();
  void PlayerPauseChanged(IInterface* Sender, void* EventData, void* UserData);
  bool IsDecoderReady(bool RequireDecoder);
  void TerminateDecoderThread(bool Wait);
  // The decoder thread and what it does for each command.
  void DecoderThreadProc();
  bool HandleCommand(const TDecoderCommand& Command);
  void CreateDecoder(TDTCreateParams& Params, bool Paused);
  bool RunInitStages(int32_t First, int32_t Last);
  HResult RunGraph(bool Wait);
  HResult PauseGraph(bool Wait);
  HResult StopGraph(bool Wait);
  void SeekToSlideShowTime(int32_t Time);
  void ClearSoundQueue();

  // Shared with the decoder thread.
  TDecoderThreadParams FDecoderThreadParams;
  TDecoderCommandQueue* FCommands = nullptr;  // owned; made by LoadVideo
  std::thread FDecoderThread;
  std::mutex FDecoderLock;  // guards FDecoder (written by the decoder thread)
  Ref<IDxVideoDecoder> FDecoder;
  Ref<IFMODSinkFilter> FSinkFilter;  // decoder thread
  Ref<IReferenceClock> FRefClock;
  Ref<IReferenceClock> FTestClock;
  std::function<void(int32_t Message)> FCommandHook;
  IBaseSlideShowPlayer* FCurrentPlayer = nullptr;
  Ref<IRealTimeSlideShowPlayer> FRTPlayer;
  Ref<IChangeNotifier> FPauseNotifier;
  bool FNRT = false;
  int64_t FSeekOffset = 0;
  std::atomic<int64_t> FSeekTime{0};
  std::atomic<int64_t> FISampleStartTime{0};
  std::atomic<int64_t> FISampleEndTime{0};
  std::atomic<int64_t> FFrameCount{0};
  std::atomic<int64_t> FNRTFramesRendered{0};
  std::atomic<int64_t> FStopPos{0};
  std::atomic<int64_t> FVideoFrameRate{0};
  std::atomic<bool> FRunning{false};
  std::atomic<int32_t> FSeeksExecuted{0};
  bool FFirstPlay = false;
  bool FFirstPauseWaited = false;
  int64_t FWaitTimeOut = 0;
  float FBaseReduction = 0;
  float FBaseFrameRateReduction = 0;
  float FFrameRateReDecution = 0;
  bool FNeedsReinit = false;
  // The decoder thread's own flags.
  bool FThreadDeviceLost = false;
  bool FThreadWasRunning = false;
  Event FEvtNextFrame{true, false};
  Event FEvtFrameReady{true, false};
  Event FEvtStateChangeRequest{true, false};
  // The newest frame: written by the decoder's streaming thread, taken by Play.
  std::mutex FFrameLock;
  std::vector<uint32_t> FFramePixels;
  int32_t FFrameWidth = 0;
  int32_t FFrameHeight = 0;
  uint64_t FFrameSerial = 0;
  uint64_t FTakenSerial = 0;
  // Sound.
  TBufferQueueSlideShowSound* FSound = nullptr;  // owned
  TSoundList* FSoundList = nullptr;              // owned by its node in the volume tree
  Ref<ISoundSystem> FListSystem;
  bool FListFadeoutSounds = false;
  int32_t FOldBackgroundMusicVolume = -1;
  THighPriorityFadeSoundEvent* FSoundFader = nullptr;            // owned
  THighPriorityFadeSoundEvent* FBackgroundMusicFader = nullptr;  // owned
};

// The class that shows the cannot-play notice (registered by the user interface), or nil.
struct ICannotPlayVideoNotice;
Ref<ICannotPlayVideoNotice> CannotPlayVideoNotice();

// The switches read from the settings ("GeForce6800WorkAround", "ARGBWorkAround"); they only
// travel in the decoder's flags.
bool VideoGeForce6800WorkAround();
bool VideoARGBWorkAround();
// Reads both switches from the program's key of the current user (missing values: off).
void ReadVideoWorkarounds();

// Registers the video object in the plug-in registry (and the class registry).
extern Unit VideoSlideShowObjectUnit;

}  // namespace qb
