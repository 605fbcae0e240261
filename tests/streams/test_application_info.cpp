/*
 * Checks the application's identity data, its folders, the link that depends on the language, and
 * the globals through which these services are reached. Tests that need registered services open a
 * UnitScope, fetch the object through the global accessors and query it for its further
 * interfaces; when the scope ends, the globals have to be empty again. The link test builds the
 * object directly, without the units. A changed environment and a temp service with a fixed base
 * make the expected paths and texts predictable.
 */
#include <gtest/gtest.h>

#include "AppServicesTestUtil.h"
#include "core/InterfaceFactory.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/TempDirIntf.h"

namespace test_application_info {

using namespace qb;
using namespace qbtest;

namespace {

TEST(ApplicationInfo, IdentityAndPlaces) {
  // Declared before the units and therefore destroyed after them, so the prepared environment
  // still stands while they shut down.
  AppEnvironment env;
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit};
  Ref<IApplicationInfo> info = GetApplicationInfo();
  ASSERT_TRUE(info);
  // Both accessors have to lead to the same object, not to two with equal contents.
  EXPECT_TRUE(SameInterfaceObject(info, GetGlobalApplicationInfo()));
  const struct {
    std::string actual, expected;
  } values[] = {
      {info->RegPath(), "\\Software\\Kelvaron\\Quillborne\\4.x\\"},
      {info->ApplicationCompany(), "Kelvaron"},
      {info->ApplicationTitle(), "Quillborne"},
      {info->ApplicationInternalName(), "Quillborne"},
      {info->Version(), "4.8.01"},
      {info->MajorVersion(), "4.8"},
      {info->MainMajorVersion(), "4"},
      {info->AppDataPath(), "Kelvaron/Quillborne4/"},
      {info->HelpFile(), "Help/Quillborne_de.html"},
      {info->LogoFilename(), "Quillborne.jpg"},
      {info->HomePageURL(), "http://" + info->HomePageURLWithoutHttp()},
      {info->PluginDir(), "/usr/local/lib/Kelvaron/Plugins/Quillborne4x/"},
      {Query<ILanguageInfo>(info)->LangDLLPath(), "Kelvaron/Quillborne4/LangDLL/"},
      // Without a temp-folder service: the user's temp base.
      {info->TmpDataPath(), env.TempBase()},
  };
  for (const auto& v : values) EXPECT_EQ(v.actual, v.expected);
  // The folders checked next are read through the class and not through an interface. The cast
  // holds only while the registered object really is a TQuillborneApplicationInfo.
  auto* obj = static_cast<TQuillborneApplicationInfo*>(static_cast<IApplicationInfo*>(info.get()));
  EXPECT_EQ(obj->LangDir(), env.ProgramDir() + "Lang/");
  EXPECT_EQ(obj->LangDLLDir(), env.Scratch().Dir("data") + "Kelvaron/Quillborne4/");
  EXPECT_EQ(obj->LangDLLInfoRegPath(), "\\Software\\Kelvaron\\Quillborne\\4.x\\LangDLL\\");
  EXPECT_EQ(Query<IApplicationCloneFiles>(info)->CloneFiles(), TCloneFiles{});  // SQLite is a system library
  Ref<ILanguageInfo> lang = Query<ILanguageInfo>(info);
  EXPECT_EQ(lang->GetLanguageChangeInfo(),
            "Bitte wählen Sie die Sprache aus, in der Sie das Programm benutzen möchten.");
  EXPECT_TRUE(lang->AllowMultilanguage());
  EXPECT_EQ(lang->DefaultLanguage(), 0);
  EXPECT_EQ(GetApplicationDir(HInstance()), env.ProgramDir());
}

TEST(ApplicationInfo, CommunityLinkFollowsTheLanguage) {
  // By the usual locale rules these variables take precedence over LANG, so they are taken out of
  // play to let LANG alone decide.
  EnvScope all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), language("LANGUAGE", nullptr);
  Ref<IApplicationWebLinks> links(static_cast<IApplicationWebLinks*>(New<TQuillborneApplicationInfo>()));
  std::string german, english;
  {
    EnvScope lang("LANG", "de_DE.UTF-8");
    german = links->CommunityURL();
  }
  {
    EnvScope lang("LANG", "fr_FR.UTF-8");
    english = links->CommunityURL();
  }
  // French has to give another link than German; the addresses themselves are left open.
  EXPECT_NE(german, english);
  EXPECT_FALSE(german.empty());
  EXPECT_EQ(links->FeedbackURL(), "");
}

// A temp-folder service that names a fixed base.
class TFixedTemp : public Implements<TInterfacedObject, ITempDir> {
 public:
  // SubDir is appended to the base, so the result "/base/" expected below shows that TmpDataPath
  // asks for the base itself.
  std::string GetTempDir(const std::string& SubDir, bool) override { return "/base/" + SubDir; }
  std::string GetNotExistingTempDir(const std::string&, bool) override { return {}; }
};

TEST(ApplicationInfo, TempDataFolderComesFromTheTempService) {
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit};
  // The registration needs the interface factory, so it comes after the units are up.
  RegisterSingletonByTypeInfo<ITempDir>(static_cast<ITempDir*>(New<TFixedTemp>()), HInstance());
  EXPECT_EQ(GetApplicationInfo()->TmpDataPath(), "/base/");
}

TEST(ApplicationInfo, GlobalsAndTheirLifetime) {
  // Without running units these look-ups answer null instead of failing.
  EXPECT_FALSE(GetApplicationInfoIfAvailable());
  EXPECT_FALSE(GetSlideShowDialogService());
  {
    UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit};
    EXPECT_TRUE(GetApplicationInfoIfAvailable());
    SetLanguageInfo(Query<ILanguageInfo>(GetApplicationInfo()));
    EXPECT_TRUE(LanguageInfoAssigned());
    SetUpdateService(Ref<IInterface>(New<TInterfacedObject>()));
    EXPECT_TRUE(GetUpdateService());
    EXPECT_FALSE(GetSlideShowDialogService());
  }
  // The test resets nothing by hand: the end of the unit scope has to clear the globals, including
  // the two set inside it.
  EXPECT_FALSE(GetGlobalApplicationInfo());
  EXPECT_FALSE(LanguageInfoAssigned());
  EXPECT_FALSE(GetUpdateService());
}

TEST(InterfaceIdent, NamesAnIdentityAndCreatesThroughItsCreator) {
  constexpr Guid id = "{11111111-2222-3333-4444-555555555555}"_guid;
  // Counts the creator's calls. The final value 1 shows that building the identity creates nothing
  // and that CreateInterface passes on to the creator once.
  int made = 0;
  Ref<ICreator> creator(MakeCreator([&made] {
    ++made;
    return Ref<IInterface>(New<TInterfacedObject>());
  }));
  Ref<IInterfaceIdent> ident(static_cast<IInterfaceIdent*>(New<TInterfaceIdent>(id, creator.get())));
  EXPECT_EQ(ident->InterfaceIdent(), id);
  EXPECT_TRUE(Query<ICreator>(ident)->CreateInterface());
  EXPECT_EQ(made, 1);
}

}  // namespace

}  // namespace test_application_info
