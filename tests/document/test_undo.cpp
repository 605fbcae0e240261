// The undo list: captions and linking of steps, the stream form of a step, replaying deletes,
// inserts, moves and modifications, temporary files past the memory limit, and the undo
// recording every object answers.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "DocumentTestUtil.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowUndo.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;
namespace fs = std::filesystem;

class UndoTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  DocumentClasses classes;
  TempDir tmp;
  EnvScope tmpdir{"TMPDIR", tmp.Path().string()};
  TSlideShow show;
  TSlideShowUndoList& undo = *show.Undo();

  TTestObject* Add(TSlideShowObjectList* L, int32_t Track = 0) {
    TTestObject* o = New<TTestObject>();
    L->Add(o);
    o->SetTrack(Track);
    return o;
  }
  template <class T>
  T* AddKind(TSlideShowObjectList* L, int32_t Track = 0) {
    T* o = New<T>();
    L->Add(o);
    o->SetTrack(Track);
    return o;
  }
  static std::vector<Guid> Guids(TSlideShowObjectList* L) {
    std::vector<Guid> r;
    for (int32_t i = 0; i < L->Count(); ++i) r.push_back(L->GetSlideShowObject(i)->GetGUID());
    return r;
  }
  fs::path UndoDir() const { return tmp.Path() / ("quillborne-" + std::to_string(::getuid())) / "KFDUndo"; }
  int FilesInUndoDir() const {
    std::error_code ec;
    int n = 0;
    for (auto it = fs::directory_iterator(UndoDir(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
  // The chunk types and the readers positioned at each payload of the newest step.
  static std::vector<uint32_t> ChunkTypes(TSlideShowUndoStep* Step) {
    Step->FMemory->SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(Step->FMemory, ssStreamOpenRead));
    EXPECT_EQ(kvf->GetFormat(), 1284);
    EXPECT_EQ(kvf->GetFileFormatVersion(), 1282);
    std::vector<uint32_t> types;
    kvf->GotoFirstChunk();
    for (int32_t i = 0; i < kvf->NumChunks(); ++i) {
      const int64_t start = kvf->GetStreamPosition();
      TKVFChunkHeader h;
      kvf->ReadChunkHeader(h);
      types.push_back(h.Type_);
      kvf->Seek(start + h.Length);
    }
    return types;
  }
};

TEST_F(UndoTest, EmptyListAnswersNothing) {
  EXPECT_FALSE(undo.UndoAvailable());
  EXPECT_EQ(undo.UndoStepCaption(), "");
  EXPECT_FALSE(undo.ExecuteUndoStep(false));
  EXPECT_FALSE(undo.ExecuteUndoStep(true));
}

TEST_F(UndoTest, CaptionsAndSortedMode) {
  undo.BeginUndo("Erster", utModified, ultStandalone);
  undo.EndUndo();
  undo.BeginUndo("", utMoved, ultLinkToPrevious);
  EXPECT_EQ(undo.UndoStepCaption(), "Erster");
  undo.EndUndo();
  undo.BeginUndo("", utMoved, ultStandalone);
  EXPECT_EQ(undo.UndoStepCaption(), "Objekt(e) verschieben");
  undo.EndUndo();
  EXPECT_TRUE(undo.CreateUndo(std::vector<TSlideShowObject*>{}, "", utDeleted, ultStandalone));
  EXPECT_EQ(undo.UndoStepCaption(), "Objekt(e) löschen");
  // Sorting has no step kind.
  EXPECT_FALSE(undo.CreateUndo(std::vector<TSlideShowObject*>{}, "x", utSorted, ultStandalone));
  undo.BeginUndo("x", utSorted, ultStandalone);
  EXPECT_EQ(undo.StepCount(), 4);
  EXPECT_EQ(undo.CurrentUndoStep(), nullptr);
}

TEST_F(UndoTest, LinkedStepsAreUndoneTogether) {
  const TUndoLinkType S = ultStandalone, P = ultLinkToPrevious, N = ultLinkToNext, B = ultLinkedToBoth;
  struct Case {
    std::vector<TUndoLinkType> Links;
    int Left;
  } cases[] = {
      {{S, P, P}, 0},     // a run linked to its start
      {{S, S}, 1},        // standalone steps one by one
      {{S, N, S}, 0},     // a standalone step after "link to next" goes with it, and that one
                          // with the step before it
      {{S, S, N, S}, 1},
      {{S, B, S}, 0},
  };
  for (const Case& c : cases) {
    TSlideShow doc;
    TSlideShowUndoList& l = *doc.Undo();
    for (TUndoLinkType t : c.Links) l.CreateUndo(std::vector<TSlideShowObject*>{}, "", utModified, t);
    EXPECT_TRUE(l.ExecuteUndoStep(false));
    EXPECT_EQ(l.StepCount(), c.Left) << c.Links.size();
  }
}

TEST_F(UndoTest, ChangeEventOnEndNotOnCancel) {
  int changes = 0;
  undo.FOnChange = [&](TObject*) { ++changes; };
  undo.BeginUndo("a", utModified, ultStandalone);
  undo.CancelUndo();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(undo.StepCount(), 0);
  EXPECT_EQ(undo.CurrentUndoStep(), nullptr);
  undo.BeginUndo("a", utModified, ultStandalone);
  undo.EndUndo();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(changes, 2);
}

TEST_F(UndoTest, StreamFormOfTheFourRecords) {
  auto* chapter = AddKind<TTestChapter>(show.Objects());
  TSlideShowObjectList* l = chapter->CreateCollection();
  Add(l, 0);
  TTestObject* b = Add(l, 0);

  struct Case {
    TUpdateType Mode;
    uint32_t Chunk;
  } cases[] = {{utInserted, 256}, {utModified, 257}, {utDeleted, 258}};
  for (const Case& c : cases) {
    undo.BeginUndo("", c.Mode, ultStandalone);
    undo.AddUndo(b, false);
    undo.EndUndo();
    EXPECT_EQ(ChunkTypes(undo.Step(undo.StepCount() - 1)), std::vector<uint32_t>{c.Chunk});
  }

  // Delete: path, class name, record, then 0 since a shares b's track.
  {
    TSlideShowUndoStep* del = undo.Step(2);
    del->FMemory->SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(del->FMemory, ssStreamOpenRead));
    kvf->GotoFirstChunk();
    TKVFChunkHeader h;
    kvf->ReadChunkHeader(h);
    Ref<IPath> p(New<TPath>());
    ASSERT_TRUE(p->LoadFromStream(kvf.get()));
    EXPECT_EQ(PathToString(p.get()), "1.2");
    EXPECT_EQ(kvf->ReadString(), "TTestObject");
    Owned<TTestObject> back(New<TTestObject>());
    ASSERT_TRUE(back->LoadFromKVFStream(*kvf));
    EXPECT_EQ(back->GetGUID(), b->GetGUID());
    EXPECT_EQ(kvf->ReadByte(), 0);
  }

  // Move: source path, path after, source track, track after, was-alone byte, source offset.
  b->FOffset = 250;
  undo.BeginUndo("", utMoved, ultStandalone);
  undo.AddUndoMoveSource(b);
  b->SetTrack(3);
  b->FOffset = 0;
  l->Delete(1, false);
  l->Insert(0, b);
  undo.AddUndoMoveDest(b);
  undo.EndUndo();
  TSlideShowUndoStep* mv = undo.Step(undo.StepCount() - 1);
  EXPECT_EQ(ChunkTypes(mv), std::vector<uint32_t>{259});
  mv->FMemory->SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(mv->FMemory, ssStreamOpenRead));
  kvf->GotoFirstChunk();
  TKVFChunkHeader h;
  kvf->ReadChunkHeader(h);
  Ref<IPath> src(New<TPath>()), dst(New<TPath>());
  ASSERT_TRUE(src->LoadFromStream(kvf.get()));
  ASSERT_TRUE(dst->LoadFromStream(kvf.get()));
  EXPECT_EQ(PathToString(src.get()), "1.2");
  EXPECT_EQ(PathToString(dst.get()), "1.1");
  EXPECT_EQ(kvf->ReadInteger(), 0);
  EXPECT_EQ(kvf->ReadInteger(), 3);
  EXPECT_EQ(kvf->ReadByte(), 0);
  EXPECT_EQ(kvf->ReadInteger(), 250);
}

TEST_F(UndoTest, DeletedCollectionComesBackWithItsChildrenInOrder) {
  Add(show.Objects());
  auto* coll = AddKind<TTestCollection>(show.Objects());
  TSlideShowObjectList* kids = coll->CreateCollection();
  for (int i = 0; i < 3; ++i) Add(kids);
  Add(show.Objects());
  const std::vector<Guid> top = Guids(show.Objects()), children = Guids(kids);

  undo.BeginUndo("", utDeleted, ultStandalone);
  undo.AddUndo(coll, true);
  undo.EndUndo();
  EXPECT_EQ(ChunkTypes(undo.Step(0)), (std::vector<uint32_t>{258, 258, 258, 258}));
  show.Objects()->Delete(1);
  ASSERT_EQ(show.Objects()->Count(), 2);

  show.FreeUpdates();
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(Guids(show.Objects()), top);
  TSlideShowObject* back = show.Objects()->GetSlideShowObject(1);
  ASSERT_NE(back->GetChildren(), nullptr);
  EXPECT_EQ(Guids(back->GetChildren()), children);
  EXPECT_EQ(show.Updates().IndexOfObject(back, utInserted) >= 0, true);
  EXPECT_FALSE(undo.UndoAvailable());
}

TEST_F(UndoTest, ObjectDeletedAloneOnItsTrackReturnsOnANewTrack) {
  auto* chapter = AddKind<TTestChapter>(show.Objects());
  TSlideShowObjectList* l = chapter->CreateCollection();
  Add(l, 0);
  TTestObject* b = Add(l, 1);
  Add(l, 2);
  const Guid bg = b->GetGUID();
  ASSERT_TRUE(undo.CreateUndo(b, "", utDeleted, ultStandalone));
  l->Delete(1);
  l->DeleteEmptyTracks(static_cast<TSlideShowObject*>(nullptr), false);
  ASSERT_EQ(l->GetSlideShowObject(1)->GetTrack(), 1);

  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  TSlideShowObject* back = l->GetSlideShowObject(1);
  EXPECT_EQ(back->GetGUID(), bg);
  EXPECT_FALSE(back->HasSameTrackSiblings());
  EXPECT_EQ(l->GetSlideShowObject(2)->GetTrack(), 2);
}

// An object put back by undo keeps the track it was recorded with, also where inserting would
// give it the track of its new predecessor.
TEST_F(UndoTest, ObjectsPutBackKeepTheirTracks) {
  auto* chapter = AddKind<TTestChapter>(show.Objects());
  TSlideShowObjectList* l = chapter->CreateCollection();
  Add(l, 0);
  Add(l, 1);
  TTestObject* c = Add(l, 0);
  Add(l, 0);
  ASSERT_TRUE(undo.CreateUndo(c, "", utDeleted, ultStandalone));
  l->Delete(2);
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(l->Count(), 4);
  c = static_cast<TTestObject*>(l->GetSlideShowObject(2));
  EXPECT_EQ(c->GetTrack(), 0);

  // A move back to a place behind an object of another track.
  undo.BeginUndo("", utMoved, ultStandalone);
  undo.AddUndoMoveSource(c);
  l->Delete(2, false);
  show.Objects()->Add(c);
  undo.AddUndoMoveDest(c);
  undo.EndUndo();
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(l->GetSlideShowObject(2), c);
  EXPECT_EQ(c->GetTrack(), 0);
}

TEST_F(UndoTest, MovesAreTakenBack) {
  // In place: only the track changed; the track comes back and the views hear utMoved.
  auto* chapter = AddKind<TTestChapter>(show.Objects());
  TSlideShowObjectList* l = chapter->CreateCollection();
  TTestObject* a = Add(l, 0);
  a->SetTrackWithUndo(4, true);
  EXPECT_EQ(a->GetTrack(), 4);
  EXPECT_EQ(undo.StepCount(), 1);
  show.FreeUpdates();
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(a->GetTrack(), 0);
  EXPECT_GE(show.Updates().IndexOfObject(a, utMoved), 0);

  // Elsewhere: the object goes back to its old path with its old offset and track.
  TTestObject* x = Add(show.Objects());
  TTestObject* b = Add(show.Objects(), 2);
  b->FOffset = 700;
  undo.BeginUndo("", utMoved, ultStandalone);
  undo.AddUndoMoveSource(b);
  show.Objects()->Delete(2, false);
  l->Insert(0, b);
  b->SetTrack(0);
  b->FOffset = 0;
  undo.AddUndoMoveDest(b);
  undo.EndUndo();
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(show.Objects()->Count(), 3);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(1), x);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(2), b);
  EXPECT_EQ(b->FOffset, 700);
  EXPECT_EQ(b->GetTrack(), 2);
  EXPECT_EQ(l->Count(), 1);
}

TEST_F(UndoTest, ModifiedObjectGetsItsSettingsBack) {
  TTestObject* a = Add(show.Objects());
  const Guid old = a->GetGUID();
  a->SetEnabled(true);
  ASSERT_TRUE(undo.CreateUndo(a, "", utModified, ultStandalone));
  EXPECT_EQ(undo.UndoStepCaption(), "Objekt-Einstellungen ändern");
  a->SetGUID(CreateGUID());
  a->SetEnabled(false);
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  EXPECT_EQ(a->GetGUID(), old);
  EXPECT_TRUE(a->GetEnabled());
}

// A recursive insert record of a collection lists its children first; replayed backwards the
// collection goes first, and its children's paths then name other objects, which must stay.
TEST_F(UndoTest, RecursiveInsertLeavesObjectsAtItsChildrensFormerPaths) {
  Add(show.Objects());
  auto* inserted = AddKind<TTestCollection>(show.Objects());
  Add(inserted->CreateCollection());
  Add(inserted->CreateCollection());
  auto* other = AddKind<TTestCollection>(show.Objects());
  TTestObject* keep0 = Add(other->CreateCollection());
  TTestObject* keep1 = Add(other->CreateCollection());
  undo.BeginUndo("", utInserted, ultStandalone);
  undo.AddUndo(inserted, true);
  undo.EndUndo();

  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(show.Objects()->Count(), 2);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(1), other);
  ASSERT_EQ(other->GetChildren()->Count(), 2);
  EXPECT_EQ(other->GetChildren()->GetSlideShowObject(0), keep0);
  EXPECT_EQ(other->GetChildren()->GetSlideShowObject(1), keep1);
}

// Records replayed after their collection went (two levels below it) are passed over, while
// records at the very path of an object already taken out (objects inserted one after another
// at one index) take out the next object there; what the step did not insert stays.
TEST_F(UndoTest, InsertRecordsBelowARemovedCollectionAndAtItsPath) {
  TTestObject* first = Add(show.Objects());
  auto* outer = AddKind<TTestCollection>(show.Objects());
  auto* inner = AddKind<TTestCollection>(outer->CreateCollection());
  Add(inner->CreateCollection());
  Add(inner->CreateCollection());
  auto* other = AddKind<TTestCollection>(show.Objects());
  auto* otherInner = AddKind<TTestCollection>(other->CreateCollection());
  TTestObject* keep = Add(otherInner->CreateCollection());
  undo.BeginUndo("", utInserted, ultStandalone);
  undo.AddUndo(outer, true);
  undo.EndUndo();
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(show.Objects()->Count(), 2);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(0), first);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(1), other);
  ASSERT_EQ(other->GetChildren()->Count(), 1);
  ASSERT_EQ(otherInner->GetChildren()->Count(), 1);
  EXPECT_EQ(otherInner->GetChildren()->GetSlideShowObject(0), keep);

  // Three objects inserted at index 0 one after another: each record names [0].
  undo.BeginUndo("", utInserted, ultStandalone);
  for (int i = 0; i < 3; ++i) {
    TTestObject* o = New<TTestObject>();
    show.Objects()->Insert(0, o);
    undo.AddUndo(o, false);
  }
  undo.EndUndo();
  ASSERT_EQ(show.Objects()->Count(), 5);
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(show.Objects()->Count(), 2);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(0), first);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(1), other);
}

// A deleted object whose place is gone cannot go back; it is freed (the sanitizer build would
// report the leak) and the undo answers false.
TEST_F(UndoTest, DeleteRecordWithoutAPlaceFails) {
  auto* coll = AddKind<TTestCollection>(show.Objects());
  TTestObject* child = Add(coll->CreateCollection());
  ASSERT_TRUE(undo.CreateUndo(child, "", utDeleted, ultStandalone));
  show.Objects()->Delete(0);
  Add(show.Objects());  // a plain object now lies at the collection's path
  EXPECT_FALSE(undo.ExecuteUndoStep(false));
  EXPECT_FALSE(undo.UndoAvailable());
  EXPECT_EQ(show.Objects()->Count(), 1);
}

// Recorded bytes of all steps: at the limit they stay in memory, one more moves every step into
// its own file; undoing a persisted step reads it from the file and deletes the file.
TEST_F(UndoTest, StepsMoveToFilesPastTheMemoryLimit) {
  for (int extra : {0, 1}) {
    TSlideShow doc;
    TSlideShowUndoList& l = *doc.Undo();
    TTestObject* a = Add(doc.Objects());
    const Guid old = a->GetGUID();
    ASSERT_TRUE(l.CreateUndo(a, "", utModified, ultStandalone));
    ASSERT_TRUE(l.CreateUndo(std::vector<TSlideShowObject*>{}, "", utModified, ultStandalone));
    const int64_t m = l.Step(0)->GetUndoSize(), e = l.Step(1)->GetUndoSize();
    l.Step(1)->FMemory->SetSize(UNDO_MEMORY_LIMIT + extra - m - e);
    l.BeginUndo("", utModified, ultStandalone);
    l.EndUndo();
    if (extra == 0) {
      ASSERT_EQ(l.Step(2)->GetUndoSize(), e);
    }
    for (int i = 0; i < 3; ++i) {
      TSlideShowUndoStep* s = l.Step(i);
      if (extra == 0) {
        EXPECT_NE(s->FMemory, nullptr);
        EXPECT_EQ(s->FFilename, "");
      } else {
        EXPECT_EQ(s->FMemory, nullptr);
        EXPECT_TRUE(std::regex_match(s->FFilename, std::regex(".*/KFDUndo/Undo[0-9]+\\.kfu")));
        EXPECT_TRUE(fs::exists(s->FFilename));
        EXPECT_EQ(fs::path(s->FFilename).parent_path(), UndoDir());
      }
    }
    EXPECT_EQ(FilesInUndoDir(), extra ? 3 : 0);
    a->SetGUID(CreateGUID());
    EXPECT_TRUE(l.ExecuteUndoStep(false));
    (void)l.ExecuteUndoStep(false);
    EXPECT_TRUE(l.ExecuteUndoStep(false));
    EXPECT_EQ(a->GetGUID(), old);
    EXPECT_EQ(FilesInUndoDir(), 0);
  }
}

// A file that cannot be written completely leaves no partial file behind and the step in
// memory; so does a folder that cannot be made.
TEST_F(UndoTest, StepThatCannotBePersistedStaysInMemory) {
  TTestObject* a = Add(show.Objects());
  {
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(undo.CreateUndo(a, "", utModified, ultStandalone));
    undo.Step(0)->FMemory->SetSize(UNDO_MEMORY_LIMIT);
    undo.BeginUndo("", utModified, ultStandalone);
    undo.EndUndo();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
  }
  TSlideShowUndoStep* big = undo.Step(0);
  EXPECT_NE(big->FMemory, nullptr);
  EXPECT_EQ(big->FFilename, "");
  EXPECT_EQ(big->GetUndoSize(), UNDO_MEMORY_LIMIT);
  // The small step fitted below the limit and went to its file.
  EXPECT_EQ(undo.Step(1)->FMemory, nullptr);
  EXPECT_EQ(FilesInUndoDir(), 1);

  // The folder is taken by a file.
  TSlideShow doc;
  fs::remove_all(UndoDir());
  std::ofstream(UndoDir()) << "x";
  ASSERT_TRUE(doc.Undo()->CreateUndo(std::vector<TSlideShowObject*>{}, "", utModified, ultStandalone));
  doc.Undo()->Step(0)->FMemory->SetSize(UNDO_MEMORY_LIMIT + 1);
  doc.Undo()->BeginUndo("", utModified, ultStandalone);
  doc.Undo()->EndUndo();
  EXPECT_NE(doc.Undo()->Step(0)->FMemory, nullptr);
  EXPECT_EQ(doc.Undo()->Step(0)->FFilename, "");
  fs::remove(UndoDir());
}

// A persisted step whose file cannot be deleted is dropped all the same.
TEST_F(UndoTest, UndeletableFileDoesNotStopTheUndo) {
  TTestObject* a = Add(show.Objects());
  ASSERT_TRUE(undo.CreateUndo(a, "", utModified, ultStandalone));
  undo.Step(0)->FMemory->SetSize(UNDO_MEMORY_LIMIT + 1);
  undo.BeginUndo("", utModified, ultStandalone);
  undo.EndUndo();
  const std::string name = undo.Step(1)->FFilename;
  ASSERT_FALSE(name.empty());
  fs::remove(name);
  fs::create_directories(fs::path(name) / "inside");
  EXPECT_NO_THROW((void)undo.ExecuteUndoStep(true));
  EXPECT_EQ(undo.StepCount(), 1);
  fs::remove_all(name);
}

TEST_F(UndoTest, ObjectsAnswerTheUndoOfTheirDocument) {
  TTestObject* a = Add(show.Objects());
  Ref<ISlideShowUndo> u = Query<ISlideShowUndo>(a->AsIInterface());
  ASSERT_TRUE(u);
  int changes = 0;
  u->SetOnChange([&](TObject*) { ++changes; });
  EXPECT_TRUE(u->CreateUndo(static_cast<TObject*>(a), "Bearbeiten im Layoutdesigner", utModified, ultStandalone));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(u->UndoAvailable());
  EXPECT_EQ(u->UndoStepCaption(), "Bearbeiten im Layoutdesigner");
  EXPECT_EQ(undo.StepCount(), 1);
  EXPECT_TRUE(u->ExecuteUndoStep());
  EXPECT_FALSE(undo.UndoAvailable());

  // An object in no document records nothing.
  Owned<TTestObject> loose(New<TTestObject>());
  Ref<ISlideShowUndo> lu = Query<ISlideShowUndo>(loose->AsIInterface());
  ASSERT_TRUE(lu);
  EXPECT_FALSE(lu->CreateUndo(static_cast<TObject*>(loose.get()), "", utModified, ultStandalone));
  EXPECT_FALSE(lu->UndoAvailable());
}

// The list reader records what it inserts in one step of its own; undoing it takes the loaded
// objects (children included) out again, and a read that brings nothing leaves no step.
TEST_F(UndoTest, ListReaderRecordsItsInsertions) {
  Owned<TSlideShowObjectList> src(New<TSlideShowObjectList>(nullptr));
  auto* coll = New<TTestCollection>();
  src->Add(New<TTestObject>());
  src->Add(coll);
  coll->CreateCollection()->Add(New<TTestObject>());
  TMemoryStream mem;
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
  kvf->SetFormat(KFD_FORMAT);
  kvf->SetFileFormatVersion(KFD_VERSION);
  ASSERT_TRUE(src->SaveToStream(*kvf));

  TTestObject* first = Add(show.Objects());
  TTestObject* last = Add(show.Objects());
  kvf->Seek(0);
  int32_t skip = 0;
  TKFDLoadStatus status = 0;
  ASSERT_GT(show.Objects()->LoadFromStream(*kvf, 0, 1, false, true, true, skip, status, -1), 0);
  ASSERT_EQ(show.Objects()->Count(), 4);
  ASSERT_EQ(undo.StepCount(), 1);
  EXPECT_EQ(undo.UndoStepCaption(), "Objekt(e) einfügen");
  EXPECT_EQ(ChunkTypes(undo.Step(0)), (std::vector<uint32_t>{256, 256, 256}));
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(show.Objects()->Count(), 2);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(0), first);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(1), last);

  // Nothing to read: the opened step is dropped.
  TMemoryStream empty;
  Owned<TKVFStreamWinTypes> none(New<TKVFStreamWinTypes>(&empty, ssSimpleStream));
  Owned<TSlideShowObjectList> nothing(New<TSlideShowObjectList>(nullptr));
  ASSERT_TRUE(nothing->SaveToStream(*none));
  none->Seek(0);
  EXPECT_EQ(show.Objects()->LoadFromStream(*none, 0, -1, false, true, true, skip, status, -1), 0);
  EXPECT_EQ(undo.StepCount(), 0);
}

// Track changes inside a bracketing step go into that step, not into nested ones: one undo
// takes the whole promotion back.
TEST_F(UndoTest, PromotionToANewTrackIsOneStep) {
  auto* chapter = AddKind<TTestChapter>(show.Objects());
  TSlideShowObjectList* l = chapter->CreateCollection();
  TTestObject* a = Add(l, 0);
  TTestObject* b = Add(l, 0);
  TTestObject* c = Add(l, 0);
  b->PromoteToNewTrack(true, true, true);
  EXPECT_EQ(a->GetTrack(), 0);
  EXPECT_EQ(b->GetTrack(), 1);
  EXPECT_EQ(c->GetTrack(), 2);
  ASSERT_EQ(undo.StepCount(), 1);
  EXPECT_EQ(ChunkTypes(undo.Step(0)), (std::vector<uint32_t>{259, 259, 259}));
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  for (TTestObject* o : {a, b, c}) EXPECT_EQ(o->GetTrack(), 0);
}

// Moving a selection (a list with no owner) within the top-level list [A, B, C, D].
TEST_F(UndoTest, MoveListToReordersASelection) {
  struct Case {
    std::vector<int> Selection;
    int32_t MoveIndex;
    std::vector<int> Expected;
  } cases[] = {
      {{0, 1}, -1, {2, 3, 0, 1}},
      {{0, 1}, 3, {2, 0, 1, 3}},
      {{2}, 1, {0, 2, 1, 3}},
      {{1}, 1, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    TSlideShow doc;
    std::vector<TSlideShowObject*> objs;
    for (int i = 0; i < 4; ++i) objs.push_back(Add(doc.Objects()));
    Owned<TSlideShowObjectList> sel(New<TSlideShowObjectList>(nullptr, false));
    for (int i : c.Selection) sel->Add(objs[static_cast<std::size_t>(i)]);
    doc.FreeUpdates();
    int32_t dst = -1, result = 0;
    EXPECT_TRUE(doc.Objects()->MoveListTo(nullptr, sel.get(), c.MoveIndex, true, true, true, dst, result));
    std::vector<int> order;
    for (int32_t i = 0; i < doc.Objects()->Count(); ++i)
      order.push_back(static_cast<int>(std::find(objs.begin(), objs.end(), doc.Objects()->GetSlideShowObject(i)) -
                                       objs.begin()));
    EXPECT_EQ(order, c.Expected) << c.MoveIndex;
    const bool unchanged = c.Expected == std::vector<int>{0, 1, 2, 3};
    EXPECT_EQ(doc.Updates().Contains(UpdateTypeSet({utInserted})), !unchanged);
    // One undo puts the order back.
    ASSERT_EQ(doc.Undo()->StepCount(), 1);
    EXPECT_TRUE(doc.Undo()->ExecuteUndoStep(false));
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(doc.Objects()->GetSlideShowObject(i), objs[static_cast<std::size_t>(i)]);
  }
}

// Objects moved out of a collection into a collage take its duration and start with it; a
// collection is never moved into its own child list.
TEST_F(UndoTest, MoveListToCollageAndIntoItself) {
  auto* coll = AddKind<TTestCollection>(show.Objects());
  TTestObject* a = Add(coll->CreateCollection());
  TTestObject* b = Add(coll->CreateCollection());
  a->FOffset = 300;
  b->FOffset = 400;
  auto* collage = AddKind<TTestCollage>(show.Objects());
  collage->FDuration = 9000;
  Owned<TSlideShowObjectList> sel(New<TSlideShowObjectList>(nullptr, false));
  sel->Add(a);
  sel->Add(b);
  int32_t dst = -1, result = 0;
  collage->CreateCollection()->MoveListTo(collage, sel.get(), -1, true, true, true, dst, result);
  ASSERT_EQ(collage->GetChildren()->Count(), 2);
  EXPECT_EQ(coll->GetChildren()->Count(), 0);
  for (TTestObject* o : {a, b}) {
    EXPECT_EQ(o->FOffset, 0);
    EXPECT_EQ(o->FDuration, 9000);
  }
  EXPECT_TRUE(undo.ExecuteUndoStep(false));
  ASSERT_EQ(coll->GetChildren()->Count(), 2);
  EXPECT_EQ(coll->GetChildren()->GetSlideShowObject(0), a);
  EXPECT_EQ(coll->GetChildren()->GetSlideShowObject(1), b);
  EXPECT_EQ(a->FOffset, 300);

  Owned<TSlideShowObjectList> self(New<TSlideShowObjectList>(nullptr, false));
  self->Add(coll);
  coll->GetChildren()->MoveListTo(coll, self.get(), -1, true, true, true, dst, result);
  EXPECT_EQ(show.Objects()->GetSlideShowObject(0), coll);
  EXPECT_EQ(coll->GetChildren()->Count(), 2);
}

// Objects moved in from another document: one undo takes them out of this document again and
// puts this document's own moved objects back (the others' old paths mean nothing here).
TEST_F(UndoTest, MoveListToFromAnotherDocument) {
  const struct {
    bool WithOwn;  // the selection also holds this document's last object
    int32_t MoveIndex;
  } cases[] = {{false, 0}, {false, -1}, {true, 0}, {true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.WithOwn << " " << c.MoveIndex);
    TSlideShow doc;
    TSlideShowUndoList& u = *doc.Undo();
    TTestObject* a = Add(doc.Objects());
    TTestObject* b = Add(doc.Objects());
    TSlideShow other;
    TTestObject* x = Add(other.Objects());
    TTestObject* y = Add(other.Objects());
    const std::vector<Guid> before = Guids(doc.Objects());
    Owned<TSlideShowObjectList> sel(New<TSlideShowObjectList>(nullptr, false));
    if (c.WithOwn) sel->Add(b);
    sel->Add(x);
    sel->Add(y);
    int32_t dst = -1, result = 0;
    doc.Objects()->MoveListTo(nullptr, sel.get(), c.MoveIndex, true, true, true, dst, result);
    ASSERT_EQ(doc.Objects()->Count(), 4);
    EXPECT_EQ(other.Objects()->Count(), 0);
    for (TTestObject* o : {a, b, x, y}) EXPECT_GE(doc.Objects()->IndexOf(o), 0);
    EXPECT_TRUE(u.ExecuteUndoStep(false));
    EXPECT_FALSE(u.UndoAvailable());
    EXPECT_EQ(Guids(doc.Objects()), before);
  }
}

}  // namespace
}  // namespace qb
