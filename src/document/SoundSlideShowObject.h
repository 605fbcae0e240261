#pragma once
// TSoundSlideShowObject: the object that plays a sound or music file. It opens the file ahead of
// time, hangs a node of its own into the sound system's volume tree (above the music list, or
// above all lists when the music settings say so), plays the file between its start and end
// with an optional volume envelope and fade-out, and turns the background music down while it
// plays (high-priority fades). TSoundSlideShowObjectComponent is the same object as the sound
// part of a composite object. TFadeSoundAction is the event action that fades sounds.
#include <cstdint>
#include <string>

#include "core/Units.h"
#include "document/Dependencies.h"
#include "document/ParallelSlideShowObject.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowObjectEvents.h"
#include "document/SoundIntf.h"
#include "document/SoundSlideShowObjectFader.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundWaveData.h"
#include "media/sound/Sounds.h"

namespace qb {

QB_RESOURCESTRING(SSoundCaption, "Sound")
QB_RESOURCESTRING(SSoundDescription, "Eine beliebige Sound- oder Musikdatei")
QB_RESOURCESTRING(SSoundObjectDescription, "Sound: ")
QB_RESOURCESTRING(SPlayAfterEnd, "Sound nach Bildende weiterspielen")
QB_RESOURCESTRING(SBlendAfterEnd, "Sound nach Bildende ausblenden")
QB_RESOURCESTRING(SFadeSoundCaption, "Sound ein/ausblenden")
QB_RESOURCESTRING(SFadeSoundDescription, "Blendet den Sound über eine einstellbare Dauer auf die Angegebene Lautstärke.")

// What happens to the sound at the end of the object.
enum TSoundEnd : uint8_t { seFadeOut, seBreak, seContinuePlaying };

// The sound settings of an object (the setters store the value only).
struct ISlideShowSoundSettings : IInterface {
  QB_INTERFACE(ISlideShowSoundSettings, IInterface, "{3DAFE584-D0AE-422A-B3BF-3F97F3F1EC42}")
  virtual int32_t GetVolume() = 0;
  virtual void SetVolume(int32_t Value) = 0;
  virtual bool GetFadeOutBackgroundMusic() = 0;
  virtual void SetFadeOutBackgroundMusic(bool Value) = 0;
  virtual bool GetUseSoundLength() = 0;
  virtual void SetUseSoundLength(bool Value) = 0;
  virtual TSoundEnd GetSoundEnd() = 0;
  virtual void SetSoundEnd(TSoundEnd Value) = 0;
  virtual int32_t GetSoundFadeoutDuration() = 0;
  virtual void SetSoundFadeoutDuration(int32_t Value) = 0;
  virtual int32_t GetStartPos() = 0;
  virtual void SetStartPos(int32_t Value) = 0;
  // Which of the five settings the object offers (a set of five flags).
  virtual uint8_t SupportedSoundSettings() = 0;
};

struct ISoundFilename : IInterface {
  QB_INTERFACE(ISoundFilename, IInterface, "{4115005F-EC6F-4BFF-987B-0D471EC41460}")
  virtual bool GetUseSoundLength() = 0;
  virtual void SetUseSoundLength(bool Value) = 0;
  virtual bool HasSoundFilename() = 0;
};

struct ISoundFilenameEx : IInterface {
  QB_INTERFACE(ISoundFilenameEx, IInterface, "{84A2830A-2106-40B5-83B1-683069298A51}")
  virtual void SetSoundFileNameEx(const std::string& Value, bool ForceUpdate) = 0;
};

struct IMediaTime : IInterface {
  QB_INTERFACE(IMediaTime, IInterface, "{7BD12709-39F1-473E-BB8E-014323EEA8F7}")
  // Seconds.
  virtual double GetTotalLength() = 0;
  virtual double GetMediaStartTime() = 0;
  virtual void SetMediaStartTime(double Value) = 0;
};

struct IMediaFileFormats : IInterface {
  QB_INTERFACE(IMediaFileFormats, IInterface, "{2FE01B64-FB26-4C0A-8D8D-EE86790EE345}")
  virtual std::string GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) = 0;
  virtual TFileFormatTypes GetSupportedFileFormatTypes() = 0;
};

struct IMediaMetaData : IInterface {
  QB_INTERFACE(IMediaMetaData, IInterface, "{51F5CDED-1DBD-47A5-8303-2AB50B59CAF1}")
  virtual Ref<IMetaData> GetMetaData(const std::string& Filename) = 0;
};

struct IIDTags : IInterface {
  QB_INTERFACE(IIDTags, IInterface, "{8B694A45-C777-43AA-B61B-515F710D44D7}")
  virtual bool HasIDTags() = 0;
  virtual bool ReloadIDTags() = 0;
};

enum TIDTagStatus : uint8_t { tsNotLoaded, tsOk, tsFailed };

// The property sheet through which the editor edits and compares the sound settings of one or
// several objects; it reads and writes them through its controller's ISlideShowSoundSettings.
class TSlideShowObjectSoundSettingsProperty : public Implements<TContainedProperty, IPropertyEquals> {
  QB_CLASS(TSlideShowObjectSoundSettingsProperty, TContainedProperty)
 public:
  TSlideShowObjectSoundSettingsProperty(IInterface* AController, IInterface* AImplementor)
      : Implements(AController, AImplementor) {}
  TSlideShowObjectSoundSettingsProperty(IInterface* AController, IInterface* AImplementor, const Guid& APropSheet)
      : Implements(AController, AImplementor), FPropSheet(APropSheet) {}

  Guid GetGUID() override { return "{4CF32168-C63B-4BE1-92D2-ED0BB3389602}"_guid; }
  // The base sheets, then the sheet given at construction (when it is not the null GUID).
  Ref<IGUIDList> GetPropertySheets() override;
  // Start position, fade-out duration, sound end, sound length, music fade and volume all equal.
  bool Equals(IInterface* Other) override;
  // After the header: one sub-chunk with start position (Int32), fade-out duration (Int32),
  // sound end (byte), use sound length (byte), fade out background music (byte), volume (Int32).
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

 private:
  Guid FPropSheet;
};

class TSoundSlideShowObject
    : public Implements<TPlayableSlideShowObject, ISound, ISlideShowSoundSettings, ISoundFilename, IMediaTime,
                        IMediaFileFormats, IMediaMetaData, ISoundFilenameEx, IIDTags, IFilename, IThumbnail,
                        ITaskInfo> {
  QB_CLASS(TSoundSlideShowObject, TPlayableSlideShowObject)
 public:
  TSoundSlideShowObject();
  ~TSoundSlideShowObject() override;

  static std::string Caption() { return LoadResString(SSoundCaption); }
  static std::string Description() { return LoadResString(SSoundDescription); }
  static int32_t SortOrder() { return 7; }
  static TFileFormatType PrimaryFileFormatType() { return fftSound; }
  static TFileFormatTypes SupportedFileFormatTypes() { return 1u << fftSound; }
  static std::string FileFilter();
  // The upper-case extensions of FileFilter without "WMV".
  static std::vector<std::string> SupportedFileFormats();

  // ---- file
  virtual void SetSoundFilename(const std::string& Value) override { SetSoundFileNameEx(Value, false); }
  // Nothing for the same name unless ForceUpdate; else the name is stored and the sound's
  // length measured again (the sound is opened and closed).
  void SetSoundFileNameEx(const std::string& Value, bool ForceUpdate) override;
  std::string GetSoundFilename() override { return GetFilename(); }
  std::string GetSoundFileNameRaw() override { return FSoundFilename; }
  // IFilename: the stored name resolved against the document (the stored name when that finds
  // nothing).
  std::string GetFilename() override;
  void SetFilename(const std::string& Value) override { SetSoundFilename(Value); }
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return FSoundFilename; }
  void AddFilename(const std::string& Value) override { SetFilename(Value); }
  int32_t AcceptedFileCount() override { return 1; }
  bool HasSound() override { return !FSoundFilename.empty(); }
  bool HasSoundFilename() override { return HasSound(); }

  // ---- the sound
  // Opens the file into a new node of the volume tree; false when it cannot be opened.
  virtual bool OpenSound();
  // Closes the sound and removes the node (its children take its place).
  virtual void CloseSound();
  TSlideShowSound* GetSound() override { return FSound; }
  // The sound-settings property of the object (made on first request).
  Ref<IProperty> SoundSettingsProperty();
  void BeforeDestruction() override;
  TSlideShowSound* GetSoundCopy() override;
  // A fade of the object's own sound on the player's high-priority thread.
  void FadeTo(IBaseSlideShowPlayer* Player, uint8_t TargetVolume, int32_t Duration) override;
  void FreeSoundFader() { FreeFader(FSoundFader); }
  void FreeBackgroundMusicFader() { FreeFader(FBackgroundMusicFader); }
  void CreateVolumes();
  void FreeVolumes();
  TRubberbandSound::TVolumeTrack* Volumes() const noexcept { return FVolumes; }

  // ---- ISlideShowSoundSettings
  int32_t GetVolume() override { return FVolume; }
  void SetVolume(int32_t Value) override { FVolume = Value; }
  bool GetFadeOutBackgroundMusic() override { return FFadeOutBackgroundMusic; }
  void SetFadeOutBackgroundMusic(bool Value) override { FFadeOutBackgroundMusic = Value; }
  bool GetUseSoundLength() override { return FUseSoundLength; }
  void SetUseSoundLength(bool Value) override { FUseSoundLength = Value; }
  TSoundEnd GetSoundEnd() override { return FSoundEnd; }
  void SetSoundEnd(TSoundEnd Value) override { FSoundEnd = Value; }
  int32_t GetSoundFadeoutDuration() override { return FSoundFadeOutDuration; }
  void SetSoundFadeoutDuration(int32_t Value) override { FSoundFadeOutDuration = Value; }
  int32_t GetStartPos() override { return FStartPos; }
  void SetStartPos(int32_t Value) override { FStartPos = Value; }
  uint8_t SupportedSoundSettings() override { return 31; }

  // ---- IMediaTime, IMediaFileFormats, IMediaMetaData, IIDTags
  double GetTotalLength() override { return FSoundDuration / 1000.0; }
  double GetMediaStartTime() override { return 0.0; }
  void SetMediaStartTime(double) override {}
  std::string GetFileFilter(TFileFormatTypes Flags, bool AllFiles, bool AllFormats) override;
  TFileFormatTypes GetSupportedFileFormatTypes() override { return SupportedFileFormatTypes(); }
  Ref<IMetaData> GetMetaData(const std::string& Filename) override;
  bool HasIDTags() override { return false; }
  bool ReloadIDTags() override { return false; }

  // ---- the waveform thumbnail
  // Loads the waveform of the file (resolved against the document file DocumentFilename) into
  // a new thumbnail; false (and no picture) when the file cannot be decoded.
  bool CreateThumbnail(const std::string& DocumentFilename);
  bool IsThumbnailUpToDate(const std::string& DocumentFilename);
  // The same for a job: against the job's OwnerSlideShowFilename.
  bool CreateThumbnail(TSlideShowThumbnailInfo* ThumbnailInfo) override;
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo* ThumbnailInfo) override;
  // Decoding a sound file touches nothing shared.
  bool CanCreateThumbnailThreadSave() override { return true; }
  void AssignThumbnail(IThumbnail* Source) override;
  // A new bitmap of the size (width 0: the document's thumbnail size), in the window colour
  // with the whole waveform in the highlight colour; nil without a waveform or for an empty
  // size. The caller owns it.
  TBitmap32* Thumbnail32(int32_t PreferedWidth, int32_t PreferedHeight);
  bool ThumbnailCreated() override { return ThumbnailHelper != nullptr; }
  // The waveform drawn at the size (0, 0: the document's thumbnail size); nil without one.
  Ref<IBitmap32> Thumbnail32Int(int32_t PreferedWidth, int32_t PreferedHeight) override;
  uint32_t GetThumbnailAge() override;
  TSoundThumbnailHelper* GetThumbnailHelper();
  void InvalidateThumbnail();
  // IThumbnail
  bool HasThumbnail() override;
  bool SaveThumbnailToStream(IKVFStream* Stream) override;
  bool LoadThumbnailFromToStream(IKVFStream* Stream) override;
  void FreeThumbnail() override;

  // ---- object
  TSlideShowObjectMediaType GetMediaType() override { return somSound; }
  std::string GetPropertyFrameClassName() override { return "TSoundSlideShowObjectPropertyFrame"; }
  std::string ObjectCaption() override;
  std::string ObjectDescription() override;
  TSlideShowObjectProperties GetProperties() override;
  bool CanSetDuration() override { return !FUseSoundLength; }
  int32_t GetDuration() override;
  void SetDuration(int32_t Value) override;
  void DoAssign(TSlideShowObject* Source) override;
  void SlideShowTimeChanged(int32_t Time) override;
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;
  Ref<IGUIDList> QueryTasks() override;
  // ITaskInfo: the sound task is the default task (into a buffer that holds a GUID); nothing else.
  bool QueryTaskInfo(const Guid& Task, TTaskInformation InfoID, TTaskInfoBuffer* Info) override;
  // The sound settings for the sound task and the all-properties task, then the base's entries.
  int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) override;

  // ---- play
  int32_t MaxInitializationLevel() override { return 0; }
  void AddInitializationStages(IBaseSlideShowPlayer* Player, int32_t Level) override;
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override;
  int32_t Play(IBaseSlideShowPlayer* Player, bool Last) override;
  void DeInit() override;
  void DeInitPlayer() override;

  // ---- the record
  using TPlayableSlideShowObject::SaveToKVFStream;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;
  bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) override;
  bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) override;

  int32_t SoundDuration() const noexcept { return FSoundDuration; }
  void SetSoundDuration(int32_t Value) noexcept { FSoundDuration = Value; }
  int32_t OldBackgroundMusicVolume() const noexcept { return OldBackgroundMusicVolume_; }
  TSoundList* OwnSoundList() const noexcept { return FSoundList; }
  THighPriorityFadeSoundEvent* SoundFader() const noexcept { return FSoundFader; }
  THighPriorityFadeSoundEvent* BackgroundMusicFader() const noexcept { return FBackgroundMusicFader; }

 protected:
  std::string FSoundFilename;
  int32_t FSoundDuration = -1;
  bool FUseSoundLength = true;
  bool FFadeOutBackgroundMusic = true;
  int32_t FVolume = 255;
  TSoundEnd FSoundEnd = seBreak;
  bool SoundStarted = false;
  int32_t FSoundFadeOutDuration = 1000;
  TRubberbandSound::TVolumeTrack* FVolumes = nullptr;  // owned
  int32_t FStartPos = 0;
  Ref<ISoundSystem> FSoundSystem;
  int32_t OldBackgroundMusicVolume_ = -1;
  TSoundList* FSoundList = nullptr;  // owned by its node in the volume tree
  TSlideShowSound* FSound = nullptr;  // owned
  THighPriorityFadeSoundEvent* FSoundFader = nullptr;            // owned
  THighPriorityFadeSoundEvent* FBackgroundMusicFader = nullptr;  // owned
  bool FadeOutStarted = false;
  int32_t FOrgDuration = -2;
  TIDTagStatus FHasIDTags = tsNotLoaded;
  TSoundThumbnailHelper* ThumbnailHelper = nullptr;  // owned, made on demand
  Ref<IProperty> FSoundSettingsProperty;

 private:
  // The music fade duration of the governing music settings; 0 without settings.
  int32_t MusicFadeDuration();
  bool FadeoutSounds();
  // Puts back the duration that the last opening lengthened (when it did).
  void RestoreDuration();
  bool ReadSoundRecord(TKVFStreamWinTypes& KVF, bool V5);
  // The lists' lock of the open sound's system: the high-priority fades change the sound's
  // volume under it, so the object starts, stops and sets the sound under it too.
  Ref<ISoundListLock> LockLists();
  // The system whose lists hold the open sound and node.
  Ref<ISoundSystem> FListSystem;
  bool FListFadeoutSounds = false;
};

// The sound part of a composite object (ICompositeComponent: document/DocumentIntf.h).
struct ISoundEndCaptions : IInterface {
  QB_INTERFACE(ISoundEndCaptions, IInterface, "{36DEC8BD-68F1-4D11-8C03-F2A31496E5B2}")
  virtual std::string GetCaptionPlayAfterEnd(bool& UseDefault) = 0;
  virtual std::string GetCaptionBlendAfterEnd(bool& UseDefault) = 0;
};

class TSoundSlideShowObjectComponent
    : public Implements<TSoundSlideShowObject, ICompositeComponent, ISoundEndCaptions> {
  QB_CLASS(TSoundSlideShowObjectComponent, TSoundSlideShowObject)
 public:
  TSoundSlideShowObjectComponent() = default;
  explicit TSoundSlideShowObjectComponent(TSlideShowObject* AComposite) : FComposite(AComposite) {}

  void DoAssign(TSlideShowObject* Source) override;
  Ref<ISlideShowObject> GetComposite() override;
  std::string GetCaptionPlayAfterEnd(bool& UseDefault) override {
    UseDefault = false;
    return LoadResString(SPlayAfterEnd);
  }
  std::string GetCaptionBlendAfterEnd(bool& UseDefault) override {
    UseDefault = false;
    return LoadResString(SBlendAfterEnd);
  }
  TSlideShowObject* Composite() const noexcept { return FComposite; }
  void SetComposite(TSlideShowObject* Value) noexcept { FComposite = Value; }

 private:
  TSlideShowObject* FComposite = nullptr;  // not owned
};

// Fades the sound of the event's object, all sounds, the music or both.
class TFadeSoundAction : public TSlideShowObjectEventAction {
  QB_CLASS(TFadeSoundAction, TSlideShowObjectEventAction)
 public:
  static std::string Caption() { return LoadResString(SFadeSoundCaption); }
  static std::string Description() { return LoadResString(SFadeSoundDescription); }
  static TPluginVersion Version() { return {"1.0", ""}; }
  const MetaClass* PropertiesClass() override { return &TFadeSoundProperties::StaticClass(); }
  // The base list plus every event kind.
  TClassList SupportedEvents() override;
  void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, TSlideShowObjectEvent* Event) override;
};

// Registers the sound object and the fade action as plug-ins and by class name, and the sound
// component by class name.
extern Unit SoundSlideShowObjectUnit;

}  // namespace qb
