/*
 * Tests the update settings and the service that looks for a newer program version, using a local
 * HTTP server, a fixed clock and scripted dialogs. The settings are saved to bytes and loaded
 * back, also from cut data. Start() plays one start of the program on the fixture's shared
 * Settings, so what one start leaves there decides whether the next one asks the server. A test
 * sets the day and the answer first, then counts requests and reports.
 */
#include "ScriptedDialogs.h"
#include "core/PluginInterfaceFactory.h"
#include "web/AutoUpdate.h"
#include "web/Updater.h"
#include "streams/chunked/StreamBase.h"

using namespace qb;
using namespace qbwebtest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Blob(TProperties& P) {
  TMemoryStream ms;
  EXPECT_TRUE(P.SaveToStream(ms, 0, 0));
  Bytes b(static_cast<std::size_t>(ms.GetSize()));
  ms.SetPosition(0);
  ms.ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

bool Load(TProperties& P, const Bytes& B) {
  TMemoryStream ms;
  ms.WriteBuffer(B.data(), static_cast<int32_t>(B.size()));
  ms.SetPosition(0);
  return P.LoadFromStream(ms, 0, 0);
}

TEST(AutoUpdateSettings, DefaultBlobRoundTripAndDamage) {
  TKelvaronAutoUpdateProperties p;
  // Compared byte for byte, so a changed order, size or default of a stored field fails here even
  // when saving and loading still agree with each other.
  const Bytes defaults = {0x09, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x0C, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF, 0x05, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Blob(p), defaults);
  EXPECT_EQ(p.PropertyEditorClassName(), "TfraAutoUpdatePropertiesEditor");

  p.CheckPeriod = 3;
  p.AutoCheck = false;
  p.LastCheck = 46000;
  p.NewerVersionAvailable = true;
  TKelvaronAutoUpdateProperties q;
  ASSERT_TRUE(Load(q, Blob(p)));
  EXPECT_EQ(q.CheckPeriod, 3);
  EXPECT_FALSE(q.AutoCheck);
  EXPECT_EQ(q.LastCheck, 46000);
  EXPECT_TRUE(q.NewerVersionAvailable);

  // Cut anywhere: the load fails and nothing changes.
  const Bytes full = Blob(p);
  // n = 0 is an empty stream, and the last n is one byte short of the full blob. The blob holds
  // changed values, so comparing r with the defaults shows a field that was set before the load
  // failed.
  for (std::size_t n = 0; n < full.size(); ++n) {
    TKelvaronAutoUpdateProperties r;
    EXPECT_FALSE(Load(r, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
    EXPECT_EQ(Blob(r), defaults);
  }
}

class AutoUpdateTest : public WebFixture {
 protected:
  AutoUpdateTest() {
    Server.Server().Get("/WebServices/UpdateService.aspx", [this](const httplib::Request&, httplib::Response& Res) {
      std::lock_guard lock(Lock);
      Res.set_content(Answer, "application/json");
    });
    Server.Start();
    SetUpdateServiceURL(Server.Url("/WebServices/UpdateService.aspx"));
  }
  ~AutoUpdateTest() override { SetUpdateServiceURL(""); }

  // One start of the program: the service is made, initialised and run as the main window
  // does; the answer arrives on the main thread.
  void Start(bool Force = false) {
    // A new service on the same Settings stands for a restart. The handler is set before Run() so
    // that no report is missed, and ProcessPending() follows WaitForQueries() because an answer
    // must be queued before it can be delivered.
    Ref<IUpdateService> service(New<TKelvaronUpdateService>(&Settings));
    service->Init();
    service->SetOnUpdateFound([this](IAutoUpdate*) {
      ++Found;
      FoundOnMain = FoundOnMain && std::this_thread::get_id() == Main;
    });
    service->Run(Force, false);
    static_cast<TKelvaronUpdateService*>(service.get())->WaitForQueries();
    platform::GetDispatcher()->ProcessPending();
  }
  int Asked() { return Server.Gets("/WebServices/UpdateService.aspx"); }
  void Answers(const std::string& A) {
    std::lock_guard lock(Lock);
    Answer = A;
  }
  void Day(int D) { Now.Set(EncodeWebDateTime(2026, 3, D, 9, 30, 0)); }

  TKelvaronAutoUpdateProperties Settings;
  ScriptedDialogs Dialogs;
  int Found = 0;
  bool FoundOnMain = true;
  std::thread::id Main = std::this_thread::get_id();
  std::mutex Lock;
  std::string Answer = R"({"UpdateAvailable":false})";
  // Declared last, so destroyed first: its destructor joins the server thread while Lock and
  // Answer, which the handler uses, still exist.
  TestServer Server;
};

TEST_F(AutoUpdateTest, TheServiceIsAskedAtMostOncePerPeriod) {
  Day(1);
  Start();
  EXPECT_EQ(Asked(), 1);  // never checked before
  // The clock stands at 9:30, but the check is stored as that day's midnight.
  EXPECT_EQ(Settings.LastCheck, EncodeWebDateTime(2026, 3, 1, 0, 0, 0));
  Start();
  EXPECT_EQ(Asked(), 1);  // the same day
  // With the last check on 1 March and a period of 3, the 2nd and 3rd are one and two days later
  // and ask nothing; the 4th is three days later and asks again.
  Settings.CheckPeriod = 3;
  for (int d : {2, 3}) {
    Day(d);
    Start();
  }
  EXPECT_EQ(Asked(), 1);
  Day(4);
  Start();
  EXPECT_EQ(Asked(), 2);
  EXPECT_EQ(Found, 0);
  // Off: nothing unless forced.
  Settings.AutoCheck = false;
  Day(20);
  Start();
  EXPECT_EQ(Asked(), 2);
  Start(true);
  EXPECT_EQ(Asked(), 3);
  EXPECT_EQ(Dialogs.Windows, 0);  // the automatic check never downloads
}

TEST_F(AutoUpdateTest, AFoundUpdateIsReportedOnTheMainThreadAndAtTheNextStartWithoutAsking) {
  Answers(R"({"UpdateAvailable":true,"DownloadUrl":")" + Server.Url("/setup/x.exe") + R"("})");
  Day(5);
  Start();
  EXPECT_EQ(Asked(), 1);
  EXPECT_EQ(Found, 1);
  EXPECT_TRUE(FoundOnMain);
  EXPECT_TRUE(Settings.NewerVersionAvailable);
  // Four days later the remembered NewerVersionAvailable is reported without a request: Found
  // rises to 2 while Asked() stays at 1.
  Day(9);
  Start();
  EXPECT_EQ(Asked(), 1);
  EXPECT_EQ(Found, 2);
  EXPECT_EQ(Dialogs.Windows, 0);
  EXPECT_EQ(Server.Gets("/setup/x.exe"), 0);

  // An interactive update that finds none clears the remembered answer.
  Answers(R"({"UpdateAvailable":false})");
  Ref<IUpdateService> service(New<TKelvaronUpdateService>(&Settings));
  service->Update(true);
  EXPECT_FALSE(Settings.NewerVersionAvailable);
  EXPECT_FALSE(service->NewerVersionAvailable());
  ASSERT_EQ(Dialogs.Boxes.size(), 1u);
  EXPECT_EQ(Dialogs.Boxes[0].Text, "Es ist z.Zt. keine neuere Version von \"Quillborne\" vorhanden.");
}

TEST_F(AutoUpdateTest, AFailedQueryCountsAsCheckedToday) {
  // Nothing is expected to listen on port 1, so the query fails; LastCheck still moves to today.
  SetUpdateServiceURL("http://127.0.0.1:1/WebServices/UpdateService.aspx");
  Settings.NewerVersionAvailable = false;
  Day(7);
  Start();
  EXPECT_EQ(Settings.LastCheck, EncodeWebDateTime(2026, 3, 7, 0, 0, 0));
  EXPECT_FALSE(Settings.NewerVersionAvailable);
  EXPECT_EQ(Found, 0);
}

}  // namespace

// The service offers its menu entry to the plug-in menus once, however often it is initialised;
// running the entry does nothing (the main window's update action runs updates).
TEST_F(AutoUpdateTest, InitOffersTheUpdateMenuEntryOnce) {
  Ref<IPluginInterfaceFactory> plugins = GetPluginInterfaceFactory();
  ASSERT_TRUE(plugins);
  const auto entries = [&] { return plugins->GetOnDemandPlugins(IMenuItem::IID)->GetCount(); };
  // Compared as a difference, since other entries may already be offered.
  const int32_t before = entries();
  Ref<IUpdateService> service(New<TKelvaronUpdateService>(&Settings));
  service->Init();
  service->Init();
  ASSERT_EQ(entries(), before + 1);
  Ref<IMenuItem> item = Query<IMenuItem>(plugins->GetOnDemandPlugins(IMenuItem::IID)->Get(0));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Caption(), "Produkt aktualisieren");
  EXPECT_EQ(item->Hint(), "Öffnet eine Webseite zum Downloaden von Produktaktualisierungen");
  EXPECT_EQ(item->MenuAnchorName(), "HelpUpdateAnchor");
  EXPECT_FALSE(item->Glyph());  // the program has no picture named "UpdateIcon"
  item->Execute(0);
  EXPECT_EQ(Asked(), 0);
  EXPECT_TRUE(Dialogs.Boxes.empty());
}
