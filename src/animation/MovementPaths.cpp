/*
 * Stores, loads and copies pairs of rectangle tracks as presets in a chunked stream. A save wraps
 * the target stream in a writer, stamps format and version, and writes one chunk per path, each
 * with two sub-chunks. A load walks the chunks back into fresh path objects and swaps them in at
 * the end. Copying a pair takes the same route through memory, so whatever the format omits has to
 * be carried over separately. The stream and file entry points turn an Exception into false, while
 * the chunk writers below them let it pass.
 */
#include "animation/MovementPaths.h"



#include "core/AfterInitialization.h"
#include "core/ScopeGuard.h"
#include "platform/FilePaths.h"
#include "streams/chunked/StreamBase.h"
#include "streams/settings/ProgramProperties.h"

// Generated at build time: registers the built-in presets in the resource store.
void qb_resources_qb_animation_RCDATA();

namespace qb {

namespace {

// Runs Body inside a sub-chunk of version 0 that is closed also when Body raises.
template <class F>
auto InSubChunk(TKVFStreamWinTypes& KVF, F&& Body) {
  KVF.BeginSubChunk(0);
  // The guard is set up only after the sub-chunk was opened, so a failing BeginSubChunk is not
  // answered with an EndSubChunk. Body's result is computed before the guard closes the sub-chunk.
  auto endChunk = Finally([&] { KVF.EndSubChunk(); });
  return Body();
}

// The same inside a chunk.
template <class F>
auto InChunk(TKVFStreamWinTypes& KVF, uint32_t Type, F&& Body) {
  KVF.BeginChunk(Type);
  auto endChunk = Finally([&] { KVF.EndChunk(); });
  return Body();
}


}  // namespace

// ---- TMovementPath ---------------------------------------------------------------------------

TMovementPath::TMovementPath() : FTimeToValue(New<TMovementPathTrack>()) {}

// The old track is replaced, so a pointer taken from TimeToValue() before this call must not be
// used afterwards.
void TMovementPath::Clear() { FTimeToValue = Owned<TMovementPathTrack>(New<TMovementPathTrack>()); }

void TMovementPath::Assign(TMovementPath* Source) {
  if (!Source || Source == this) return;
  FTimeToValue->Assign(static_cast<TTimeToVector<TTimeRect>*>(Source->FTimeToValue.get()));
}

Owned<TMovementPath> TMovementPath::Clone() {
  // Makes a plain TMovementPath even when called on a descendant, unlike
  // TCombinedMovementPath::Clone.
  Owned<TMovementPath> copy(New<TMovementPath>());
  copy->Assign(this);
  return copy;
}

bool TMovementPath::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  InSubChunk(KVF, [&] {
    KVF.WriteDoubleRect(TDoubleRect{0, 0, 1, 1});
    return true;
  });
  return InSubChunk(KVF, [&] { return FTimeToValue->SaveToStream(&KVF); });
}

bool TMovementPath::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  // The old key frames are gone before anything is read, so a failed load leaves the track empty
  // or partly filled. A caller that must keep its old content loads into a new object, as
  // TCombinedMovementPath does.
  FTimeToValue->Clear();
  bool open = false;
  try {
    KVF.BeginReadSubChunk();
    KVF.SkipSubChunk();  // the reference rectangle is always 0, 0, 1, 1
    KVF.BeginReadSubChunk();
    open = true;
    const bool result = FTimeToValue->LoadFromStream(&KVF);
    // Cleared before the skip: if the skip itself raises, the handler does not try to leave the
    // same sub-chunk twice.
    open = false;
    KVF.SkipSubChunk();
    return result;
  } catch (const Exception&) {
    if (open) {
      try {
        KVF.SkipSubChunk();
      } catch (const Exception&) {
        // The failure being handled is the one that counts; this one would only hide it.
      }
    }
    return false;
  }
}

// ---- TCombinedMovementPath -------------------------------------------------------------------

TCombinedMovementPath::TCombinedMovementPath()
    : FPanningPath(New<TMovementPath>()), FMovementPath(New<TMovementPath>()) {}

void TCombinedMovementPath::Clear() {
  // Empties the tracks in place, so the track objects and their settings, such as clipping,
  // survive.
  if (FMovementPath) FMovementPath->TimeToValue()->Clear();
  if (FPanningPath) FPanningPath->TimeToValue()->Clear();
}

Owned<TCombinedMovementPath> TCombinedMovementPath::Clone() {
  // Created through the runtime class, so a descendant is cloned as its own class.
  TObject* obj = ClassType().Create();
  auto* copy = dynamic_cast<TCombinedMovementPath*>(obj);
  if (!copy) {
    obj->Free();
    return Owned<TCombinedMovementPath>();
  }
  // Ownership is taken before Assign, so the copy is freed if Assign raises.
  Owned<TCombinedMovementPath> result(copy);
  result->Assign(this);
  return result;
}

void TCombinedMovementPath::Assign(TCombinedMovementPath* Source) {
  if (!Source || Source == this) return;
  TMemoryStream ms;
  if (!Source->SaveToStream(ms)) return;
  ms.SetPosition(0);
  // A successful load installs new path objects whose tracks start with clipping off, so the
  // switches can only be copied after it. A failed save or load returns early and leaves this
  // object's paths as they were.
  if (!LoadFromStream(ms)) return;
  // The file does not hold the clipping switches.
  FMovementPath->TimeToValue()->SetClipping(Source->FMovementPath->TimeToValue()->Clipping());
  FPanningPath->TimeToValue()->SetClipping(Source->FPanningPath->TimeToValue()->Clipping());
}

bool TCombinedMovementPath::SaveToFile(const std::string& vFileName) {
  try {
    return platform::ReplaceFileAtomically(vFileName, [&](const std::string& Written) {
      // The file object lives only inside the callback, so it is closed before control returns to
      // the replacing step.
      TFileStream file(Written, fmCreate);
      const bool saved = SaveToStream(file);
      file.Flush();
      return saved;
    });
  } catch (const Exception&) {
    return false;
  }
}

bool TCombinedMovementPath::LoadFromFile(const std::string& vFileName) {
  try {
    // Others may read the file meanwhile, but not write to it.
    TFileStream file(vFileName, fmOpenRead | fmShareDenyWrite);
    return LoadFromStream(file);
  } catch (const Exception&) {
    return false;
  }
}

bool TCombinedMovementPath::SaveToStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamCreate));
    kvf->SetFormat(KVF_FORMAT_MOVEMENT_PATHS);
    kvf->SetFileFormatVersion(KVF_VERSION_MOVEMENT_PATHS);
    const bool result = SaveToKVFStream(*kvf);
    // Closed explicitly inside the try, so that an Exception raised while finishing the header
    // also answers false.
    kvf->Close();  // completes the header
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TCombinedMovementPath::SaveToStream(IStream* Stream) {
  if (!Stream) return false;
  TIStreamWrapper wrapper{Ref<IStream>(Stream)};
  return SaveToStream(wrapper);
}

bool TCombinedMovementPath::LoadFromStream(TStream& Stream) {
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&Stream, ssStreamOpenRead));
    return LoadFromKVFStream(*kvf);
  } catch (const Exception&) {
    return false;
  }
}

bool TCombinedMovementPath::LoadFromStream(IStream* Stream) {
  if (!Stream) return false;
  TIStreamWrapper wrapper{Ref<IStream>(Stream)};
  return LoadFromStream(wrapper);
}

bool TCombinedMovementPath::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  bool result = false;
  if (FMovementPath)
    result = InChunk(KVF, KVF_CHUNK_MOVEMENT_PATH, [&] { return FMovementPath->SaveToKVFStream(KVF); });
  if (FPanningPath) {
    // Kept in its own variable so that the chunk is written even after the movement path answered
    // false; true and false then combine to false. An exception from the first chunk does prevent
    // this one.
    const bool panning = InChunk(KVF, KVF_CHUNK_PANNING_PATH, [&] { return FPanningPath->SaveToKVFStream(KVF); });
    result = panning && result;
  }
  return result;
}

bool TCombinedMovementPath::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (KVF.GetFormat() != KVF_FORMAT_MOVEMENT_PATHS) return false;
  // The paths are read into new objects and take the place of the present ones only when the
  // whole file loaded: a damaged preset never wipes what the object held.
  Owned<TMovementPath> movement, panning;
  try {
    const int32_t chunks = KVF.Header.NumChunks;
    for (int32_t i = 0; i < chunks; ++i) {
      TKVFChunkHeader header{};
      KVF.BeginReadChunk(header);
      // Chunks are matched by type, not by position. With types 256, 300, 257 the slots are
      // movement, null and panning, and the middle chunk is passed over.
      Owned<TMovementPath>* slot = header.Type_ == KVF_CHUNK_MOVEMENT_PATH  ? &movement
                                   : header.Type_ == KVF_CHUNK_PANNING_PATH ? &panning
                                                                            : nullptr;
      bool ok = true;
      if (slot) {
        *slot = Owned<TMovementPath>(New<TMovementPath>());
        // Each matching chunk starts from an empty path, so if a type occurs twice the later chunk
        // wins.
        ok = (*slot)->LoadFromKVFStream(KVF);
      }
      // Needed for known and unknown types alike: it leaves the current chunk, however much of it
      // was read, before the next header is read.
      KVF.SkipChunk();
      if (!ok) return false;
    }
  } catch (const Exception&) {
    return false;
  }
  // Reached only when no chunk failed. A header that counts 0 chunks therefore succeeds and
  // changes nothing.
  if (movement) FMovementPath = std::move(movement);
  if (panning) FPanningPath = std::move(panning);
  return true;
}

// ---- TMovementPathProperties -----------------------------------------------------------------

std::string TMovementPathProperties::PropertyEditorClassName() { return inherited::PropertyEditorClassName(); }

namespace {

void AddMovementPathProperties() { AddGeneralProgramSettings(TMovementPathProperties::StaticClass()); }

}  // namespace

Unit MovementPathsUnit{"MovementPaths",
                       [] {
                         qb_resources_qb_animation_RCDATA();
                         // The presets are registered at once, while the settings class is only
                         // queued here and added when the after-initialization queue runs.
                         GetAfterInitialization()->AddProcedure(&AddMovementPathProperties);
                       },
                       nullptr};

}  // namespace qb
