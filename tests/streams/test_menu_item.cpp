#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/Streams.h"
#include "streams/plugins/MenuItemImp.h"

namespace test_menu_item {

using namespace qb;

namespace {

// What the fake pictures were asked to load: "stream <type> <bytes>" or "resource <name>".
std::vector<std::string> gLoads;
// Bitmap resources that LoadFromResourceName finds: name -> (width, height).
std::map<std::string, std::pair<int32_t, int32_t>> gBitmapResources;

// A picture format of our own: byte 0 width, byte 1 height; a first byte 0xFF is damaged data.
class TFakeBitmap : public TBitmap32Imp {
  QB_CLASS(TFakeBitmap, TBitmap32Imp)
 public:
  TFakeBitmap() : TBitmap32Imp(true) {}
  void LoadFromStream(IStream* Stream, const std::string& FileType) override {
    unsigned char b[2] = {0, 0};
    const int32_t n = Stream->Read(b, 2);
    gLoads.push_back("stream " + FileType + " " + std::to_string(n));
    if (n < 2 || b[0] == 0xFF) throw EInvalidOperation("not a picture");
    TBitmap32::SetSize(b[0], b[1]);
  }
  void LoadFromResourceName(TModuleHandle, const std::string& ResName) override {
    gLoads.push_back("resource " + ResName);
    auto it = gBitmapResources.find(ResName);
    if (it == gBitmapResources.end()) throw EInvalidOperation("no bitmap resource");
    TBitmap32::SetSize(it->second.first, it->second.second);
  }
  using TBitmap32Imp::LoadFromResourceName;
  using TBitmap32Imp::LoadFromStream;
};

class TEntryWithGlyphs : public TMenuItem {
  QB_CLASS(TEntryWithGlyphs, TMenuItem)
 public:
  std::string MenuAnchorName() override { return "Tools"; }
  void Execute(TWindowHandle) override {}
};

class TEntryWithoutGlyphs : public TEntryWithGlyphs {
  QB_CLASS(TEntryWithoutGlyphs, TEntryWithGlyphs)
};

// An entry whose glyphs are bitmap resources of other names, with a caption of its own.
class TCaptionedEntry : public TEntryWithGlyphs {
  QB_CLASS(TCaptionedEntry, TEntryWithGlyphs)
 public:
  std::string Caption() override { return "Drucken"; }
  std::string GlyphResourceName() override { return "PRINT16"; }
  std::string GlyphBigResourceName() override { return "PRINT32"; }
  std::string GlyphResourceType() override { return Type; }
  std::string Type = "BITMAP";
};

void AddRaw(const char* name, const unsigned char* data, size_t size) {
  platform::ResourceStore::Instance().Add(HInstance(), platform::RT_RCDATA, name, data, size);
}

class MenuItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLoads.clear();
    gBitmapResources.clear();
    GetInterfaceFactory()->RegisterOnDemand(IBitmap32::IID, MakeCreator([] {
                                              return Ref<IInterface>(New<TFakeBitmap>()->AsIInterface());
                                            }),
                                            HInstance());
    GetInterfaceFactory()->RegisterOnDemand(IChangeNotifier::IID, New<TIChangeNotifierCreator>(), HInstance());
    static const unsigned char small[] = {2, 1}, big[] = {3, 3};
    AddRaw("TEntryWithGlyphs", small, sizeof small);
    AddRaw("TEntryWithGlyphsBIG", big, sizeof big);
  }
  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit};
};

TEST_F(MenuItemTest, DefaultGlyphsAreTheRawResourcesNamedAfterTheClass) {
  Ref<IMenuItem> entry(New<TEntryWithGlyphs>());

  Ref<IBitmap32> small = entry->Glyph();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->GetWidth(), 2);
  EXPECT_EQ(small->GetHeight(), 1);
  EXPECT_EQ(small->GetDrawMode(), dmBlend);

  Ref<IBitmap32> big = entry->GlyphBig();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->GetWidth(), 3);
  EXPECT_EQ(big->GetDrawMode(), dmOpaque);  // as loaded

  // Both read as BMP data from the start of their resource, anew on every request.
  EXPECT_EQ(gLoads, (std::vector<std::string>{"stream BMP 2", "stream BMP 2"}));
  EXPECT_NE(entry->Glyph().get(), small.get());

  // A class of its own name finds no resource: no glyph and no picture load at all.
  gLoads.clear();
  Ref<IMenuItem> other(New<TEntryWithoutGlyphs>());
  EXPECT_FALSE(other->Glyph());
  EXPECT_FALSE(other->GlyphBig());
  EXPECT_TRUE(gLoads.empty());
}

TEST_F(MenuItemTest, GlyphsThatCannotBeReadAreNoGlyphs) {
  static const unsigned char empty[] = {0, 5}, damaged[] = {0xFF, 1}, shorter[] = {4};
  struct Case {
    const char* what;
    const unsigned char* data;
    size_t size;
  } cases[] = {
      {"a picture without pixels", empty, sizeof empty},
      {"data the picture refuses", damaged, sizeof damaged},
      {"truncated data", shorter, sizeof shorter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddRaw("TEntryWithGlyphs", c.data, c.size);
    Ref<IMenuItem> entry(New<TEntryWithGlyphs>());
    EXPECT_FALSE(entry->Glyph());
  }

  // Without a picture service there is no glyph either, and nothing escapes.
  GetInterfaceFactory()->UnregisterInterface(IBitmap32::IID);
  Ref<IMenuItem> entry(New<TEntryWithGlyphs>());
  EXPECT_FALSE(entry->GlyphBig());
}

TEST_F(MenuItemTest, OtherGlyphTypesAreBitmapResources) {
  gBitmapResources["PRINT16"] = {16, 16};
  Owned<TCaptionedEntry> entry(New<TCaptionedEntry>());
  Ref<IBitmap32> small = entry->Glyph();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->GetWidth(), 16);
  EXPECT_EQ(small->GetDrawMode(), dmBlend);
  EXPECT_FALSE(entry->GlyphBig());  // no bitmap resource PRINT32
  EXPECT_EQ(gLoads, (std::vector<std::string>{"resource PRINT16", "resource PRINT32"}));

  // The type compares without regard to case.
  gLoads.clear();
  static const unsigned char raw[] = {8, 8};
  AddRaw("PRINT16", raw, sizeof raw);
  entry->Type = "bmp";
  ASSERT_TRUE(entry->Glyph());
  EXPECT_EQ(gLoads, (std::vector<std::string>{"stream bmp 2"}));
}

TEST_F(MenuItemTest, DefaultsAndTheHintFollowingTheCaption) {
  Ref<IMenuItem> plain(New<TEntryWithGlyphs>());
  EXPECT_EQ(plain->Caption(), "");
  EXPECT_EQ(plain->Hint(), "");
  EXPECT_EQ(plain->ShortCut(), 0);
  EXPECT_TRUE(plain->IsEnabled());
  EXPECT_TRUE(plain->IsVisible());
  EXPECT_EQ(plain->MenuAnchorName(), "Tools");

  Ref<IMenuItem> captioned(New<TCaptionedEntry>());
  EXPECT_EQ(captioned->Hint(), "Drucken");
}

TEST_F(MenuItemTest, ChangeNotifierIsMadeOnceAndReleasedWithTheEntry) {
  Ref<IMenuItem> entry(New<TEntryWithGlyphs>());
  EXPECT_EQ(entry->GetRefCount(), 1);
  Ref<IChangeNotifier> notifier = entry->OnChangeNotifier();
  ASSERT_TRUE(notifier);
  EXPECT_EQ(entry->OnChangeNotifier().get(), notifier.get());

  int calls = 0;
  Query<IChangeNotifierIntf>(notifier)->AddChangeNotifier(
      TNotifyCallBackProc([&](IInterface*, IInterface*, IInterface*) { ++calls; }), nullptr);
  entry->OnChangeNotifier()->Notify(nullptr, entry.get());
  EXPECT_EQ(calls, 1);

  // The entry held the only other reference.
  entry = nullptr;
  EXPECT_EQ(notifier->_AddRef(), 2);
  notifier->_Release();
}

}  // namespace

}  // namespace test_menu_item
