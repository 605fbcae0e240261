/*
 * Extends the base bitmap slide object with a panning track, an optional transparency track, a
 * transition and an effects part, and handles saving, loading, copying and describing them. Saving
 * writes four sub-chunks in a fixed order that the V6 loader must mirror, while the V5 loader
 * reads an older layout and converts old movement paths. Both loaders reset the object's state
 * first and finish with RestoreEmptyTracks, so neither the panning nor the movement track stays
 * empty after a failed or partial read. The track views hold plain pointers, so they must be
 * updated whenever a track is created or freed.
 */
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"

#include <cstring>

#include "pictureobjects/PlacementProperties.h"
#include "pictureobjects/TransparencyProperty.h"
#include "transitions/RandomTransition.h"

namespace qb {

TBaseExtBitmapSlideShowObject::TBaseExtBitmapSlideShowObject()
    : FTransparencyView(nullptr),
      FMovePanning(NewOwned<TPictureMoveTrack>()),
      FMovePanningView(nullptr),
      FTransition(New<TRandomTransitionPlugin>()),
      FBitmapFXData(New<TBitmapFXData>(AsIInterface())) {
  // The view is attached just once, because later code changes only the contents of the panning
  // track and keeps the track object itself.
  FMovePanningView.SetTrack(FMovePanning.get());
  SetPanningToDefault();
  FTransparencyProperty =
      Ref<IProperty>(New<TSlideShowObjectTransparencyProperty>(AsIInterface(), AsIInterface()));
  FProperties = Ref<IProperty>(New<TBaseBitmapExtSlideShowObjectProperties>(AsIInterface(), AsIInterface()));
  // The properties object must offer IHasTransition; without it construction fails here.
  if (!Query<IHasTransition>(FProperties)) throw Exception("");
}

TBaseExtBitmapSlideShowObject::~TBaseExtBitmapSlideShowObject() {
  // The effects part points back at this object: it goes first.
  FBitmapFXData.Reset();
}

void TBaseExtBitmapSlideShowObject::BeforeDestruction() {
  FTransparencyProperty = nullptr;
  TBaseBitmapSlideShowObject::BeforeDestruction();
}

// The effects interface is served by the owned part, but the reference is counted on this object,
// which keeps the part's owner alive. A null out pointer or an absent part falls through to the
// general lookup.
HResult TBaseExtBitmapSlideShowObject::QueryInterface(const Guid& iid, void** out) noexcept {
  if (iid == IBitmapFXData::IID && FBitmapFXData && out) {
    *out = static_cast<IBitmapFXData*>(FBitmapFXData.get());
    _AddRef();
    return S_OK;
  }
  return Implements::QueryInterface(iid, out);
}

void TBaseExtBitmapSlideShowObject::SetTransition(TTransitionPlugin* Value) {
  // Takes ownership of Value, and null removes the transition. Passing the current plugin must do
  // nothing, since a second owner for the same pointer would end in a double delete.
  if (Value == FTransition.get()) return;
  FTransition = Owned<TTransitionPlugin>(Value);
}

TTransparencyTrack* TBaseExtBitmapSlideShowObject::CreateTransparency() {
  // An existing track is returned as it is, with its key frames; only a new one has to be made
  // known to the view.
  if (!FTransparency) {
    FTransparency = NewOwned<TTransparencyTrack>();
    FTransparencyView.SetTrack(FTransparency.get());
  }
  return FTransparency.get();
}

void TBaseExtBitmapSlideShowObject::FreeTransparency() {
  // The view lets go before the track is freed, otherwise it would be left with a dangling
  // pointer.
  FTransparencyView.SetTrack(nullptr);
  FTransparency.Free();
}

// Leaves one key frame at time 0 with the bounds 0, 0, 1, 1, which QueryInformation reports as no
// panning.
void TBaseExtBitmapSlideShowObject::SetPanningToDefault() {
  FMovePanning->Clear();
  TTimeRect* k = FMovePanning->Add();
  k->SetTime(0);
  k->SetBounds(TDoubleRect{0, 0, 1, 1});
}

void TBaseExtBitmapSlideShowObject::ResetBitmapFXData() {
  FBitmapFXData.Reset();
  FBitmapFXData = Owned<TBitmapFXData>(New<TBitmapFXData>(AsIInterface()));
}

void TBaseExtBitmapSlideShowObject::RestoreEmptyTracks() {
  if (FMoveBounds->Count() == 0) SetMoveableToDefault();
  if (FMovePanning->Count() == 0) SetPanningToDefault();
}

bool TBaseExtBitmapSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TBaseBitmapSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  // Counts sub-chunks begun but not yet ended. It rises only after a successful begin and falls
  // before the end call, so the handler closes just what is still open and never retries a failed
  // end.
  int32_t open = 0;
  auto begin = [&] {
    KVF.BeginSubChunk(0);
    ++open;
  };
  auto end = [&] {
    --open;
    KVF.EndSubChunk();
  };
  try {
    bool ok = true;
    begin();
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round, later parts would be left out of the record.
    ok = FMovePanning->SaveToStream(&KVF) && ok;
    ok = FMoveBounds->SaveToStream(&KVF) && ok;
    KVF.WriteBool(FMoveBounds->Tangential());
    end();
    begin();
    // Without a transition the sub-chunk is still written, but empty. The loader relies on its
    // position and detects the emptiness with SubChunkEnd; the same holds for transparency below.
    if (FTransition) {
      WriteTransitionClass(&KVF, &FTransition->ClassType());
      ok = FTransition->SaveToStream(&KVF) && ok;
    }
    end();
    begin();
    if (FTransparency) ok = FTransparency->SaveToStream(&KVF) && ok;
    end();
    begin();
    ok = FBitmapFXData->GetData()->SaveToStream(&KVF) && ok;
    KVF.WriteBool(FBitmapFXData->GetEnabled());
    end();
    return ok;
  } catch (const Exception&) {
    while (open > 0) {
      --open;
      try {
        KVF.EndSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    }
    return false;
  }
}

bool TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  const bool base = TBaseBitmapSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header);
  // The old state is dropped whether or not the base load succeeded, so nothing from before the
  // load mixes with the record.
  ClearPanning();
  ClearMoveable();
  FreeTransition();
  FreeTransparency();
  ResetBitmapFXData();
  if (!base) {
    RestoreEmptyTracks();
    return false;
  }
  bool ok = true;
  bool open = false;
  auto begin = [&] {
    KVF.BeginReadSubChunk();
    open = true;
  };
  auto skip = [&] {
    // Cleared before the call, so that a throwing SkipSubChunk is not called a second time by the
    // handler.
    open = false;
    KVF.SkipSubChunk();
  };
  try {
    begin();
    ok = FMovePanning->LoadFromStream(&KVF) && ok;
    ok = FMoveBounds->LoadFromStream(&KVF) && ok;
    // The tangential flag is read only if data remains and the format is at least 0x500; otherwise
    // the track keeps its current setting.
    if (!KVF.SubChunkEnd() && KVF.GetFileFormatVersion() >= 0x500) FMoveBounds->SetTangential(KVF.ReadBool());
    skip();

    begin();
    if (!KVF.SubChunkEnd()) {
      // If no class comes back, the object stays without a transition, the rest of the sub-chunk
      // is skipped and the load still counts as successful.
      if (const MetaClass* cls = ReadTransitionClass(&KVF)) {
        SetTransition(CreateTransition(*cls));
        if (FTransition) ok = FTransition->LoadFromStream(&KVF) && ok;
      }
    }
    skip();

    begin();
    // The track is created only when there is data, so an empty sub-chunk leaves FTransparency
    // null.
    if (!KVF.SubChunkEnd()) ok = CreateTransparency()->LoadFromStream(&KVF) && ok;
    skip();

    begin();
    ok = FBitmapFXData->GetData()->LoadFromStream(&KVF) && ok;
    FBitmapFXData->SetEnabled(KVF.ReadBool());
    skip();
  } catch (const Exception&) {
    if (open) try {
        KVF.SkipSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    ok = false;
  }
  RestoreEmptyTracks();
  return ok;
}

bool TBaseExtBitmapSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  // Here the defaults are set before the base loader runs, so they cannot overwrite what it reads.
  // The V5 sub-chunks follow in the order transparency, panning, movement, old path, transition.
  FreeTransparency();
  SetPanningToDefault();
  SetMoveableToDefault();
  FreeTransition();
  ResetBitmapFXData();
  bool ok = TBaseBitmapSlideShowObject::DoLoadFromKVFStreamV5(KVF);
  if (ok) {
    bool open = false;
    auto begin = [&] {
      KVF.BeginReadSubChunk();
      open = true;
    };
    auto skip = [&] {
      open = false;
      KVF.SkipSubChunk();
    };
    try {
      begin();
      // The leading integer tells whether a track follows; zero means none.
      if (KVF.ReadInteger() != 0) ok = CreateTransparency()->LoadFromStream(&KVF) && ok;
      skip();

      begin();
      (void)KVF.ReadInteger();
      // The integer just read is discarded; remaining data alone decides whether there is a track
      // to load.
      if (!KVF.SubChunkEnd()) ok = FMovePanning->LoadFromStream(&KVF) && ok;
      skip();

      begin();
      (void)KVF.ReadInteger();
      if (!KVF.SubChunkEnd()) ok = FMoveBounds->LoadFromStream(&KVF) && ok;
      skip();

      begin();
      if (!KVF.SubChunkEnd() && KVF.ReadInteger() != 0) {
        // An old movement path: its key frames become movement key frames that keep the
        // picture's ratio; the first has the placement's size, the later ones take theirs.
        const TDoubleRect placement = GetPlacement();
        // The placement was copied beforehand, so clearing the movement track cannot alter the
        // size used below.
        ClearMoveable();
        Owned<TPictureMoveTrack> path = NewOwned<TPictureMoveTrack>();
        ok = path->LoadFromStream(&KVF) && ok;
        for (int32_t i = 0; i < path->Count(); ++i) {
          // Each key frame is cloned because path keeps owning its items. The clone is released to
          // FMoveBounds only at the end, so an exception before that does not leak it.
          Owned<TTimeRect> k(path->GetItem(i)->CloneAsObject());
          k->SetStretchmode(smStretchRatio);
          // With a placement from 0.25 to 0.75, the first key frame gets width 0.5 and the later
          // ones get -1.
          k->SetWidth(i == 0 ? placement.Right - placement.Left : -1);
          k->SetHeight(i == 0 ? placement.Bottom - placement.Top : -1);
          FMoveBounds->Add(k.Release());
        }
        FMovePanning->Clear();
        TTimeRect* pan = FMovePanning->Add();
        pan->SetTime(0);
        pan->SetBounds(TDoubleRect{0, 0, 1, 1});
        pan->SetStretchmode(smStretchRatio);
      }
      skip();

      begin();
      if (KVF.ReadInteger() != 0) {
        if (const MetaClass* cls = ReadTransitionClass(&KVF)) {
          SetTransition(CreateTransition(*cls));
          if (FTransition) ok = FTransition->LoadFromStream(&KVF) && ok;
        }
      }
      skip();
    } catch (const Exception&) {
      if (open) try {
          KVF.SkipSubChunk();
        } catch (const Exception&) {
          // The record has failed already; closing it is only tidying up.
        }
      ok = false;
    }
  }
  RestoreEmptyTracks();
  // Runs after RestoreEmptyTracks, on the final tracks and even after a failed read. Two panning
  // key frames, for example, are enough to switch off the background fill and drop the transition
  // just loaded.
  if (FMovePanning->Count() > 1 || FMoveBounds->SizeChanging() || FMoveBounds->RotationUsed()) {
    FFillBackgroundMode = fbOff;
    FreeTransition();
  }
  return ok;
}

Ref<IGUIDList> TBaseExtBitmapSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TBaseBitmapSlideShowObject::QueryTasks();
  // The effects task is listed only while effects are enabled, matching the test in
  // QueryTaskProperties; the tasks below are always listed.
  if (FBitmapFXData->GetEnabled()) list->Add(EffectsTask);
  for (const Guid& task : {"{11D6E03D-53D5-4E83-9AD6-4F637FB5965B}"_guid, "{2CF628AA-1144-4E3B-86B0-A97C66758E85}"_guid,
                           "{226274F8-89EA-4F6E-86B6-B47C748F184C}"_guid, TransparencyTask})
    list->Add(task);
  return list;
}

int32_t TBaseExtBitmapSlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  TBaseBitmapSlideShowObject::QueryTaskProperties(ATask, SrcList);
  if (FBitmapFXData->GetEnabled() && (ATask == EffectsTask || ATask == AllPropertiesTask))
    if (Ref<IProperty> effects = FBitmapFXData->GetData()) AppendTaskProperty(SrcList, effects.get(), alTop, false);
  if (ATask == TransparencyTask || ATask == AllPropertiesTask)
    AppendTaskProperty(SrcList, FTransparencyProperty.get(), alClient);
  return 0;
}

void TBaseExtBitmapSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TBaseBitmapSlideShowObject::DoAssign(Source);
  auto* s = dynamic_cast<TBaseExtBitmapSlideShowObject*>(Source);
  // A source of another kind supplies only what the base copies. Self-assignment is excluded
  // because FreeTransparency would destroy the track about to be cloned.
  if (s && s != this) {
    FreeTransparency();
    if (s->FTransparency) {
      FTransparency = Owned<TTransparencyTrack>(s->FTransparency->Clone());
      FTransparencyView.SetTrack(FTransparency.get());
    }
    FMovePanning->Assign(s->FMovePanning.get());
    if (FMovePanning->Count() == 0) SetPanningToDefault();
    // The transition is cloned because each object owns its plugin; a source without one clears it
    // here too.
    SetTransition(s->FTransition ? s->FTransition->Clone() : nullptr);
    ResetBitmapFXData();
    FBitmapFXData->GetData()->Assign(s->FBitmapFXData->GetData().get());
    FBitmapFXData->SetEnabled(s->FBitmapFXData->GetEnabled());
  }
  DeInit();
}

namespace {

// An enabled item on any level of the tree (an item that cannot be switched off counts).
bool HoldsEnabledItem(ITreeItemList* Items) {
  const int32_t n = Items ? Items->Count() : 0;
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> item = Items->GetItem(i);
    Ref<IItemEnabled> enabled = Query<IItemEnabled>(item);
    if (!enabled || enabled->GetEnabled()) return true;
    // A disabled item does not end the search, since an enabled one may sit among its children.
    if (item && item->HasChildren() && HoldsEnabledItem(item->GetItems().get())) return true;
  }
  return false;
}

bool ChainHoldsEnabledItem(const Ref<IBitmapFXTree>& Chain) {
  // A missing chain, or one that offers no ITree, counts as holding nothing enabled.
  Ref<ITree> tree = Chain ? Query<ITree>(Chain) : nullptr;
  return tree && HoldsEnabledItem(tree->GetItems().get());
}

}  // namespace

TSlideShowObjectInfoResult TBaseExtBitmapSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                                           int32_t ResSize, int32_t* BufferSizeNeeded) {
  const TSlideShowObjectInfoResult inherited =
      TBaseBitmapSlideShowObject::QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  // Only the modifier query is extended, and only after the base reported success, which is taken
  // to mean that Res holds the 16-bit flag word.
  if (InfoType != soiModifiers || inherited != soirOK) return inherited;
  uint16_t flags = 0;
  std::memcpy(&flags, Res, 2);
  // Bits are added to those of the base. If it gave 0x0001, two transparency key frames and a
  // transition make 0x0045.
  if (FTransparency && FTransparency->Count() > 1) flags |= 0x0040;
  // A single key frame also counts as panning if it shows only a part: bounds 0, 0, 0.5, 0.5 set
  // 0x0400, while 0, 0, 1, 1 with no size change do not.
  if (FMovePanning->Count() > 1 ||
      (FMovePanning->Count() == 1 &&
       (FMovePanning->SizeChanging() || FMovePanning->GetItem(0)->GetBounds() != TDoubleRect{0, 0, 1, 1})))
    flags |= 0x0400;
  if (FTransition) flags |= 0x0004;
  if (FBitmapFXData->GetEnabled()) {
    if (ChainHoldsEnabledItem(FirstEffectTree())) flags |= 0x0080;
    if (ChainHoldsEnabledItem(SecondEffectTree())) flags |= 0x0100;
  }
  std::memcpy(Res, &flags, 2);
  return soirOK;
}

bool TBaseExtBitmapSlideShowObject::IsFixedBitmap() {
  // One panning key frame still counts as fixed, even with cropped bounds; a second one or any
  // rotation does not.
  return TBaseBitmapSlideShowObject::IsFixedBitmap() && FMovePanning->Count() < 2 && !FMoveBounds->RotationUsed();
}

}  // namespace qb
