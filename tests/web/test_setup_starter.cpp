/*
 * Runs the setup starter against shell scripts that pose as setups, so their exit codes come from
 * real processes while waiting and window lookups are faked. FakeEnvironment logs sleeps and
 * looks, RecordingView keeps what the window would show, and SetupStarterTest adds a local server
 * for the download and a hook that records program starts. The first tests drive TUpdateStarter
 * alone; the later ones give TSetupStarter its addresses and paths, call StartSetup and compare
 * the recordings.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>

#include "ScriptedDialogs.h"
#include "core/InterfaceFactory.h"
#include "platform/Processes.h"
#include "web/DownloadManager.h"
#include "web/SetupStarter.h"

using namespace qb;
using namespace qbwebtest;
namespace fs = std::filesystem;

namespace {

// Starts real programs, but sleeps by counting and sees the setup's second window for a given
// number of looks.
struct FakeEnvironment : ISetupEnvironment {
  std::unique_ptr<ISetupProcess> Start(const std::string& Program, const std::vector<std::string>& Args,
                                       int32_t& ErrorCode, std::string& ErrorText) override {
    // Kept before the start is tried, so the arguments are on record even when the start fails.
    StartedArgs = Args;
    return SystemSetupEnvironment().Start(Program, Args, ErrorCode, ErrorText);
  }
  bool WindowExists(const std::string& Part) override {
    EXPECT_EQ(Part, "Installations-Assistent");
    Log.push_back("look");
    // The post-decrement answers true exactly WindowLooks times: 2 gives true, true, false. With 0
    // the first look is already false, and later looks stay false as the count goes below zero.
    return WindowLooks-- > 0;
  }
  void Sleep(int32_t Ms) override { Log.push_back("sleep " + std::to_string(Ms)); }
  int WindowLooks = 0;
  std::vector<std::string> Log;
  std::vector<std::string> StartedArgs;
};

// A setup: a shell script that ends with the given status.
std::string FakeSetup(const std::string& Folder, int Status) {
  fs::create_directories(Folder);
  const std::string file = Folder + "Setup-" + std::to_string(Status) + ".exe";
  // The script ends with 2 unless it gets /update and SILENT=TRUE, so a wrong command line shows
  // up as an unexpected status. The stream is a temporary and closes at the end of the statement;
  // a file still open for writing could not be executed.
  std::ofstream(file) << "#!/bin/sh\n[ \"$1\" = /update ] && [ \"$2\" = SILENT=TRUE ] || exit 2\nexit " << Status << "\n";
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// Each case gives a status, the number of looks that find the second window, and the expected
// trail. For 148 with 2 looks, the first look finds the second installation, the next still sees
// it and costs a pause of 1000, the third finds it gone and the final 10000 follow. With 0 looks
// the first one already ends the wait.
TEST(UpdateStarter, ExitCodesOfTheSetup) {
  qb::test::TempDir dir("setup");
  struct Case {
    int Status;
    int Looks;
    std::vector<TUpdateState> States;
    std::string StepInfo;
    std::vector<std::string> Log;
  };
  const Case cases[] = {
      {148, 2, {usInstalling, usRepairFinished, usInitSecondInstallFinished, usFinished}, "",
       {"sleep 3000", "look", "look", "sleep 1000", "look", "sleep 10000"}},
      {148, 0, {usInstalling, usRepairFinished, usFinished}, "", {"sleep 3000", "look"}},
      {93, 0, {usInstalling, usError}, "Administratorrechte sind erforderlich während Installation", {}},
      {0, 0, {usInstalling, usFinished}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Status);
    // A new environment for each case, because the log and the countdown of looks carry on
    // otherwise.
    FakeEnvironment env;
    env.WindowLooks = c.Looks;
    TUpdateStarter starter(FakeSetup(dir.Dir(), c.Status), env);
    std::vector<TUpdateState> states;
    starter.OnUpdateStep = [&](TUpdateStarter& S) { states.push_back(S.UpdateState()); };
    // True even for status 93, which ends in usError: the result says that the setup ran, and the
    // state says how it went.
    EXPECT_TRUE(starter.RunSetup());
    EXPECT_EQ(env.StartedArgs, (std::vector<std::string>{"/update", "SILENT=TRUE"}));
    EXPECT_EQ(states, c.States);
    EXPECT_EQ(starter.StepInfo(), c.StepInfo);
    EXPECT_EQ(env.Log, c.Log);
  }
}

TEST(UpdateStarter, FailedStartsAreReportedWithTheirText) {
  qb::test::TempDir dir("setup");
  FakeEnvironment env;
  TUpdateStarter missing(dir.Dir() + "none.exe", env);
  EXPECT_FALSE(missing.RunSetup());
  // A missing file leaves the state at usStarting, whereas the script with the missing interpreter
  // gets as far as usError.
  EXPECT_EQ(missing.UpdateState(), usStarting);

  // A script whose interpreter is missing: the system's text.
  const std::string noShell = dir.Dir() + "noshell.exe";
  std::ofstream(noShell) << "#!/nonexistent/sh\nexit 0\n";
  TUpdateStarter orphan(noShell, env);
  EXPECT_FALSE(orphan.RunSetup());
  EXPECT_EQ(orphan.UpdateState(), usError);
  // The script itself exists; ENOENT is about its interpreter. The text is taken from strerror so
  // that the expectation follows the system's wording.
  EXPECT_EQ(orphan.StepInfo(), "Fehler \"" + std::string(std::strerror(ENOENT)) + "\" ist aufgetreten während Installation");

  // Not a program at all.
  const std::string junk = dir.Dir() + "junk.exe";
  // Sixty-four bytes of value 1 have neither a "#!" line nor a program header. With the execute
  // right set below, the refusal comes from the content and not from the file's permissions.
  std::ofstream(junk) << std::string(64, '\x01');
  fs::permissions(junk, fs::perms::owner_all);
  TUpdateStarter notProgram(junk, env);
  EXPECT_FALSE(notProgram.RunSetup());
  EXPECT_EQ(notProgram.StepInfo(), "Keine Dateiverknüpfung während Installation");
}

// Keeps texts, bar positions and errors in the order they arrive and counts the other calls, so a
// test can check both the sequence and how often something was shown.
struct RecordingView : TSetupStarter::IView {
  void SetStepInfo(const std::string& Text) override { Texts.push_back(Text); }
  void SetBar(int32_t Percent) override { Bars.push_back(Percent); }
  void ShowRetry() override { ++Retries; }
  void ShowCloseOnly() override { ++CloseOnly; }
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  void Repaint() override {}
  void Close() override { ++Closed; }
  std::vector<std::string> Texts, Errors;
  std::vector<int32_t> Bars;
  int Retries = 0, CloseOnly = 0, Closed = 0;
};

class SetupStarterTest : public WebFixture {
 protected:
  SetupStarterTest() {
    // Any name but Quill_Setup.exe gets a 404, which is how a test brings about a failed download.
    // SetupScript is read at each request, so a test may still change it after the server has
    // started.
    Server.Server().Get(R"(/setup/(.*))", [this](const httplib::Request& Req, httplib::Response& Res) {
      if (Req.matches[1] != "Quill_Setup.exe") {
        Res.status = 404;
        return;
      }
      Res.set_content(SetupScript, "application/octet-stream");
    });
    Server.Start();
    Ref<IDownloadManagerCreator> creator(New<TDownloadManagerCreator>());
    RegisterSingletonByTypeInfo<IDownloadManagerCreator>(creator.get(), HInstance());
    // Returning true reports a successful start although nothing runs. The previous hook is kept
    // because the destructor has to put it back before the members captured here are gone.
    PreviousStart = platform::SetStartProgramHook([this](const std::string& Program, const std::vector<std::string>& Args) {
      Started.push_back(Program);
      StartedArgs = Args;
      return true;
    });
  }
  ~SetupStarterTest() override { platform::SetStartProgramHook(PreviousStart); }

  std::string SetupScript = "#!/bin/sh\nexit 148\n";
  ScriptedDialogs Dialogs;
  FakeEnvironment Environment;
  RecordingView View;
  platform::TStartProgramHook PreviousStart;
  std::vector<std::string> Started, StartedArgs;
  // Declared last and therefore destroyed first, while SetupScript, which its handler reads, still
  // exists.
  TestServer Server;
};

TEST_F(SetupStarterTest, DownloadsRunsWaitsForTheSecondInstallationAndRestartsTheProgramWithTheDocument) {
  const std::string program = Env.Scratch().Dir("installed") + "quillborne";
  // The blank and the apostrophes would split or alter the name if the arguments were joined into
  // one command line; it has to arrive as a single, unchanged argument.
  const std::string document = Env.Scratch().Dir("docs") + "Sommer 'Urlaub'.kfd";
  fs::create_directories(Env.Scratch().Dir("installed"));
  fs::create_directories(Env.Scratch().Dir("docs"));
  std::ofstream(program) << "p";
  std::ofstream(document) << "d";
  Environment.WindowLooks = 1;
  TSetupStarter starter(View, Environment);
  // "abc" is no number, so the width falls back to 1000, while the valid 300 is kept as the
  // height.
  starter.SetAdInfo(Server.Url("/info.html") + "|abc|300");
  starter.SetDownloadURL(Server.Url("/setup/Quill_Setup.exe"));
  starter.SetParentExe(program);
  starter.SetLastProjectFile(document);
  EXPECT_EQ(starter.AdWidth(), 1000);
  EXPECT_EQ(starter.AdHeight(), 300);
  starter.StartSetup();
  EXPECT_EQ(Dialogs.WindowAd, Server.Url("/info.html") + "|1000|300");
  EXPECT_EQ(View.Texts, (std::vector<std::string>{"Führt die Installation des Updates aus.",
                                                  "Update wird installiert, bitte warten Sie ..."}));
  EXPECT_EQ(View.Bars, (std::vector<int32_t>{-1, -1, 50, 67, 85}));
  EXPECT_EQ(Started, std::vector<std::string>{program});
  EXPECT_EQ(StartedArgs, std::vector<std::string>{document});
  EXPECT_EQ(View.Closed, 1);
  // The setup's entry and its folder are gone.
  EXPECT_FALSE(Ref<IDMCache>(New<TCache>())->LookUp(Server.Url("/setup/Quill_Setup.exe")));
  // rfind from position 0 is a prefix test: the database and side files whose names start with it
  // may stay, anything else is a leftover of the setup.
  for (const auto& f : fs::directory_iterator(CacheFolder()))
    EXPECT_EQ(f.path().filename().string().rfind("Cache.db", 0), 0u) << f.path();
}

TEST_F(SetupStarterTest, AdministratorRightsAndACancelledDownload) {
  SetupScript = "#!/bin/sh\nexit 93\n";
  TSetupStarter starter(View, Environment);
  starter.SetDownloadURL(Server.Url("/setup/Quill_Setup.exe"));
  starter.SetParentExe(Env.Scratch().Dir("installed") + "quillborne");
  starter.StartSetup();
  EXPECT_EQ(View.Texts.back(), "Administratorrechte sind erforderlich während Installation");
  EXPECT_EQ(View.Bars.back(), 0);
  EXPECT_TRUE(Started.empty());

  RecordingView view;
  Dialogs.Answers = {mrOk};
  TSetupStarter missing(view, Environment);
  missing.SetDownloadURL(Server.Url("/setup/other.exe"));
  missing.StartSetup();
  EXPECT_EQ(view.Texts.back(), "Download wurde abgebrochen");
  EXPECT_EQ(view.Retries, 1);

  // A plain http address of another host is no setup address.
  RecordingView none;
  TSetupStarter foreign(none, Environment);
  foreign.SetDownloadURL("http://evil.example/s.exe");
  SetUpdateServiceURL("http://127.0.0.1:1/x");
  foreign.StartSetup();
  // Put back before ASSERT_EQ, which leaves the test on failure and would carry the address on
  // into later tests.
  SetUpdateServiceURL("");
  ASSERT_EQ(none.Errors.size(), 1u);
  EXPECT_EQ(none.Errors[0],
            "Es ist ein unbekannter Fehler aufgetreten.\r\n\r\nBitte tätigen Sie einen manuellen Download aus Ihrem "
            "Kundenbereich.");
}

TEST_F(SetupStarterTest, WithoutTheProgramTheUserIsAskedToStartItAgain) {
  SetupScript = "#!/bin/sh\nexit 0\n";
  TSetupStarter starter(View, Environment);
  starter.SetDownloadURL(Server.Url("/setup/Quill_Setup.exe"));
  // No program is written at this path, so after a successful setup there is nothing to restart:
  // the bar goes to 100, the user gets the request to start it, and only closing is offered.
  starter.SetParentExe(Env.Scratch().Dir("gone") + "quillborne");
  starter.StartSetup();
  EXPECT_EQ(View.Texts.back(), "Das Update ist abgeschlossen.\r\nBitte starten Sie \"Quillborne\" neu.");
  EXPECT_EQ(View.Bars.back(), 100);
  EXPECT_EQ(View.CloseOnly, 1);
  EXPECT_TRUE(Started.empty());
}

}  // namespace
