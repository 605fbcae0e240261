// Metadata: the JPEG creator and containers over a fake EXIF reader, the prepared tag list,
// date parsing, look-ups, the stream forms and the container lock.
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/TempFolders.h"

#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/MetaDataJPEG.h"
#include "streams/files/Filenames.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// The picture-format library's reader stands in here: files are looked up in a table.
class TFakeExifReader : public Implements<TInterfacedObject, IExifReader> {
 public:
  std::map<std::string, TJPEGSections> Files;
  TExifData Exif;
  std::vector<TExifTag> Iptc;
  int Reads = 0;
  bool ReadSections(const std::string& Filename, TJPEGSections& S) override {
    ++Reads;
    auto it = Files.find(Filename);
    if (it == Files.end()) return false;
    S = it->second;
    return true;
  }
  bool ParseExif(const std::string& Section, TExifData& D) override {
    if (Section == "broken") throw Exception("damaged EXIF");
    D = Exif;
    return true;
  }
  bool ParseIptc(const std::string&, std::vector<TExifTag>& R) override {
    R = Iptc;
    return true;
  }
};

// An object that refers to a file.
class TFileObject : public Implements<TTestObject, IFilename> {
  QB_CLASS(TFileObject, TTestObject)
 public:
  std::string GetFilename() override { return Name; }
  void SetFilename(const std::string& Value) override { Name = Value; }
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return Name; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }
  std::string Name;
};

class MetaDataTest : public ::testing::Test {
 protected:
  MetaDataTest() {
    Reader = New<TFakeExifReader>();
    GetInterfaceFactory()->RegisterSingleton(IExifReader::IID, static_cast<IExifReader*>(Reader), HInstance());
    Reader->Exif.Tags = {{"DateTimeOriginal", "Aufnahme", "2014:07:05 13:45:10"},
                         {"Orientation", "", "Clockwise 90\xC2\xB0"},
                         {"ExposureTime", "", "1/60"},
                         {"ISOSpeedRatings", "", "200"},
                         {"Make", "", "\xE4rger"}};  // not UTF-8: read as ANSI
    Reader->Exif.DateTimeOriginal = "2014:07:05 13:45:10";
    Reader->Exif.Thumbnail = "thumb";
  }
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  TFakeExifReader* Reader;

  static std::map<std::string, std::string> Prepared(IMetaDataContainer* c) {
    std::map<std::string, std::string> r;
    Ref<IInterfaceList<>> lists = c->MetaDataTagLists();
    if (!lists || lists->GetCount() == 0) return r;
    Ref<IMetaDataTagList> l = Query<IMetaDataTagList>(lists->Get(0));
    auto* list = static_cast<TMetaDataTagList*>(l.get());
    for (int32_t i = 0; i < list->Count(); ++i) r[list->Item(i)->GetName()] = list->Item(i)->GetValue();
    return r;
  }
};

TEST_F(MetaDataTest, CreatorSupportsJpegNamesAndMakesOneContainerPerSection) {
  TJPEGMetaDataCreator creator;
  for (const char* n : {"a.JPG", "b.jpeg", "c.Jpe", "d.jpg"}) EXPECT_TRUE(creator.SupportsFile(n)) << n;
  for (const char* n : {"a.png", "jpg", "a.jpgx"}) EXPECT_FALSE(creator.SupportsFile(n)) << n;
  Reader->Files["exif.jpg"] = TJPEGSections{true, false, false, "exifbytes", "", ""};
  Reader->Files["all.jpg"] = TJPEGSections{true, true, true, "e", "i", std::string("\x00\x07hello\x00", 8)};
  Ref<IInterfaceList<>> list = NewPlainInterfaceList();
  creator.Load("exif.jpg", list.get());
  EXPECT_EQ(list->GetCount(), 1);
  list->Clear();
  creator.Load("all.jpg", list.get());
  ASSERT_EQ(list->GetCount(), 3);
  Ref<IJPEGCommentMetaData> comment = Query<IJPEGCommentMetaData>(list->Get(2));
  ASSERT_TRUE(comment);
  EXPECT_EQ(comment->GetJPEGCommentData(), "hello");
}

TEST_F(MetaDataTest, PreparedListFromTheExifSection) {
  Ref<IMetaDataContainer> c(static_cast<IMetaDataContainer*>(New<TExifMetaDataContainer>()));
  Query<IExifMetaDataSetter>(c)->SetEXIFData("exif");
  auto p = Prepared(c.get());
  EXPECT_EQ(p["Blitz"], "Nein");
  EXPECT_EQ(p.count("Kamera"), 0u) << "no camera recorded: no \" ()\"";
  EXPECT_EQ(p["Aufnahmedatum"], "05.07.2014 13:45:10");
  EXPECT_EQ(p["Orientierung"], "Hochformat (Uhrzeigersinn)");
  EXPECT_EQ(p["Belichtungszeit"], "1/60 (ISO 200)");
  EXPECT_EQ(p["Lichtempfindlichkeit"], "ISO 200");
  EXPECT_EQ(p.count("EXIF-Kommentar"), 0u);
  EXPECT_EQ(p.count("Auflösung"), 0u) << "no size recorded: no \"0x0\"";
  // Look-ups: spaces and case of tag names are ignored, the category is compared exactly.
  EXPECT_EQ(c->GetTagValue("Exif", "date time original"), "2014:07:05 13:45:10");
  EXPECT_EQ(c->GetTagValue("exif", "DateTimeOriginal"), "");
  EXPECT_EQ(c->GetTagValue("Exif", "Make"), "\xC3\xA4rger");
  EXPECT_EQ(c->ResolveTagValue("Exif", "Thumbnail"), "thumb");
  // Month 13 does not parse: no capture date.
  Reader->Exif.Tags[0].Value = "2014:13:05 13:45:10";
  Reader->Exif.FlashUsed = 1;
  Reader->Exif.Width = 4000;
  Reader->Exif.Height = 3000;
  Query<IExifMetaDataSetter>(c)->SetEXIFData("exif2");
  p = Prepared(c.get());
  EXPECT_EQ(p.count("Aufnahmedatum"), 0u);
  EXPECT_EQ(p["Blitz"], "Ja");
  EXPECT_EQ(p["Auflösung"], "4000x3000");
  // A damaged section gives no lists but keeps its bytes.
  Query<IExifMetaDataSetter>(c)->SetEXIFData("broken");
  EXPECT_TRUE(Prepared(c.get()).empty());
  EXPECT_EQ(Query<IExifMetaData>(c)->GetEXIFData(), "broken");
}

// The camera line names what is recorded, without empty brackets.
TEST_F(MetaDataTest, TheCameraNamesOnlyTheRecordedParts) {
  Ref<IMetaDataContainer> c(static_cast<IMetaDataContainer*>(New<TExifMetaDataContainer>()));
  // make | model | the "Kamera" line ("": none)
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Canon", "EOS 80D", "Canon (EOS 80D)"}, {"Canon", "", "Canon"}, {"", "EOS 80D", "EOS 80D"}, {"", "", ""}};
  int n = 0;
  for (const auto& [make, model, shown] : cases) {
    SCOPED_TRACE(std::string(make) + "/" + model);
    Reader->Exif.CameraMake = make;
    Reader->Exif.CameraModel = model;
    Query<IExifMetaDataSetter>(c)->SetEXIFData("exif" + std::to_string(n++));
    auto p = Prepared(c.get());
    EXPECT_EQ(p.count("Kamera") ? p["Kamera"] : std::string(), shown);
  }
}

TEST_F(MetaDataTest, DatesAndOrientations) {
  int32_t y, mo, d, h, mi, s;
  EXPECT_TRUE(ParseExifDateTime("2014:07:05 13:45:10", y, mo, d, h, mi, s));
  EXPECT_EQ((std::vector<int32_t>{y, mo, d, h, mi, s}), (std::vector<int32_t>{2014, 7, 5, 13, 45, 10}));
  for (const char* bad : {"", "2014:13:05 13:45:10", "2015:02:29 00:00:00", "2014:07:05 24:00:00", "x"})
    EXPECT_FALSE(ParseExifDateTime(bad, y, mo, d, h, mi, s)) << bad;
  EXPECT_TRUE(ParseExifDateTime("2016:02:29 00:00:00", y, mo, d, h, mi, s));
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"Normal", "Querformat"}, Case{"Clockwise 90", "Hochformat (Uhrzeigersinn)"},
                        Case{"8", "Hochformat (Uhrzeigersinn)"},
                        Case{"CounterClockwise 90\xC2\xB0", "Hochformat (gegen Uhrzeigersinn)"},
                        Case{"Rotated 180\xC2\xB0", "180\xC2\xB0 gedreht"}, Case{"Mirrored", ""}})
    EXPECT_EQ(OrientationText(c.in), c.out) << c.in;
  SetShortDateFormat("yyyy-MM-dd");
  EXPECT_EQ(FormatExifDateTime("2014:07:05 13:45:10"), "2014-07-05 13:45:10");
  SetShortDateFormat("dd.MM.yyyy");
}

TEST_F(MetaDataTest, ObjectWithoutMetadataWritesTheShortRecord) {
  Owned<TTestObject> o(New<TTestObject>());
  TMemoryStream mem;
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  ASSERT_TRUE(o->MetaData()->SaveToStream(kvf.get(), false));
  EXPECT_EQ(Bytes(mem), (std::vector<uint8_t>{9, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(MetaDataTest, FileObjectsLoadSaveAndCloneTheirContainers) {
  Reader->Files["pic.jpg"] = TJPEGSections{true, false, true, "exif", "", std::string("\x00\x05hi\x00", 5)};
  Owned<TFileObject> o(New<TFileObject>());
  o->Name = "pic.jpg";
  EXPECT_TRUE(o->HasMetaData());
  // The two JPEG sections and the file information (whose file is missing here).
  EXPECT_EQ(o->MetaData()->ContainerCount(), 3);
  EXPECT_EQ(o->GetTagValue("JPEG", "Kommentar"), "hi");
  EXPECT_EQ(o->ResolveTagValue("Exif", "orientation"), "Clockwise 90\xC2\xB0");
  // Stream form and reading back for an owner with a file name; a failed container keeps
  // its status without a sub-chunk.
  Ref<IInterface> exifC;
  ASSERT_TRUE(o->GetContainer(IExifMetaDataSetter::IID, exifC));
  TMemoryStream mem;
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  ASSERT_TRUE(o->MetaData()->SaveToStream(kvf.get(), true));
  kvf->Seek(0);
  Owned<TFileObject> back(New<TFileObject>());
  ASSERT_TRUE(back->MetaData()->LoadFromStream(kvf.get()));
  EXPECT_EQ(kvf->GetStreamPosition(), mem.GetSize());
  ASSERT_EQ(back->MetaData()->ContainerCount(), 3);
  EXPECT_EQ(back->GetTagValue("JPEG", "Kommentar"), "hi");
  // An owner without file names reads nothing but ends after the record.
  kvf->Seek(0);
  Owned<TTestObject> plain(New<TTestObject>());
  ASSERT_TRUE(plain->MetaData()->LoadFromStream(kvf.get()));
  EXPECT_EQ(plain->MetaData()->ContainerCount(), 0);
  EXPECT_EQ(kvf->GetStreamPosition(), mem.GetSize());
  // Clone through the stream form.
  Owned<TSlideShowObject> copy(o->Clone());
  EXPECT_EQ(copy->MetaData()->ContainerCount(), 3);

  Ref<IMetaDataContainer> failed(static_cast<IMetaDataContainer*>(New<TIPTCMetaDataContainer>()));
  Query<IIPTCMetaDataSetter>(failed)->SetIPTCData("");
  TMemoryStream m2;
  Owned<TKVFStream> k2(New<TKVFStream>(&m2, ssSimpleStream));
  ASSERT_TRUE(failed->SaveToStream(k2.get()));
  EXPECT_EQ(Bytes(m2), (std::vector<uint8_t>{mdsFailed}));
}

// An object record (current layout) around the given metadata sub-chunk.
std::vector<uint8_t> RecordWithMetaData(const std::vector<uint8_t>& Meta) {
  std::vector<uint8_t> r = {0x08, 0, 0, 0, 0, 0, 0, 0};  // header sub-chunk: version 0
  const auto base = static_cast<uint8_t>(8 + Meta.size() + 1 + 4 + 16 + 4);
  r.insert(r.end(), {base, 0, 0, 0x80, 1, 0, 0, 0});
  r.insert(r.end(), Meta.begin(), Meta.end());
  r.insert(r.end(), {1, 0, 0, 0, 0});  // enabled, track 0
  const auto g = GuidBytes("{5E1F0000-0000-4000-8000-000000000001}"_guid);
  r.insert(r.end(), g.begin(), g.end());
  r.insert(r.end(), {0x04, 0, 0, 0});  // empty named-interface store
  return r;
}

TEST_F(MetaDataTest, RecordsReadTheirMetaDataWhateverTheOwner) {
  Reader->Files["pic.jpg"] = TJPEGSections{true, false, true, "exif", "", std::string("\x00\x05hi\x00", 5)};
  Owned<TFileObject> source(New<TFileObject>());
  source->Name = "pic.jpg";
  TMemoryStream withMem;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&withMem, ssSimpleStream));
    ASSERT_TRUE(source->MetaData()->SaveToStream(kvf.get(), false));
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> meta;
    bool fileOwner;
    int32_t containers;
  };
  const std::vector<uint8_t> none = {9, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> with = Bytes(withMem);
  const Case cases[] = {
      {"no metadata, plain owner", none, false, 0},
      {"no metadata, file owner", none, true, 0},
      {"containers, plain owner", with, false, 0},
      {"containers, file owner", with, true, 3},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> record = RecordWithMetaData(c.meta);
    TMemoryStream in;
    in.WriteBuffer(record.data(), static_cast<int32_t>(record.size()));
    in.SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&in, ssSimpleStream));
    kvf->SetFileFormatVersion(KFD_VERSION);
    Owned<TTestObject> o(c.fileOwner ? New<TFileObject>() : New<TTestObject>());
    EXPECT_TRUE(o->LoadFromKVFStream(*kvf)) << c.what;
    EXPECT_EQ(kvf->GetStreamPosition(), static_cast<int64_t>(record.size())) << c.what;
    EXPECT_EQ(o->MetaData()->ContainerCount(), c.containers) << c.what;
    // Saved again, the record comes back as it was read (the plain owner writes no containers).
    TMemoryStream out;
    ASSERT_TRUE(o->SaveToStream(out)) << c.what;
    const std::vector<uint8_t> again = Bytes(out);
    if (c.fileOwner || c.meta == none) EXPECT_EQ(again, record) << c.what;
    else EXPECT_EQ(again, RecordWithMetaData(none)) << c.what;
  }
  // A full clone of an object read without metadata reads its file's metadata, as the object
  // does when asked.
  const std::vector<uint8_t> record = RecordWithMetaData(none);
  TMemoryStream in;
  in.WriteBuffer(record.data(), static_cast<int32_t>(record.size()));
  in.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&in, ssSimpleStream));
  kvf->SetFileFormatVersion(KFD_VERSION);
  Owned<TFileObject> read(New<TFileObject>());
  ASSERT_TRUE(read->LoadFromKVFStream(*kvf));
  read->Name = "pic.jpg";
  Owned<TSlideShowObject> copy(read->Clone());
  EXPECT_EQ(copy->MetaData()->ContainerCount(), 3);
  EXPECT_EQ(copy->GetTagValue("JPEG", "Kommentar"), "hi");
}

TEST_F(MetaDataTest, ContainerLockHoldsOffOtherThreads) {
  Reader->Files["pic.jpg"] = TJPEGSections{true, false, false, "exif", "", ""};
  Owned<TFileObject> o(New<TFileObject>());
  o->Name = "pic.jpg";
  o->LoadMetaData(false);
  Ref<IInterface> c;
  Ref<IMetaDataContainerLock> lock = o->GetContainerThreadSafe(IExifMetaData::IID, c);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(c);
  std::atomic<bool> done{false};
  std::thread other([&] {
    Ref<IMetaDataContainer> mc = Query<IMetaDataContainer>(c);
    mc->GetTagValue("Exif", "Orientation");  // waits for the lock
    done = true;
  });
  // The other thread cannot finish while the lock is held; releasing lets it through.
  EXPECT_FALSE(done.load());
  lock = nullptr;
  other.join();
  EXPECT_TRUE(done.load());
  // Concurrent look-ups and reloads of the list stay consistent.
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) (void)o->MetaData()->GetTagValue("Exif", "Orientation");
  });
  for (int i = 0; i < 50; ++i) o->LoadMetaData(true);
  reader.join();
}

// An object whose file name resolves as the program's do: to the file when it is there, else
// to nothing; it counts the look-ups.
class TResolvingFileObject : public TFileObject {
  QB_CLASS(TResolvingFileObject, TFileObject)
 public:
  std::string GetFilename() override {
    ++Resolutions;
    return std::filesystem::exists(Name) ? Name : std::string();
  }
  int Resolutions = 0;
};

// Only the JPEG creator, so that a picture without EXIF gets no container at all (the file
// information creator of the document unit would always add one).
class RememberedMetaDataTest : public ::testing::Test {
 protected:
  RememberedMetaDataTest() {
    Reader = New<TFakeExifReader>();
    GetInterfaceFactory()->RegisterSingleton(IExifReader::IID, static_cast<IExifReader*>(Reader), HInstance());
    RegisterJPEGMetaData();
  }
  static void WriteFile(const std::string& Name, const std::string& Bytes) {
    std::ofstream(Name, std::ios::binary | std::ios::trunc) << Bytes;
  }
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  TFakeExifReader* Reader;
  test::TempDir Dir{"metadata"};
};

// A load that found nothing is not repeated while the name and the file stay as they were;
// the answer follows the file as soon as it appears or changes, and the name, a forced reload
// or cleared metadata start a new look-up. Relative names are looked up every time.
TEST_F(RememberedMetaDataTest, NothingFoundIsRememberedUntilNameOrFileChanges) {
  const std::string missing = Dir / "later.jpg", plain = Dir / "plain.jpg", other = Dir / "other.jpg";
  WriteFile(plain, "no exif here");
  Owned<TResolvingFileObject> a(New<TResolvingFileObject>()), b(New<TResolvingFileObject>());
  a->Name = missing;
  b->Name = plain;
  for (TResolvingFileObject* o : {a.get(), b.get()}) {
    EXPECT_FALSE(o->HasMetaData()) << o->Name;
    EXPECT_FALSE(o->HasMetaData()) << o->Name;
    EXPECT_EQ(o->Resolutions, 1) << o->Name;
  }
  EXPECT_EQ(Reader->Reads, 2);  // one read for each
  // The missing file appears, the plain one is rewritten with EXIF: both answer true.
  Reader->Files[missing] = TJPEGSections{true, false, false, "exif", "", ""};
  Reader->Files[plain] = TJPEGSections{true, false, false, "exif", "", ""};
  WriteFile(missing, "jpeg");
  WriteFile(plain, "now with exif");
  EXPECT_TRUE(a->HasMetaData());
  EXPECT_TRUE(b->HasMetaData());

  struct Case {
    const char* what;
    std::function<void(TResolvingFileObject&)> change;
    int resolutions;  // look-ups of the change and the question after it
    int again;        // look-ups of one more question
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](TResolvingFileObject&) {}, 0, 0},
      {"another name", [&](TResolvingFileObject& o) { o.Name = other; }, 1, 0},
      {"forced reload", [](TResolvingFileObject& o) { o.LoadMetaData(true); }, 1, 0},
      {"metadata cleared", [](TResolvingFileObject& o) { o.ClearMetaData(); }, 1, 0},
      {"relative name", [](TResolvingFileObject& o) { o.Name = "relative/missing.jpg"; }, 1, 1},
  };
  for (const Case& c : cases) {
    Owned<TResolvingFileObject> o(New<TResolvingFileObject>());
    o->Name = Dir / "gone.jpg";
    EXPECT_FALSE(o->HasMetaData()) << c.what;
    int before = o->Resolutions;
    c.change(*o);
    EXPECT_FALSE(o->HasMetaData()) << c.what;
    EXPECT_EQ(o->Resolutions - before, c.resolutions) << c.what;
    before = o->Resolutions;
    EXPECT_FALSE(o->HasMetaData()) << c.what;
    EXPECT_EQ(o->Resolutions - before, c.again) << c.what;
  }
}

// A full clone copies metadata that is loaded without looking at the file again: containers as
// they are, a load that found nothing as an empty copy, which loads its own on first request.
// Metadata never loaded is loaded first.
TEST_F(RememberedMetaDataTest, FullCloneCopiesWhatIsLoaded) {
  const std::string missing = Dir / "missing.jpg", withExif = Dir / "exif.jpg";
  WriteFile(withExif, "jpeg");
  Reader->Files[withExif] = TJPEGSections{true, false, false, "exif", "", ""};
  Owned<TResolvingFileObject> gone(New<TResolvingFileObject>()), pic(New<TResolvingFileObject>()),
      target(New<TResolvingFileObject>());
  gone->Name = missing;
  pic->Name = withExif;
  target->Name = missing;

  Owned<TMetaData> fresh(pic->MetaData()->Clone(target->AsIInterface(), true));
  EXPECT_EQ(pic->Resolutions, 1);
  EXPECT_EQ(fresh->ContainerCount(), 1);
  Owned<TMetaData> again(pic->MetaData()->Clone(target->AsIInterface(), true));
  EXPECT_EQ(pic->Resolutions, 1);
  EXPECT_EQ(again->ContainerCount(), 1);

  EXPECT_FALSE(gone->HasMetaData());
  EXPECT_EQ(gone->Resolutions, 1);
  // The file appears after the look-up: the clone copies the state the source holds.
  Reader->Files[missing] = TJPEGSections{true, false, false, "exif", "", ""};
  WriteFile(missing, "jpeg");
  Owned<TMetaData> empty(gone->MetaData()->Clone(target->AsIInterface(), true));
  EXPECT_EQ(gone->Resolutions, 1);
  EXPECT_EQ(empty->ContainerCount(), 0);
  empty->SetOwner(target->AsIInterface());
  EXPECT_TRUE(empty->HasMetaData(false));
  EXPECT_EQ(target->Resolutions, 1);
  empty->SetOwner(nullptr);
}

}  // namespace
}  // namespace qb
