/*
 * Tests the service that copies a list of files, at first just the program file, into a
 * destination folder. The fixture lays out a scratch environment with a program file, a language
 * file and a file outside the program folder. The tests get cloners from the interface factory,
 * change list and destination, call Execute and read the copies back.
 */
#include <gtest/gtest.h>

#include "AppServicesTestUtil.h"
#include "core/InterfaceFactory.h"
#include "platform/SystemFolders.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/FileCloner.h"

namespace test_file_cloner {

using namespace qb;
using namespace qbtest;

namespace {

class FileClonerTest : public ::testing::Test {
 protected:
  // The program folder's files exist before the services start.
  bool MakeFiles() {
    WriteText(Program(), "program");
    // Gives the file the execute permission that the layout test later expects on the copy.
    fs::permissions(Program(), fs::perms::owner_exec, fs::perm_options::add);
    WriteText(Env.ProgramDir() + "Lang/de.lng", "de");
    WriteText(Env.Scratch().Dir("outside") + "x.dat", "x");
    return true;
  }
  // The list function of the layout test captures the fixture, so it must not stay installed once
  // the fixture is gone. The destructor body runs before the members are destroyed.
  ~FileClonerTest() override { SetLanguageFileList(nullptr); }
  std::string Program() const { return platform::ProgramFile(); }
  Ref<IFileCloner> NewCloner() { return CreateInterfaceOf<IFileClonerCreator>()->CreateFileCloner(); }

  AppEnvironment Env;
  // The initializer is used for its side effect. It needs Env above it and must stay above Units,
  // since members are built in the order of their declaration.
  bool FilesMade = MakeFiles();
  UnitScope Units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &FileClonerUnit};
};

TEST_F(FileClonerTest, StartsWithTheProgramFileAndTheUpdaterFolder) {
  Ref<IFileCloner> c = CreateInterfaceOf<IFileCloner>();
  EXPECT_EQ(c->GetDestination(), Env.TempBase() + "kv_Updater/Quillborne/");
  ASSERT_EQ(c->GetSourceFiles()->GetCount(), 1);
  EXPECT_EQ(c->GetSourceFiles()->Get(0), Program());
  // Given without a closing separator, which the cloner adds.
  c->SetDestination("/somewhere");
  EXPECT_EQ(c->GetDestination(), "/somewhere/");
  // The creator makes independent cloners.
  EXPECT_FALSE(SameInterfaceObject(NewCloner(), NewCloner()));
  EXPECT_FALSE(SameInterfaceObject(NewCloner(), c));
}

TEST_F(FileClonerTest, KeepsTheLayoutBelowTheProgramFolderAndPutsOthersFlat) {
  // The second name does not exist; AddBasicFiles has to leave it out without failing.
  SetLanguageFileList([this] {
    return std::vector<std::string>{Env.ProgramDir() + "Lang/de.lng", Env.ProgramDir() + "Lang/missing.lng"};
  });
  Ref<IFileCloner> c = NewCloner();
  const std::string dest = Env.Scratch().Dir("dest");
  c->SetDestination(dest);
  c->AddBasicFiles();
  EXPECT_EQ(c->GetSourceFiles()->GetText(),
            Program() + "\r\n" + Env.ProgramDir() + "Lang/de.lng\r\n");
  EXPECT_TRUE(c->Add(Env.Scratch().Dir("outside") + "x.dat"));
  EXPECT_FALSE(c->Add(Env.Scratch().Dir("outside") + "none.dat"));
  EXPECT_EQ(c->GetSourceFiles()->GetCount(), 3);

  WriteText(dest + "Lang/de.lng", "old");  // an existing target is overwritten
  ASSERT_TRUE(c->Execute());
  // The program file lies directly in the program folder, so its copy lands directly in the
  // destination.
  EXPECT_EQ(ReadText(dest + fs::path(Program()).filename().string()), "program");
  EXPECT_EQ(ReadText(dest + "Lang/de.lng"), "de");
  EXPECT_EQ(ReadText(dest + "x.dat"), "x");
  // The copied program can still be started.
  EXPECT_NE(fs::status(dest + fs::path(Program()).filename().string()).permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST_F(FileClonerTest, AFolderNameInsideAnotherPathDoesNotMoveTheFileOut) {
  // A file whose path holds the program folder's text further inside.
  const std::string inner = Env.Scratch().Dir("mirror") + Env.ProgramDir().substr(1) + "y.dat";
  // substr(1) dropped the leading slash, so the whole program folder path sits below "mirror". The
  // file must still count as outside and land flat, because only a match at the start of the path
  // makes it a program folder file.
  WriteText(inner, "y");
  Ref<IFileCloner> c = NewCloner();
  const std::string dest = Env.Scratch().Dir("dest");
  c->SetDestination(dest);
  // Drops the program file that a new cloner starts with, leaving the inner file as the only one
  // to copy.
  c->Clear();
  ASSERT_TRUE(c->Add(inner));
  ASSERT_TRUE(c->Execute());
  EXPECT_EQ(ReadText(dest + "y.dat"), "y");
}

TEST_F(FileClonerTest, EmptyListAndFailures) {
  Ref<IFileCloner> c = NewCloner();
  c->SetDestination(Env.Scratch().Dir("dest"));
  c->Clear();
  // Nothing to copy counts as success, and the destination folder is not even created.
  EXPECT_TRUE(c->Execute());
  EXPECT_FALSE(fs::exists(Env.Scratch().Path() / "dest"));

  // A destination below a file cannot be made: false at the first file, nothing after it.
  WriteText(Env.Scratch().Dir() + "blocker", "file");
  c->SetDestination(Env.Scratch().Dir() + "blocker/dest");
  c->AddBasicFiles();
  EXPECT_FALSE(c->Execute());
  EXPECT_EQ(ReadText(Env.Scratch().Dir() + "blocker"), "file");
}

}  // namespace

}  // namespace test_file_cloner
