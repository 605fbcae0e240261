// Documents of older versions and Save As: the converter registry and its look-up by the
// reading stream's header, the container converter through the list reader, and the rewriting
// of missing relative media names when a document moves to another folder.
#include <filesystem>
#include <fstream>

#include "../common/TempFolders.h"
#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/KVFDeserializer.h"
#include "document/MetaData.h"
#include "document/ParallelSlideShowObject.h"
#include "document/RelocateFilenames.h"
#include "document/SlideShowObjectEvents.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"

namespace qb {
namespace {

using namespace qb::test;
namespace fs = std::filesystem;

class RetiredClassesTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit, &SlideShowObjectEventsUnit,
                  &ParallelSlideShowObjectUnit};
  DocumentClasses classes;
};

// The shared record of retired classes as older versions wrote it.
void WriteOldBase(TKVFStreamWinTypes& W, int32_t Version, bool Enabled, int32_t Duration, const std::string& Keywords) {
  if (Version > 0x307) {
    Owned<TMetaData> meta(New<TMetaData>());
    meta->SaveToStream(&W, false);
  }
  if (Version > 0x308) {
    W.BeginSubChunk(0);
    for (int i = 0; i < 16; ++i) W.WriteByte(static_cast<uint8_t>(i + 1));
    W.EndSubChunk();
  }
  W.WriteByte(Enabled ? 1 : 0);
  W.WriteInteger(Duration);
  W.WriteInteger(1500);  // start
  W.WriteInteger(250);   // internal offset
  W.WriteString(Keywords);
  Owned<TSlideShowObjectEventList> events(New<TSlideShowObjectEventList>(true));
  events->SaveToKVFStream(W);
}

// A list stream of an older document: one container named Name holding one child, then a plain
// object. Format and version are those of the stream's header.
struct OldList {
  TMemoryStream mem;
  Owned<TKVFStreamWinTypes> kvf{New<TKVFStreamWinTypes>(&mem, ssSimpleStream)};
  OldList(int32_t Format, int32_t Version, const char* ContainerClass, bool CutRecord = false) {
    kvf->SetFormat(Format);
    kvf->SetFileFormatVersion(Version);
    kvf->BeginChunk(KFD_CHUNK_LIST);
    kvf->WriteInteger(2);
    kvf->EndChunk();
    kvf->BeginChunk(KFD_CHUNK_OBJECT);
    kvf->WriteString(ContainerClass);
    if (CutRecord) {
      kvf->WriteByte(1);  // the enabled byte, then the record breaks off
    } else {
      WriteOldBase(*kvf, Version, true, 7000, "alt");
      kvf->WriteString("Urlaub");
    }
    kvf->EndChunk();
    kvf->BeginChunk(KFD_CHUNK_LIST);
    kvf->WriteInteger(1);
    kvf->EndChunk();
    Owned<TTestObject> child(New<TTestObject>());
    child->SetDuration(3000);
    kvf->BeginChunk(KFD_CHUNK_OBJECT);
    kvf->WriteString("TTestObject");
    child->SaveToKVFStream(*kvf);
    kvf->EndChunk();
    Owned<TTestObject> after(New<TTestObject>());
    kvf->BeginChunk(KFD_CHUNK_OBJECT);
    kvf->WriteString("TTestObject");
    after->SaveToKVFStream(*kvf);
    kvf->EndChunk();
  }
  int32_t Load(TSlideShowObjectList& Into, TKFDLoadStatus& Status) {
    kvf->Seek(0);
    int32_t skip = 0;
    Status = 0;
    return Into.LoadFromStream(*kvf, 0, -1, false, false, false, skip, Status, -1);
  }
};

TEST_F(RetiredClassesTest, LookUpFollowsNameFormatAndVersion) {
  struct Case {
    const char* Name;
    int32_t Type, Format, NewType, NewFormat;
    bool Found;
  } cases[] = {
      {"TContainerSlideShowObject", KFD_FORMAT, 0x300, KFD_FORMAT, KFD_VERSION, true},
      {"tcontainerslideshowobject", KFD_FORMAT, 0x3FF, KFD_FORMAT, KFD_VERSION, true},
      {"TContainerSlideShowObject", KFD_FORMAT, 0x400, KFD_FORMAT, KFD_VERSION, false},
      {"TContainerSlideShowObject", 1284, 0x300, KFD_FORMAT, KFD_VERSION, false},  // an undo step's stream
      {"TContainerSlideShowObject", KFD_FORMAT, 0x300, KFD_FORMAT, 0x501, false},
      {"TParallelSlideShowObject", KFD_FORMAT, 0x300, KFD_FORMAT, KFD_VERSION, false},
  };
  // The second pass is answered from what the first one found: every answer must stay the same.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases) {
      Owned<TKVFDeserializer> d(FindDeserializer(c.Name, c.Type, c.Format, c.NewType, c.NewFormat));
      EXPECT_EQ(d.get() != nullptr, c.Found) << c.Name << " " << c.Type << " " << c.Format << " pass " << pass;
      if (d) {
        EXPECT_EQ(d->ClassName(), "TContainerSlideShowObjectConverter");
      }
    }
}

// A converter of its own test name: it accepts "TQbRetiredNote" in any document and makes an
// object of the test class from an empty record.
class TRetiredNoteConverter : public TKVFDeserializer {
  QB_CLASS(TRetiredNoteConverter, TKVFDeserializer)
 public:
  bool CanConvertFrom(const std::string& OldClassName, int32_t, int32_t) override {
    return OldClassName == "TQbRetiredNote";
  }
  bool CanConvertTo(const std::string&, int32_t, int32_t) override { return true; }
  TObject* DoDeserialize(TKVFStreamWinTypes&, TObject*) override { return New<TTestObject>(); }
};

TEST_F(RetiredClassesTest, ConverterRegisteredAfterALookUpIsFound) {
  // Asked before its converter exists (twice, so a kept answer would be used), then after.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(FindDeserializer("TQbRetiredNote", KFD_FORMAT, 0x300, KFD_FORMAT, KFD_VERSION), nullptr);
  RegisterDeserializer(TRetiredNoteConverter::StaticClass());
  Owned<TKVFDeserializer> d(FindDeserializer("TQbRetiredNote", KFD_FORMAT, 0x300, KFD_FORMAT, KFD_VERSION));
  ASSERT_NE(d.get(), nullptr);
  EXPECT_EQ(d->ClassName(), "TRetiredNoteConverter");
  // The container's converter still answers for its own name.
  Owned<TKVFDeserializer> c(FindDeserializer("TContainerSlideShowObject", KFD_FORMAT, 0x300, KFD_FORMAT, KFD_VERSION));
  ASSERT_NE(c.get(), nullptr);
  EXPECT_EQ(c->ClassName(), "TContainerSlideShowObjectConverter");
}

TEST_F(RetiredClassesTest, OldContainerBecomesChapterWithItsChildren) {
  for (int32_t version : {0x300, 0x309}) {
    OldList s(KFD_FORMAT, version, "TContainerSlideShowObject");
    Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
    TKFDLoadStatus status = 0;
    EXPECT_GT(s.Load(*list, status), 0) << version;
    ASSERT_EQ(list->Count(), 2) << version;
    auto* chapter = dynamic_cast<TParallelSlideShowObject*>(list->GetSlideShowObject(0));
    ASSERT_NE(chapter, nullptr) << version;
    EXPECT_TRUE(chapter->GetIsConvertedContainerObject());
    EXPECT_EQ(chapter->GetName(), "Urlaub");
    EXPECT_EQ(chapter->ObjectDuration(), 7000);
    EXPECT_EQ(chapter->GetStartTime(), 1500);
    EXPECT_EQ(chapter->GetInternalOffsetTime(), 250);
    EXPECT_EQ(chapter->GetKeywords(), "alt");
    EXPECT_EQ(chapter->UsedEvents(), nullptr);  // an empty event list is not kept
    if (version > 0x308) {
      EXPECT_EQ(chapter->GetGUID().D1, 0x04030201u);
    }
    ASSERT_NE(chapter->Collection(), nullptr);
    EXPECT_EQ(chapter->Collection()->Count(), 1);
    EXPECT_EQ(status & KFDStatus(lsObjectsNotSupported), 0);
  }
}

TEST_F(RetiredClassesTest, RetiredNameOutsideOldDocumentsIsAnUnknownClass) {
  // At version 0x400 and in an undo step's stream the container name has no class: the object and
  // its subtree are passed over, the object after it still loads.
  for (auto [format, version] : {std::pair{KFD_FORMAT, 0x400}, std::pair{1284, 0x300}}) {
    OldList s(format, version, "TContainerSlideShowObject");
    Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
    TKFDLoadStatus status = 0;
    s.Load(*list, status);
    ASSERT_EQ(list->Count(), 1) << format << " " << version;
    EXPECT_EQ(list->GetSlideShowObject(0)->ClassName(), "TTestObject");
    EXPECT_NE(status & KFDStatus(lsObjectsNotSupported), 0);
  }
}

TEST_F(RetiredClassesTest, FailingConverterFreesItsObjectAndTheReaderGoesOn) {
  OldList s(KFD_FORMAT, 0x300, "TContainerSlideShowObject", true);
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
  TKFDLoadStatus status = 0;
  s.Load(*list, status);
  // The broken record gave no object (ASan reports the half-built chapter if it leaked); its
  // children are passed over with it and the next object loads.
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->GetSlideShowObject(0)->ClassName(), "TTestObject");
  EXPECT_NE(status & KFDStatus(lsObjectsNotSupported), 0);
}

// ---- Save As ----

// An object that names files as a user stored them.
class TNamedObject : public Implements<TTestObject, IFilename> {
  QB_CLASS(TNamedObject, TTestObject)
 public:
  std::vector<std::string> Names;
  std::string GetFilename() override { return {}; }
  void SetFilename(const std::string&) override {}
  Ref<IStringList> GetAllFilenames() override { return GetAllRawFilenames(); }
  void ChangeFilename(const std::string& Old, const std::string& New) override {
    for (std::string& n : Names)
      if (n == Old) n = New;
  }
  Ref<IStringList> GetAllRawFilenames() override {
    Ref<IStringList> l(New<TInterfacedStringList>());
    for (const std::string& n : Names) l->Add(n);
    return l;
  }
  std::string GetRawFilename() override { return Names.empty() ? std::string() : Names.front(); }
  void AddFilename(const std::string& Name) override { Names.push_back(Name); }
  int32_t AcceptedFileCount() override { return 0; }
};

class SaveAsTest : public RetiredClassesTest {
 protected:
  // The document's own settings name a built-in picture through the file-access layer.
  UnitScope access{&FileAccessUnit};
  TempDir tmp{"saveas"};
  std::string Root() const { return tmp.Path().string() + "/"; }
  void Touch(const std::string& Name) {
    fs::create_directories(fs::path(Name).parent_path());
    std::ofstream(Name) << "x";
  }
};

TEST_F(SaveAsTest, MissingRelativeNamesFollowTheDocument) {
  const std::string a = Root() + "A/", b = Root() + "A/B/", c = Root() + "C/";
  fs::create_directories(b);
  fs::create_directories(c);
  Touch(b + "found.jpg");
  // The pictures of a show that moved with them, found from the old folder only (below it by
  // their trailing folders, beside it by their names).
  Touch(a + "pics/moved.jpg");
  Touch(a + "beside.jpg");
  const std::string gone = "/home/qb-gone-ann/trip/";
  struct Case {
    std::string From, To;
    std::vector<std::string> Names, Expected;
    bool Result;
  } cases[] = {
      // Into a subfolder: names that led into it lose that part, the others become absolute.
      {a,
       b,
       {"B/pic.jpg", "x.jpg", "B\\old.jpg", "found.jpg", "/abs/y.jpg", "C:\\Bilder\\z.jpg", ""},
       {"pic.jpg", a + "x.jpg", "old.jpg", "found.jpg", "/abs/y.jpg", "C:\\Bilder\\z.jpg", ""},
       true},
      // Up into the parent: the subfolder's part comes in front.
      {b, a, {"pic.jpg", "sub/q.jpg"}, {"B/pic.jpg", "B/sub/q.jpg"}, true},
      // Elsewhere: absolute under the old folder.
      {a, c, {"x.jpg", "B/pic.jpg"}, {a + "x.jpg", a + "B/pic.jpg"}, true},
      // The same folder (either separator form) changes nothing.
      {a, a, {"x.jpg"}, {"x.jpg"}, false},
      // Elsewhere, absolute names that only the old folder found: the files' full names.
      {a,
       c,
       {gone + "pics/moved.jpg", gone + "beside.jpg", "/abs/y.jpg"},
       {a + "pics/moved.jpg", a + "beside.jpg", "/abs/y.jpg"},
       true},
      // Into a subfolder: a moved picture gets its full name too (from there only the search for a
      // tree renamed above the show finds it).
      {a, b, {gone + "pics/moved.jpg", "found.jpg"}, {a + "pics/moved.jpg", "found.jpg"}, true},
      // Only names that are found or absolute: nothing to do.
      {a, b, {"found.jpg", "/abs/y.jpg"}, {"found.jpg", "/abs/y.jpg"}, false},
      // Built-in pictures and protected package files live in no folder.
      {a,
       b,
       {"*resource\\type=RT_RCDATA\\name=NONE.PNG", "?pkg\\x.jpg"},
       {"*resource\\type=RT_RCDATA\\name=NONE.PNG", "?pkg\\x.jpg"},
       false},
  };
  for (const Case& k : cases) {
    TSlideShow show;
    auto* obj = New<TNamedObject>();
    obj->Names = k.Names;
    show.Objects()->Add(obj);
    EXPECT_EQ(RelocateRelativeFilenames(show, k.From, k.To), k.Result) << k.From << " -> " << k.To;
    EXPECT_EQ(obj->Names, k.Expected) << k.From << " -> " << k.To;
  }
}

TEST_F(SaveAsTest, MapHoldsEachNameOnceWithEveryUser) {
  TSlideShow show;
  auto* one = New<TNamedObject>();
  one->Names = {"a.jpg", "A.JPG", ""};
  auto* two = New<TNamedObject>();
  two->Names = {"a.jpg", "b.jpg"};
  show.Objects()->Add(one);
  show.Objects()->Add(two);
  Ref<TFilenameList> objects = CollectFilenameObjects(show, cfoObjects);
  ASSERT_EQ(objects->GetCount(), 2);
  Owned<TFilenameMap> map(BuildFilenameMap(*objects, false, Root()));
  ASSERT_EQ(map->Count(), 2);
  EXPECT_EQ(map->Items(0).Filename(), "a.jpg");
  EXPECT_EQ(map->Items(0).ReferencedBy().GetCount(), 2);
  EXPECT_EQ(map->Items(1).ReferencedBy().GetCount(), 1);
}

}  // namespace
}  // namespace qb
