/*
 * Tests the checks of drive, folder, volume and file names, directly on TCheckIntegrity and
 * through TCheckIntegrityCtrl, which reads its values from controls and writes them back. A check
 * answers true or false, leaves a code to be read by GetRetCode and reports its findings to an
 * error counter. The expected codes lie in the 100s for drives, the 200s for folders, the 300s for
 * files and at 401 for free space. Real files in a temp folder supply the cases, while callbacks
 * take the place of free-space queries, questions and message boxes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "streams/files/FileAttributeHelpers.h"
#include "streams/services/CheckIntegrity.h"

namespace test_check_integrity {

using namespace qb;
namespace fs = std::filesystem;

namespace {

// Comparison and output let EXPECT_EQ work on whole lists of findings and print them as
// "type:text" when they differ.
struct Entry {
  TErrorType Type;
  std::string Text;
  friend bool operator==(const Entry&, const Entry&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << int(e.Type) << ":" << e.Text;
  }
};
using Entries = std::vector<Entry>;

// The counter's entries, critical errors first, then warnings.
Entries EntriesOf(TErrorCounter& Counter) {
  // Because the entries are grouped by type, the result keeps the order of reporting only within
  // one type.
  Entries out;
  for (TErrorType t : {etCriticalError, etWarning, etHint})
    for (int32_t i = 0; i < Counter.ErrorList(t)->Count(); ++i) out.push_back({t, Counter.ErrorList(t)->Items(i)->MessageText});
  return out;
}

class CheckIntegrityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counter = New<TErrorCounterImp>();
    CounterRef = Ref<IErrorCounter>(Counter);
    Check->SetErrorCounter(Counter);
  }
  std::string Sub(const std::string& Name) const { return Dir + "/" + Name; }
  void Touch(const std::string& Name) { std::ofstream(Name) << "x"; }
  Entries Found() { return EntriesOf(*Counter); }

  // Declared first and so destroyed last, after the counter and the checker that were created
  // while the units were up.
  UnitScope Units{&InterfaceFactoryUnit, &ErrorCounterUnit};
  test::TempDir Temp{"check"};
  std::string Dir = Temp.Path().string();
  // A plain pointer to the object that CounterRef keeps alive; it gives the tests the methods of
  // the class.
  TErrorCounterImp* Counter = nullptr;
  Ref<IErrorCounter> CounterRef;
  // Declared after CounterRef, so the checker is destroyed while the counter it was given still
  // exists.
  Owned<TCheckIntegrity> Check{New<TCheckIntegrity>()};
};

}  // namespace

TEST(CheckIntegrityHelpers, TrimAndUnquoteAndAttributeFlags) {
  // Input, expected text, and whether quotation marks were found. Blanks outside the marks go as
  // well, and a single mark already counts as quoted.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"  plain  ", "plain", false}, {" \"quoted name\" ", "quoted name", true}, {"\"", "", true}, {"", "", false}};
  for (const auto& [in, out, did] : cases) {
    std::string s = in;
    // The text is changed in place, hence the copy. The answer speaks only of quotation marks:
    // trimming "  plain  " gives false.
    EXPECT_EQ(TrimAndUnquote(s), did) << in;
    EXPECT_EQ(s, out) << in;
  }
  const test::TempDir temp("attr");
  const std::string tmpl = temp.Path().string();
  const std::string f = tmpl + "/.hidden", ro = tmpl + "/ro.txt";
  std::ofstream(f) << "x";
  std::ofstream(ro) << "x";
  ::chmod(ro.c_str(), 0444);
  EXPECT_EQ(GetFileAttributeFlags(tmpl), faDirectoryFlag | faAnyAttributeFlag);
  // A leading dot makes a file hidden, as is usual on Unix. The plain files carry the archive
  // flag, the folder does not.
  EXPECT_EQ(GetFileAttributeFlags(f), faHiddenFlag | faArchiveFlag | faAnyAttributeFlag);
  EXPECT_EQ(GetFileAttributeFlags(ro), faReadOnlyFlag | faArchiveFlag | faAnyAttributeFlag);
  // 0 stands for a missing file, and cannot be confused with the existing ones above, which all
  // carry faAnyAttributeFlag.
  EXPECT_EQ(GetFileAttributeFlags(tmpl + "/none"), 0u);
  fs::remove_all(tmpl);
}

TEST_F(CheckIntegrityTest, BareWordIsNoFolderAndEveryFindingIsOneEntry) {
  EXPECT_FALSE(Check->CheckDirectoryName("word", true));
  // Two findings but one code: the one of the folder name, which is checked after the drive,
  // remains.
  EXPECT_EQ(Check->GetRetCode(), 202);
  // The drive check of the name runs first and reports its own finding.
  EXPECT_EQ(Found(), (Entries{{etCriticalError, "Laufwerksname ist leer!"},
                              {etCriticalError, "Verzeichnisname \"word\" ist falsch oder zu lang!"}}));
}

TEST_F(CheckIntegrityTest, FolderFindings) {
  fs::create_directories(Sub("empty"));
  fs::create_directories(Sub("full"));
  Touch(Sub("full/a.txt"));
  fs::create_directories(Sub("quiet/inner"));
  Touch(Sub("quiet/.hidden"));
  Touch(Sub("quiet/inner/deep.txt"));
  fs::create_directories(Sub("Secret/x"));
  // Given in lower case while the folder is called "Secret", and matched although x lies below it:
  // case is ignored, and one part of the path is enough.
  Check->AddIllegalPath("secret");
  struct Case {
    std::string Dir;
    int32_t Code;
    Entries Expected;
  };
  // Code 0 means that the check succeeds. Where two findings are listed, the code is that of the
  // folder check and not of the drive check before it.
  const Case cases[] = {
      {Sub("empty"), 0, {}},
      {Sub("quiet") + "  ", 0, {}},  // hidden files and subfolders do not count; trimmed
      {Sub("full"), 204, {{etWarning, "Verzeichnis \"" + Sub("full") + "\" ist nicht leer!"}}},
      {Sub("missing"), 205, {{etWarning, "Verzeichnis \"" + Sub("missing") + "\" nicht gefunden"}}},
      {Sub("Secret/x"), 201,
       {{etCriticalError, "Verzeichnisname \"" + Sub("Secret/x") + "\" ist ungültig oder unerwünscht!"}}},
      {"", 200, {{etCriticalError, "Laufwerksname ist leer!"}, {etCriticalError, "Verzeichnisname ist leer!"}}},
      // A network name skips the drive, illegal-part and name tests; it names no local folder.
      {"\\\\server\\secret", 205, {{etWarning, "Verzeichnis \"\\\\server\\secret\" nicht gefunden"}}},
      // A Windows drive is no drive here.
      {"C:\\Daten", 205,
       {{etCriticalError, "Laufwerksname \"C:\" ist falsch!"},
        {etWarning, "Verzeichnis \"C:\\Daten\" nicht gefunden"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Dir);
    // The counter collects over calls, so it is emptied before each case.
    Counter->Reset();
    EXPECT_EQ(Check->CheckDirectoryName(c.Dir, true), c.Code == 0);
    EXPECT_EQ(Check->GetRetCode(), c.Code);
    EXPECT_EQ(Found(), c.Expected);
  }
  // Only a direct check asks for an empty folder, and only when told to.
  Counter->Reset();
  Check->FCheckEmptyDir = false;
  EXPECT_TRUE(Check->CheckDirectoryName(Sub("full"), true));
  EXPECT_TRUE(Found().empty());
}

TEST_F(CheckIntegrityTest, FolderWithoutWriteAccess) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write everywhere";
  fs::create_directories(Sub("locked"));
  ::chmod(Sub("locked").c_str(), 0555);
  EXPECT_FALSE(Check->CheckDirectoryName(Sub("locked"), true));
  EXPECT_EQ(Check->GetRetCode(), 203);
  // The folder stays locked; only the test for write access is dropped, and as the folder is empty
  // it passes the others.
  Check->FCheckReadOnly = false;
  EXPECT_TRUE(Check->CheckDirectoryName(Sub("locked"), true));
}

TEST_F(CheckIntegrityTest, DriveIsTheMountPointOfThePath) {
  struct stat dirSt{}, mountSt{};
  ASSERT_TRUE(Check->CheckDriveName(Dir, true, true));
  const std::string mount = Check->GetDrive();
  ASSERT_EQ(::stat(Dir.c_str(), &dirSt), 0);
  ASSERT_EQ(::stat(mount.c_str(), &mountSt), 0);
  // Neither test is enough alone: "/" is a prefix of each absolute path, and the same device
  // number belongs to other folders of the file system too.
  EXPECT_EQ(dirSt.st_dev, mountSt.st_dev);
  EXPECT_EQ(Dir.rfind(mount, 0), 0u) << mount;
  // The last folders of a path need not exist for its mount point to be found.
  EXPECT_EQ(TCheckIntegrity::ExtractDrive(Sub("not/yet/there")), mount);

  // 100 stands for a blank name, 101 for one that is no absolute path, and 102 for an absolute
  // path that does not exist.
  const std::pair<std::string, int32_t> cases[] = {
      {"  ", 100}, {"C:", 101}, {"relative", 101}, {"/no/such/medium", 102}};
  for (const auto& [drive, code] : cases) {
    EXPECT_FALSE(Check->CheckDriveName(drive, true, true)) << drive;
    EXPECT_EQ(Check->GetRetCode(), code) << drive;
  }
  // The text names the drive checked last, so "/no/such/medium" has to remain the last case.
  EXPECT_EQ(Check->GetRetCodeText(102), "In Laufwerk \"/no/such/medium\" ist kein Datenträger eingelegt oder existiert nicht!");
  // One error for each of the four names; the successful check at the start added none.
  EXPECT_EQ(Counter->CriticalErrorCount(), 4);
}

TEST_F(CheckIntegrityTest, TooLittleFreeSpaceIsAWarning) {
  uint64_t free = 0;
  std::string askedDrive;
  // The callback reads the captured variable at each call, so the value assigned to free before a
  // check is the one that check sees.
  Check->OnGetFreeSpace = [&](const std::string& Drive, uint64_t& FreeBytes) {
    askedDrive = Drive;
    FreeBytes = free;
    return true;
  };
  // Exactly enough: 500000 passes, and one byte less gives 401.
  free = 500000;
  EXPECT_TRUE(Check->CheckVolume(Dir, true));
  // The query receives the mount point and not the folder that was passed in.
  EXPECT_EQ(askedDrive, Check->GetDrive());
  free = 499999;
  EXPECT_FALSE(Check->CheckVolume(Dir, true));
  EXPECT_EQ(Check->GetRetCode(), 401);
  EXPECT_EQ(Found(), (Entries{{etWarning, "Laufwerk \"" + Check->GetDrive() +
                                              "\" enthält nicht genügend freien Speicherplatz!"}}));
  // Unreadable free space counts as too little.
  Check->OnGetFreeSpace = [](const std::string&, uint64_t&) { return false; };
  EXPECT_FALSE(Check->CheckVolume(Dir, true));
  // The real query answers for the file system of the folder.
  Check->OnGetFreeSpace = nullptr;
  // With a minimum of 0 the result does not depend on how full the disk is. The real query still
  // has to succeed, since unreadable space counts as too little.
  Check->FMinFreeSpace = 0;
  EXPECT_TRUE(Check->CheckVolume(Dir, true));

  Owned<TCheckIntegrityCtrl> ctrl(New<TCheckIntegrityCtrl>());
  ctrl->OnGetFreeSpace = [](const std::string&, uint64_t& FreeBytes) {
    // This would satisfy the limit of 500000 above, but the variant for controls demands more and
    // gives 401.
    FreeBytes = 999999;
    return true;
  };
  std::string drive = Dir;
  EXPECT_FALSE(ctrl->CheckVolume(nullptr, drive));
  EXPECT_EQ(ctrl->GetRetCode(), 401);
}

TEST_F(CheckIntegrityTest, FileNameFindings) {
  fs::create_directories(Sub("out"));
  Touch(Sub("out/old.kfd"));
  Touch(Sub("out/ro.kfd"));
  ::chmod(Sub("out/ro.kfd").c_str(), 0444);
  // Stated in lower case and without a dot; "show.KFD" passes below, so case does not matter.
  Check->AddAllowedExtension("kfd");
  struct Case {
    std::string Name;
    // Opposite demands: the first makes a file that is already there a finding (304), the second
    // one that is missing (303).
    bool FileExists, FileNotExists;
    int32_t Code;
  };
  const Case cases[] = {
      {"", false, false, 300},
      {"  \"\"  ", false, false, 300},
      {Sub("out/show"), false, false, 301},
      {Sub("out/show.txt"), false, false, 302},
      {"\"" + Sub("out/show.KFD") + "\"", false, false, 0},
      {Sub("out/old.kfd"), false, false, 0},
      {Sub("out/old.kfd"), true, false, 304},
      {Sub("out/new.kfd"), false, true, 303},
      {Sub("out/ro.kfd"), false, false, 306},
      {Sub("gone/show.kfd"), false, false, 205},  // the folder check ends it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Counter->Reset();
    Check->FCheckFileExists = c.FileExists;
    Check->FCheckFileNotExists = c.FileNotExists;
    EXPECT_EQ(Check->CheckFileName(c.Name, true), c.Code == 0);
    EXPECT_EQ(Check->GetRetCode(), c.Code);
    // A failed case has exactly one finding, because the check ends at the first.
    EXPECT_EQ(Counter->AllErrorCount(), c.Code == 0 ? 0 : 1);
  }
  // The last case failed at its missing folder, yet name and extension had already been taken from
  // the path and can be read.
  EXPECT_EQ(Check->GetFileName(), "show.kfd");
  EXPECT_EQ(Check->GetFileExt(), "kfd");

  Counter->Reset();
  Check->FCheckFileExists = true;
  EXPECT_FALSE(Check->CheckFileName(Sub("out/old.kfd"), true));
  EXPECT_EQ(Found(), (Entries{{etWarning, "Datei \"" + Sub("out/") + "old.kfd\" existiert bereits!"}}));
}

TEST_F(CheckIntegrityTest, AutomaticAndInteractiveModesResolveFindings) {
  fs::create_directories(Sub("full"));
  Touch(Sub("full/a.kfd"));
  std::vector<std::string> questions;
  bool answer = false;
  // Keeps the wording of each question and replies with whatever answer holds at that moment.
  Check->OnConfirm = [&](const std::string& Q) {
    questions.push_back(Q);
    return answer;
  };

  Check->FWorkMode = wmAutomatic;  // accepted without a question
  // Two levels are missing, and both are created by the one call.
  EXPECT_TRUE(Check->CheckDirectoryName(Sub("new/deeper"), true));
  EXPECT_TRUE(fs::is_directory(Sub("new/deeper")));
  EXPECT_TRUE(Check->CheckDirectoryName(Sub("full"), true));
  Check->FCheckFileExists = true;
  EXPECT_TRUE(Check->CheckFileName(Sub("full/a.kfd"), true));
  EXPECT_TRUE(questions.empty());
  // Each finding was reported although it was resolved.
  EXPECT_EQ(Counter->WarningCount(), 3);

  Check->FWorkMode = wmInteractive;
  answer = false;
  // A No leaves the folder missing, so the next call asks the same again; this is why the question
  // appears twice in the list below.
  EXPECT_FALSE(Check->CheckDirectoryName(Sub("asked"), true));
  EXPECT_FALSE(fs::exists(Sub("asked")));
  answer = true;
  EXPECT_TRUE(Check->CheckDirectoryName(Sub("asked"), true));
  EXPECT_TRUE(fs::is_directory(Sub("asked")));
  EXPECT_TRUE(Check->CheckFileName(Sub("full/a.kfd"), true));
  EXPECT_EQ(questions, (std::vector<std::string>{
                           "Verzeichnis \"" + Sub("asked") + "\" nicht gefunden. Möchten Sie es jetzt anlegen?",
                           "Verzeichnis \"" + Sub("asked") + "\" nicht gefunden. Möchten Sie es jetzt anlegen?",
                           "Datei \"" + Sub("full/") + "a.kfd\" existiert bereits. Möchten Sie die Datei überschreiben?"}));
  // Without anyone to ask, the answer is No.
  Check->OnConfirm = nullptr;
  EXPECT_FALSE(Check->CheckDirectoryName(Sub("unasked"), true));
  EXPECT_FALSE(fs::exists(Sub("unasked")));
  // Silent mode resolves nothing.
  Check->FWorkMode = wmSilent;
  EXPECT_FALSE(Check->CheckDirectoryName(Sub("full"), true));

  // A folder that cannot be made: the finding and the system's reason.
  Check->FWorkMode = wmAutomatic;
  Counter->Reset();
  // a.kfd is a file, so no folder can be made below it, whatever rights the user has.
  EXPECT_FALSE(Check->CheckDirectoryName(Sub("full/a.kfd/sub"), true));
  const Entries found = Found();
  // Ends the test here if an entry is missing, because the next lines access both by index.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Type, etCriticalError);
  // The wording comes from the system and may differ, so only its presence is checked. It stands
  // first because EntriesOf puts critical errors before warnings.
  EXPECT_FALSE(found[0].Text.empty());
  EXPECT_EQ(found[1], (Entry{etWarning, "Verzeichnis \"" + Sub("full/a.kfd/sub") + "\" nicht gefunden"}));
}

namespace {

// A hint that shows nothing but writes the calls it gets as text into a list, so that a test can
// compare their values and their order.
class TRecordingHint : public Implements<TInterfacedObject, INotifyHint> {
 public:
  explicit TRecordingHint(std::vector<std::string>& ACalls) : Calls(ACalls) {}
  TScreenPoint GetArrowPosition() override { return {}; }
  bool GetCloseButton() override { return false; }
  int32_t GetDuration() override { return 0; }
  std::string GetText() override { return {}; }
  std::string GetTitle() override { return {}; }
  Ref<IInterface> GetImageList() override { return nullptr; }
  std::string GetImageName() override { return {}; }
  int32_t GetHintPosition() override { return 0; }
  void SetArrowPosition(const TScreenPoint& V) override {
    Calls.push_back("arrow " + std::to_string(V.X) + "," + std::to_string(V.Y));
  }
  void SetCloseButton(bool V) override { Calls.push_back(V ? "close on" : "close off"); }
  void SetDuration(int32_t V) override { Calls.push_back("duration " + std::to_string(V)); }
  void SetText(const std::string& V) override { Calls.push_back("text " + V); }
  void SetTitle(const std::string& V) override { Calls.push_back("title " + V); }
  // Image and Cancel calls leave no trace, so the comparison below says nothing about them.
  void SetImageList(IInterface*) override {}
  void SetImageName(const std::string&) override {}
  void SetHintPosition(int32_t V) override { Calls.push_back("position " + std::to_string(V)); }
  void Notify() override { Calls.push_back("show"); }
  void Cancel() override {}
  // Held by reference, so the list of the test has to outlive the hint.
  std::vector<std::string>& Calls;
};

}  // namespace

TEST_F(CheckIntegrityTest, ControlsGetValuesCompletedAndWarnings) {
  // The creator registered next refers to this local, so no hint may be requested after the test
  // body has ended.
  std::vector<std::string> hintCalls;
  GetInterfaceFactory()->RegisterOnDemand(
      INotifyHint::IID, MakeCreator([&] { return Ref<IInterface>(static_cast<INotifyHint*>(New<TRecordingHint>(hintCalls))); }),
      HInstance());
  Owned<TCheckIntegrityCtrl> ctrl(New<TCheckIntegrityCtrl>());
  ASSERT_TRUE(ctrl->GetErrorCounter());  // a counter of its own from the factory
  EXPECT_EQ(ctrl->FWorkMode, wmInteractive);
  // Only its address is used, as an opaque handle; the callbacks below ignore it.
  int control = 0;
  std::string value, written;
  // Two variables play the text of a control: value is what the check reads, written is what it
  // puts back.
  ctrl->SetOnGetValueByControl([&](TCheckControl, std::string& V) { V = value; });
  ctrl->SetOnSetValueByControl([&](TCheckControl, const std::string& V) { written = V; });
  ctrl->OnControlScreenOrigin = [](TCheckControl) { return TScreenPoint{120, 45}; };

  fs::create_directories(Sub("out"));
  value = Sub("out/show");  // completed with the expected extension, no warning
  EXPECT_TRUE(ctrl->CheckIntegrity_FileName(&control, false, "kfd"));
  EXPECT_EQ(written, Sub("out/show.kfd"));
  EXPECT_TRUE(hintCalls.empty());

  value = "";
  // Emptied so that the later check can show that a failed call writes nothing back.
  written.clear();
  EXPECT_FALSE(ctrl->CheckIntegrity_Dir(&control));
  EXPECT_TRUE(hintCalls.empty());

  value = "word";
  EXPECT_FALSE(ctrl->CheckIntegrity_Dir(&control));
  EXPECT_TRUE(written.empty());
  const std::string msg = "Verzeichnisname \"word\" ist falsch oder zu lang!";
  // The whole sequence counts: the hint is filled completely before it is shown, and shown once.
  // It carries the folder finding only, although the drive finding was reported as well.
  EXPECT_EQ(hintCalls, (std::vector<std::string>{"close off", "arrow 120,45", "title Warnung", "text " + msg,
                                                 "duration 3000", "position 1", "show"}));
  // 301 of the completed name, then the drive and the name of "word".
  EXPECT_EQ(ctrl->GetErrorCounter()->ErrorCount(etCriticalError), 3);

  // Without a control the warning is a message box.
  std::string shown;
  ctrl->OnShowMessage = [&](const std::string& M) { shown = M; };
  std::string dir = "word";
  // With no control there is nothing to read from, so the value is passed in directly instead of
  // through the callback.
  EXPECT_FALSE(ctrl->CheckDirectoryName(nullptr, dir));
  EXPECT_EQ(shown, "[Warnung] " + msg);
}

}  // namespace test_check_integrity
