/*
 * Records changes to a slideshow as undo steps and plays them back. TSlideShowUndoList holds the
 * steps as a stack; a step writes one chunk per object into a memory stream, and its class decides
 * through WriteUndoObject and RestoreUndoObject what a chunk contains. A step is recorded either
 * in one CreateUndo call or by BeginUndo, AddUndo and EndUndo, which share FCurrentUndoStep.
 * Execute finds the chunks again and restores them one by one. When the steps together outgrow the
 * memory limit, Persist moves their bytes to files. TISlideShowUndo forwards calls on an object to
 * the list of its slideshow.
 */
#include "document/SlideShowUndo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Logging.h"
#include "core/Random.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowTools.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/files/FileSystemTools.h"

namespace qb {

namespace {

constexpr TUpdateItemMoreInfo kUndoMore = UpdateItemMoreSet({uimFullUpdate, uimUndo});
constexpr int32_t kUndoRandomRange = 268435455;

std::string UndoFolder() { return GetWinTempDir() + UNDO_FOLDER + "/"; }

std::string UndoFileName(int32_t Number) { return UndoFolder() + "Undo" + std::to_string(Number) + ".kfu"; }

bool FileExists(const std::string& Name) {
  std::error_code ec;
  // With the error_code overload a path that cannot be examined counts as absent instead of
  // throwing.
  return std::filesystem::exists(Name, ec);
}

// Update items of a subtree: each child's subtree in child order, then the object itself.
void AddSubtreeUpdates(TUpdateList& Updates, TSlideShowObject* Obj) {
  if (TSlideShowObjectList* children = Obj->GetChildren())
    for (int32_t i = 0; i < children->Count(); ++i) AddSubtreeUpdates(Updates, children->GetSlideShowObject(i));
  Updates.Add(nullptr, Obj, utDeleted, kUndoMore);
}

// Gives 0 for an object that does not answer IInternalOffsetTime.
int32_t UndoInternalOffsetOf(TSlideShowObject* Obj) {
  if (Ref<IInternalOffsetTime> o = Query<IInternalOffsetTime>(Obj->AsIInterface())) return o->GetInternalOffsetTime();
  return 0;
}

// Inserting gives an object on track 0 the track of its new neighbour; an object put back keeps
// the track it was recorded with (a collage numbers its children's tracks itself).
void KeepRecordedTrack(TSlideShowObject* Obj, int32_t Track) {
  TSlideShowObjectList* owner = Obj->GetOwnerList();
  TSlideShowObject* parent = owner ? owner->OwnerObject() : nullptr;
  if (parent && Query<ICollage>(parent->AsIInterface())) return;
  Obj->SetTrack(Track);
}

// The returned path is not null even when reading fails; Ok alone tells whether its content was
// loaded.
Ref<IPath> ReadPath(TKVFStreamWinTypes& Stream, bool& Ok) {
  Ref<IPath> path(New<TPath>());
  Ok = path->LoadFromStream(&Stream);
  return path;
}

}  // namespace

// ---- step ----

TSlideShowUndoStep::TSlideShowUndoStep() = default;

// The stream goes before the memory it was opened on. A persisted step owns its file, so the file
// is removed with the step; a failed removal is logged and nothing more.
TSlideShowUndoStep::~TSlideShowUndoStep() {
  if (FKVFStream) {
    FKVFStream->Free();
    FKVFStream = nullptr;
  }
  if (FMemory) {
    FMemory->Free();
    FMemory = nullptr;
  }
  if (!FFilename.empty() && FileExists(FFilename)) {
    std::error_code ec;
    if (!std::filesystem::remove(FFilename, ec) || ec)
      LogCategoryWarningFmt("Undo", "Cannot delete the undo file %s: %s", FFilename, ec.message());
  }
}

// Draws numbers until no file has the name. Nothing is created here, so the name is free only at
// the moment of the test; Persist draws its own names and relies on exclusive creation instead.
std::string TSlideShowUndoStep::GetUndoFilename() {
  std::string name;
  do name = UndoFileName(Random(kUndoRandomRange));
  while (FileExists(name));
  return name;
}

// The base step writes and restores nothing and reports success; the derived steps supply the
// record formats.
bool TSlideShowUndoStep::WriteUndoObject(TKVFStreamWinTypes&, TSlideShowObject*) { return true; }

bool TSlideShowUndoStep::RestoreUndoObject(TKVFStreamWinTypes&, TSlideShow&, std::vector<TSlideShowObject*>&) {
  return true;
}

// Starts the recording afresh. An empty Caption keeps the one the step already has, which the
// derived constructors load. If the stream cannot be set up, FKVFStream stays null, and that is
// the sign by which AddUndo, CreateUndo and EndCreateUndo see that there is nothing to write to.
void TSlideShowUndoStep::BeginCreateUndo(const std::string& Caption) {
  if (!Caption.empty()) FCaption = Caption;
  FFilename.clear();
  if (FKVFStream) {
    FKVFStream->Free();
    FKVFStream = nullptr;
  }
  if (FMemory) FMemory->Free();
  FMemory = New<TMemoryStream>();
  try {
    FKVFStream = New<TKVFStreamWinTypes>(FMemory, ssStreamCreate);
    FKVFStream->SetFormat(UNDO_FORMAT);
    FKVFStream->SetFileFormatVersion(UNDO_VERSION);
  } catch (const std::exception&) {
    if (FKVFStream) FKVFStream->Free();
    FKVFStream = nullptr;
  }
}

// Closes the recording but leaves the bytes in FMemory, where Execute or Persist finds them. The
// stream is freed even when Close throws. As the pointer is cleared, a second call returns false.
bool TSlideShowUndoStep::EndCreateUndo() {
  if (!FKVFStream) return false;
  bool ok = true;
  try {
    FKVFStream->Close();
  } catch (const std::exception&) {
    ok = false;
  }
  FKVFStream->Free();
  FKVFStream = nullptr;
  return ok;
}

// With Recursive the children are written before their collection, last child first: a collection
// holding a and b gives the chunks b, a, collection. When inserts are undone in that order,
// removing b leaves the recorded index of a valid, and the collection goes last. Components of a
// composite are skipped. The first failure ends the recursion, and the collection above it is then
// not written.
bool TSlideShowUndoStep::AddUndo(TSlideShowObject* UndoObject, bool Recursive) {
  if (!UndoObject || !FKVFStream) return false;
  if (Recursive) {
    if (Ref<ICollection> c = Query<ICollection>(UndoObject->AsIInterface())) {
      if (TSlideShowObjectList* children = c->Collection()) {
        for (int32_t i = children->Count() - 1; i >= 0; --i) {
          TSlideShowObject* child = children->GetSlideShowObject(i);
          if (Query<ICompositeComponent>(child->AsIInterface())) continue;
          if (!AddUndo(child, Recursive)) return false;
        }
      }
    }
  }
  return WriteUndoObject(*FKVFStream, UndoObject);
}

bool TSlideShowUndoStep::CreateUndo(const std::vector<TSlideShowObject*>& UndoObjects, const std::string& Caption,
                                    TUndoLinkType Link) {
  FLinkType = Link;
  BeginCreateUndo(Caption);
  if (!FKVFStream) return false;
  bool result = true;
  try {
    for (TSlideShowObject* o : UndoObjects) {
      // A component is not recorded by itself: its composite takes its place in the record. If no
      // composite is found, the object stays as given.
      TSlideShowObject* rec = o;
      if (Query<ICompositeComponent>(o->AsIInterface()))
        if (Ref<ISlideShowObject> owner = GetCompositeOwnerOrSelf(Query<ISlideShowObject>(o->AsIInterface()).get()))
          rec = owner->SlideShowObject();
      if (!WriteUndoObject(*FKVFStream, rec)) {
        result = false;
        break;
      }
    }
  } catch (const std::exception&) {
    result = false;
  }
  // Runs after a failed write as well, because it also releases the stream; a failure to close
  // makes the whole recording fail.
  if (!EndCreateUndo()) result = false;
  return result;
}

// Moves the recorded bytes to a file and frees the memory. A step that has been persisted already
// has no FMemory and returns at once. On every failing path the bytes stay in memory, so the step
// can still be executed.
void TSlideShowUndoStep::Persist() {
  if (!FMemory) return;
  const std::string folder = UndoFolder();
  // With an empty temp directory the folder would consist of UNDO_FOLDER alone, so nothing is
  // written in that case.
  if (GetWinTempDir().empty() || !platform::ForceDirectories(folder)) {
    FFilename.clear();
    return;
  }
  // The number is only a proposal: the exclusive creation decides, a taken name draws again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = UndoFileName(Random(kUndoRandomRange));
    const int err = platform::WriteNewFileExclusive(name, FMemory->Memory(), FMemory->GetSize());
    // A taken name leads to another draw, up to 100 in all; any other error ends the attempt at
    // once.
    if (err == EEXIST) continue;
    if (err != 0) {
      LogCategoryWarningFmt("Undo", "Cannot write the undo file %s: %s", name, std::strerror(err));
      FFilename.clear();
      return;
    }
    // The memory is released only after the write has succeeded, and from then on OpenForReading
    // takes the file.
    FFilename = name;
    FMemory->Free();
    FMemory = nullptr;
    return;
  }
  FFilename.clear();
}

// Zero once the step has been persisted, so PersistSteps counts only what is still in memory.
int64_t TSlideShowUndoStep::GetUndoSize() const { return FMemory ? FMemory->GetSize() : 0; }

// Memory has precedence over the file. It is rewound first because its position is wherever the
// last use left it. The caller frees the returned stream; null means the step has no data.
TKVFStreamWinTypes* TSlideShowUndoStep::OpenForReading() {
  if (FMemory) {
    FMemory->SetPosition(0);
    return New<TKVFStreamWinTypes>(FMemory, ssStreamOpenRead);
  }
  if (!FFilename.empty() && FileExists(FFilename)) return New<TKVFFileWinTypes>(FFilename, ssStreamOpenRead);
  return nullptr;
}

namespace {
// The start positions of the step's chunks, in the order written.
std::vector<int64_t> ChunkStarts(TKVFStreamWinTypes& KVF) {
  std::vector<int64_t> starts;
  const int32_t chunks = KVF.NumChunks();
  KVF.GotoFirstChunk();
  for (int32_t i = 0; i < chunks && !KVF.Eof(); ++i) {
    // Taken before the header is read, since reading moves the position. Length is added to this
    // start, not to the position after the header: a chunk at 12 with Length 40 puts the next one
    // at 52.
    const int64_t start = KVF.GetStreamPosition();
    TKVFChunkHeader h;
    KVF.ReadChunkHeader(h);
    starts.push_back(start);
    KVF.Seek(start + h.Length);
  }
  return starts;
}
}  // namespace

// Replays the chunks in the order written. After the first failed restore the remaining chunks are
// passed over, and what was restored before stays as it is. With bIgnore nothing is restored, yet
// a readable step still reports success. FRemovedPaths belongs to a single run and is therefore
// cleared first.
bool TSlideShowUndoStep::Execute(TSlideShow& SlideShow, std::vector<TSlideShowObject*>& RestoredObjects,
                                 bool bIgnore) {
  FRemovedPaths.clear();
  TKVFStreamWinTypes* kvf = nullptr;
  bool result = false;
  try {
    kvf = OpenForReading();
    if (kvf && kvf->GetFormat() == UNDO_FORMAT) {
      result = true;
      for (int64_t start : ChunkStarts(*kvf)) {
        // Seeking to the recorded start makes each restore independent of how far the one before
        // it read; some return before the end of their chunk.
        kvf->Seek(start);
        TKVFChunkHeader h;
        kvf->ReadChunkHeader(h);
        // The test relies on UNDO_CHUNK_INSERT being the lowest and UNDO_CHUNK_MOVE the highest of
        // the record types; chunks outside that range are passed over.
        if (h.Type_ >= UNDO_CHUNK_INSERT && h.Type_ <= UNDO_CHUNK_MOVE && !bIgnore && result)
          result = RestoreUndoObject(*kvf, SlideShow, RestoredObjects);
      }
    }
  } catch (const std::exception&) {
    result = false;
  }
  if (kvf) kvf->Free();
  return result;
}

// The same replay from the last chunk to the first, for steps whose records each build on the ones
// before: the latest change is undone first. For the chunks b, a, collection it handles the
// collection before its children. The loop ends at the first failure.
bool TSlideShowUndoBottomUp::Execute(TSlideShow& SlideShow, std::vector<TSlideShowObject*>& RestoredObjects,
                                     bool bIgnore) {
  FRemovedPaths.clear();
  TKVFStreamWinTypes* kvf = nullptr;
  bool result = false;
  try {
    kvf = OpenForReading();
    if (kvf && kvf->GetFormat() == UNDO_FORMAT) {
      result = true;
      const std::vector<int64_t> starts = ChunkStarts(*kvf);
      for (auto it = starts.rbegin(); it != starts.rend() && result; ++it) {
        kvf->Seek(*it);
        TKVFChunkHeader h;
        kvf->ReadChunkHeader(h);
        if (h.Type_ >= UNDO_CHUNK_INSERT && h.Type_ <= UNDO_CHUNK_MOVE && !bIgnore)
          result = RestoreUndoObject(*kvf, SlideShow, RestoredObjects);
      }
    }
  } catch (const std::exception&) {
    result = false;
  }
  if (kvf) kvf->Free();
  return result;
}

// ---- modify ----

TSlideShowUndoModify::TSlideShowUndoModify() { FCaption = LoadResString(SUndoModifyCaption); }

// Writes the path and then the object's present state, so it has to run before the modification.
// The inner try makes sure that EndChunk is reached when saving throws; the outer one covers the
// chunk calls themselves. The insert and delete records are built the same way.
bool TSlideShowUndoModify::WriteUndoObject(TKVFStreamWinTypes& Stream, TSlideShowObject* Object) {
  bool result = false;
  try {
    Stream.BeginChunk(UNDO_CHUNK_MODIFY);
    try {
      result = Object->Path()->SaveToStream(&Stream) && Object->SaveToKVFStream(Stream);
    } catch (const std::exception&) {
      result = false;
    }
    Stream.EndChunk();
  } catch (const std::exception&) {
    result = false;
  }
  return result;
}

bool TSlideShowUndoModify::RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                                             std::vector<TSlideShowObject*>&) {
  bool ok = false;
  Ref<IPath> path = ReadPath(Stream, ok);
  TSlideShowObject* obj = SlideShow.Objects()->FindSlideShowObject(path.get());
  // An object that is no longer at its path counts as success, so the other records of the step
  // are still restored.
  if (!obj) return true;
  // Loads into the existing object instead of replacing it, so pointers to it stay valid.
  const bool loaded = obj->LoadFromKVFStream(Stream);
  SlideShow.Updates().Add(nullptr, obj, utModified, UpdateItemMoreSet(uimUndo));
  return loaded;
}

// ---- insert ----

TSlideShowUndoInsert::TSlideShowUndoInsert() { FCaption = LoadResString(SUndoInsertCaption); }

// The path is all that is needed, as undoing an insertion means removing what lies there. It is
// the path at the time of the call, so the record is made after the object has been inserted.
bool TSlideShowUndoInsert::WriteUndoObject(TKVFStreamWinTypes& Stream, TSlideShowObject* Object) {
  bool result = false;
  try {
    Stream.BeginChunk(UNDO_CHUNK_INSERT);
    try {
      result = Object->Path()->SaveToStream(&Stream);
    } catch (const std::exception&) {
      result = false;
    }
    Stream.EndChunk();
  } catch (const std::exception&) {
    result = false;
  }
  return result;
}

bool TSlideShowUndoInsert::RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                                             std::vector<TSlideShowObject*>&) {
  bool ok = false;
  Ref<IPath> path = ReadPath(Stream, ok);
  // A record of a child of a collection taken out earlier in this step: the child went with it,
  // and whatever lies at its path now is another object. A record at the very path of an object
  // taken out earlier is not skipped: objects inserted one after another at the same index all
  // have that path, and each comes back there once the later ones are gone.
  std::vector<int32_t> indices;
  const int32_t depth = path ? path->Count() : 0;
  indices.reserve(static_cast<std::size_t>(depth));
  for (int32_t k = 0; k < depth; ++k) {
    // The test comes before the push, so the full path itself is never looked up. With 2 already
    // removed, a record 2, 1 is skipped when indices holds 2, whereas a record 2 is compared only
    // as the empty prefix and goes on to be removed.
    if (FRemovedPaths.count(indices)) return ok;  // a proper prefix of the record was taken out
    indices.push_back(path->GetItem(k));
  }
  TSlideShowObject* obj = SlideShow.Objects()->FindSlideShowObject(path.get());
  if (obj) {
    // Queued before the deletion, while the subtree can still be walked.
    AddSubtreeUpdates(SlideShow.Updates(), obj);
    TSlideShowObjectList* owner = obj->GetOwnerList();
    FRemovedPaths.insert(std::move(indices));
    owner->Delete(owner->IndexOf(obj));
  }
  return ok;
}

// ---- delete ----

TSlideShowUndoDelete::TSlideShowUndoDelete() { FCaption = LoadResString(SUndoDeleteCaption); }

// Writes the path, the object with its class name, from which the restore creates it again, and a
// flag for its track. It has to run while the object is still in the tree, since both its path and
// its siblings are read here.
bool TSlideShowUndoDelete::WriteUndoObject(TKVFStreamWinTypes& Stream, TSlideShowObject* Object) {
  bool result = false;
  try {
    Stream.BeginChunk(UNDO_CHUNK_DELETE);
    try {
      result = Object->Path()->SaveToStream(&Stream);
      if (result) result = Object->SaveWithClassName(Stream);
    } catch (const std::exception&) {
      result = false;
    }
    try {
      // 1 means that no sibling shares the object's track, 0 that at least one does;
      // RestoreUndoObject compares with 1.
      Stream.WriteByte(Object->HasSameTrackSiblings() ? 0 : 1);
    } catch (const std::exception&) {
      result = false;
    }
    Stream.EndChunk();
  } catch (const std::exception&) {
    result = false;
  }
  return result;
}

// Reads path, object and flag in the order in which WriteUndoObject wrote them; a change to one
// method needs the same change in the other.
bool TSlideShowUndoDelete::RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                                             std::vector<TSlideShowObject*>& RestoredObjects) {
  bool ok = false;
  Ref<IPath> path = ReadPath(Stream, ok);
  if (!ok) return false;
  TSlideShowObject* obj = CreateObjectFromStream(Stream);
  const bool wasAlone = Stream.ReadByte() == 1;
  if (!obj) return false;
  // Noted before the insertion, which can change it; KeepRecordedTrack puts it back afterwards.
  const int32_t track = obj->GetTrack();
  if (!SlideShow.Objects()->InsertAtPath(obj, path.get())) {
    // Not in the tree: nothing else would free it.
    obj->Free();
    return false;
  }
  KeepRecordedTrack(obj, track);
  RestoredObjects.push_back(obj);
  // Comes after the recorded track has been put back, so the promotion starts from that track and
  // not from one taken over from a neighbour.
  if (wasAlone) obj->PromoteToNewTrack(true, false, false);
  SlideShow.Updates().Add(nullptr, obj, utInserted, kUndoMore);
  return true;
}

// ---- move ----

TSlideShowUndoMove::TSlideShowUndoMove() { FCaption = LoadResString(SUndoMoveCaption); }

// The field order is source path, present path, source track, present track, alone flag, source
// offset, and RestoreUndoObject reads it in exactly this order. Exceptions from BeginChunk and
// EndChunk are left to AddUndo, which catches them.
bool TSlideShowUndoMove::WriteMoveRecord(TKVFStreamWinTypes& Stream, IPath* SourcePath, TSlideShowObject* UndoObject,
                                         int32_t SourceIOffset, bool SourceWasAlone, int32_t SourceTrack) {
  bool result = false;
  Stream.BeginChunk(UNDO_CHUNK_MOVE);
  try {
    // A missing source path is stored as an empty one, which the restore treats as no change of
    // place.
    Ref<IPath> src = SourcePath ? Ref<IPath>(SourcePath) : Ref<IPath>(New<TPath>());
    result = src->SaveToStream(&Stream);
    if (result) result = UndoObject->Path()->SaveToStream(&Stream);
    Stream.WriteInteger(SourceTrack);
    Stream.WriteInteger(UndoObject->GetTrack());
    Stream.WriteByte(SourceWasAlone ? 1 : 0);
    Stream.WriteInteger(SourceIOffset);
  } catch (const std::exception&) {
    result = false;
  }
  Stream.EndChunk();
  return result;
}

bool TSlideShowUndoMove::AddUndo(TSlideShowObject* UndoObject, IPath* SourcePath, int32_t SourceTrack,
                                 bool SourceWasAlone, int32_t SourceIOffset) {
  if (!FKVFStream || !UndoObject) return false;
  try {
    // WriteMoveRecord takes offset, flag and track, the reverse of the order in this method's own
    // parameters. Offset and track are both int32_t, so mixing them up would still compile.
    return WriteMoveRecord(*FKVFStream, SourcePath, UndoObject, SourceIOffset, SourceWasAlone, SourceTrack);
  } catch (const std::exception&) {
    return false;
  }
}

// Undoes one move: the object is found at its present path and goes back to its source path, or
// gets just its track back when the place has not changed. Unlike a modify record, a move record
// whose object cannot be found is a failure.
bool TSlideShowUndoMove::RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                                           std::vector<TSlideShowObject*>&) {
  bool ok1 = false, ok2 = false;
  Ref<IPath> source = ReadPath(Stream, ok1);
  Ref<IPath> current = ReadPath(Stream, ok2);
  // All fields are read in sequence, including the two that are not used, because the offset is
  // reached only by reading past them.
  const int32_t sourceTrack = Stream.ReadInteger();
  (void)Stream.ReadInteger();  // the track after the move
  (void)Stream.ReadByte();     // source was alone
  const int32_t sourceOffset = Stream.ReadInteger();
  TSlideShowObject* obj = SlideShow.Objects()->FindSlideShowObject(current.get());
  if (!obj) return false;
  // For source 1 and present path 3 the object is taken out and inserted at 1. With equal paths,
  // or when either is empty, the branch is skipped and only the track is set.
  if (source->Count() > 0 && current->Count() > 0 && ComparePaths(source.get(), current.get()) != 0) {
    // Queued while the object is still at its present place; the matching utInserted follows once
    // it has its new one.
    SlideShow.Updates().Add(nullptr, obj, utDeleted, kUndoMore);
    TSlideShowObjectList* owner = obj->GetOwnerList();
    // The false argument keeps the object alive while it is out of the list, since it is inserted
    // again below.
    owner->Delete(owner->IndexOf(obj), false);
    // Set before the insertion so that the object arrives with its recorded track, and confirmed
    // afterwards by KeepRecordedTrack, except inside a collage.
    obj->SetTrack(sourceTrack);
    if (!SlideShow.Objects()->InsertAtPath(obj, source.get())) {
      // Its old place is gone: put it back where it was rather than lose it.
      owner->Add(obj);
    }
    KeepRecordedTrack(obj, sourceTrack);
    if (Ref<IInternalOffsetTime> o = Query<IInternalOffsetTime>(obj->AsIInterface()))
      o->SetInternalOffsetTime(sourceOffset);
    SlideShow.Updates().Add(nullptr, obj, utInserted, kUndoMore);
    return true;
  }
  obj->SetTrack(sourceTrack);
  SlideShow.Updates().Add(nullptr, obj, utMoved, kUndoMore);
  return true;
}

// ---- list ----

TSlideShowUndoList::TSlideShowUndoList(TSlideShow* Owner) : FSlideShow(Owner) {}

// The list owns its steps; freeing a step also removes the undo file it may have.
TSlideShowUndoList::~TSlideShowUndoList() {
  for (TSlideShowUndoStep* s : FSteps) s->Free();
  FSteps.clear();
}

// Creates the step class for UndoMode and puts it on top of the stack. Caption is passed by
// reference because the caller hands it on to BeginCreateUndo after it may have been filled in
// here. An unsupported mode gives null and leaves the stack unchanged.
TSlideShowUndoStep* TSlideShowUndoList::NewStep(TUpdateType UndoMode, std::string& Caption, TUndoLinkType Link) {
  // Has to happen before the push, as FSteps.back() would otherwise be the new step itself.
  if (Caption.empty() && Link == ultLinkToPrevious && !FSteps.empty()) Caption = FSteps.back()->FCaption;
  TSlideShowUndoStep* step = nullptr;
  switch (UndoMode) {
    case utModified: step = New<TSlideShowUndoModify>(); break;
    case utAdded:
    case utInserted: step = New<TSlideShowUndoInsert>(); break;
    case utDeleted: step = New<TSlideShowUndoDelete>(); break;
    case utMoved: step = New<TSlideShowUndoMove>(); break;
    default: return nullptr;
  }
  // Set here because the BeginUndo route does not set it anywhere else.
  step->FLinkType = Link;
  FSteps.push_back(step);
  return step;
}

void TSlideShowUndoList::RemoveStep(TSlideShowUndoStep* Step) {
  for (auto it = FSteps.begin(); it != FSteps.end(); ++it)
    if (*it == Step) {
      FSteps.erase(it);
      break;
    }
  Step->Free();
}

// Undoes the top step together with the steps linked to it. With A and B standalone and C linked
// to the previous step, C runs, then B, and A stays. A failing step does not stop the group: it is
// popped like the others, and the result becomes false. With bIgnore the steps are dropped without
// being applied.
bool TSlideShowUndoList::ExecuteUndoStep(bool bIgnore) {
  if (!UndoAvailable()) return false;
  std::vector<TSlideShowObject*> restored;
  bool result = true;
  bool cont = true;
  while (cont && !FSteps.empty()) {
    TSlideShowUndoStep* step = FSteps.back();
    if (step->FLinkType != ultStandalone) {
      cont = true;
    } else {
      // A standalone step goes on to the one below only if that one is linked forward; the size
      // test guards the index.
      cont = FSteps.size() > 1 && (FSteps[FSteps.size() - 2]->FLinkType == ultLinkToNext ||
                                   FSteps[FSteps.size() - 2]->FLinkType == ultLinkedToBoth);
    }
    if (!step->Execute(*FSlideShow, restored, bIgnore)) result = false;
    FSteps.pop_back();
    step->Free();
  }
  // Goes through the whole slideshow and not just the restored objects, since putting one object
  // back or removing it can also affect the timing of others.
  for (TSlideShowObject* o = FSlideShow->GetNextSlideShowObject(nullptr); o; o = FSlideShow->GetNextSlideShowObject(o))
    if (Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface())) p->InvalidateOffSetTime();
  FSlideShow->CallOnModified();
  NotifyUndoChange();
  return result;
}

std::string TSlideShowUndoList::UndoStepCaption() const { return FSteps.empty() ? std::string() : FSteps.back()->FCaption; }

// The caption is copied because NewStep may replace it with that of the previous step.
bool TSlideShowUndoList::CreateUndo(const std::vector<TSlideShowObject*>& UndoObjects, const std::string& ACaption,
                                    TUpdateType UndoMode, TUndoLinkType Link) {
  std::string caption = ACaption;
  TSlideShowUndoStep* step = NewStep(UndoMode, caption, Link);
  if (!step) return false;
  const bool result = step->CreateUndo(UndoObjects, caption, Link);
  NotifyUndoChange();
  return result;
}

bool TSlideShowUndoList::CreateUndo(TSlideShowObjectList* UndoObjects, const std::string& ACaption,
                                    TUpdateType UndoMode, TUndoLinkType Link) {
  std::vector<TSlideShowObject*> objs;
  // A null or empty list still produces a step, one without records, which executes successfully
  // and changes nothing.
  if (UndoObjects)
    for (int32_t i = 0; i < UndoObjects->Count(); ++i) objs.push_back(UndoObjects->GetSlideShowObject(i));
  return CreateUndo(objs, ACaption, UndoMode, Link);
}

bool TSlideShowUndoList::CreateUndo(TSlideShowObject* UndoObject, const std::string& ACaption, TUpdateType UndoMode,
                                    TUndoLinkType Link) {
  std::vector<TSlideShowObject*> objs;
  if (UndoObject) objs.push_back(UndoObject);
  return CreateUndo(objs, ACaption, UndoMode, Link);
}

// Opens a step that stays current until EndUndo or CancelUndo. It is on the stack from here on,
// but OnChange is not called before EndUndo.
void TSlideShowUndoList::BeginUndo(const std::string& Caption, TUpdateType UndoMode, TUndoLinkType Link) {
  std::string caption = Caption;
  TSlideShowUndoStep* step = NewStep(UndoMode, caption, Link);
  if (!step) return;
  FCurrentUndoStep = step;
  step->BeginCreateUndo(caption);
}

void TSlideShowUndoList::AddUndo(TSlideShowObject* UndoObject, bool Recursive) {
  // Without an open step the call has no effect, and a failed write is not reported to the caller.
  if (FCurrentUndoStep) (void)FCurrentUndoStep->AddUndo(UndoObject, Recursive);
}

// First half of recording a move: call it before the object is moved, then AddUndoMoveDest
// afterwards. There is room for one source only, so a second call replaces the first and several
// moves have to be recorded pair by pair.
void TSlideShowUndoList::AddUndoMoveSource(TSlideShowObject* UndoObject) {
  if (!UndoObject) return;
  FMoveSourcePath = UndoObject->Path();
  FMoveSourceTrack = UndoObject->GetTrack();
  FMoveSourceWasAlone = !UndoObject->HasSameTrackSiblings();
  FMoveSourceIOffset = UndoInternalOffsetOf(UndoObject);
}

void TSlideShowUndoList::CancelAddUndoMoveSource() {
  FMoveSourcePath = nullptr;
  FMoveSourceTrack = 0;
  FMoveSourceWasAlone = false;
  FMoveSourceIOffset = 0;
}

void TSlideShowUndoList::AddUndoMoveDest(TSlideShowObject* UndoObject) {
  // The cast gives null when no step is open or the open one is not a move step, and then nothing
  // is written. The noted source is dropped in either case, so it cannot be paired with a later
  // destination.
  if (auto* move = dynamic_cast<TSlideShowUndoMove*>(FCurrentUndoStep))
    (void)move->AddUndo(UndoObject, FMoveSourcePath.get(), FMoveSourceTrack, FMoveSourceWasAlone, FMoveSourceIOffset);
  CancelAddUndoMoveSource();
}

void TSlideShowUndoList::CancelUndo() {
  if (!FCurrentUndoStep) return;
  (void)FCurrentUndoStep->EndCreateUndo();
  TSlideShowUndoStep* step = FCurrentUndoStep;
  // Cleared before RemoveStep frees the step, so the member does not point to a freed object.
  FCurrentUndoStep = nullptr;
  RemoveStep(step);
}

// Closes the current step, which stays on the stack even if nothing was added to it.
void TSlideShowUndoList::EndUndo() {
  if (!FCurrentUndoStep) return;
  (void)FCurrentUndoStep->EndCreateUndo();
  FCurrentUndoStep = nullptr;
  NotifyUndoChange();
}

void TSlideShowUndoList::NotifyUndoChange() {
  // Comes before the handler, so OnChange runs when the steps have already been moved out of
  // memory if that was due.
  PersistSteps();
  if (FOnChange) FOnChange(this);
}

// A total equal to the limit is still kept in memory. Above it, every step is persisted, newest
// first, and not just enough of them to get below the limit. Persisted steps then count as zero,
// so the sum builds up again from later steps.
void TSlideShowUndoList::PersistSteps() {
  int64_t total = 0;
  for (TSlideShowUndoStep* s : FSteps) total += s->GetUndoSize();
  if (total <= UNDO_MEMORY_LIMIT) return;
  for (auto it = FSteps.rbegin(); it != FSteps.rend(); ++it) (*it)->Persist();
}

// ---- the interface every object answers ----

TISlideShowUndo::TISlideShowUndo(TSlideShowObject* Controller)
    : Implements(Controller ? Controller->AsIInterface() : nullptr), FObject(Controller) {}

// Looked up on each call, so the answer follows the object when it joins or leaves a slideshow.
// Null means it belongs to none, and the methods below then do nothing or return false or an empty
// value.
TSlideShowUndoList* TISlideShowUndo::List() {
  TSlideShow* show = FObject ? FObject->FindOwnerSlideShow() : nullptr;
  return show ? show->Undo() : nullptr;
}

namespace {
TSlideShowObject* AsSSO(TObject* Obj) { return dynamic_cast<TSlideShowObject*>(Obj); }
}  // namespace

TNotifyEvent TISlideShowUndo::GetOnChange() {
  TSlideShowUndoList* l = List();
  return l ? l->FOnChange : TNotifyEvent();
}
// The handler is stored in the slideshow's list, so all objects of one slideshow share it, and
// setting it through one object replaces it for the others.
void TISlideShowUndo::SetOnChange(TNotifyEvent Value) {
  if (TSlideShowUndoList* l = List()) l->FOnChange = std::move(Value);
}
bool TISlideShowUndo::UndoAvailable() {
  TSlideShowUndoList* l = List();
  return l && l->UndoAvailable();
}
bool TISlideShowUndo::ExecuteUndoStep() {
  TSlideShowUndoList* l = List();
  return l && l->ExecuteUndoStep(false);
}
std::string TISlideShowUndo::UndoStepCaption() {
  TSlideShowUndoList* l = List();
  return l ? l->UndoStepCaption() : std::string();
}
bool TISlideShowUndo::CreateUndo(const std::vector<TObject*>& UndoObjects, const std::string& ACaption,
                                 TUpdateType UndoMode, TUndoLinkType Link) {
  TSlideShowUndoList* l = List();
  if (!l) return false;
  std::vector<TSlideShowObject*> objs;
  // Entries that are not slideshow objects are dropped silently; the step is created from the
  // rest, even if none is left.
  for (TObject* o : UndoObjects)
    if (TSlideShowObject* s = AsSSO(o)) objs.push_back(s);
  return l->CreateUndo(objs, ACaption, UndoMode, Link);
}
bool TISlideShowUndo::CreateUndo(TObject* UndoObject, const std::string& ACaption, TUpdateType UndoMode,
                                 TUndoLinkType Link) {
  TSlideShowUndoList* l = List();
  return l && l->CreateUndo(AsSSO(UndoObject), ACaption, UndoMode, Link);
}
void TISlideShowUndo::BeginUndo(const std::string& Caption, TUpdateType UndoMode, TUndoLinkType Link) {
  if (TSlideShowUndoList* l = List()) l->BeginUndo(Caption, UndoMode, Link);
}
void TISlideShowUndo::AddUndo(TObject* UndoObject, bool Recursive) {
  if (TSlideShowUndoList* l = List()) l->AddUndo(AsSSO(UndoObject), Recursive);
}
void TISlideShowUndo::AddUndoMoveSource(TObject* UndoObject) {
  if (TSlideShowUndoList* l = List()) l->AddUndoMoveSource(AsSSO(UndoObject));
}
void TISlideShowUndo::CancelAddUndoMoveSource() {
  if (TSlideShowUndoList* l = List()) l->CancelAddUndoMoveSource();
}
void TISlideShowUndo::AddUndoMoveDest(TObject* UndoObject) {
  // An object of another kind arrives as null: no record is written, but the noted move source is
  // still cleared.
  if (TSlideShowUndoList* l = List()) l->AddUndoMoveDest(AsSSO(UndoObject));
}
void TISlideShowUndo::CancelUndo() {
  if (TSlideShowUndoList* l = List()) l->CancelUndo();
}
void TISlideShowUndo::EndUndo() {
  if (TSlideShowUndoList* l = List()) l->EndUndo();
}

}  // namespace qb
