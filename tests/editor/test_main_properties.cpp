// The editor settings: the stored sort mode that is never answered, the seven sub-chunks byte
// for byte, a newer writer's trailing fields, the checks on the object types and the
// double-click plug-in read back.
#include <gtest/gtest.h>

#include "core/Plugins.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShowProperties.h"
#include "editor/DoubleClickPlugin.h"
#include "editor/DoubleClickPlugins.h"
#include "editor/EditorProgramFixture.h"
#include "editor/MainProperties.h"
#include "streams/chunked/StreamBase.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::test_main_properties {
namespace {

// Checks that the editor settings survive being saved to and loaded from a chunked stream in
// memory. Save and Load wrap the stream handling, so a test can fill one settings object, move its
// bytes into another and compare values and bytes. The fixture registers the plug-in declared
// here, which gives the tests a double-click handler other than the default one. One test writes
// its stream by hand in place of Save, to add extra fields and unusable class names, and the last
// one cuts a saved stream short.
class TOtherDoubleClickPlugin : public TDoubleClickPlugin {
  QB_CLASS(TOtherDoubleClickPlugin, TDoubleClickPlugin)
 public:
  void Execute() override {}
};

std::vector<uint8_t> Bytes(TMemoryStream& M) {
  const auto* p = static_cast<const uint8_t*>(M.Memory());
  return std::vector<uint8_t>(p, p + M.GetSize());
}

// The stream form of a settings object (its fields only).
std::vector<uint8_t> Save(TMainProperties& P) {
  // The memory stream is declared outside the inner block so that it outlives the writer, which is
  // closed and destroyed before the bytes are copied out.
  TMemoryStream memory;
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&memory, ssStreamCreate));
    EXPECT_TRUE(P.SaveToKVFStream(*kvf));
    kvf->Close();
  }
  return Bytes(memory);
}

bool Load(TMainProperties& P, const std::vector<uint8_t>& Data) {
  TMemoryStream memory;
  memory.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  // Writing leaves the position at the end, so the reader needs it set back to the start.
  memory.SetPosition(0);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&memory, ssStreamOpenRead));
  return P.LoadFromKVFStream(*kvf);
}

class MainPropertiesTest : public test::EditorProgramTest {
 protected:
  MainPropertiesTest() {
    Plugins()->RegisterPluginAndClass(TOtherDoubleClickPlugin::StaticClass());
  }
  ~MainPropertiesTest() override {
    Plugins()->UnregisterPlugin(TOtherDoubleClickPlugin::StaticClass());
  }
  // Answers the registry's own instance, so tests can compare handlers by pointer; a plug-in of
  // another type gives nullptr.
  static TDoubleClickPlugin* Registered(const MetaClass& C) {
    return dynamic_cast<TDoubleClickPlugin*>(Plugins()->GetPlugin(C));
  }
};

TEST_F(MainPropertiesTest, IsOneOfTheProgramsSettingsWithItsDefaults) {
  TMainProperties* p = MainProperties();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetProgramProperties()->GetProperties<TMainProperties>(), p);
  EXPECT_TRUE(p->SynchronizeSlideShowControls);
  EXPECT_EQ(p->StoredInsertFilesSortMode(), ifsmDirNumberUp);
  EXPECT_EQ(p->GetInsertFilesSortMode(), ifsmNone);
  // Only the last six characters are compared, the length of "Views/". A name shorter than that
  // would make the unsigned subtraction wrap and substr throw.
  EXPECT_EQ(p->ViewDirName.substr(p->ViewDirName.size() - 6), "Views/");
  EXPECT_EQ(p->PropertyEditorClassName(), "\r\nTMainPropertyEditorFrame\r\nTMainPropertyGUIEditorFrame");
}

TEST_F(MainPropertiesTest, TheSevenSubChunksRoundTripByteForByte) {
  TMainProperties a;
  a.AddDirRecursive = true;
  a.AddDirName = "/home/user/Bilder/";
  a.AddDirUserMask = "*.jpg;*.png";
  a.InsertFilesAtFocus = false;
  a.SetInsertPictureObjectType(&TDummySlideShowObject::StaticClass());
  a.VideoDirName = "/media/Filme/";
  a.SetSlideShowObjectDoubleClickHandler(Registered(TOtherDoubleClickPlugin::StaticClass()));
  a.ViewDirName = "/views/";
  a.SlideShowDirName = "/shows/";
  a.InsertSoundToolboxPresetFilename = "Klang.preset";
  a.SynchronizeSlideShowControls = false;
  const std::vector<uint8_t> first = Save(a);

  TMainProperties b;
  ASSERT_TRUE(Load(b, first));
  // Saving the loaded copy again also covers the fields without a check of their own: a changed
  // value that got lost in loading would show as different bytes.
  EXPECT_EQ(Save(b), first);
  EXPECT_EQ(b.GetInsertPictureObjectType(), &TDummySlideShowObject::StaticClass());
  EXPECT_EQ(b.StoredDoubleClickHandler(), Registered(TOtherDoubleClickPlugin::StaticClass()));
  EXPECT_FALSE(b.SynchronizeSlideShowControls);
  EXPECT_EQ(b.InsertSoundToolboxPresetFilename, "Klang.preset");
  EXPECT_EQ(b.StoredInsertFilesSortMode(), ifsmDirNumberUp);
  EXPECT_EQ(b.GetInsertFilesSortMode(), ifsmNone);
}

TEST_F(MainPropertiesTest, ANewerWritersTrailingFieldsAreSkipped) {
  // Every sub-chunk of a newer writer carries one more field.
  TMemoryStream memory;
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&memory, ssStreamCreate));
    auto sub = [&](const std::function<void()>& Write) {
      kvf->BeginSubChunk(0);
      Write();
      // The extra integer comes last, still inside the sub-chunk. A loader that stopped after the
      // fields it knows, without moving on to the sub-chunk's end, would start the next one at the
      // wrong place.
      kvf->WriteInteger(0x5EEDF00D);
      kvf->EndSubChunk();
    };
    sub([&] {
      for (bool b : {true, false, true, false}) kvf->WriteBool(b);
      kvf->WriteString("/add/");
      kvf->WriteBool(true);
      kvf->WriteString("*.tif");
      kvf->WriteBool(false);
    });
    sub([&] {
      kvf->WriteByte(ifsmAlphabeticDown);
      kvf->WriteBool(false);
      // The three class names are read by position, as the picture, sound and video types.
      kvf->WriteString("TNoSuchClass");          // not registered: kept
      kvf->WriteString("TSlideShowProperties");  // registered, but no slideshow object: kept
      kvf->WriteString("TDummySlideShowObject");
      for (const char* d : {"/f/", "/p/", "/s/", "/m/", "/v/"}) kvf->WriteString(d);
    });
    sub([&] { kvf->WriteString("TNotRegisteredDoubleClickPlugin"); });
    sub([&] { kvf->WriteString("/views/"); });
    sub([&] { kvf->WriteString("/shows/"); });
    sub([&] {
      for (const char* f : {"a", "b", "c"}) kvf->WriteString(f);
    });
    sub([&] {
      kvf->WriteBool(false);
      kvf->WriteBool(false);
    });
    kvf->Close();
  }
  TMainProperties p;
  // Taken before the load, because a rejected class name must leave the type that was set until
  // then.
  const MetaClass* picture = p.GetInsertPictureObjectType();
  const MetaClass* sound = p.GetInsertSoundObjectType();
  // A handler is set first so that the nullptr expected after the load proves it was cleared, not
  // merely never set.
  p.SetSlideShowObjectDoubleClickHandler(Registered(TOtherDoubleClickPlugin::StaticClass()));
  memory.SetPosition(0);
  Owned<TKVFStreamWinTypes> in(New<TKVFStreamWinTypes>(&memory, ssStreamOpenRead));
  ASSERT_TRUE(p.LoadFromKVFStream(*in));
  EXPECT_TRUE(p.AddDirRecursive);
  EXPECT_EQ(p.AddDirUserMask, "*.tif");
  EXPECT_EQ(p.StoredInsertFilesSortMode(), ifsmAlphabeticDown);
  EXPECT_EQ(p.GetInsertPictureObjectType(), picture);
  EXPECT_EQ(p.GetInsertSoundObjectType(), sound);
  EXPECT_EQ(p.GetInsertVideoObjectType(), &TDummySlideShowObject::StaticClass());
  EXPECT_EQ(p.MusicDirName, "/m/");
  EXPECT_EQ(p.SlideShowDirName, "/shows/");
  EXPECT_EQ(p.InsertVideoToolboxPresetFilename, "c");
  EXPECT_FALSE(p.SynchronizeSlideShowControls);
  EXPECT_FALSE(p.ShowToolbarCaptions);
  // An unknown double-click plug-in clears the setting; the getter answers the default one.
  EXPECT_EQ(p.StoredDoubleClickHandler(), nullptr);
  EXPECT_EQ(p.GetSlideShowObjectDoubleClickHandler(), Registered(TPreviewDoubleClickPlugin::StaticClass()));
}

TEST_F(MainPropertiesTest, AShortStreamStopsTheLoadWithFalseAndKeepsWhatWasRead) {
  TMainProperties a;
  a.AddDirName = "/first/";
  std::vector<uint8_t> data = Save(a);
  // Cut after the first sub-chunk: the header's chunk count no longer matches what is there.
  TMainProperties b;
  b.AddDirName = "/before/";
  // Half the data must still reach past the first sub-chunk. Much longer values in that sub-chunk
  // could move the cut into it, and "/first/" might then not be read.
  data.resize(data.size() / 2);
  EXPECT_FALSE(Load(b, data));
  EXPECT_EQ(b.AddDirName, "/first/");  // the first sub-chunk was read
}

}  // namespace
}  // namespace qb::test_main_properties
