// The slideshow document: instances, the update bracket's reduction of its channels, saving and
// opening, the file name, the extra data, the modify observer, and new documents with the
// user's default settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/TempFolders.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "editor/ClassKeys.h"
#include "editor/DocumentModifyObserver.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTestSupport.h"
#include "editor/SlideShowDocumentImp.h"
#include "platform/Registry.h"
#include "streams/chunked/StreamBase.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {
namespace {

// Drives a slideshow document through edits, saves and loads, and compares the messages its
// notification broker delivers with expected channels, counts, order and data. An edit takes one
// path: the object goes into the top-level list, an entry goes into the slideshow's update list,
// and SlideShowModified turns that list into messages. BeginUpdate holds deliveries back until the
// matching outermost EndUpdate. The log records one entry per delivered message, so a test clears
// it, or starts listening late, to leave out messages of its own preparation.
const std::vector<std::string> kAllChannels = {
    "DocInstanceChanging", "DocInstanceChanged", "DocModified", "DocSaved", "DocDestroying", "DocUndoModified",
    "DocFilenameChanged", "SlideShowItemModifying", "SlideShowItemModified", "SlideShowListModifying",
    "SlideShowListModified", "SlideShowModified", "SlideShowDocumentLoadExtraData",
    "SlideShowDocumentSaveExtraData"};

// Each test gets a fresh fixture, so no document or log entry carries over between tests. Members
// are destroyed in reverse order: the folder and the log go before the document.
class SlideShowDocumentTest : public test::EditorProgramTest {
 protected:
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  test::TChannelLog Log;
  test::TempDir Dir{"doc"};

  // A document whose instance is attached (a new one), with the log listening.
  void StartDocument() {
    // DocumentNew comes before Listen, so its DocInstanceChanging and DocInstanceChanged stay out
    // of the log, and a test can compare Log.Names() directly with what its first edit sends.
    Doc->DocumentNew();
    Log.Listen(Doc->GetNotificationBroker().get(), kAllChannels);
  }
  TSlideShow* Show() { return Doc->SlideShow(); }
  // Inserts a placeholder at the top level as the editor's insertions do.
  TSlideShowObject* Insert() {
    // The raw pointer is returned so that a test can change the object later; it is used only
    // while the object is still in the slideshow.
    auto* o = New<TDummySlideShowObject>();
    Show()->Objects()->Add(o);
    // The entry must be in the update list before SlideShowModified runs, because the list decides
    // what is announced: utInserted leads to the SlideShowListModifying and SlideShowListModified
    // pair.
    Show()->Updates().Add(nullptr, o, utInserted, UpdateItemMoreSet(uimFullUpdate));
    Show()->SlideShowModified();
    return o;
  }
  // Data of another kind fails the test here and then reads as false, so EXPECT_FALSE(BoolOf(...))
  // cannot pass quietly on a wrong message. It uses EXPECT because ASSERT macros need a function
  // that returns void.
  static bool BoolOf(const Ref<IInterface>& Data) {
    Ref<IDataContainer<bool>> b = Query<IDataContainer<bool>>(Data);
    EXPECT_NE(b, nullptr);
    return b && b->GetValue();
  }
};

TEST_F(SlideShowDocumentTest, ANewInstanceIsAnnouncedAndTheHeldOneAgainSendsNothing) {
  Log.Listen(Doc->GetNotificationBroker().get(), kAllChannels);
  // This reference keeps the first instance alive past DocumentNew, so the later identity check
  // cannot be misled by a new object at the same address.
  Ref<IInterface> first = Doc->GetSlideShow();
  Doc->SetSlideShow(first.get());
  EXPECT_TRUE(Log.Entries.empty());
  // The first instance is not attached: its edits send nothing.
  Show()->SlideShowModified();
  EXPECT_TRUE(Log.Entries.empty());

  // Replaces the first instance with another one and attaches it, which sends the changing and
  // changed pair once.
  Doc->DocumentNew();
  EXPECT_FALSE(SameInterfaceObject(first.get(), Doc->GetSlideShow().get()));
  // ASSERT, because the next line indexes Entries[0].
  ASSERT_EQ(Log.Names(), (std::vector<std::string>{"DocInstanceChanging", "DocInstanceChanged"}));
  EXPECT_EQ(Log.Entries[0].Sender, nullptr);
  EXPECT_TRUE(Show()->GetGUIDChecking());
  // The document answers its slideshow's tree and its own broker.
  EXPECT_TRUE(SameInterfaceObject(Query<ITree>(Doc->AsIInterface()).get(), Doc->GetSlideShow().get()));
  EXPECT_EQ(Query<INotificationBroker>(Doc->AsIInterface()), Doc->GetNotificationBroker());
  EXPECT_NE(Query<IDocumentModifyObserver>(Doc->AsIInterface()), nullptr);
}

TEST_F(SlideShowDocumentTest, InsideABracketThreeEditsDeliverOneSlideShowModifiedAndThreeDocModifiedTogether) {
  StartDocument();
  Doc->BeginUpdate(cfCollect);
  Insert();
  Insert();
  Insert();
  EXPECT_TRUE(Log.Entries.empty());
  Doc->EndUpdate();
  // Each of the three insertions sends its own SlideShowModified and list pair, but the bracket
  // keeps only the first message of those channels. DocModified is not reduced and keeps all
  // three.
  EXPECT_EQ(Log.Count("SlideShowModified"), 1);
  EXPECT_EQ(Log.Count("SlideShowListModifying"), 1);
  EXPECT_EQ(Log.Count("SlideShowListModified"), 1);
  ASSERT_EQ(Log.Count("DocModified"), 3);
  for (const auto& e : Log.Entries)
    if (e.Channel == "DocModified") {
      // The log makes one entry per message, so this loop meets the same notification three times,
      // and each entry reports its full size of 3.
      EXPECT_EQ(e.MessagesInNotification, 3);  // delivered together
      EXPECT_TRUE(BoolOf(e.Data));
      EXPECT_TRUE(SameInterfaceObject(e.Sender.get(), Doc->AsIInterface()));
    }
  EXPECT_TRUE(Show()->Updates().Empty());
  EXPECT_TRUE(Show()->GetModified());
}

// Each outermost bracket of the document delivers one message on each of the five reduced
// channels that its edits touched, whatever the nesting, and every edit's "DocModified"; the
// kept "SlideShowModified" frees the update list when it is delivered.
TEST_F(SlideShowDocumentTest, EveryOutermostBracketDeliversTheFirstMessageOfEachReducedChannelOnce) {
  // The expected numbers count from the Log.Clear() at the start of the case. ItemPairs and
  // ListPairs apply to both the Modifying and the Modified channel of their pair.
  struct TCase {
    const char* Name;
    const char* Steps;  // ( opens a bracket, ) closes one, i inserts, c changes the first object
    int ItemPairs, ListPairs, Modified, DocModified;
  };
  // Take "(ii)(i)": the first bracket reduces two list pairs to one, the second adds another,
  // which gives ListPairs 2 and Modified 2, while the three edits give DocModified 3. In
  // "(i(ii)i)" closing the inner bracket delivers nothing, so four edits end as one list pair, one
  // SlideShowModified and four DocModified.
  const TCase cases[] = {
      {"outside a bracket every edit", "ii", 0, 2, 2, 2},
      {"two brackets in turn", "(ii)(i)", 0, 2, 2, 3},
      {"nested brackets", "(i(ii)i)", 0, 1, 1, 4},
      {"a change before insertions", "(cii)", 1, 1, 1, 3},
      {"a change in a later bracket", "(ii)(c)", 1, 1, 2, 3},
      {"an empty bracket between", "(i)()(i)", 0, 2, 2, 2},
  };
  StartDocument();
  // Inserted before the loop so that a 'c' step has an object to change even when it comes first
  // in its case. The messages of this insertion are removed by the first Log.Clear().
  TSlideShowObject* first = Insert();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one document, which keeps growing; only the log starts again for each case.
    Log.Clear();
    for (const char* step = c.Steps; *step; ++step) {
      switch (*step) {
        case '(':
          Doc->BeginUpdate(cfCollect);
          break;
        case ')':
          Doc->EndUpdate();
          break;
        case 'i':
          Insert();
          break;
        // Reached by 'c' only, as the step strings hold no other characters.
        default:
          first->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
          break;
      }
    }
    EXPECT_EQ(Log.Count("SlideShowItemModifying"), c.ItemPairs);
    EXPECT_EQ(Log.Count("SlideShowItemModified"), c.ItemPairs);
    EXPECT_EQ(Log.Count("SlideShowListModifying"), c.ListPairs);
    EXPECT_EQ(Log.Count("SlideShowListModified"), c.ListPairs);
    EXPECT_EQ(Log.Count("SlideShowModified"), c.Modified);
    EXPECT_EQ(Log.Count("DocModified"), c.DocModified);
    // An entry left in the update list would be announced again by the next case's first edit and
    // spoil its counts.
    EXPECT_TRUE(Show()->Updates().Empty());
  }
}

// Inside a bracket every edit still sends its messages: the reduced channels deliver their
// first, but the broadcast channel holds a copy of every message sent through the broker, in
// the order sent, and the broker closes the channels in the order of their last message.
TEST_F(SlideShowDocumentTest, InsideABracketTheBroadcastChannelCopiesEveryMessageAndChannelsCloseInTheirOrder) {
  StartDocument();
  Log.Listen(Doc->GetNotificationBroker().get(), {""});
  TSlideShowObject* first = Insert();
  // The insertion above ran outside the bracket and was delivered at once, so its messages must go
  // before the order is compared.
  Log.Clear();
  Doc->BeginUpdate(cfCollect);
  Insert();
  // The update list is not freed inside the bracket, so it now holds an insertion and a change,
  // and this edit sends both pairs. The insertion after it sends both pairs again for the same
  // reason.
  first->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
  Insert();
  Doc->EndUpdate();
  // One word per delivered message: the channel, or "*" and the channel of a broadcast copy.
  std::string deliveries;
  for (const auto& e : Log.Entries) {
    // Data of a broadcast copy answers IBroadcastEventData and names the channel it was copied
    // from; for other messages the query gives null and the entry's own channel is used.
    Ref<IBroadcastEventData> copy = Query<IBroadcastEventData>(e.Data);
    deliveries += (deliveries.empty() ? "" : " ") + (copy ? "*" + copy->GetChannelName() : e.Channel);
  }
  // The item pair stands before the list pair although the first edit touched only the list: the
  // last edit sent the item pair first, and the last message decides the order. The copies number
  // 3 for the first insertion and 5 for each later edit, 13 in all, after 5 reduced messages and 3
  // DocModified. SlideShowModified does not appear among the copies.
  EXPECT_EQ(deliveries,
            "SlideShowItemModifying SlideShowItemModified SlideShowListModifying SlideShowListModified "
            "SlideShowModified DocModified DocModified DocModified "
            "*SlideShowListModifying *SlideShowListModified *DocModified "
            "*SlideShowItemModifying *SlideShowItemModified *SlideShowListModifying *SlideShowListModified *DocModified "
            "*SlideShowItemModifying *SlideShowItemModified *SlideShowListModifying *SlideShowListModified *DocModified");
}

TEST_F(SlideShowDocumentTest, APropertyEditSendsTheItemPairAndAnInsertionTheListPair) {
  StartDocument();
  TSlideShowObject* o = Insert();
  EXPECT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowListModifying", "SlideShowListModified",
                                                    "SlideShowModified", "DocModified"}));
  Log.Clear();
  // Change records its update and announces it by itself, so unlike Insert no separate
  // SlideShowModified call is needed here.
  o->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
  EXPECT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowItemModifying", "SlideShowItemModified",
                                                    "SlideShowModified", "DocModified"}));
}

TEST_F(SlideShowDocumentTest, TheUpdateListIsReadDuringSlideShowModifiedAndEmptyAfterwards) {
  StartDocument();
  // Counts the update list's entries from inside the delivery, the time at which subscribers can
  // still see what was edited. The start value -1 tells "never called" from "called with an empty
  // list", which would give 0.
  struct TReader {
    TSlideShowDocument* Doc;
    int SeenItems = -1;
    void On(IChangeNotification*) { SeenItems = Doc->SlideShow()->Updates().Count(); }
  } reader{Doc.get()};
  Ref<IChangeNotify> channel = Doc->GetNotificationBroker()->GetBroker("SlideShowModified");
  channel->AddCallback(TChangeNotifyCallback(&reader, &TReader::On), nullptr);
  Insert();
  // The document is a fixture member and outlives this local reader, so the callback must be
  // removed before the test ends.
  channel->RemoveCallback(TChangeNotifyCallback(&reader, &TReader::On));
  EXPECT_EQ(reader.SeenItems, 1);
  EXPECT_TRUE(Show()->Updates().Empty());
}

TEST_F(SlideShowDocumentTest, ASaveAnnouncesTheCleanStateAndAFailedSaveNothing) {
  StartDocument();
  Insert();
  Log.Clear();
  // The test never creates the folder x, so the file cannot be created there. The modified state
  // and the file name must then stay as they were.
  EXPECT_FALSE(Doc->DocumentSave(Dir.Dir("missing-folder") + "x/show.kfd"));
  EXPECT_TRUE(Log.Entries.empty());
  EXPECT_TRUE(Show()->GetModified());
  EXPECT_EQ(Doc->GetFilename(), "");

  const std::string file = Dir.Dir("") + "show.kfd";
  ASSERT_TRUE(Doc->DocumentSave(file));
  // The extra data is asked for while the file is being written, before DocSaved. The clean state
  // follows with DocModified ahead of SlideShowModified, the reverse of their order after an edit.
  ASSERT_EQ(Log.Names(), (std::vector<std::string>{"SlideShowDocumentSaveExtraData", "DocSaved", "DocModified",
                                                    "SlideShowModified"}));
  // Both messages carry false here, whereas the DocModified of an edit carries true.
  EXPECT_FALSE(BoolOf(Log.Entries[2].Data));
  EXPECT_FALSE(BoolOf(Log.Entries[3].Data));
  EXPECT_FALSE(Show()->GetModified());
  EXPECT_EQ(Doc->GetFilename(), file);
}

TEST_F(SlideShowDocumentTest, OpeningAdoptsAGoodFileAndKeepsTheDocumentForABadOne) {
  StartDocument();
  Insert();
  Insert();
  const std::string file = Dir.Dir("") + "two.kfd";
  ASSERT_TRUE(Doc->DocumentSave(file));

  // Opening in a second document shows that the two objects come from the file and not from
  // memory.
  Ref<TSlideShowDocument> other(New<TSlideShowDocument>());
  test::TChannelLog log;
  log.Listen(other->GetNotificationBroker().get(), kAllChannels);
  Ref<IInterface> before = other->GetSlideShow();
  Ref<IInterface> loaded;
  const uint8_t result = other->DocumentOpen(file, loaded);
  // The result is a set of bits, so only the sslrOk bit is tested and other remarks of the loader
  // may be set beside it.
  EXPECT_TRUE(result & LoadResult(sslrOk));
  EXPECT_TRUE(SameInterfaceObject(loaded.get(), other->GetSlideShow().get()));
  EXPECT_EQ(other->SlideShow()->Objects()->Count(), 2);
  EXPECT_EQ(log.Count("DocInstanceChanging"), 1);
  EXPECT_EQ(log.Count("DocInstanceChanged"), 1);

  // A damaged file: the loaded instance is handed back, the document stays and sends nothing.
  const std::string bad = Dir.Dir("") + "bad.kfd";
  { std::ofstream(bad) << "no document"; }
  // The stream above is a temporary, so the file is written and closed before it is opened. The
  // log is cleared to drop the messages of the successful load.
  log.Clear();
  Ref<IInterface> current = other->GetSlideShow();
  const uint8_t badResult = other->DocumentOpen(bad, loaded);
  EXPECT_FALSE(badResult & LoadResult(sslrOk));
  EXPECT_NE(loaded, nullptr);
  EXPECT_TRUE(SameInterfaceObject(current.get(), other->GetSlideShow().get()));
  EXPECT_TRUE(log.Entries.empty());
}

TEST(SlideShowDocumentLoadResult, OnlyALoadedDocumentWithoutProtectedFilesIsAdopted) {
  // Joins the single-bit values of the given results into one mask, the form in which DocumentOpen
  // returns them.
  auto set = [](std::initializer_list<TSlideShowLoadResultEnum> E) {
    uint8_t r = 0;
    for (auto e : E) r |= LoadResult(e);
    return r;
  };
  // Adoption needs the sslrOk bit and no sslrEncryptedFiles bit; version and unsupported-object
  // remarks do not matter. So sslrNewerVersion passes beside sslrOk but is refused alone.
  struct Case {
    uint8_t Result;
    bool Adopted;
  } cases[] = {
      {set({sslrOk}), true},
      {set({sslrOk, sslrNewerVersion}), true},
      {set({sslrOk, sslrOldVersion, sslrObjectsNotSupported}), true},
      {set({sslrOk, sslrEncryptedFiles}), false},
      {set({sslrNewerVersion}), false},
      {0, false},
  };
  // The cast makes a failing case print its mask as a number, since a uint8_t would be streamed as
  // a character.
  for (const Case& c : cases) EXPECT_EQ(DocumentAdoptsLoadResult(c.Result), c.Adopted) << int(c.Result);
}

TEST_F(SlideShowDocumentTest, TheFileNameIsComparedExactly) {
  StartDocument();
  // The first call sends a message, the second sets the same name and sends none, and the third
  // differs only in the case of one letter and sends again: two messages for three calls.
  Doc->SetFilename("/tmp/Show.kfd");
  Doc->SetFilename("/tmp/Show.kfd");
  Doc->SetFilename("/tmp/show.kfd");
  EXPECT_EQ(Log.Count("DocFilenameChanged"), 2);
  EXPECT_EQ(Log.Entries[0].Sender, nullptr);
  EXPECT_EQ(Doc->GetFilename(), "/tmp/show.kfd");
  EXPECT_EQ(Doc->GetRawFilename(), "/tmp/show.kfd");
  EXPECT_EQ(Doc->AcceptedFileCount(), 1);
  EXPECT_EQ(Doc->GetAllFilenames(), nullptr);
}

TEST_F(SlideShowDocumentTest, ExtraDataDeliversItsOwnChunkSkipsOneAndReportsTheRest) {
  StartDocument();
  TMemoryStream memory;
  {
    // The writer lives in its own scope, so it is closed and destroyed before the same memory is
    // read.
    Owned<TKVFStreamWinTypes> out(New<TKVFStreamWinTypes>(&memory, ssStreamCreate));
    // Three chunks for the three outcomes: 1281 is delivered to subscribers, 1536 is passed over
    // without a report, and 7 reaches OnChunkNotLoaded.
    for (uint32_t type : {1281u, 1536u, 7u}) {
      out->BeginChunk(type);
      // Ten times the chunk type, so the value read later shows which chunk it came from: 12810
      // belongs to 1281.
      out->WriteInteger(static_cast<int32_t>(type) * 10);
      out->EndChunk();
    }
    out->Close();
  }
  // Writing left the position behind the last chunk, so the reader would otherwise find nothing.
  memory.SetPosition(0);
  Owned<TKVFStreamWinTypes> in(New<TKVFStreamWinTypes>(&memory, ssStreamOpenRead));
  std::vector<uint32_t> notLoaded;
  in->OnChunkNotLoaded = [&](const TKVFChunkHeader& h, TKVFStream&) { notLoaded.push_back(h.Type_); };
  // Reads from the stream during the delivery, while it stands at the content of the delivered
  // chunk.
  struct TReader {
    int32_t Chunk = 0, Value = 0;
    void On(IChangeNotification* Info) {
      auto data = Query<IDataContainer<TSlideShowDocumentExtraData>>(Info->GetFirstMessage()->GetData());
      Chunk = data->GetValue().ChunkID;
      Value = data->GetValue().Stream->ReadInteger();
    }
  } reader;
  Ref<IChangeNotify> channel = Doc->GetNotificationBroker()->GetBroker("SlideShowDocumentLoadExtraData");
  channel->AddCallback(TChangeNotifyCallback(&reader, &TReader::On), nullptr);
  Doc->OnLoadExtraData(*in);
  channel->RemoveCallback(TChangeNotifyCallback(&reader, &TReader::On));
  EXPECT_EQ(Log.Count("SlideShowDocumentLoadExtraData"), 1);
  EXPECT_EQ(reader.Chunk, 1281);
  EXPECT_EQ(reader.Value, 12810);
  EXPECT_EQ(notLoaded, std::vector<uint32_t>{7u});
}

// The extra data a document does not know (chunk 7 of a newer program) survives loading and saving
// once, and the document's own chunk is written anew, not kept beside the new one: the file stays
// the same size however often it is opened and saved.
TEST_F(SlideShowDocumentTest, OpeningAndSavingAgainKeepsForeignExtraDataOnceAndTheFileStable) {
  StartDocument();
  Insert();
  Owned<TMemoryStream> foreign = NewOwned<TMemoryStream>();
  // Five bytes stand for the content of the unknown chunk; the move below hands the stream over to
  // the kept extra data under type 7.
  foreign->SetSize(5);
  Show()->KeptExtraData().Add(std::move(foreign), 7);
  const std::string first = Dir.Dir("") + "first.kfd";
  ASSERT_TRUE(Doc->DocumentSave(first));
  std::vector<uintmax_t> sizes{std::filesystem::file_size(first)};
  std::string from = first;
  // Each round opens the file that the previous save wrote, so anything kept twice would add up
  // from round to round and show in the count or the size.
  for (int round = 0; round < 2; ++round) {
    Ref<IInterface> loaded;
    // Equality is stricter than testing the sslrOk bit: the load must succeed without any other
    // remark.
    ASSERT_EQ(Doc->DocumentOpen(from, loaded), LoadResult(sslrOk));
    EXPECT_EQ(Show()->KeptExtraData().Count(), 1) << "round " << round;
    const std::string next = Dir.Dir("") + "round" + std::to_string(round) + ".kfd";
    ASSERT_TRUE(Doc->DocumentSave(next));
    sizes.push_back(std::filesystem::file_size(next));
    from = next;
  }
  // sizes[0] is the first save, sizes[1] and sizes[2] are the saves after one and two loads.
  EXPECT_EQ(sizes[1], sizes[0]);
  EXPECT_EQ(sizes[2], sizes[0]);
}

TEST_F(SlideShowDocumentTest, TheObserverFollowsTheModifiedStateOncePerChange) {
  StartDocument();
  Ref<IDocumentModifyObserver> observer = Query<IDocumentModifyObserver>(Doc->AsIInterface());
  ASSERT_NE(observer, nullptr);
  // Counts notifications and keeps the state of the newest one. It reads the last message because
  // one notification can hold several, and the last has the final state.
  struct TCounter {
    int Calls = 0;
    bool Last = false;
    void On(IChangeNotification* Info) {
      ++Calls;
      Last = Query<IDataContainer<bool>>(Info->GetLastMessage()->GetData())->GetValue();
    }
  } counter;
  observer->GetOnModifyStateChanged()->AddCallback(TChangeNotifyCallback(&counter, &TCounter::On), nullptr);
  Insert();
  Insert();  // true twice: one notification
  EXPECT_TRUE(observer->IsModified());
  EXPECT_EQ(counter.Calls, 1);
  EXPECT_TRUE(counter.Last);

  Doc->DocumentNew();  // a new instance resets silently
  EXPECT_FALSE(observer->IsModified());
  EXPECT_EQ(counter.Calls, 1);
  // DocumentNew has reset the state to false, so this insertion is a real change again and raises
  // the count from 1 to 2. The save below makes it 3 with the value false.
  Insert();
  EXPECT_EQ(counter.Calls, 2);

  ASSERT_TRUE(Doc->DocumentSave(Dir.Dir("") + "saved.kfd"));
  EXPECT_FALSE(observer->IsModified());
  EXPECT_EQ(counter.Calls, 3);
  EXPECT_FALSE(counter.Last);
  // The counter is local and the document lives on, so the callback must not stay behind.
  observer->GetOnModifyStateChanged()->RemoveCallback(TChangeNotifyCallback(&counter, &TCounter::On));
}

TEST_F(SlideShowDocumentTest, TheObserverLetsGoOnDocDestroyingAndDataOfAnotherKindIsRefused) {
  // A document of its own, because the test has to destroy it while the fixture's member stays
  // alive.
  Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
  // The observer is given a plain pointer and does not keep the document alive; otherwise clearing
  // the last reference below would not send DocDestroying.
  Ref<TDocumentModifyObserver> observer(New<TDocumentModifyObserver>(doc.get()));
  // A message with data of another kind changes nothing (the subscriber fails and is skipped).
  doc->GetNotificationBroker()->Notify("DocModified", Ref<IInterface>(New<TDataContainer<int>>(1)).get(), nullptr);
  EXPECT_FALSE(observer->IsModified());
  test::TChannelLog log;
  log.Listen(doc->GetNotificationBroker().get(), {"DocDestroying"});
  // A separate reference lets the test use the broker after its document has gone.
  Ref<INotificationBroker> broker = doc->GetNotificationBroker();
  doc = nullptr;  // "DocDestroying": the observer detaches
  EXPECT_EQ(log.Count("DocDestroying"), 1);
  // An observer still subscribed would take this true and report a modified state.
  broker->Notify("DocModified", Ref<IInterface>(New<TDataContainer<bool>>(true)).get(), nullptr);
  EXPECT_FALSE(observer->IsModified());
  observer->Detach();  // nothing left to do
}

TEST_F(SlideShowDocumentTest, ANewDocumentTakesTheUsersDefaultSettings) {
  // Built from the application's own registry path; the test writes the defaults where DocumentNew
  // looks for them.
  const std::string key = GetApplicationInfoIfAvailable()->RegPath() + "DefaultSlideShowProperties";
  Doc->DocumentNew();  // no key yet: the built-in defaults
  // Read before the key exists, so the value saved below can be set 1234 above it and cannot match
  // the built-in one by chance.
  const int32_t builtIn = Show()->GetStandardDuration();
  {
    // This slideshow only serves to write the properties and belongs to no document.
    Owned<TSlideShow> defaults(New<TSlideShow>());
    defaults->SetStandardDuration(builtIn + 1234);
    ASSERT_TRUE(defaults->PluginProperties().SaveToRegistry(key, 1281, 1282, platform::HKEY_CURRENT_USER));
  }
  Doc->DocumentNew();
  EXPECT_EQ(Show()->GetStandardDuration(), builtIn + 1234);
  // Removes the key so that documents created by later tests start with the built-in defaults
  // again.
  platform::TRegistry registry;
  registry.SetRootKey(platform::HKEY_CURRENT_USER);
  registry.DeleteKey(key);
}

// The key joins the module's instance number, the unit name and the class name with backslashes.
TEST_F(SlideShowDocumentTest, TheClassKeyIsTheDocumentUnits) {
  EXPECT_EQ(ClassKeyOf(TSlideShowDocument::StaticClass()),
            std::to_string(HInstance()) + "\\SlideShowDocumentImp\\TSlideShowDocument");
}

}  // namespace
}  // namespace qb
