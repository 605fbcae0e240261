// Effect folders, preset descriptors, classifying and deploying resource files, and the
// registration of the effect classes.
#include <gtest/gtest.h>

#include <fstream>

#include "EffectsTestUtil.h"
#include "common/TempFolders.h"
#include "effects/BitmapFXResources.h"
#include "effects/MaskFX.h"
#include "platform/FilePaths.h"

namespace qb::test::test_bitmap_fx_resources {
namespace {

class ResourcesTest : public EffectsTest {
 protected:
  // Lays out three roots, each with the same four subfolders, and points the three folder
  // variables at them. FDir is ready here although it is declared further down, since members are
  // initialised before the constructor body runs.
  ResourcesTest() {
    for (const char* v : {"app", "user", "global"}) {
      for (const char* sub : {"Masks", "Effects", "Images", "Frames"})
        std::filesystem::create_directories(FDir.Path() / v / sub);
    }
    GetDirManager()->SetDir(AppBitmapFXVar, FDir.Dir("app"), 0);
    GetDirManager()->SetDir(UserBitmapFXVar, FDir.Dir("user"), 0);
    GetDirManager()->SetDir(GlobalBitmapFXVar, FDir.Dir("global"), 0);
  }
  // Creates a small file below the test folder, with its parent folders, and returns its full
  // name. Dir() ends in a separator, so the relative part can simply be appended.
  std::string Touch(const std::string& Rel) {
    const std::filesystem::path p = FDir.Path() / Rel;
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary: it is closed at the end of the statement, so the file is complete
    // when the name is returned.
    std::ofstream(p) << "x";
    return FDir.Dir("") + Rel;
  }
  TempDir FDir{"fxfolders"};
};

// A text form is the local path, the name, the access and the type in a row. The names contain
// dots themselves, so parsing has to take the last two parts off the end: "/m/Star.png.local.x"
// gives the path "/m/", the name "Star.png", local access and the unknown type.
TEST_F(ResourcesTest, TextFormsNameNameAccessAndTypeAndParseBack) {
  struct Case {
    std::string name;
    TPresettype type;
    TPresetAccessType access;
    std::string local, text;
  } cases[] = {
      {"Heart.png", ptMask, paShipped, "", "Heart.png.shipped.mask"},
      {"Gold.ini", ptFrame, paUser, "", "Gold.ini.user.frame"},
      {"Star.png", ptUnknown, paLocal, "/m/", "/m/Star.png.local.x"},
      {"Sun.BitmapFX", ptEffect, paGlobal, "", "Sun.BitmapFX.global.effect"},
  };
  for (const Case& c : cases) {
    TPresetDescriptor d;
    d.FName = c.name;
    d.FPresetType = c.type;
    d.FPResetAccessType = c.access;
    d.SetLocalPath(c.local);
    EXPECT_EQ(d.ToString(), c.text);
    Ref<TPresetDescriptor> back = TPresetDescriptor::GetPresetDescriptor(c.text);
    EXPECT_TRUE(back->Equals(d)) << c.text;
    EXPECT_EQ(back->FName, c.name);
    // The path is compared for local presets only; the other kinds are found through their folder
    // variable and carry no path in their text.
    if (c.access == paLocal) {
      EXPECT_EQ(back->GetLocalPath(), c.local);
    }
  }
  TPresetDescriptor a, b;
  a.FName = "HEART.PNG";
  b.FName = "heart.png";
  // Names compare without regard to case, while a differing type alone makes two descriptors
  // unequal.
  EXPECT_TRUE(a.Equals(b));
  b.FPresetType = ptMask;
  EXPECT_FALSE(a.Equals(b));
  // Type words are read without regard to case too: the text form writes "frame".
  EXPECT_EQ(TPresetDescriptor::StringToPresetType("Frame"), ptFrame);
  // An access word that is not known falls back to local instead of failing.
  EXPECT_EQ(TPresetDescriptor::StringToPresetAccessType("nowhere"), paLocal);
  // A value outside the enumeration gives "unknown", which is not the "x" that ptUnknown has in
  // the text form above.
  EXPECT_EQ(TPresetDescriptor::PresetTypeToString(static_cast<TPresettype>(9)), "unknown");
  EXPECT_EQ(TPresetDescriptor::GetPresetPath(ptMask, paUser), FDir.Dir("user") + "Masks/");
  // Local access has no root folder, so only the subfolder of the type is left.
  EXPECT_EQ(TPresetDescriptor::GetPresetPath(ptMask, paLocal), "Masks/");
}

TEST_F(ResourcesTest, FullNamesAreClassifiedByEffectFolder) {
  TPresetDescriptor d;
  // The type and access come from the path alone; this file is never created on disk.
  d.SetFullName(FDir.Dir("user") + "Masks/Heart.png");
  EXPECT_EQ(d.FPresetType, ptMask);
  EXPECT_EQ(d.FPResetAccessType, paUser);
  EXPECT_EQ(d.FName, "Heart.png");
  EXPECT_EQ(d.GetFullName(), FDir.Dir("user") + "Masks/Heart.png");
  // Replaces the name only. The type and access found before stay, so the full name still points
  // into the user's mask folder.
  d.SetFilename("Star.png");
  EXPECT_EQ(d.GetFullName(), FDir.Dir("user") + "Masks/Star.png");

  TPresetDescriptor deeper;
  deeper.SetFullName(FDir.Dir("user") + "Masks/Hearts/Heart.png");
  // The file must lie directly in a type's folder. One level deeper nothing matches, and the
  // descriptor falls back to an unknown type with local access, even though the path is below the
  // user's root.
  EXPECT_EQ(deeper.FPresetType, ptUnknown);
  EXPECT_EQ(deeper.FPResetAccessType, paLocal);

  // A preset in both the common and the shipped folder is the common one.
  Touch("app/Frames/Gold.ini");
  Touch("global/Frames/Gold.ini");
  TPresetDescriptor found;
  found.Find("Gold.ini");
  EXPECT_EQ(found.FPresetType, ptFrame);
  EXPECT_EQ(found.FPResetAccessType, paGlobal);
  EXPECT_TRUE(found.Exists());
  // The same descriptor is used again, so a search without a result has to overwrite the access
  // left by the one before.
  found.Find("Nowhere.ini");
  EXPECT_EQ(found.FPResetAccessType, paLocal);

  // Stream form.
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  kvf->SetBaseStream(mem.get(), ssSimpleStream);
  TPresetDescriptor local;
  local.FName = "x.png";
  // Given without a closing separator; the path read back below has one.
  local.SetLocalPath("/pics");
  ASSERT_TRUE(local.SaveToStream(kvf.get()));
  kvf->Seek(0);
  TPresetDescriptor read;
  // Set beforehand so that the type has to come from the record for the comparison to hold.
  read.FPresetType = ptImage;
  ASSERT_TRUE(read.LoadFromStream(kvf.get()));
  EXPECT_TRUE(read.Equals(local));
  EXPECT_EQ(read.GetLocalPath(), "/pics/");
  EXPECT_FALSE(read.LoadFromStream(kvf.get())) << "nothing more to read";
}

TEST_F(ResourcesTest, ResourceFilesAreClassifiedAndDeployedBesideTheirTarget) {
  TBitmapFXResourceInfoV1 info;
  const std::string shipped = Touch("app/Masks/Heart.png");
  // The caller must fill in Size before the call: 8 is refused even for a file that exists, 12 is
  // accepted.
  info.Size = 8;
  EXPECT_FALSE(GetBitmapFXResourceInfo(shipped, info));
  info.Size = 12;
  // Size is right by now, so the missing file is what makes this call fail.
  EXPECT_FALSE(GetBitmapFXResourceInfo(FDir.Dir("app") + "Masks/missing.png", info));
  ASSERT_TRUE(GetBitmapFXResourceInfo(shipped, info));
  EXPECT_EQ(info.Location, rlApplication);
  EXPECT_EQ(info.ResourceType, rtMask);
  EXPECT_EQ(info.LocationSubFolder, "Masks/");
  const std::string deep = Touch("user/Masks/Hearts/Big.png");
  ASSERT_TRUE(GetBitmapFXResourceInfo(deep, info));
  EXPECT_EQ(info.Location, rlUser);
  // Unlike a preset descriptor, the resource information still knows the user's root for a deeper
  // file. Only the type is lost, because the subfolder "Masks/Hearts/" is not exactly a type's
  // folder.
  EXPECT_EQ(info.ResourceType, rtOther);
  EXPECT_EQ(info.LocationSubFolder, "Masks/Hearts/");
  const std::string outside = Touch("elsewhere/pic.png");
  ASSERT_TRUE(GetBitmapFXResourceInfo(outside, info));
  EXPECT_EQ(info.Location, rlOther);
  // A folder variable nobody set is an empty folder, which holds no file.
  GetDirManager()->SetDir(AppBitmapFXVar, "", 0);
  // Matching by prefix would let an empty root claim every path, so this file would wrongly count
  // as shipped.
  ASSERT_TRUE(GetBitmapFXResourceInfo(outside, info));
  EXPECT_EQ(info.Location, rlOther);
  // Set back before deploying, which needs the shipped folder to recognise Heart.png.
  GetDirManager()->SetDir(AppBitmapFXVar, FDir.Dir("app"), 0);

  // Deploying: shipped files by bare name, others relative to the target file.
  Ref<IBitmapFXTree> chain = NewChain();
  // One mask for each case: shipped, the user's, outside all roots, and a file that does not
  // exist.
  for (const std::string& f : {shipped, deep, outside, std::string("/no/such/file.png")}) {
    Ref<TFXMask> mask(New<TFXMask>());
    mask->Settings().FFileName = f;
    AddTo(chain, mask.get());
  }
  const std::string target = FDir.Dir("out") + "deployed.BitmapFX";
  std::filesystem::create_directories(FDir.Path() / "out");
  ASSERT_TRUE(Query<IDeployable>(chain)->DeployToFile(target, nullptr));
  Ref<IBitmapFXTree> deployed = NewChain();
  // Loads the written file into a second chain, so that the names are compared as they were
  // stored.
  ASSERT_TRUE(Query<IFileStorable>(deployed)->LoadFromFile(target, nullptr));
  std::vector<std::string> names;
  for (int32_t i = 0; i < 4; ++i)
    names.push_back(dynamic_cast<TFXMask*>(TreeOf(deployed)->GetItems()->GetItem(i)->Self())->GetRawFilename());
  // Seen from the folder "out", the user's file is one level up and then down through "user". The
  // shipped file keeps only its name, and the name of the missing file is passed on as it was.
  EXPECT_EQ(names, (std::vector<std::string>{"Heart.png", "../user/Masks/Hearts/Big.png", "../elsewhere/pic.png",
                                             "/no/such/file.png"}));
  // Deploying must change the names in the written file only; otherwise the open chain would lose
  // the full path of its shipped mask.
  EXPECT_EQ(dynamic_cast<TFXMask*>(TreeOf(chain)->GetItems()->GetItem(0)->Self())->GetRawFilename(), shipped)
      << "the chain itself keeps its names";
}

TEST_F(ResourcesTest, TheEffectClassesAreRegisteredInTheTablesOrder) {
  const auto& table = BitmapFXClassTable();
  ASSERT_EQ(table.size(), 24u);
  std::vector<Guid> built;
  for (const TBitmapFXClassEntry& e : table) {
    // A table entry may have no class. Such entries count towards the 24 but have no creator to
    // look for.
    if (!e.Class) continue;
    EXPECT_EQ(e.Class->ClassGUID(), e.ClassGUID) << e.ClassName;
    EXPECT_EQ(e.Class->ClassName(), e.ClassName);
    built.push_back(e.ClassGUID);
  }
  // Creators under IBitmapFX: the plug-in factory lists the main program's newest first.
  Ref<IInterfaceList<>> creators = GetPluginInterfaceFactory()->GetOnDemandPlugins(IBitmapFX::IID);
  std::vector<Guid> listed;
  // Runs from the last creator to the first, which turns "newest first" back into the order of
  // registration, the order in which "built" was filled.
  for (int32_t i = creators->GetCount(); i-- > 0;)
    listed.push_back(Query<IInterfaceIdent>(creators->Get(i))->InterfaceIdent());
  EXPECT_EQ(listed, built);
  // Each stored identity makes its effect again.
  Ref<IInterfaceList<>> idents = GetPluginInterfaceFactory()->GetSingletonPlugins(IInterfaceIdent::IID);
  for (const TBitmapFXClassEntry& e : table) {
    if (!e.Class) continue;
    Ref<ICreator> creator;
    // Stops at the first match, since the condition also tests creator. The list holds identities
    // of other things as well, so entries are told apart by their identity.
    for (int32_t i = 0; i < idents->GetCount() && !creator; ++i) {
      Ref<IInterfaceIdent> id = Query<IInterfaceIdent>(idents->Get(i));
      if (id && id->InterfaceIdent() == e.ClassGUID) creator = Query<ICreator>(idents->Get(i));
    }
    ASSERT_TRUE(creator) << e.ClassName;
    Ref<IInterface> made = creator->CreateInterface();
    // Goes from the interface back to the object behind it, to see that the class made is the one
    // the table names and not merely one that supports the interface.
    EXPECT_EQ(GetSelfObject(made.get())->ClassType().ClassName(), e.ClassName);
    EXPECT_FALSE(GetInterfaceText(made.get()).empty());
  }
  EXPECT_TRUE(CreateInterfaceOf<IBitmapFXTree>());
}

}  // namespace
}  // namespace qb::test::test_bitmap_fx_resources
