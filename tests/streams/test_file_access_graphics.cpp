/*
 * Tests how pictures, bitmaps and JPEG thumbnails are loaded through the program's file access,
 * with fakes for the decoders and the bitmaps. The fixture writes a folder of tiny picture files
 * and a package, registers one picture format and passes the folder to the loaders as a search
 * path. The tests then compare the sizes that come back with the header bytes written before.
 * Global counters link the fakes to the checks, and live streams and graphics must be back at zero
 * when a test ends. Two tests remove the format registry midway to see what still works without a
 * decoder.
 */
#include <gtest/gtest.h>

#include "bitmap/Bitmap32.h"

#include <string>
#include <vector>

#include "FileTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/StringLists.h"
#include "platform/FilePaths.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/FileAccessGraphics.h"

namespace test_file_access_graphics {

using namespace qb;
using namespace qb::test;

namespace {

// Goes up and down with the TCountedStream objects, so a value above zero after a load means that
// the loader has not freed its stream.
int gStreamsAlive = 0;
int gGraphicsAlive = 0;
// Counts attempts and not successes: a stream with a wrong header adds one as well.
int gJPEGDecodes = 0;

// A picture that knows its size and draw mode.
class TFakeBitmap : public TBitmap32Imp {
  QB_CLASS(TFakeBitmap, TBitmap32Imp)
 public:
  TFakeBitmap(int32_t w = 0, int32_t h = 0, TDrawMode m = dmOpaque) : TBitmap32Imp(true) {
    // The qualified calls name the base versions directly, so no virtual dispatch takes place
    // while the object is under construction.
    TBitmap32::SetSize(w, h);
    TBitmap32::SetDrawMode(m);
  }
  // Carries over size and draw mode but no pixels. The cache test relies on the draw mode
  // surviving a copy.
  Ref<IBitmap32> Clone() override {
    return Ref<IBitmap32>(static_cast<IBitmap32*>(New<TFakeBitmap>(GetWidth(), GetHeight(), GetDrawMode())));
  }
};

// A picture format of the test's own: "TPIC", width byte, height byte.
class TTestGraphic : public TGraphic {
  QB_CLASS(TTestGraphic, TGraphic)
 public:
  TTestGraphic() { ++gGraphicsAlive; }
  ~TTestGraphic() override { --gGraphicsAlive; }
  // Needs exactly six bytes beginning with the mark. "TPXX.." has the length but the wrong mark,
  // and a single 'x' is too short; both throw EReadError, which the loaders under test must turn
  // into an empty result.
  void LoadFromStream(TStream& Stream) override {
    char b[6] = {};
    if (Stream.Read(b, 6) != 6 || std::string(b, 4) != "TPIC") throw EReadError("no test picture");
    // The cast keeps sizes above 127 positive where char is signed: byte 200 stays 200 and does
    // not become -56.
    FW = static_cast<uint8_t>(b[4]);
    FH = static_cast<uint8_t>(b[5]);
  }
  int32_t GetWidth() override { return FW; }
  int32_t GetHeight() override { return FH; }
  void AssignTo(IBitmap32* Dest) override { Dest->SetSize(FW, FH); }

 private:
  int32_t FW = 0, FH = 0;
};

// A JPEG stand-in: 0xFF 0xD8, width byte, height byte; decodes at the thumbnail's size.
class TTestJPEG : public Implements<TInterfacedObject, IExtJPEGImage> {
  QB_CLASS(TTestJPEG, TInterfacedObject)
 public:
  // Reports the size from the header through the out parameters and keeps the requested size as
  // its own. For photo.jpg asked at 32 x 24 the caller gets 64 x 48, while GetWidth answers 32.
  void LoadThumbnailFromStream(TStream& Stream, int32_t ThumbWidth, int32_t ThumbHeight, int32_t& OriginalWidth,
                               int32_t& OriginalHeight) override {
    ++gJPEGDecodes;
    uint8_t b[4] = {};
    if (Stream.Read(b, 4) != 4 || b[0] != 0xFF || b[1] != 0xD8) throw EReadError("no JPEG");
    OriginalWidth = b[2];
    OriginalHeight = b[3];
    FW = ThumbWidth;
    FH = ThumbHeight;
  }
  int32_t GetWidth() override { return FW; }
  int32_t GetHeight() override { return FH; }
  void AssignTo(IBitmap32* Dest) override { Dest->SetSize(FW, FH); }

 private:
  int32_t FW = 0, FH = 0;
};

std::vector<uint8_t> TPic(uint8_t w, uint8_t h) { return {'T', 'P', 'I', 'C', w, h}; }

class TCountedStream : public TMemoryStream {
  QB_CLASS(TCountedStream, TMemoryStream)
 public:
  TCountedStream() { ++gStreamsAlive; }
  ~TCountedStream() override { --gStreamsAlive; }
};

// An access that hands out a picture for every name and sets the original extension.
class TFakeAccess : public TObject {
 public:
  // Writes the extension only into a record that is large enough to have the field, so an older,
  // shorter record is not written past its end. This happens before the content check, so the
  // extension is set even when nothing opens.
  Owned<TStream> Open(TFileAccessOptionsV1* Options) {
    if (Options && Options->Size >= TFileAccessOptionsV1::CurrentSize) Options->OriginalFileExtension = ".tpic";
    if (!Content) return {};
    auto* s = New<TCountedStream>();
    s->WriteBuffer(Content->data(), static_cast<int32_t>(Content->size()));
    // Writing leaves the position at the end; without the rewind a decoder would read zero bytes.
    s->SetPosition(0);
    return Owned<TStream>(s);
  }
  // Not owned: it points to a vector of the running test. Null stands for a file that cannot be
  // opened.
  const std::vector<uint8_t>* Content = nullptr;
};
class TFakeExtendableAccess : public Implements<TInterfacedObject, IExtendableFileAccess> {
  QB_CLASS(TFakeExtendableAccess, TInterfacedObject)
 public:
  void RegisterHandler(const MetaClass&) override {}
  void UnregisterHandler(const MetaClass&) override {}
  Owned<TStream> GetFile(const std::string&, TFileAccessOptionsV1* Options) override { return Access.Open(Options); }
  bool FileExists(const std::string&, TFileAccessOptionsV1*) override { return Access.Content != nullptr; }
  TFakeAccess Access;
};
// Fills in the options just like the extendable fake and differs by its interface alone. The table
// below can therefore show that the loader goes by the interface when it decides whether to use
// the original extension.
class TFakePlainAccess : public Implements<TInterfacedObject, IFileAccess> {
  QB_CLASS(TFakePlainAccess, TInterfacedObject)
 public:
  Owned<TStream> GetFile(const std::string&, TFileAccessOptionsV1* Options) override { return Access.Open(Options); }
  bool FileExists(const std::string&, TFileAccessOptionsV1*) override { return Access.Content != nullptr; }
  TFakeAccess Access;
};

class TFolders : public Implements<TInterfacedObject, ISearchPathProvider> {
  QB_CLASS(TFolders, TInterfacedObject)
 public:
  explicit TFolders(std::string folder) : FFolder(std::move(folder)) {}
  // Builds a new list for each call, so a caller that changes its list does not affect the next
  // one.
  Ref<IStringList> GetSearchPaths() override {
    Ref<IStringList> l(New<TInterfacedStringList>());
    l->Add(FFolder);
    return l;
  }
  std::string FFolder;
};

// The program's picture-format registry with the test picture's extension.
void RegisterFormats() {
  // Runs in SetUp and again in the cache test after that test has unregistered the list. Each call
  // makes a fresh list that knows no extension but .tpic.
  TFileFormatList* formats = New<TFileFormatList>();
  formats->RegisterFileFormat(".tpic", "", "Test", &TTestGraphic::StaticClass());
  GetInterfaceFactory()->RegisterSingleton(IFileFormatList::IID, formats->AsIInterface(), HInstance());
}

// The program's file access over a folder of pictures and a package, with the test's picture
// services.
class MediaLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are globals and outlive a fixture, so a failed test would otherwise spoil the
    // counts of the next one.
    gStreamsAlive = gGraphicsAlive = gJPEGDecodes = 0;
    GetInterfaceFactory()->RegisterOnDemand(IBitmap32::IID, MakeCreator([] {
                                              return Ref<IInterface>(New<TFakeBitmap>()->AsIInterface());
                                            }),
                                            HInstance());
    GetInterfaceFactory()->RegisterOnDemand(IExtJPEGImage::IID, MakeCreator([] {
                                              return Ref<IInterface>(New<TTestJPEG>()->AsIInterface());
                                            }),
                                            HInstance());
    RegisterFormats();
    WriteWholeFile(FDir / "pics/red.tpic", TPic(4, 3));
    WriteWholeFile(FDir / "pics/bad.tpic", "TPXX..");
    WriteWholeFile(FDir / "pics/photo.jpg", std::vector<uint8_t>{0xFF, 0xD8, 64, 48});
    WriteWholeFile(FDir / "pics/photo.JFIF", std::vector<uint8_t>{0xFF, 0xD8, 8, 6});
    // The extension is right but the first byte is not 0xFF, so the decoder is reached and
    // refuses.
    WriteWholeFile(FDir / "pics/broken.jpeg", "JFIF but not really");
    // Holds the same bytes as photo.jpg, so a refusal can come from the extension alone.
    WriteWholeFile(FDir / "pics/shot.png", std::vector<uint8_t>{0xFF, 0xD8, 64, 48});
    WriteWholeFile(FDir / "stored.bin", TPic(5, 5));
    TPackager p;
    ASSERT_TRUE(p.CreatePackage(FDir / "show.pkg"));
    // The file on disk is called stored.bin, so the .tpic extension exists only in the name inside
    // the package.
    ASSERT_TRUE(p.AddFile(FDir / "stored.bin", NewOwned<TPackageFileListItem>("Pics\\Stored.tpic")));
    // The package has to be complete on disk before the file access opens it in the next step.
    ASSERT_TRUE(p.ClosePackage());
    ASSERT_TRUE(Query<IPackageFileAccess>(GetFileAccess())->AddPackage(FDir / "show.pkg"));
    Pics = Ref<ISearchPathProvider>(New<TFolders>(FDir / "pics"));
  }
  // Runs after the test's local objects are gone but before the units shut down, so whatever is
  // still counted here was kept by the code under test.
  void TearDown() override {
    EXPECT_EQ(gStreamsAlive, 0);
    EXPECT_EQ(gGraphicsAlive, 0);
  }
  // Members are destroyed in reverse order: Pics and FDir go while the units are still up. The
  // interface factory must also be running before SetUp registers anything in it.
  UnitScope Units{&InterfaceFactoryUnit, &PackagerUnit, &FileAccessUnit, &Bitmap32CacheUnit};
  TempDir FDir;
  Ref<ISearchPathProvider> Pics;
};

TEST_F(MediaLoadingTest, TheDecoderFollowsTheExtensionBeforePacking) {
  // The good picture is 2 x 7. The bad one ends before the header does.
  const std::vector<uint8_t> good = TPic(2, 7), bad = {'x'};
  Ref<TFakeExtendableAccess> extendable(New<TFakeExtendableAccess>());
  Ref<TFakePlainAccess> plain(New<TFakePlainAccess>());
  TFileAccessOptionsV1 older;
  // Smaller than CurrentSize, so the fake leaves the extension alone and the loader has to fall
  // back on the name.
  older.Size = 8;
  TFileAccessOptionsV1 current;
  // "blob" has no extension, so it can load only through the one the access reports. The record
  // "current" is shared by the rows and holds ".tpic" after the first, so the plain access rows
  // also show that a filled field is ignored there.
  struct Case {
    const char* what;
    IInterface* access;
    TFakeAccess* fake;
    const std::vector<uint8_t>* content;
    std::string name;
    TFileAccessOptionsV1* options;
    bool loads;
  } cases[] = {
      {"extendable: the original extension", extendable->AsIInterface(), &extendable->Access, &good, "blob", &current, true},
      {"extendable without options: the name's", extendable->AsIInterface(), &extendable->Access, &good, "blob", nullptr, false},
      {"extendable, older options: the name's", extendable->AsIInterface(), &extendable->Access, &good, "blob", &older, false},
      {"extendable, older options, named .tpic", extendable->AsIInterface(), &extendable->Access, &good, "a.TPIC", &older, true},
      {"plain access: always the name's", plain->AsIInterface(), &plain->Access, &good, "blob", &current, false},
      {"plain access, named .tpic", plain->AsIInterface(), &plain->Access, &good, "x\\a.tpic", &current, true},
      {"data the decoder refuses", extendable->AsIInterface(), &extendable->Access, &bad, "blob", &current, false},
      {"nothing opens", extendable->AsIInterface(), &extendable->Access, nullptr, "blob", &current, false},
      {"no access", nullptr, nullptr, nullptr, "a.tpic", &current, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fake) c.fake->Content = c.content;
    Owned<TGraphic> g = LoadGraphicFromAccess(c.access, c.name, c.options);
    ASSERT_EQ(static_cast<bool>(g), c.loads);
    if (g) {
      // Checks both sides in one number: 2 * 100 + 7 is 207, whereas swapped sides would give 702.
      EXPECT_EQ(g->GetWidth() * 100 + g->GetHeight(), 207);
    }
    Owned<TPicture> picture = LoadPictureFromAccess(c.access, c.name, c.options);
    EXPECT_EQ(static_cast<bool>(picture), c.loads);
    // Holds after success and failure alike. The graphic is still alive at this point, so it must
    // not depend on its stream.
    EXPECT_EQ(gStreamsAlive, 0);
  }
  // Without a picture-format registry nothing decodes.
  GetInterfaceFactory()->UnregisterInterface(IFileFormatList::IID);
  // The "nothing opens" row left this null. With content back in place, the failure below can be
  // put down to the missing registry.
  extendable->Access.Content = &good;
  EXPECT_FALSE(LoadGraphicFromAccess(extendable->AsIInterface(), "blob", &current));
  EXPECT_FALSE(PictureFromGraphic({}));
}

TEST_F(MediaLoadingTest, SizesAndPicturesThroughSearchPaths) {
  // A file moved into the provider's folder is found under its old name.
  EXPECT_EQ(GetFileSizeWithSearchPaths("C:\\Old\\red.tpic", Pics.get()), 6);
  // Without a provider the old path leads nowhere, and a missing file is reported as -1, which
  // keeps it apart from an empty one.
  EXPECT_EQ(GetFileSizeWithSearchPaths("C:\\Old\\red.tpic", nullptr), -1);
  EXPECT_EQ(GetAccessFileSize(FDir / "pics/photo.jpg"), 4);
  // A leading bar names an entry in the added packages without naming the package file. The size
  // is that of the six header bytes.
  EXPECT_EQ(GetAccessFileSize("|Pics\\Stored.tpic"), 6);
  std::string ext;
  // The entry was stored as "Pics\Stored.tpic", so the lookup in a package has to ignore case.
  EXPECT_TRUE(OpenFileWithSearchPaths("|pics\\STORED.tpic", nullptr, ext));
  EXPECT_EQ(ext, ".tpic");

  Owned<TGraphic> g = LoadGraphicWithSearchPaths("C:\\Old\\red.tpic", Pics.get());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->GetWidth(), 4);

  // A picture made here goes again when nothing loads; one given keeps living, emptied.
  Owned<TPicture> picture;
  // A null access does not prevent loading: the same call finds red.tpic below.
  EXPECT_FALSE(LoadPictureViaFileAccess(nullptr, "C:\\Old\\bad.tpic", Pics.get(), picture));
  EXPECT_FALSE(picture);
  EXPECT_TRUE(LoadPictureViaFileAccess(nullptr, "C:\\Old\\red.tpic", Pics.get(), picture));
  ASSERT_TRUE(picture);
  // Kept to show that a failed load empties the picture object in place and does not replace it.
  TPicture* same = picture.get();
  EXPECT_EQ(picture->GetHeight(), 3);
  EXPECT_FALSE(LoadPictureViaFileAccess(nullptr, "C:\\Old\\missing.tpic", Pics.get(), picture));
  EXPECT_EQ(picture.get(), same);
  EXPECT_FALSE(picture->Graphic());

  // Bitmaps: made when nil, filled when given, untouched when nothing loads.
  Ref<IBitmap32> bitmap;
  EXPECT_TRUE(LoadBitmap32ViaFileAccess(GetFileAccess().get(), "C:\\Old\\red.tpic", bitmap, Pics.get()));
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->BoundsRect(), Rect(0, 0, 4, 3));
  IBitmap32* given = bitmap.get();
  // The full form of a package name: package file, bar, entry. The bitmap given was 4 wide and
  // becomes 5 wide, but remains the same object.
  EXPECT_TRUE(LoadBitmap32FromAccess(GetFileAccess().get(), FDir / "show.pkg" + "|Pics\\Stored.tpic", bitmap, nullptr));
  EXPECT_EQ(bitmap.get(), given);
  EXPECT_EQ(bitmap->GetWidth(), 5);
  EXPECT_FALSE(LoadBitmap32ViaFileAccess(GetFileAccess().get(), "C:\\Old\\bad.tpic", bitmap, Pics.get()));
  EXPECT_EQ(bitmap.get(), given);
  EXPECT_EQ(bitmap->GetWidth(), 5);
}

TEST_F(MediaLoadingTest, JPEGThumbnailsOnlyOfJPEGFiles) {
  struct Case {
    const char* name;
    bool loads;
    // Expected decoder calls. This separates files turned away by their extension or not found (0)
    // from files the decoder itself refuses (1).
    int decodes;
    int32_t width, height;
  } cases[] = {
      {"photo.jpg", true, 1, 64, 48},  {"photo.JFIF", true, 1, 8, 6}, {"shot.png", false, 0, 0, 0},
      {"broken.jpeg", false, 1, 0, 0}, {"missing.jpg", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gJPEGDecodes = 0;
    Ref<IExtJPEGImage> jpeg(New<TTestJPEG>());  // replaced, whatever it was
    int32_t w = 0, h = 0;
    // The D: folder does not exist here, so each file is found by its bare name in the provider's
    // folder.
    EXPECT_EQ(LoadJPEGThumbnailViaFileAccess(std::string("D:\\") + c.name, jpeg, 32, 24, Pics.get(), w, h), c.loads);
    EXPECT_EQ(gJPEGDecodes, c.decodes);
    EXPECT_EQ(static_cast<bool>(jpeg), c.loads);
    if (!c.loads) continue;
    // Original width and height in one number, 64048 for photo.jpg.
    EXPECT_EQ(w * 1000 + h, c.width * 1000 + c.height);
    EXPECT_EQ(jpeg->GetWidth(), 32);
  }
}

TEST_F(MediaLoadingTest, CachedBitmapsArePlainPathsAndMatchInOneDimension) {
  Ref<IBitmap32Cache> cache = CreateInterfaceOf<IBitmap32Cache>();
  const std::string red = FDir / "pics/red.tpic", stored = "|Pics\\Stored.tpic";

  Ref<IBitmap32> b;
  LoadBitmap32Cached(red, 0, 0, b, nullptr);
  ASSERT_TRUE(b);
  // A new fake bitmap is dmOpaque, so dmBlend must have been set by the loader.
  EXPECT_EQ(b->GetDrawMode(), dmBlend);
  Ref<IBitmap32> entry = cache->GetBitmapReference(red);
  ASSERT_TRUE(entry) << "a plain path goes into the cache";
  EXPECT_NE(entry.get(), b.get());
  EXPECT_EQ(entry->GetDrawMode(), dmBlend);

  // The wanted size does not scale anything: the 5 x 5 picture comes back as it is.
  LoadBitmap32Cached(stored, 10, 10, b, nullptr);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetWidth(), 5);
  EXPECT_FALSE(cache->GetBitmapReference(stored)) << "package entries are not cached";

  // From now on only the cache can answer.
  GetInterfaceFactory()->UnregisterInterface(IFileFormatList::IID);
  // The cached picture is 4 x 3. A zero in either dimension accepts it, 4 x 100 matches by width
  // and 100 x 3 by height, while 5 x 4 matches in neither. That row has to stay last, because the
  // miss drops the entry from the cache.
  struct Case {
    int32_t width, height;
    bool fromCache;
  } cases[] = {{0, 0, true}, {0, 50, true}, {100, 0, true}, {4, 100, true}, {100, 3, true}, {5, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    LoadBitmap32Cached(red, c.width, c.height, b, nullptr);
    EXPECT_EQ(static_cast<bool>(b), c.fromCache);
    if (b) {
      EXPECT_EQ(b->BoundsRect(), Rect(0, 0, 4, 3));
      EXPECT_NE(b.get(), entry.get()) << "the caller gets its own copy";
    }
  }
  // The entry that matched in neither dimension has left the cache; loading it again (now a
  // size is asked for) puts the picture back at its own size.
  EXPECT_FALSE(cache->GetBitmapReference(red));
  // The registry was removed above, so without this the reload could not decode anything.
  RegisterFormats();
  LoadBitmap32Cached(red, 5, 4, b, nullptr);
  ASSERT_TRUE(b);
  ASSERT_TRUE(cache->GetBitmapReference(red));
  EXPECT_EQ(cache->GetBitmapReference(red)->BoundsRect(), Rect(0, 0, 4, 3));

  // Nothing loads: nil, and nothing cached.
  LoadBitmap32Cached(FDir / "pics/bad.tpic", 0, 0, b, nullptr);
  EXPECT_FALSE(b);
  EXPECT_FALSE(cache->GetBitmapReference(FDir / "pics/bad.tpic"));
}

}  // namespace

}  // namespace test_file_access_graphics
