/*
 * Checks the way from asking the update service to starting a copy of the program, and with it the
 * file downloader and remote support. UpdaterTest runs one local server that answers the query
 * with a settable JSON text, serves setup files of a settable size and can stall a transfer
 * halfway. Dialogs are scripted and program starts are only recorded, so each test sets an answer,
 * runs the updater or downloader and then compares boxes, windows, starts and error entries.
 */
#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "ScriptedDialogs.h"
#include "core/InterfaceFactory.h"
#include "platform/Processes.h"
#include "platform/SystemFolders.h"
#include "web/DownloadManager.h"
#include "web/RemoteSupport.h"
#include "web/Updater.h"
#include "platform/ShellOpen.h"
#include "streams/services/FileCloner.h"

using namespace qb;
using namespace qbwebtest;
namespace fs = std::filesystem;

namespace {

// Reads the critical errors by index until GetError answers false, and expects code -1 for each.
// Reading takes nothing out of the counter, so tests call it twice on the same one, first for the
// size and then for a text.
std::vector<std::string> Errors(IErrorCounter& Counter) {
  std::vector<std::string> out;
  for (int32_t i = 0;; ++i) {
    std::string text;
    int32_t code = 0;
    TObject* data = nullptr;
    if (!Counter.GetError(i, etCriticalError, text, code, data)) break;
    EXPECT_EQ(code, -1);
    out.push_back(text);
  }
  return out;
}

// The update service, the setup files and a slow file on one local server.
class UpdaterTest : public WebFixture {
 protected:
  UpdaterTest() {
    Server.Server().Get("/WebServices/UpdateService.aspx", [this](const httplib::Request& Req, httplib::Response& Res) {
      // Handlers run on the server's threads while the test thread may be setting Answer, so both
      // sides take Lock.
      std::lock_guard lock(Lock);
      // The raw target is kept with its escapes, so tests see exactly what was sent. Without a '?'
      // find gives npos, and npos + 1 is 0, which records the whole target.
      Queries.push_back(Req.target.substr(Req.target.find('?') + 1));
      Res.set_content(Answer, "application/json");
    });
    Server.Server().Get(R"(/setup/(.*))", [this](const httplib::Request& Req, httplib::Response& Res) {
      if (Req.matches[1] == "missing.exe") {
        Res.status = 404;
        return;
      }
      Res.set_content(std::string(SetupSize, 'S'), "application/octet-stream");
    });
    Server.Server().Get("/slow", [this](const httplib::Request&, httplib::Response& Res) {
      // Announces 131072 bytes and delivers them in two calls. At offset 0 the first 65536 go out
      // and the handler then waits for LetGo; the call at offset 65536 sends the rest. A client is
      // thus held with half of the file for as long as a test wants.
      Res.set_content_provider(2 * 65536, "application/octet-stream",
                               [this](size_t Offset, size_t, httplib::DataSink& Sink) {
                                 const std::string chunk(65536, 's');
                                 Sink.write(chunk.data(), chunk.size());
                                 if (Offset == 0) {
                                   std::unique_lock lock(Lock);
                                   // The condition also covers a LetGo that came before the wait
                                   // began, when the notification would have been missed.
                                   Wake.wait(lock, [this] { return GoOn; });
                                 }
                                 return true;
                               });
    });
    // The routes are all set before the server starts, so no request can meet a missing one.
    Server.Start();
    SetUpdateServiceURL(Server.Url("/WebServices/UpdateService.aspx"));
    PreviousStart = platform::SetStartProgramHook([this](const std::string& Program, const std::vector<std::string>& Args) {
      Started.push_back(Program);
      StartedArgs = Args;
      return true;
    });
  }
  // LetGo belongs in the body, before any member is destroyed: a handler of /slow may still be
  // waiting on Wake, and the server could not finish while that thread is held.
  ~UpdaterTest() override {
    platform::SetStartProgramHook(PreviousStart);
    SetUpdateServiceURL("");
    LetGo();
  }
  // Sets the flag under Lock, so a handler between its check and its wait cannot miss it, and
  // wakes the waiters after releasing it. GoOn is not reset, so later requests for /slow in the
  // same test run through.
  void LetGo() {
    {
      std::lock_guard lock(Lock);
      GoOn = true;
    }
    Wake.notify_all();
  }
  void Answers(const std::string& Json) {
    std::lock_guard lock(Lock);
    Answer = Json;
  }

  UnitScope MoreUnits{&FileClonerUnit};
  // An initialiser instead of a line in the constructor body: members are built in the order of
  // their declaration, so the creator is registered after MoreUnits and before the members below.
  bool Registered = [] {
    Ref<IDownloadManagerCreator> creator(New<TDownloadManagerCreator>());
    RegisterSingletonByTypeInfo<IDownloadManagerCreator>(creator.get(), HInstance());
    return true;
  }();
  ScriptedDialogs Dialogs;
  platform::TStartProgramHook PreviousStart;
  std::vector<std::string> Started;
  std::vector<std::string> StartedArgs;
  std::mutex Lock;
  std::condition_variable Wake;
  bool GoOn = false;
  std::string Answer = "{}";
  std::vector<std::string> Queries;
  // Exactly the smallest size accepted as a setup; one test goes one byte below it.
  std::size_t SetupSize = 100000;
  // Last member, hence destroyed first, while the lock, the condition and the texts its handlers
  // use are still there.
  TestServer Server;
};

TEST(UpdaterNames, VersionsForTheQueryAndTrustedSetupAddresses) {
  // The number of a beta becomes a third part padded to two digits: "4.8 Beta 3" gives 4.8.03 and
  // "4.8 Beta 12" gives 4.8.12. Umlauts are escaped as one byte each, ö as %F6, and not as the two
  // bytes of UTF-8.
  const std::pair<const char*, const char*> versions[] = {
      {"4.8.01", "4.8.01"}, {"4.8 Beta 3", "4.8.03"}, {"4.8 Beta 12", "4.8.12"},
      {"4.8:1", "4.8%3A1"}, {"Größe", "Gr%F6%DFe"},
  };
  for (const auto& [in, out] : versions) EXPECT_EQ(VersionForQuery(in), out) << in;
  EXPECT_EQ(EscapeUrlChars("a b#!*<>?%:äÄ"), "a%20b%23%21%2A%3C%3E%3F%25%3A%E4%C4");

  // With https any host passes, with http only the local machine, whatever the port. The host is
  // compared as a whole, so 127.0.0.1.evil fails, and the part before an @ does not count as host.
  // Other schemes fail even for the local machine.
  const std::pair<const char*, bool> addresses[] = {
      {"https://h/s.exe", true},          {"http://evil.example/s.exe", false}, {"http://127.0.0.1:8/s.exe", true},
      {"http://localhost/s.exe", true},   {"http://[::1]:80/s.exe", true},      {"http://127.0.0.1.evil/s", false},
      {"http://u@127.0.0.1/s", true},     {"ftp://127.0.0.1/s.exe", false},     {"file:///tmp/s.exe", false},
  };
  for (const auto& [url, ok] : addresses) EXPECT_EQ(IsTrustedSetupAddress(url), ok) << url;
}

TEST_F(UpdaterTest, TheQueryCarriesProductVersionLanguageAndTheManualFlag) {
  TUpdater u;
  // Starts as true so that the check at the end proves that the call writes it, even when the
  // answer is an empty JSON object.
  bool mandatory = true;
  EXPECT_FALSE(u.IsUpdateAvailable(mandatory));
  u.FManualCheck = true;
  u.IsUpdateAvailable(mandatory);
  ASSERT_EQ(Queries.size(), 2u);
  EXPECT_EQ(Queries[0], "productID=603&productType=demo&version=4.8.01&language=7&sysID=&manualCheck=0");
  EXPECT_EQ(Queries[1], "productID=603&productType=demo&version=4.8.01&language=7&sysID=&manualCheck=1");
  EXPECT_FALSE(mandatory);
  EXPECT_EQ(Errors(*u.ErrorCounter()).size(), 0u);
}

// Answers of the service: what counts as an update and which entries each adds.
TEST_F(UpdaterTest, AnswersAndTheirErrors) {
  const std::string setup = Server.Url("/setup/Quill_Setup.exe");
  struct Case {
    std::string Answer;
    bool Update;
    std::vector<std::string> Errors;
  };
  // A DownloadUrl holding the text "null" counts as no address, and a refused address turns the
  // update down without an error entry. Text that is not JSON is quoted in the error, while an
  // empty body has a message of its own. When error_message and message are both present, each
  // adds an entry, in that order.
  const Case cases[] = {
      {R"({"UpdateAvailable":true,"DownloadUrl":")" + setup + R"("})", true, {}},
      {R"({"UpdateAvailable":true,"DownloadUrl":"null"})", false, {}},
      {R"({"UpdateAvailable":false,"DownloadUrl":")" + setup + R"("})", false, {}},
      {R"({"UpdateAvailable":true,"DownloadUrl":"http://evil.example/s.exe"})", false, {}},
      {R"({"UpdateAvailable":true,"DownloadUrl":")" + setup + R"(","operation_status":"success"})", true, {}},
      {"<html>busy</html>",
       false,
       {"Antwort vom Server kann nicht ausgewertet werden:\r\nProblemdetails: <html>busy</html>"}},
      {"", false, {"Keine Antwort vom Server erhalten."}},
      {R"({"error_message":"kaputt","operation_status":"failed","message":"Wartung"})",
       false,
       {"Es ist ein Serverfehler aufgetreten:\r\nProblemdetails: kaputt",
        "Es ist ein Serverfehler aufgetreten:\r\nProblemdetails: Wartung"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    Answers(c.Answer);
    // A new updater for each case, because its counter would still hold the errors of the case
    // before.
    TUpdater u;
    bool mandatory = false;
    EXPECT_EQ(u.IsUpdateAvailable(mandatory), c.Update);
    EXPECT_EQ(Errors(*u.ErrorCounter()), c.Errors);
  }
}

TEST_F(UpdaterTest, NoServiceAddsANetworkErrorAndAnErrorStatusAServerError) {
  SetUpdateServiceURL("http://127.0.0.1:1/WebServices/UpdateService.aspx");
  TUpdater u;
  bool mandatory = false;
  EXPECT_FALSE(u.IsUpdateAvailable(mandatory));
  ASSERT_EQ(Errors(*u.ErrorCounter()).size(), 1u);
  // Only the beginning is compared, since the problem details after it depend on the system.
  EXPECT_EQ(Errors(*u.ErrorCounter())[0].rfind("Netzwerkfehler. Es kann keine Verbindung zum Server hergestellt "
                                               "werden.\r\nBitte probieren Sie es später nocheinmal.\r\n<style "
                                               "textcolor=\"#FF0000\">Problemdetails: ",
                                               0),
            0u);
  // No handler exists for this path, so the server is reached but answers 404. That separates a
  // server error from the network error above.
  SetUpdateServiceURL(Server.Url("/nothing-here"));
  TUpdater v;
  EXPECT_FALSE(v.IsUpdateAvailable(mandatory));
  ASSERT_EQ(Errors(*v.ErrorCounter()).size(), 1u);
  EXPECT_EQ(Errors(*v.ErrorCounter())[0].rfind("Es ist ein Serverfehler aufgetreten.\r\n", 0), 0u);
}

TEST_F(UpdaterTest, TheSetupNameIsAPlainFileName) {
  TUpdater u;
  // The query is cut off and backslashes separate folders just as slashes do, which leaves x.exe.
  // The name can then not lead out of the download folder, while the address itself is kept
  // unchanged.
  u.SetDownloadURL("https://h/..\\..\\x.exe?y=1");
  EXPECT_EQ(u.FDownloadURL, "https://h/..\\..\\x.exe?y=1");
  EXPECT_EQ(u.FUpdateExeName, "x.exe");
  TUpdater v;
  // The last part is "..", which is no file name, so the name ends up empty.
  v.SetDownloadURL("https://h/a/../..");
  EXPECT_EQ(v.FUpdateExeName, "");
  // A refused address changes nothing: the one set before stays.
  v.SetDownloadURL("http://evil.example/s.exe");
  EXPECT_EQ(v.FDownloadURL, "https://h/a/../..");
}

// The interactive update: the setup downloads with the progress window and its page, the
// program is copied, and only the Yes starts the copy (never with raised rights), which then
// gets the switches of the setup starter.
TEST_F(UpdaterTest, AnUpdateDownloadsCopiesAndStartsTheCopyOnlyAfterYes) {
  // The running program and a document.
  std::ofstream(platform::ProgramFile()) << "program";
  const std::string document = Env.Scratch().Dir("docs") + "Mein Urlaub.kfd";
  fs::create_directories(Env.Scratch().Dir("docs"));
  std::ofstream(document) << "doc";
  Answers(R"({"UpdateAvailable":true,"IsManualUpdate":false,"DownloadUrl":")" + Server.Url("/setup/Quill_Setup.exe") +
          R"(","AdChannelUrl":"http://127.0.0.1/info.html","AdChannelWidth":400,"AdChannelHeight":300})");
  // No comes first and the recordings of starts are not cleared between the rounds. The single
  // start and the single termination expected after the loop therefore prove that the No caused
  // neither.
  for (TModalResult answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    Dialogs.Answers = {answer};
    Dialogs.Boxes.clear();
    TUpdater u;
    bool mandatory = false;
    ASSERT_TRUE(u.IsUpdateAvailable(mandatory));
    std::string setup;
    // The question comes after the download, so the path of the setup is filled in for both
    // answers; only the result tells them apart.
    EXPECT_EQ(u.DownloadUpdate(u.FUpdateExeName, setup, true, document), answer == mrYes);
    EXPECT_EQ(fs::path(setup).filename(), "Quill_Setup.exe");
    // Going up twice from the file gives the cache folder, so each setup lies in a folder of its
    // own below it. The slash is added because parent_path drops it and CacheFolder() ends with
    // one.
    EXPECT_EQ(fs::path(setup).parent_path().parent_path().string() + "/", CacheFolder());
    EXPECT_EQ(Dialogs.WindowAd, "http://127.0.0.1/info.html|400|300");
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    EXPECT_EQ(Dialogs.Boxes[0].Text,
              "Das Update steht nun zur Installation bereit.\r\nDazu wird \"Quillborne\" automatisch "
              "beendet.\r\n\r\nMöchten Sie das Setup jetzt ausführen?");
  }
  const std::string copy = Env.TempBase() + "kv_Updater/Quillborne/" + fs::path(platform::ProgramFile()).filename().string();
  ASSERT_EQ(Started, std::vector<std::string>{copy});
  // Each switch carries its value in the same argument, so the blank in the document's name cannot
  // split it. The last one joins address, width and height with bars, the form that the setup
  // starter reads.
  EXPECT_EQ(StartedArgs, (std::vector<std::string>{"-e" + platform::ProgramFile(),
                                                   "-d" + Server.Url("/setup/Quill_Setup.exe"), "-f" + document,
                                                   "-ahttp://127.0.0.1/info.html|400|300"}));
  EXPECT_EQ(Dialogs.Terminated, 1);
}

TEST_F(UpdaterTest, ASetupBelowOneHundredThousandBytesIsNeverStarted) {
  std::ofstream(platform::ProgramFile()) << "program";
  // One byte below the limit; with the 100000 of the fixture the same download is accepted.
  SetupSize = 99999;
  Answers(R"({"UpdateAvailable":true,"DownloadUrl":")" + Server.Url("/setup/small.exe") + R"("})");
  // Yes is ready for every question that might come. The only box is the error message, so it is
  // the size and not a refusal by the user that prevents the start.
  Dialogs.Answers = {mrYes, mrYes};
  TUpdater u;
  EXPECT_FALSE(u.CheckForUpdateAndDownload());
  EXPECT_TRUE(Started.empty());
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text,
            "Es ist ein unbekannter Fehler aufgetreten.\r\n\r\nBitte tätigen Sie einen manuellen Download aus Ihrem "
            "Kundenbereich.");
  EXPECT_EQ(Dialogs.Terminated, 0);
}

TEST_F(UpdaterTest, NoUpdateTellsTheUserAndAManualUpdateIsNotDownloaded) {
  Answers(R"({"UpdateAvailable":false})");
  TUpdater u;
  EXPECT_FALSE(u.CheckForUpdateAndDownload());
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Es ist z.Zt. keine neuere Version von \"Quillborne\" vorhanden.");

  // When there is no update but the answer names a page, the page takes the place of the message.
  // Its record reads title, address, width and height, with the title taken from
  // ApplicationDisplayName.
  Answers(R"({"UpdateAvailable":false,"AdChannelUrl":"https://h/news","AdChannelWidth":500,"AdChannelHeight":200,)"
          R"("ApplicationDisplayName":"Quillborne 5"})");
  TUpdater v;
  EXPECT_FALSE(v.CheckForUpdateAndDownload());
  EXPECT_EQ(Dialogs.Pages, std::vector<std::string>{"Quillborne 5|https://h/news|500|200"});

  Answers(R"({"UpdateAvailable":true,"IsManualUpdate":true,"DownloadUrl":")" + Server.Url("/setup/x.exe") + R"("})");
  TUpdater w;
  EXPECT_FALSE(w.CheckForUpdateAndDownload());
  EXPECT_EQ(Dialogs.Boxes.back().Text,
            "Derzeit ist ein automatisches Update für \"Quillborne\" nicht möglich.\r\n\r\nBitte tätigen Sie einen "
            "manuellen Download aus Ihrem Kundenbereich.");
  // Counted over all three updaters: none of them opened a progress window.
  EXPECT_EQ(Dialogs.Windows, 0);
}

// ---- the file downloader ---------------------------------------------------------------------

TEST_F(UpdaterTest, DownloaderWithEverythingCachedShowsNoWindow) {
  Ref<IDownloadManager> m(New<TDownloadManager>());
  // Fetched beforehand and kept as a kind that needs no update check, so the downloader finds a
  // valid entry and has nothing to show.
  m->DownloadFile(Server.Url("/setup/a.bin"), ctFullyManagedNoUpdateCheck);
  TFileDownloader d;
  EXPECT_TRUE(d.Download(Server.Url("/setup/a.bin"), false, ""));
  EXPECT_EQ(Dialogs.Windows, 0);
  ASSERT_TRUE(d.GetCacheEntry());
  EXPECT_EQ(d.GetCacheEntry()->GetState(), cesValid);
}

TEST_F(UpdaterTest, DownloaderCountsAFailureTheUserDoesNotRetryAndRetriesOnRequest) {
  TFileDownloader d;
  d.ErrorHandling = true;
  d.AddDownload(Server.Url("/setup/one.bin"), "");
  d.AddDownload(Server.Url("/setup/missing.exe"), "");
  // True although one address was not found: the result says that the run got through its list,
  // and the state of each entry says what became of it.
  EXPECT_TRUE(d.Download(true, 0, 0, ""));
  EXPECT_EQ(Dialogs.Windows, 1);
  EXPECT_EQ(d.GetDownload(Server.Url("/setup/one.bin"))->GetState(), cesValid);
  EXPECT_EQ(d.GetDownload(Server.Url("/setup/missing.exe"))->GetState(), cesPageNotFound);
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text,
            "Fehler beim Herunterladen der Datei.\r\n\r\nDie Download-Seite konnte auf dem Server nicht gefunden "
            "werden.");
  EXPECT_EQ(Dialogs.Boxes[0].Title, "Kelvaron Quillborne");

  // Nobody listening: the user retries once, then gives up; the run still handles the address.
  Dialogs.Boxes.clear();
  // The first box is answered with Retry, which leads to a second attempt and a second box; Cancel
  // there ends the run. The state cesError is the only sign of the failure, as the result is true
  // again.
  Dialogs.Answers = {mrRetry, mrCancel};
  TFileDownloader e;
  e.ErrorHandling = true;
  EXPECT_TRUE(e.Download("http://127.0.0.1:1/x.bin", true, ""));
  ASSERT_EQ(Dialogs.Boxes.size(), 2u);
  EXPECT_EQ(Dialogs.Boxes[1].Buttons, (TMsgDlgButtons{mbRetry, mbCancel}));
  EXPECT_EQ(e.GetCacheEntry()->GetState(), cesError);
}

TEST_F(UpdaterTest, DownloaderAbortedByTheUserAnswersFalse) {
  Dialogs.PressCancel = true;
  // The cancel arrives while /slow is holding the second half back. Letting the handler go at that
  // moment frees the server's thread.
  Dialogs.OnCancel = [this] { LetGo(); };
  TFileDownloader d;
  d.ErrorHandling = true;
  EXPECT_FALSE(d.Download(Server.Url("/slow"), true, ""));
  EXPECT_EQ(Dialogs.Windows, 1);
  // Aborting is the user's own wish, so no error is shown even with ErrorHandling switched on.
  EXPECT_TRUE(Dialogs.Boxes.empty());
}

}  // namespace

// ---- remote support --------------------------------------------------------------------------

namespace {

TEST_F(UpdaterTest, RemoteSupportOpensTheFolderOfTheDownloadNeverTheProgram) {
  Ref<IDownloadManager> manager(New<TDownloadManager>());
  RegisterSingletonByTypeInfo<IDownloadManager>(manager.get(), HInstance());
  std::vector<std::string> opened;
  // The hook refers to the local list, so the previous one has to be back before the test returns.
  platform::TShellOpenHook previous = platform::SetShellOpenHook([&](const std::string& Target) {
    opened.push_back(Target);
    return true;
  });
  TRemoteSupport support;
  EXPECT_FALSE(support.StartRemoteSupport());  // no address configured
  EXPECT_TRUE(support.StartRemoteSupport(Server.Url("/setup/Support.exe")));
  ASSERT_EQ(opened.size(), 1u);
  // The closing slash and the directory check show that the folder was handed to the shell and not
  // the downloaded program.
  EXPECT_EQ(opened[0].back(), '/');
  EXPECT_TRUE(fs::is_directory(opened[0]));

  // The server answers 404 for this file; with Yes the address itself goes to the shell, and that
  // counts as success.
  Dialogs.Answers = {mrYes};
  EXPECT_TRUE(support.StartRemoteSupport(Server.Url("/setup/missing.exe")));
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text,
            "Datei konnte nicht heruntergeladen werden. Möchten Sie die Datei mit Ihrem Webbrowser selbst "
            "herunterladen?");
  EXPECT_EQ(opened.back(), Server.Url("/setup/missing.exe"));
  platform::SetShellOpenHook(previous);
  // The factory outlives the test, and later tests must not find this manager in it.
  GetInterfaceFactory()->UnregisterInterface(IDownloadManager::IID);
}

}  // namespace
