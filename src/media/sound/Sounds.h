#pragma once
// Sounds on their own channels, the lists that collect them and the volume tree above the
// lists: the volume a channel gets is the product of the sound's own volume, its list's master
// volume, the tree's master volume and the child volumes of the nodes above its list. Volumes
// are integers 0..255; the layer receives volume / 255.
#include <cstdint>
#include <string>
#include <vector>

#include "animation/TimeToValue.h"
#include "animation/TimeValues.h"
#include "core/EventLists.h"
#include "core/Plugin.h"
#include "media/sound/SoundSystemIntf.h"
#include "streams/tree/Tree.h"

namespace qb {

class TSoundList;
class TSoundListTreeItem;
class TSoundListTree;
class TSoundSystem;

enum TSoundCapability : uint8_t { scCapabilitiesRead, scCanGetLength, scCanJump, scCanCreateThumbnail, scCanRip };
using TSoundCapabilities = uint8_t;  // bit per TSoundCapability
inline constexpr TSoundCapabilities AllSoundCapabilities = 0x1F;
enum TSoundState : uint8_t { ssInitializing, ssPlaying, ssCreating };
using TSoundStates = uint8_t;  // bit per TSoundState
constexpr TSoundStates StateBit(TSoundState S) noexcept { return static_cast<TSoundStates>(1u << S); }

struct IFMODSound : IInterface {
  QB_INTERFACE(IFMODSound, IInterface, "{BB11B5E3-4218-4B0F-BA9F-39C63DD4ACF3}")
  virtual void PauseSound() = 0;
  virtual void StartSound() = 0;
  virtual void StopSound() = 0;
  virtual int32_t GetTime() = 0;
  virtual bool Playing() = 0;
  virtual bool Paused() = 0;
  virtual void RecalcVolume() = 0;
  virtual void UnPause() = 0;
  virtual void SetTime(int32_t Value) = 0;
  virtual int32_t GetLength() = 0;
  virtual bool Initialized() = 0;
  virtual int32_t GetVolume() = 0;
  virtual void SetVolume(int32_t Value) = 0;
};

// One sound file played on its own channel.
class TFMODSound : public Implements<TInterfacedPlugin, IFMODSound> {
  QB_CLASS(TFMODSound, TInterfacedPlugin)
 public:
  TFMODSound();
  ~TFMODSound() override;

  // IFMODSound (each the virtual operation of the same name).
  void SetVolume(int32_t Value) override;
  int32_t GetVolume() override;
  int32_t GetTime() override;
  void SetTime(int32_t Value) override;
  int32_t GetLength() override;
  virtual void InitCapabilities();
  // The volume the channel should get, 0..255.
  virtual int32_t EffectiveVolume();
  virtual void ApplyVolume();
  // Creates the layer sound and a paused channel.
  virtual bool InitSound(ISoundSystem* ASoundSystem, const std::string& FileName, bool Streaming,
                         bool GetVariableBitrate, bool PreBuffer, bool SoftwareMixing);
  virtual void FreeSound();
  void StartSound() override;
  void StopSound() override;
  void PauseSound() override;
  bool Initialized() override;
  bool Playing() override;
  bool Paused() override;
  void UnPause() override;
  virtual int32_t UpdateVolume(int32_t Time);
  void RecalcVolume() override;

  TSoundList* GetOwner() const noexcept { return FOwner; }
  void SetOwner(TSoundList* Value) noexcept { FOwner = Value; }
  // The sound's own volume (0..255) before its list and the volume tree are applied.
  int32_t GetOwnVolume() const noexcept { return FVolume; }
  FMOD_CHANNEL* GetChannel() const noexcept { return Channel; }
  void SetChannel(FMOD_CHANNEL* Value) noexcept { Channel = Value; }
  FMOD_SOUND* Handle() const noexcept { return FSound; }
  Ref<ISoundSystem> SoundSystem() const { return FSoundSystemInt; }
  FMOD_RESULT GetPosition(uint32_t& Position, uint32_t TimeUnit);
  void GetTags() {}

  bool GetEnabled() const noexcept { return FEnabled; }
  void SetEnabled(bool Value);
  Ref<IFMODRef> FMOD() const { return FFMOD; }
  TSoundCapabilities Capabilities() const noexcept { return FCapabilities; }
  TSoundStates State() const noexcept { return FState; }
  const std::string& FileName() const noexcept { return FFileName; }

 protected:
  bool FMODAvailable();

  bool FEnabled = true;
  FMOD_CHANNEL* Channel = nullptr;
  FMOD_SYSTEM* FSoundSystem = nullptr;
  TSoundList* FOwner = nullptr;
  Ref<IFMODRef> FFMOD;
  TSoundCapabilities FCapabilities = 0;
  int32_t FVolume = 255;
  FMOD_SOUND* FSound = nullptr;
  Ref<ISoundSystem> FSoundSystemInt;
  TSoundStates FState = StateBit(ssCreating);
  std::string FFileName;
};

// A list of sounds (not owning them) that hangs in the volume tree through its node.
class TSoundList : public TObject {
  QB_CLASS(TSoundList, TObject)
 public:
  TSoundList() = default;
  // Sounds still in the list lose their owner link (lists never free their sounds).
  ~TSoundList() override;

  virtual void SetMasterVolume(int32_t Value);
  // Appends and makes the list the sound's owner; -1 for nil.
  virtual int32_t Add(TFMODSound* Sound);
  // Inserts without setting the owner.
  virtual void Insert(int32_t Index, TFMODSound* Sound);
  virtual TFMODSound* First();
  virtual TFMODSound* Last();
  virtual bool Remove(TFMODSound* Sound);
  virtual void Stop();
  virtual void Pause(bool Flag);
  virtual void UpdateVolume(int32_t Time);
  void Clear(bool FreeSound);
  TSoundListTreeItem* GetTreeItem();
  bool ValidIndex(int32_t Index) const noexcept { return Index >= 0 && Index < Count(); }
  int32_t GetMasterVolume(bool WithSoundListTree);

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TFMODSound* Items(int32_t Index) const { return FItems.at(static_cast<size_t>(Index)); }
  bool GetMute() const noexcept { return FMute; }
  void SetMute(bool Value);
  int32_t GetChildVolume();
  void SetChildVolume(int32_t Value);
  // The node that holds the list (counted), or nil.
  Ref<IInterface> GetOwner() const { return FOwner; }
  void SetOwner(IInterface* Value) { FOwner = Ref<IInterface>(Value); }
  // Re-applies the volume of every sound of the list.
  void ApplyVolumes();

 private:
  std::vector<TFMODSound*> FItems;
  int32_t FMasterVolume = 255;
  bool FMute = false;
  Ref<IInterface> FOwner;
};

struct ISoundListTreeItem : IInterface {
  QB_INTERFACE(ISoundListTreeItem, IInterface, "{EF2ECD8E-8D25-42C3-924E-5966B278BB64}")
  virtual TSoundList* GetSoundList() = 0;
  virtual void SetSoundList(TSoundList* Value) = 0;
  virtual void SetChildVolume(int32_t Value) = 0;
};

class TSoundListTreeItem : public Implements<TCustomTreeItem, ISoundListTreeItem> {
  QB_CLASS(TSoundListTreeItem, TCustomTreeItem)
 public:
  TSoundListTreeItem();
  ~TSoundListTreeItem() override;
  void BeforeDestruction() override;
  void SetOwner(IInterface* Value) override;
  TSoundList* GetSoundList() override { return FSoundList; }
  // Frees the current list and takes the given one.
  void SetSoundList(TSoundList* Value) override;
  // Stores the value and re-applies the volumes of its own list and every list below it.
  void SetChildVolume(int32_t Value) override;
  int32_t ChildVolume() const noexcept { return FChildVolume; }
  // The parent node, or nil at the top level.
  TSoundListTreeItem* ParentItem();
  // The tree the node belongs to, or nil.
  TSoundListTree* Tree();
  // Re-applies the volumes of its list and of the lists below it.
  void ApplyVolumes();

 private:
  TSoundList* FSoundList;
  int32_t FChildVolume = 255;
};

struct ISoundListTree : IInterface {
  QB_INTERFACE(ISoundListTree, IInterface, "{6DD624A1-CFC7-419F-B449-6A25EBD848CA}")
  virtual int32_t GetMasterVolume() = 0;
  virtual void SetMasterVolume(int32_t Value) = 0;
};

class TSoundListTree : public Implements<TCustomTree, ISoundListTree> {
  QB_CLASS(TSoundListTree, TCustomTree)
 public:
  TSoundListTree() = default;
  int32_t GetMasterVolume() override { return FMasterVolume; }
  void SetMasterVolume(int32_t Value) override;
  // A new node holding ItemList becomes the parent of ChildList's node (nil: of the whole top
  // level). The node owns the list once it is in the tree; should that fail, the list is
  // left out of the tree and RemoveParent still disposes of it.
  void InsertAsParent(TSoundList* ItemList, TSoundList* ChildList);
  // Takes the list's node out of the tree, its children moving up in its place, and frees the
  // node with the list; a list that never got into the tree is freed alone.
  void RemoveParent(TSoundList* ParentList);
  // A new node with a new list at the top level; answers the node.
  TSoundListTreeItem* AddTopLevel();

 private:
  int32_t FMasterVolume = 255;
};

// A sound whose volume follows an envelope over its play time (ms).
class TRubberbandSound : public TFMODSound {
  QB_CLASS(TRubberbandSound, TFMODSound)
 public:
  using TVolumeTrack = TTimeToInteger<TTimeInteger>;
  TRubberbandSound() = default;
  ~TRubberbandSound() override;
  void ApplyVolume() override;
  void StartSound() override;
  int32_t UpdateVolume(int32_t Time) override;
  // The envelope (owned by the caller), or nil.
  TVolumeTrack* GetVolumes() const noexcept { return FVolumes; }
  void SetVolumes(TVolumeTrack* Value) noexcept { FVolumes = Value; }

 private:
  TVolumeTrack* FVolumes = nullptr;
};

// The sound class that slideshow objects and the music play list create.
class TSlideShowSound : public TRubberbandSound {
  QB_CLASS(TSlideShowSound, TRubberbandSound)
};

class TSoundListLock : public Implements<TInterfacedObject, ISoundListLock> {
  QB_CLASS(TSoundListLock, TInterfacedObject)
 public:
  explicit TSoundListLock(TSoundSystem* AOwner);
  ~TSoundListLock() override;
  TSoundListTree* SoundList() override;
  TSoundList* Music() override;
  TSoundList* Sound() override;
  void UnLock() override;

 private:
  void CheckLocked();
  TSoundSystem* Owner;
  bool Locked = false;
};

}  // namespace qb
