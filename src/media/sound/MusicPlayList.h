#pragma once
// A slideshow's background music: songs with start and end positions, fades, waits, a known
// length, an optional volume curve and an optional waveform thumbnail; the play list computes
// song starts and its total length and is read and written as its own data block (inside
// documents), as ".ksl" song lists and as M3U play lists. TMusicProperties is the music settings
// object of a slideshow that owns the play list; it is registered in the class registry so the
// document creates it by name.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "animation/TimeToValue.h"
#include "animation/TimeValues.h"
#include "core/EventLists.h"
#include "core/Units.h"
#include "media/sound/SoundWaveData.h"
#include "media/sound/Sounds.h"
#include "streams/files/Filenames.h"
#include "streams/settings/Properties.h"
#include "streams/tree/IntegerListImp.h"

namespace qb {

// Song lists: the file header's format and version and the one chunk's type.
inline constexpr int32_t SONGLIST_FORMAT = 0x505;
inline constexpr int32_t SONGLIST_VERSION = 0x100;
inline constexpr uint32_t SONGLIST_CHUNK = 256;
// The document format whose version decides the song layout.
inline constexpr int32_t DOCUMENT_FORMAT = 0x501;

using TMusicVolumes = TTimeToInteger<TTimeInteger>;

// Called while a song's waveform is made: the song and the progress (0..1, or 100 when the
// total is unknown).
using TMusicThumbnailProgress = std::function<void(class TMusicPlayListItem* Item, double Progress)>;

class TMusicPlayListItem : public TObject {
  QB_CLASS(TMusicPlayListItem, TObject)
 public:
  TMusicPlayListItem() = default;
  ~TMusicPlayListItem() override;

  virtual bool SaveToStream(TKVFStream& KVF);
  virtual bool LoadFromStream(TKVFStream& KVF);
  virtual TMusicPlayListItem* Clone();
  virtual void Assign(TMusicPlayListItem* Source);
  // Plays the file (or NewFilename when not empty, which the item does not store) through a new
  // sound of the system (the shared one when nil); true when the sound could be made.
  virtual bool CreateSoundObject(const std::string& NewFilename, bool GetVariableBitrate,
                                 ISoundSystem* SoundSystem = nullptr);
  virtual void FreeSoundObject();
  // The length in ms: -1 when unknown.
  virtual int32_t GetLength();
  virtual void CreateVolumes();
  virtual void FreeVolumes();
  // Makes the waveform thumbnail of the file (resolved through the document's file name when
  // given); true when a waveform was made.
  bool CreateThumbnail(const std::string& DocumentFileName, const TMusicThumbnailProgress& Progress,
                       IErrorCounter* ErrorCounter = nullptr);
  void SetTotalLength(int32_t Value) noexcept { FLength = Value; }

  bool GotLength() const noexcept { return FLength != -2; }
  int32_t PlayLength();
  const std::string& Filename() const noexcept { return FFilename; }
  void SetFilename(const std::string& Value) { FFilename = Value; }
  TMusicVolumes* Volumes() const noexcept { return FVolumes; }
  int32_t RawLength() const noexcept { return FLength; }

  std::string FFilename;
  uint8_t StartVolume = 255;
  int32_t StartPos = 0;
  int32_t EndPos = 0;
  int32_t FadeInDuration = 0;
  int32_t FadeOutDuration = 0;
  int32_t WaitForNextDelay = 1000;
  int32_t WaitToStart = 0;
  int32_t FLength = -2;
  TMusicVolumes* FVolumes = nullptr;
  TObject* Data = nullptr;
  TSlideShowSound* SoundObject = nullptr;
  TSoundThumbnailHelper* ThumbnailHelper = nullptr;
  int32_t Tag = 0;
};

using TMusicPlayListItems = TObjectList<TMusicPlayListItem>;

class TMusicPlayList : public TMusicPlayListItems {
  QB_CLASS(TMusicPlayList, TMusicPlayListItems)
 public:
  TMusicPlayList() : TObjectList<TMusicPlayListItem>(true) {}
  ~TMusicPlayList() override;

  virtual bool LoadFromM3U(const std::string& FileName);
  virtual bool SaveToM3U(const std::string& FileName);
  virtual bool SaveDataToStream(TKVFStream& KVF);
  virtual bool LoadDataFromStream(TKVFStream& KVF);
  virtual bool SaveToStream(TKVFStream& KVF);
  virtual bool LoadFromStream(TKVFStream& KVF);
  virtual bool SaveToFile(const std::string& FileName);
  virtual bool LoadFromFile(const std::string& FileName);
  virtual void Assign(TMusicPlayList* Source);
  virtual TMusicPlayList* Clone();
  virtual void ResetPlayList() noexcept { FPosition = -1; }
  virtual void LockList() { FLock.lock(); }
  virtual void UnlockList() { FLock.unlock(); }

  Ref<IIntegerList> GetSongStarts();
  int32_t GetPlayLength();
  TMusicPlayListItem* Items(int32_t Index) const { return GetItem(Index); }
  int32_t Position() const noexcept { return FPosition; }
  void SetPosition(int32_t Value) noexcept { FPosition = Value; }

 private:
  int32_t FPosition = -1;
  std::recursive_mutex FLock;
};

// The slideshow's music settings with the play list.
class TMusicProperties : public Implements<TProperties, IFilename> {
  QB_CLASS(TMusicProperties, TProperties)
 public:
  TMusicProperties();
  ~TMusicProperties() override;

  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
  void DefaultValues() override;

  // IFilename
  std::string GetFilename() override { return {}; }
  void SetFilename(const std::string&) override {}
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return {}; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return -1; }

  bool CanFadeOutMusic() const;
  TMusicPlayList* PlayList() const noexcept { return FPlayList; }
  // The slideshow the settings belong to (not counted); it answers IDocumentPathString.
  IInterface* Owner() const noexcept { return FOwner; }
  void SetOwner(IInterface* Value) noexcept { FOwner = Value; }

  bool Enabled = true;
  bool AutoFadeOutOnSlideShowEnd = true;
  int32_t AutoFadeOutFadeOutDuration = 2000;
  bool AutoRepeatList = true;
  uint8_t MasterVolume = 255;
  bool Synchronize = false;
  int32_t BackgroundMusicFadeDuration = 300;
  int32_t BackgroundMusicFadeVolume = 40;
  bool BackgroundMusicFadeoutSounds = false;

 private:
  // A song's name resolved against the owner's document ("" without an owner).
  std::string RelFilename(const std::string& Name);
  IInterface* FOwner = nullptr;
  TMusicPlayList* FPlayList;
};

// Registers TMusicProperties in the class registry (and removes it at finalisation).
extern Unit MusicPlayListUnit;

}  // namespace qb
