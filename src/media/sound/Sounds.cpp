/*
 * Plays sound files on channels of the FMOD layer and keeps their loudness in step with the lists
 * and the tree above them. InitSound creates a paused channel, StartSound lets it run, and
 * EffectiveVolume pulls the volume factors down from above. Changes travel the other way: the
 * tree, a node or a list calls ApplyVolume on the sounds beneath it. Lists point to sounds without
 * owning them, while a node owns its list. Without sound output the methods leave the layer alone
 * and give fixed answers.
 */
#include "media/sound/Sounds.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "media/sound/SoundSystem.h"

namespace qb {

namespace {

QB_RESOURCESTRING(SSoundListNotLocked, "nicht mehr gelockt")

int32_t ClampVolume(int32_t V) { return std::clamp(V, 0, 255); }

// The lists of a node and of every node below it.
void ApplyBelow(ITreeItemList* Items) {
  if (!Items) return;
  for (int32_t i = 0; i < Items->Count(); ++i) {
    Ref<ITreeItem> item = Items->GetItem(i);
    // The cast skips items that are not sound nodes. ApplyVolumes calls ApplyBelow again for its
    // own children, so the walk covers the whole subtree.
    if (auto* node = dynamic_cast<TSoundListTreeItem*>(item ? item->Self() : nullptr)) node->ApplyVolumes();
  }
}

}  // namespace

// ---- TFMODSound -----------------------------------------------------------------------------

TFMODSound::TFMODSound() = default;

// Virtual calls made here no longer reach overrides of a derived class, so a class whose cleanup
// needs its own members has to do it earlier, in BeforeDestruction.
TFMODSound::~TFMODSound() {
  try {
    StopSound();
    FreeSound();
  } catch (...) {
    // Destruction never raises; the layer reports its failures through the log.
  }
}

bool TFMODSound::FMODAvailable() { return FFMOD && !FMODNoSound(); }

// Disabling pauses a running sound; enabling does not resume it but only lets a later UnPause
// through.
void TFMODSound::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  if (!Value && Playing()) PauseSound();
}

// True does not promise something to play: without the layer or in no-sound mode both handles are
// nil, Initialized answers false and later calls do nothing. An empty name answers false, with the
// system and the name already stored.
bool TFMODSound::InitSound(ISoundSystem* ASoundSystem, const std::string& FileName, bool Streaming,
                           bool GetVariableBitrate, bool PreBuffer, bool SoftwareMixing) {
  FState = static_cast<TSoundStates>((FState & ~StateBit(ssCreating)) | StateBit(ssInitializing));
  FFileName = FileName;
  FSoundSystemInt = Ref<ISoundSystem>(ASoundSystem);
  FFMOD = ASoundSystem ? ASoundSystem->FMOD() : nullptr;
  if (FileName.empty()) return false;
  TFMODLock lock(FFMOD.get());
  if (!FFMOD || FMODNoSound()) {
    Channel = nullptr;
    FSound = nullptr;
    return true;
  }
  FVolume = 255;
  uint32_t mode = snd::MODE_CREATESAMPLE;
  if (Streaming) mode |= snd::MODE_CREATESTREAM;
  if (GetVariableBitrate) mode |= snd::MODE_ACCURATETIME;
  if (!PreBuffer) mode |= snd::MODE_OPENONLY;
  if (SoftwareMixing) mode |= snd::MODE_SOFTWARE;
  FSoundSystem = ASoundSystem->Handle();
  TFMODEx* fmod = lock.FMod();
  if (!ErrCheckContext(fmod->FMOD_System_CreateSound(FSoundSystem, FileName.c_str(), mode, nullptr, &FSound),
                       "FMODSystem.CreateSound")) {
    return false;
  }
  InitCapabilities();
  // The channel starts paused, so position and volume can be set before StartSound makes it
  // audible.
  return ErrCheckContext(fmod->FMOD_System_PlaySound(FSoundSystem, snd::CHANNEL_FREE, FSound, true, &Channel),
                         "FMODSystem.PlaySound");
}

// Needs both handles, so a second call does nothing. The channel is stopped and forgotten before
// the sound it plays is released.
void TFMODSound::FreeSound() {
  if (!Initialized() || !FMODAvailable()) return;
  TFMODLock lock(FFMOD.get());
  ErrCheckContext(lock.FMod()->FMOD_Channel_Stop(Channel), "FMOD_Channel_Stop");
  Channel = nullptr;
  ErrCheckContext(lock.FMod()->FMOD_Sound_Release(FSound), "FMODSound.Release");
  FSound = nullptr;
}

void TFMODSound::StartSound() {
  FState = static_cast<TSoundStates>(FState & ~StateBit(ssInitializing));
  UnPause();
}

void TFMODSound::UnPause() {
  if (!Initialized() || !FMODAvailable() || !FEnabled || !Channel) return;
  TFMODLock lock(FFMOD.get());
  FState |= StateBit(ssPlaying);
  ErrCheckContext(lock.FMod()->FMOD_Channel_SetPaused(Channel, false), "FMODChannel.SetPaused(False)");
}

void TFMODSound::PauseSound() {
  if (!Initialized() || !FMODAvailable() || !Channel) return;
  TFMODLock lock(FFMOD.get());
  ErrCheckContext(lock.FMod()->FMOD_Channel_SetPaused(Channel, true), "FMODChannel.SetPaused(True)");
  FState = static_cast<TSoundStates>(FState & ~StateBit(ssPlaying));
}

// The channel stays, so the sound can start again where it stopped.
void TFMODSound::StopSound() { PauseSound(); }

bool TFMODSound::Initialized() { return FFMOD && Channel && FSound; }

bool TFMODSound::Paused() {
  if (!FMODAvailable() || !Channel) return false;
  TFMODLock lock(FFMOD.get());
  bool paused = false;
  if (!ErrCheckContext(lock.FMod()->FMOD_Channel_GetPaused(Channel, &paused), "FMODChannel.GetPaused")) return false;
  return paused;
}

bool TFMODSound::Playing() { return Initialized() && FMODAvailable() && !Paused(); }

int32_t TFMODSound::GetTime() {
  if (!FMODAvailable() || !Channel) return 0;
  TFMODLock lock(FFMOD.get());
  uint32_t pos = 0;
  if (!ErrCheckContext(lock.FMod()->FMOD_Channel_GetPosition(Channel, &pos, snd::TIMEUNIT_MS),
                       "FMODChannel.GetPosition")) {
    return 0;
  }
  return static_cast<int32_t>(pos);
}

void TFMODSound::SetTime(int32_t Value) {
  if (!FFMOD) return;
  const std::string name = "TFMODSound.SetTime";
  TFModInstance* inst = FFMOD->Lock(name);
  auto unlock = Finally([&] { FFMOD->Unlock(name); });
  if (!inst->FMod->NoSound() && inst->FMod->Loaded() && Channel) {
    ErrCheckContext(inst->FMod->FMOD_Channel_SetPosition(Channel, static_cast<uint32_t>(Value), snd::TIMEUNIT_MS),
                    Format("SetPosition(%d)", Value));
  } else if (!Channel) {
    LogCategoryMessage(LogCatFMODEx, "Channel nicht initialisiert");
  }
}

int32_t TFMODSound::GetLength() {
  if (!FMODAvailable() || !FSound) return -1;
  TFMODLock lock(FFMOD.get());
  uint32_t length = 0;
  if (!ErrCheckContext(lock.FMod()->FMOD_Sound_GetLength(FSound, &length, snd::TIMEUNIT_MS), "FMODSound.GetLength") ||
      length == snd::LENGTH_UNKNOWN) {
    return -1;
  }
  // Lengths beyond 24 days answer the largest length (not a negative one).
  return static_cast<int32_t>(std::min<uint32_t>(length, INT32_MAX));
}

FMOD_RESULT TFMODSound::GetPosition(uint32_t& Position, uint32_t TimeUnit) {
  Position = 0;
  if (!FMODAvailable() || !Channel) return FMOD_OK;
  TFMODLock lock(FFMOD.get());
  const FMOD_RESULT r = lock.FMod()->FMOD_Channel_GetPosition(Channel, &Position, TimeUnit);
  ErrCheckContext(r, "FMODChannel.GetPosition");
  return r;
}

// Reads the channel, so the answer is the volume after list, tree and envelope, not the value
// given to SetVolume. A channel at 0.2 answers 51.
int32_t TFMODSound::GetVolume() {
  if (!FMODAvailable() || !Channel) return 0;
  TFMODLock lock(FFMOD.get());
  float v = 0;
  if (!ErrCheckContext(lock.FMod()->FMOD_Channel_GetVolume(Channel, &v), "FMODChannel.GetVolume")) return 0;
  return RoundToInt32(static_cast<double>(v) * 255.0);
}

// The value is kept unclamped and limited only after the product: 300 in a list with master volume
// 128 and no other factor gives 128 / 255 * 300 = 150.6, so 151.
void TFMODSound::SetVolume(int32_t Value) {
  FVolume = Value;
  ApplyVolume();
}

int32_t TFMODSound::UpdateVolume(int32_t /*Time*/) { return FVolume; }

void TFMODSound::RecalcVolume() { ApplyVolume(); }

void TFMODSound::InitCapabilities() { FCapabilities = AllSoundCapabilities; }

// Own volume 200, master volume 128 and one parent node with child volume 128 give 128 / 255 * 200
// = 100.4, then 128 / 255 * 100.4 = 50.4, so 50. The running product stays fractional until the
// end.
int32_t TFMODSound::EffectiveVolume() {
  float x = static_cast<float>(FVolume);
  TSoundList* list = FOwner;
  if (!list) return ClampVolume(RoundToInt32(x));
  if (list->GetMute()) return 0;
  x = static_cast<float>(list->GetMasterVolume(true) / 255.0f * x);
  if (TSoundListTreeItem* node = list->GetTreeItem()) {
    // Starts at the parent: a node's child volume acts on the lists below it, not on its own list.
    for (TSoundListTreeItem* p = node->ParentItem(); p; p = p->ParentItem()) {
      x = static_cast<float>(p->ChildVolume() / 255.0f * x);
    }
  }
  return ClampVolume(RoundToInt32(x));
}

void TFMODSound::ApplyVolume() {
  if (!Initialized() || !FMODAvailable()) return;
  TFMODLock lock(FFMOD.get());
  // EffectiveVolume is virtual; repeating the clamp and the mute test here keeps both in force
  // whatever an override answers.
  int32_t v = ClampVolume(EffectiveVolume());
  if (FOwner && FOwner->GetMute()) v = 0;
  if (Channel) ErrCheckContext(lock.FMod()->FMOD_Channel_SetVolume(Channel, v / 255.0f), "FMODChannel.SetVolume");
}

// ---- TSoundList -----------------------------------------------------------------------------

TSoundList::~TSoundList() {
  for (TFMODSound* s : FItems)
    if (s->GetOwner() == this) s->SetOwner(nullptr);
}

void TSoundList::ApplyVolumes() {
  for (TFMODSound* s : FItems) s->ApplyVolume();
}

void TSoundList::SetMasterVolume(int32_t Value) {
  if (FMasterVolume == Value) return;
  FMasterVolume = Value;
  ApplyVolumes();
}

void TSoundList::SetMute(bool Value) {
  if (FMute == Value) return;
  FMute = Value;
  ApplyVolumes();
}

// The sound is not taken out of an earlier list; only its owner, and with it the volumes that
// count, changes. The list keeps a bare pointer, so a sound must be removed before it is
// destroyed.
int32_t TSoundList::Add(TFMODSound* Sound) {
  if (!Sound) return -1;
  FItems.push_back(Sound);
  Sound->SetOwner(this);
  return Count() - 1;
}

// An index out of range is pulled in: -3 inserts at the front, 9 in a list of 4 appends. As the
// owner is not set, this list's master volume and mute do not act on the sound.
void TSoundList::Insert(int32_t Index, TFMODSound* Sound) {
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Sound);
}

TFMODSound* TSoundList::First() { return FItems.empty() ? nullptr : FItems.front(); }
TFMODSound* TSoundList::Last() { return FItems.empty() ? nullptr : FItems.back(); }

bool TSoundList::Remove(TFMODSound* Sound) {
  auto it = std::find(FItems.begin(), FItems.end(), Sound);
  if (it == FItems.end()) return false;
  FItems.erase(it);
  if (Sound && Sound->GetOwner() == this) Sound->SetOwner(nullptr);
  return true;
}

void TSoundList::Clear(bool FreeSound) {
  if (FreeSound)
    for (TFMODSound* s : FItems) s->FreeSound();
  for (TFMODSound* s : FItems)
    if (s->GetOwner() == this) s->SetOwner(nullptr);
  FItems.clear();
}

void TSoundList::Stop() {
  for (TFMODSound* s : FItems) s->StopSound();
}

void TSoundList::Pause(bool Flag) {
  for (TFMODSound* s : FItems) {
    if (Flag) {
      s->PauseSound();
    } else {
      s->UnPause();
    }
  }
}

// The envelope of a TRubberbandSound is read only when its volume is applied, so the channel
// follows the curve only as finely as this is called during playback.
void TSoundList::UpdateVolume(int32_t Time) {
  for (TFMODSound* s : FItems) s->UpdateVolume(Time);
}

TSoundListTreeItem* TSoundList::GetTreeItem() {
  return dynamic_cast<TSoundListTreeItem*>(GetSelfObject(FOwner.get()));
}

// Tree 128 and list 200 give 128 / 255 * 200 = 100.4, rounded to 100 before the sound's own volume
// comes in. A list outside the tree answers its own value alone.
int32_t TSoundList::GetMasterVolume(bool WithSoundListTree) {
  if (!WithSoundListTree) return FMasterVolume;
  TSoundListTreeItem* node = GetTreeItem();
  TSoundListTree* tree = node ? node->Tree() : nullptr;
  if (!tree) return FMasterVolume;
  return RoundToInt32(tree->GetMasterVolume() / 255.0 * FMasterVolume);
}

int32_t TSoundList::GetChildVolume() {
  TSoundListTreeItem* node = GetTreeItem();
  return node ? node->ChildVolume() : 255;
}

void TSoundList::SetChildVolume(int32_t Value) {
  if (TSoundListTreeItem* node = GetTreeItem()) node->SetChildVolume(Value);
}

// ---- the volume tree ------------------------------------------------------------------------

TSoundListTreeItem::TSoundListTreeItem() : FSoundList(New<TSoundList>()) {}

TSoundListTreeItem::~TSoundListTreeItem() {
  // FSoundList is emptied before the list is freed, so nothing reached from Free can find the list
  // through this node.
  if (TSoundList* list = std::exchange(FSoundList, nullptr)) {
    list->SetOwner(nullptr);
    try {
      list->Free();
    } catch (...) {
      // Destruction goes on whatever releasing raised.
    }
  }
}

void TSoundListTreeItem::BeforeDestruction() {
  if (FSoundList) FSoundList->SetOwner(nullptr);
  inherited::BeforeDestruction();
}

// The node owns the list and the list holds a counted reference to the node. That circle may exist
// only while the node has an owner; if leaving the tree did not break it, counting would never
// release the node.
void TSoundListTreeItem::SetOwner(IInterface* Value) {
  inherited::SetOwner(Value);
  if (FSoundList) FSoundList->SetOwner(Value ? static_cast<ITreeItem*>(this) : nullptr);
}

// The early return matters: going on with the same list would free it and then store it again.
// Afterwards the node owns the given list, and pointers to the old one are dead.
void TSoundListTreeItem::SetSoundList(TSoundList* Value) {
  if (Value == FSoundList) return;
  if (TSoundList* old = std::exchange(FSoundList, nullptr)) {
    old->SetOwner(nullptr);
    old->Free();
  }
  FSoundList = Value;
  if (FSoundList) FSoundList->SetOwner(FOwner ? static_cast<ITreeItem*>(this) : nullptr);
}

void TSoundListTreeItem::SetChildVolume(int32_t Value) {
  FChildVolume = Value;
  ApplyVolumes();
}

void TSoundListTreeItem::ApplyVolumes() {
  if (FSoundList) FSoundList->ApplyVolumes();
  ApplyBelow(FItems);
}

// FOwner is the item list the node sits in, and that list's owner is the parent node or, at the
// top level, the tree; the cast turns the tree into nil.
TSoundListTreeItem* TSoundListTreeItem::ParentItem() {
  Ref<ITreeItemList> list = Query<ITreeItemList>(FOwner);
  if (!list) return nullptr;
  Ref<IInterface> owner = list->GetOwner();
  return dynamic_cast<TSoundListTreeItem*>(GetSelfObject(owner.get()));
}

TSoundListTree* TSoundListTreeItem::Tree() {
  TSoundListTreeItem* top = this;
  while (TSoundListTreeItem* p = top->ParentItem()) top = p;
  Ref<ITreeItemList> list = Query<ITreeItemList>(top->FOwner);
  if (!list) return nullptr;
  Ref<IInterface> owner = list->GetOwner();
  return dynamic_cast<TSoundListTree*>(GetSelfObject(owner.get()));
}

void TSoundListTree::SetMasterVolume(int32_t Value) {
  if (FMasterVolume == Value) return;
  FMasterVolume = Value;
  ApplyBelow(FItems);
}

TSoundListTreeItem* TSoundListTree::AddTopLevel() {
  auto* node = New<TSoundListTreeItem>();
  Ref<ITreeItem> hold(node);
  FItems->Add(node);
  return node;
}

void TSoundListTree::InsertAsParent(TSoundList* ItemList, TSoundList* ChildList) {
  auto* node = New<TSoundListTreeItem>();
  Ref<ITreeItem> hold(node);
  // A ChildList that has no node is treated like nil: the new node goes above the whole top level.
  TSoundListTreeItem* child = ChildList ? ChildList->GetTreeItem() : nullptr;
  TTreeImplement::InsertAsParent(this, node, child);
  // The node takes the list only once it stands in the tree. A node that got no place (a
  // failed allocation on the way) goes with its own empty list, and the caller's list is
  // not freed under the caller.
  if (node->Tree() != this) return;
  node->SetSoundList(ItemList);
  node->ApplyVolumes();
}

void TSoundListTree::RemoveParent(TSoundList* ParentList) {
  if (!ParentList) return;
  TSoundListTreeItem* node = ParentList->GetTreeItem();
  if (!node) {
    ParentList->Free();  // never placed in the tree: it is still the caller's
    return;
  }
  // Keeps the node alive while it is taken out of the tree; once nothing refers to it any more,
  // its destructor frees the list too.
  Ref<ITreeItem> hold(node);
  TTreeImplement::RemoveParent(node);
  // The children that moved up have one child volume fewer in their product, so the volumes are
  // applied anew.
  ApplyBelow(FItems);
}

// ---- TRubberbandSound -----------------------------------------------------------------------

TRubberbandSound::~TRubberbandSound() = default;

void TRubberbandSound::ApplyVolume() {
  if (!Initialized() || !FMODAvailable()) return;
  TFMODLock lock(FFMOD.get());
  int32_t v = ClampVolume(EffectiveVolume());
  if (FVolumes && FVolumes->Count() > 0) {
    // GetTime takes the layer's lock while this method already holds it, so that lock has to be
    // re-entrant. An envelope value of 128 on a volume of 200 gives 100.4, so 100.
    const int32_t env = FVolumes->GetValueInteger(static_cast<double>(GetTime()));
    v = ClampVolume(RoundToInt32(env / 255.0 * v));
  }
  if (FOwner && FOwner->GetMute()) v = 0;
  if (Channel) ErrCheckContext(lock.FMod()->FMOD_Channel_SetVolume(Channel, v / 255.0f), "FMODChannel.SetVolume");
}

// The envelope is applied while the channel is still paused, so the first audible samples already
// have the right volume. FVolume is put back whatever an overriding UpdateVolume does to it.
void TRubberbandSound::StartSound() {
  const int32_t keep = FVolume;
  UpdateVolume(0);
  TFMODSound::StartSound();
  FVolume = keep;
}

// Time is ignored; ApplyVolume takes the position in the envelope from the channel itself.
int32_t TRubberbandSound::UpdateVolume(int32_t /*Time*/) {
  ApplyVolume();
  return FVolume;
}

// ---- TSoundListLock -------------------------------------------------------------------------

TSoundListLock::TSoundListLock(TSoundSystem* AOwner) : Owner(AOwner) {
  Owner->SoundListLock.lock();
  Locked = true;
}

TSoundListLock::~TSoundListLock() { UnLock(); }

void TSoundListLock::CheckLocked() {
  if (!Locked) throw Exception(SSoundListNotLocked);
}

// CheckLocked guards only the request: the pointer answered must not be used after UnLock.
TSoundListTree* TSoundListLock::SoundList() {
  CheckLocked();
  return Owner->SoundListTree();
}

TSoundList* TSoundListLock::Music() {
  CheckLocked();
  return Owner->MusicList();
}

TSoundList* TSoundListLock::Sound() {
  CheckLocked();
  return Owner->SoundsList();
}

// Clearing Locked first makes a second UnLock, such as the destructor's after an explicit one, do
// nothing.
void TSoundListLock::UnLock() {
  if (!Locked) return;
  Locked = false;
  Owner->SoundListLock.unlock();
}

}  // namespace qb
