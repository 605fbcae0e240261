// Metadata of media files besides JPEG sections: the file-information and MP3 containers, their
// creators and stream forms, and the thumbnail job record.
#include <fstream>

#include "DocumentTestUtil.h"
#include "common/TempFolders.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/MetaDataJPEG.h"
#include "document/MetaDataMedia.h"
#include "document/SlideShowDocument.h"
#include "document/SlideShowThumbnail.h"
#include "media/formats/ThumbnailProperties.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// Checks the containers for file information and MP3 metadata, the creators that make them, and
// the record that describes a thumbnail job. Creators choose by file name and append containers to
// a list. A container is loaded from a file or a stream, asked through its tag lists or by
// category and tag name, and saved with a leading status byte. The fixture opens the units whose
// registrations the tests look up and provides a temporary folder for their files. The thumbnail
// test uses a slideshow of its own and checks what remains after that is gone.
class MediaMetaDataTest : public ::testing::Test {
 protected:
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &ThumbnailPropertiesUnit, &DocumentUnit};
  TempDir FDir{"mediameta"};

  static Ref<IMetaDataContainer> FileInfo() {
    return Ref<IMetaDataContainer>(static_cast<IMetaDataContainer*>(New<TFileInfoMetaDataContainer>()));
  }
  static Ref<IMetaDataTagList> FirstList(IMetaDataContainer* C) {
    Ref<IInterfaceList<>> lists = C->MetaDataTagLists();
    // A container without lists gives a null result, so callers have to test it before use.
    if (!lists || lists->GetCount() == 0) return nullptr;
    return Query<IMetaDataTagList>(lists->Get(0));
  }
  static std::vector<uint8_t> Saved(IMetaDataContainer* C) {
    TMemoryStream m;
    Owned<TKVFStream> k(New<TKVFStream>(&m, ssSimpleStream));
    // EXPECT is needed here because the ASSERT macros return without a value and do not compile in
    // a function that returns one.
    EXPECT_TRUE(C->SaveToStream(k.get()));
    k->Close();
    return Bytes(m);
  }
};

TEST_F(MediaMetaDataTest, CreatorsAnswerForTheirFilesInRegistrationOrder) {
  TMP3MetaDataCreator mp3;
  TFileInfoMetaDataCreator info;
  for (const char* n : {"a.mp3", "B.MP3", "c.Mp3"}) EXPECT_TRUE(mp3.SupportsFile(n)) << n;
  // Only a final ".mp3" counts: "mp3" has no dot, and "a.mp3.wav" ends in another extension.
  for (const char* n : {"a.mp2", "mp3", "a.mp3.wav", ""}) EXPECT_FALSE(mp3.SupportsFile(n)) << n;
  EXPECT_TRUE(info.SupportsFile("anything"));
  EXPECT_FALSE(info.SupportsFile(""));

  // The three creators of the document unit, each a fresh creator per request. The factory
  // hands out the main program's entries newest first.
  Ref<IInterfaceList<>> creators = GetPluginInterfaceFactory()->GetOnDemandPlugins(IMetaDataCreator::IID);
  // Stops the test on a wrong count, as the loop below reads exactly three entries.
  ASSERT_EQ(creators->GetCount(), 3);
  std::vector<Guid> idents;
  for (int32_t i = 0; i < 3; ++i) idents.push_back(Query<IInterfaceIdent>(creators->Get(i))->InterfaceIdent());
  // Newest first means that the units registered EXIF, then MP3, then file information; changing
  // that order changes this result.
  EXPECT_EQ(idents, (std::vector<Guid>{FILEINFO_CONTAINER_IDENT, MP3_CONTAINER_IDENT, EXIF_CONTAINER_IDENT}));

  // A container is added whatever its load answered; a stored container's identity makes it
  // again.
  Ref<IInterfaceList<>> made = NewPlainInterfaceList();
  mp3.Load(FDir / "missing.mp3", made.get());
  info.Load(FDir / "missing.jpg", made.get());
  ASSERT_EQ(made->GetCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    Ref<IMetaDataContainer> c = Query<IMetaDataContainer>(made->Get(i));
    // Being in the list says nothing about success, so users of the list have to ask each
    // container whether it holds metadata.
    EXPECT_FALSE(c->HasMetaData()) << i;
  }
  Ref<IInterfaceList<>> singles = GetPluginInterfaceFactory()->GetSingletonPlugins(IInterfaceIdent::IID);
  int found = 0;
  for (int32_t i = 0; i < singles->GetCount(); ++i) {
    Ref<IInterfaceIdent> id = Query<IInterfaceIdent>(singles->Get(i));
    // The singletons share one interface id, so the list can hold entries for other identities,
    // which are passed over here.
    if (id && (id->InterfaceIdent() == MP3_CONTAINER_IDENT || id->InterfaceIdent() == FILEINFO_CONTAINER_IDENT)) {
      Ref<IInterface> c = Query<ICreator>(singles->Get(i))->CreateInterface();
      EXPECT_TRUE(Query<IMetaDataContainer>(c));
      ++found;
    }
  }
  // Without the count, a registry lacking these entries would pass, because the checks in the loop
  // would never run.
  EXPECT_EQ(found, 2);
}

TEST_F(MediaMetaDataTest, FileInformationOfAFileAndItsOriginalSize) {
  const std::string file = FDir / "picture.jpg";
  // The temporary stream is destroyed at the end of this statement, which closes the file, so all
  // 1234 bytes are written before Load looks at it.
  std::ofstream(file) << std::string(1234, 'x');
  Ref<IMetaDataContainer> c = FileInfo();
  EXPECT_TRUE(c->Load(file));
  EXPECT_TRUE(c->HasMetaData());
  Ref<IMetaDataTagList> list = FirstList(c.get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetName(), "Datei-Informationen");
  auto* tags = static_cast<TMetaDataTagList*>(list.get());
  ASSERT_EQ(tags->Count(), 7);
  // The order matters, since the checks below address the tags by index. The first five are
  // visible; the last two are hidden, and the size among them is the plain number without
  // formatting.
  const char* names[] = {"Erstellungsdatum", "Erstellungszeit", "Datei-Attribute", "Dateigröße",
                         "Originalgröße",    "FileSizeInByte",  "FileCreationDateTime"};
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(tags->Item(i)->GetName(), names[i]);
    EXPECT_EQ(tags->Item(i)->GetVisible(), i < 5) << names[i];
  }
  // The expected text goes through Format as well, so the test does not fix how the digits of 1234
  // are grouped.
  EXPECT_EQ(tags->Item(3)->GetValue(), Format("%.0n Byte", 1234.0));
  EXPECT_EQ(tags->Item(4)->GetValue(), "nicht verfügbar");
  EXPECT_EQ(tags->Item(5)->GetValue(), "1234");
  // Only the length is checked, because the value depends on when the test runs.
  EXPECT_EQ(tags->Item(6)->GetValue().size(), 16u);

  // The picture objects learn the size later; a setter of one side keeps the other, and the
  // shown list follows.
  Ref<IOriginalImageSizeMetaData> size = Query<IOriginalImageSizeMetaData>(c);
  ASSERT_TRUE(size);
  EXPECT_FALSE(size->GetOriginalSizeAvailable());
  // -1 stands for a size that has not been set.
  EXPECT_EQ(size->GetOriginalWidth(), -1);
  size->SetOriginalWidth(800);
  size->SetOriginalHeight(600);
  size->SetOriginalSizeAvailable(true);
  EXPECT_EQ(size->GetOriginalWidth(), 800);
  EXPECT_EQ(size->GetOriginalHeight(), 600);
  EXPECT_EQ(c->GetTagValue("Datei-Informationen", "Originalgröße"), "800 x 600");

  // Stream form: status, then the file information in a sub-chunk; read back whole.
  TMemoryStream m;
  {
    Owned<TKVFStream> k(New<TKVFStream>(&m, ssSimpleStream));
    ASSERT_TRUE(c->SaveToStream(k.get()));
    // A marker behind the container: it reads back correctly below only if loading consumes
    // exactly the bytes that saving wrote.
    k->WriteInteger(0x5EA1);
    k->Close();
  }
  // Writing left the position at the end, so the stream is rewound before the second reader
  // starts.
  m.SetPosition(0);
  Owned<TKVFStream> r(New<TKVFStream>(&m, ssSimpleStream));
  Ref<IMetaDataContainer> back = FileInfo();
  // This container never loaded the file, so the values checked below can only come from the
  // stream.
  ASSERT_TRUE(back->LoadFromStream(r.get()));
  EXPECT_EQ(r->ReadInteger(), 0x5EA1);
  EXPECT_EQ(back->GetTagValue("Datei-Informationen", "Originalgröße"), "800 x 600");
  EXPECT_EQ(back->GetTagValue("Datei-Informationen", "FileSizeInByte"), "1234");
}

TEST_F(MediaMetaDataTest, MissingFilesFailAndStoreOnlyTheirStatus) {
  const struct {
    const char* what;
    Ref<IMetaDataContainer> container;
    std::string file;
  } cases[] = {
      {"file information", FileInfo(), FDir / "gone.png"},
      {"mp3", Ref<IMetaDataContainer>(static_cast<IMetaDataContainer*>(New<TMP3MetaDataContainer>())),
       FDir / "gone.mp3"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.container->Load(c.file)) << c.what;
    EXPECT_FALSE(c.container->HasMetaData()) << c.what;
    // The status is the entire record after a failed load; no sub-chunk follows it.
    EXPECT_EQ(Saved(c.container.get()), (std::vector<uint8_t>{mdsFailed})) << c.what;
    // An unknown status byte reads as failed; a cut stream fails.
    TMemoryStream m;
    m.WriteBuffer("\x07", 1);
    m.SetPosition(0);
    Owned<TKVFStream> k(New<TKVFStream>(&m, ssSimpleStream));
    // Reading succeeds although the status means failure: the return value reports on the stream,
    // and HasMetaData reports on the content.
    EXPECT_TRUE(c.container->LoadFromStream(k.get())) << c.what;
    EXPECT_FALSE(Query<IHasMetaData>(c.container)->HasMetaData(true)) << c.what;
    TMemoryStream cut;
    // Status 1 needs data behind it, which this one-byte stream lacks, whereas the unknown status
    // above was complete by itself.
    cut.WriteBuffer("\x01", 1);
    cut.SetPosition(0);
    Owned<TKVFStream> kc(New<TKVFStream>(&cut, ssSimpleStream));
    EXPECT_FALSE(c.container->LoadFromStream(kc.get())) << c.what;
  }
}

TEST_F(MediaMetaDataTest, ThumbnailJobTakesCopiesOfTheObjectAndTheSettings) {
  TSlideShowThumbnailInfo loose;
  Owned<TTestObject> outside(New<TTestObject>());
  // An object outside any slideshow is refused, and the job keeps no copy of it.
  EXPECT_FALSE(loose.Init(outside.get()));
  EXPECT_FALSE(loose.SlideShowObjectCopy);

  // Declared outside the block so that the job outlives the slideshow created inside it.
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  {
    Owned<TSlideShow> show(New<TSlideShow>());
    show->SetFilename(FDir / "show.qbs");
    auto* o = New<TTestObject>();
    // The object has to be in the slideshow before Init, which takes the file name and the
    // settings from there.
    show->Objects()->Add(o);
    ASSERT_TRUE(info->Init(o));
    EXPECT_EQ(info->OwnerSlideShowFilename, FDir / "show.qbs");
    ASSERT_TRUE(info->SlideShowObjectCopy);
    EXPECT_NE(info->SlideShowObjectCopy->SlideShowObject(), o);
    ASSERT_TRUE(info->Settings());
    // The cast brings both sides to the same pointer type, so the comparison shows that the
    // settings are a separate object.
    EXPECT_NE(static_cast<TProperties*>(info->Settings()), show->ThumbnailProperties());
  }
  // The copies outlive the slideshow; Clear lets them go and keeps the name.
  EXPECT_EQ(info->Settings()->GetThumbnailWidth(), 256);
  info->Clear();
  EXPECT_FALSE(info->SlideShowObjectCopy);
  EXPECT_FALSE(info->Settings());
  EXPECT_EQ(info->OwnerSlideShowFilename, FDir / "show.qbs");
}

}  // namespace
}  // namespace qb
