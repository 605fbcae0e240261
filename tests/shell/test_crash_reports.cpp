// Crash reports: subject, header fields and file of a report, the report window's choices, the
// user report's send assistant, the attachments, and the terminate and signal paths.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/AppEnvironment.h"
#include "controls/PromptService.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/Registry.h"
#include "shell/CrashReports.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ProgramFolders.h"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the line ends as they were written, so the tests compare the report's exact
// bytes. A file that cannot be opened gives an empty string rather than an error, which then fails
// the searches made in it.
std::string ReadText(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The exception is taken by its concrete type, because make_exception_ptr stores a copy of the
// type it is given. Thrown(42) therefore holds a plain int, and a base class argument would lose
// the derived type the report has to name.
std::exception_ptr Thrown(auto Exception) { return std::make_exception_ptr(Exception); }

// Clicks the named button of the dialog the prompt service shows and answers its result.
std::function<int(QDialog*)> Click(std::vector<std::string> Buttons) {
  // A std::function has to be copyable and its copies must go on from the same place, so the names
  // sit in a shared queue. Each dialog shown takes one name from the front.
  auto queue = std::make_shared<std::vector<std::string>>(std::move(Buttons));
  return [queue](QDialog* Dialog) {
    // One dialog more than expected is rejected instead of waiting for input, and then shows up in
    // the recorded requests.
    if (queue->empty()) return static_cast<int>(QDialog::Rejected);
    auto* b = Dialog->findChild<QPushButton*>(QString::fromStdString(queue->front()));
    queue->erase(queue->begin());
    if (!b) return static_cast<int>(QDialog::Rejected);
    b->click();
    return Dialog->result();
  };
}

// Each test gets its own environment and has its windows answered by the scripted prompt service.
// That service records requests in order, so the tests prove what the user saw by their number,
// kind and text, and what was written by reading the report file.
class CrashReports : public ::testing::Test {
 protected:
  // This has to stay the first member: members are initialised in the order they are declared, and
  // the search path below asks it for a folder.
  test::AppEnvironment FEnv;
  // No mail program can be found: a send fails at once, nothing starts.
  test::EnvScope FPath{"PATH", FEnv.Dir("nobin")};
  UnitScope FUnits{&InterfaceFactoryUnit, &ApplicationInfoUnit};
  controls::TScriptedPromptService FPrompts;
  // Declared after the service it refers to, so it is destroyed first and never outlives it.
  controls::TPromptServiceScope FScope{FPrompts};
};

TEST_F(CrashReports, SubjectHeaderAndFile) {
  // With true, the fixed word for a user report stands in the brackets and the given text is
  // dropped; with false, the text itself stands there.
  EXPECT_EQ(CrashReportSubject(true, "egal"), "Fehlerreport - Quillborne 4.8.01 - (Anwenderreport)");
  EXPECT_EQ(CrashReportSubject(false, "Lesefehler"), "Fehlerreport - Quillborne 4.8.01 - (Lesefehler)");

  const TCrashReport r = MakeCrashReport(Thrown(EReadError("Stream-Lesefehler")));
  EXPECT_FALSE(r.UserReport);
  EXPECT_EQ(r.ExceptionClass, "qb::EReadError");
  EXPECT_EQ(r.Subject, "Fehlerreport - Quillborne 4.8.01 - (Stream-Lesefehler)");
  // Vectors compare element by element, so this pins the order of the header fields as well as
  // their values.
  const std::vector<std::pair<std::string, std::string>> header = {{"AppVersion", "4.8.01"},
                                                                   {"AppName", "Kelvaron Quillborne"},
                                                                   {"GDI objects", "-"},
                                                                   {"user objects", "-"},
                                                                   {"user report", "no"}};
  EXPECT_EQ(r.Header, header);
  EXPECT_EQ(r.FileName, GetUserAppDataDir(false) + "bugreport_qb_shell_tests.txt");
  // parent_path drops the closing slash, so it is put back before the comparison with the folder
  // name.
  EXPECT_EQ(fs::path(r.FileName).parent_path().string() + "/", FEnv.Dir("data") + "Kelvaron/Quillborne4/");

  // The exception's type makes this a user report. Its message does not reach the subject, which
  // shows the fixed word instead.
  const TCrashReport user = MakeCrashReport(Thrown(TSmartInspectException("Fehlerreport")));
  EXPECT_TRUE(user.UserReport);
  EXPECT_EQ(user.HeaderValue("user report"), "yes");
  EXPECT_EQ(user.Subject, "Fehlerreport - Quillborne 4.8.01 - (Anwenderreport)");

  // A thrown value that is no exception class still gets a report under its type name, and a null
  // pointer gets a fixed message.
  const TCrashReport odd = MakeCrashReport(Thrown(42));
  EXPECT_EQ(odd.ExceptionClass, "int");
  EXPECT_EQ(MakeCrashReport(nullptr).ExceptionMessage, "Programmende ohne Ausnahme");

  // Saving replaces the whole file.
  ASSERT_TRUE(SaveCrashReport(r, r.FileName));
  const std::string text = ReadText(r.FileName);
  // Searching backwards from position 0 can match at the very start only, so this checks that the
  // subject is the first line.
  EXPECT_EQ(text.rfind(r.Subject + "\n", 0), 0u);
  // Field names are padded to 18 characters before the colon: "user report" has 11 and gets 7
  // blanks, "exception message" has 17 and gets one.
  EXPECT_NE(text.find("user report       : no\n"), std::string::npos);
  EXPECT_NE(text.find("exception message : Stream-Lesefehler\n"), std::string::npos);
  // No folder can be made below /proc, so the write fails, and the failure comes back as false
  // instead of an exception.
  EXPECT_FALSE(SaveCrashReport(r, "/proc/no/such/folder/report.txt"));
}

TEST_F(CrashReports, ReportWindowGoesOnClosesSavesAndTellsWhenSendingFails) {
  FPrompts.OnDialog = Click({"Continue"});
  EXPECT_EQ(HandleException(Thrown(EConvertError("kein Wert"))), TCrashAction::Continue);
  ASSERT_EQ(FPrompts.Requests.size(), 1u);
  EXPECT_EQ(FPrompts.Requests[0].Title, "Fehlerbericht senden: Kelvaron Quillborne");
  // The report was saved before the window showed.
  EXPECT_NE(ReadText(CrashReportFileName()).find("(kein Wert)"), std::string::npos);

  FPrompts.Requests.clear();
  // Sending fails and saving does not end the matter, so the window comes back after both. The
  // three clicks therefore give five requests: dialog, message, dialog, save, dialog.
  FPrompts.OnDialog = Click({"Send", "Save", "Close"});
  // The answer to the save request has to be queued beforehand, since HandleException returns only
  // after the last window has closed.
  FPrompts.FileAnswers.push_back(std::vector<std::string>{FEnv.Dir("home") + "mein-bericht.txt"});
  EXPECT_EQ(HandleException(Thrown(EConvertError("wieder"))), TCrashAction::Close);
  std::vector<std::string> kinds;
  for (const auto& r : FPrompts.Requests) kinds.push_back(r.Kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"dialog", "message", "dialog", "save", "dialog"}));
  // Why it was not sent, and where the report is.
  EXPECT_EQ(FPrompts.Requests[1].Text, "Leider konnte der Fehlerbericht nicht gesendet werden: " +
                                           LoadResString(SCrashNoMailProgram) + "\n\nDer Bericht wurde in der Datei \"" +
                                           CrashReportFileName() + "\" gespeichert.");
  EXPECT_NE(FPrompts.Requests[1].Text.find("xdg-email"), std::string::npos);
  EXPECT_NE(ReadText(FEnv.Dir("home") + "mein-bericht.txt").find("(wieder)"), std::string::npos);
}

TEST_F(CrashReports, UserReportRunsTheAssistantAndSendsOnlyWhenCompleted) {
  // Cancelled: nothing is sent, nothing said.
  FPrompts.OnDialog = Click({"Cancel"});
  EXPECT_EQ(HandleException(Thrown(TSmartInspectException("Fehlerreport"))), TCrashAction::Continue);
  ASSERT_EQ(FPrompts.Requests.size(), 1u);
  EXPECT_EQ(FPrompts.Requests[0].Title, "Fehlerbericht senden");

  // Completed: the entries go into the report, which is saved and handed to the mail program
  // (there is none here, so the user is told why, and where the report is). An address that is
  // none keeps the contact page, with a word why.
  FPrompts.Requests.clear();
  FPrompts.OnDialog = [](QDialog* Dialog) {
    Dialog->findChild<QLineEdit*>("Name")->setText("Erika Muster");
    auto* stack = Dialog->findChild<QStackedWidget*>();
    // Each of these lacks something: the @, the part after it, the part before it, a dot in the
    // domain, or it has a blank in the name. Each one costs one warning.
    for (const char* none : {"not-an-email", "erika@", "@example.org", "erika@example", "erika muster@example.org"}) {
      Dialog->findChild<QLineEdit*>("EMail")->setText(none);
      Dialog->findChild<QPushButton*>("Next")->click();
      EXPECT_EQ(stack->currentIndex(), 0) << none;
    }
    Dialog->findChild<QLineEdit*>("EMail")->setText("erika@example.org");
    // Ticked before the contact page is left; the last part of this test expects the name to be
    // filled in again.
    Dialog->findChild<QCheckBox*>("MemCheck")->setChecked(true);
    Dialog->findChild<QPushButton*>("Next")->click();
    Dialog->findChild<QPlainTextEdit*>("Details")->setPlainText("Beim Speichern");
    Dialog->findChild<QPushButton*>("Next")->click();
    Dialog->findChild<QPushButton*>("Skip")->click();  // no screenshot
    return Dialog->result();
  };
  EXPECT_EQ(HandleException(Thrown(TSmartInspectException("Fehlerreport"))), TCrashAction::Continue);
  // Request 0 is the assistant, 1 to 5 are the warnings for the five bad addresses, and 6 is the
  // message that sending failed. Another bad address in the list moves that last index.
  ASSERT_EQ(FPrompts.Requests.size(), 7u);
  EXPECT_EQ(FPrompts.Requests[1].Text, Format(LoadResString(SCrashInvalidEMail), std::string("not-an-email")));
  EXPECT_EQ(FPrompts.Requests[1].DlgType, mtWarning);
  EXPECT_EQ(FPrompts.Requests[6].Text, "Leider konnte der Fehlerbericht nicht gesendet werden: " +
                                           LoadResString(SCrashNoMailProgram) + "\n\nDer Bericht wurde in der Datei \"" +
                                           CrashReportFileName() + "\" gespeichert.");
  const std::string text = ReadText(CrashReportFileName());
  EXPECT_NE(text.find("contact name      : Erika Muster\n"), std::string::npos);
  EXPECT_NE(text.find("Beim Speichern"), std::string::npos);
  EXPECT_NE(text.find("user report       : yes"), std::string::npos);

  // The stored contact fills the next assistant.
  FPrompts.OnDialog = [](QDialog* Dialog) {
    EXPECT_EQ(Dialog->findChild<QLineEdit*>("Name")->text(), "Erika Muster");
    return static_cast<int>(QDialog::Rejected);
  };
  HandleException(Thrown(TSmartInspectException("Fehlerreport")));
}

// An object whose event handler raises.
class TThrowingObject : public QObject {
 public:
  bool event(QEvent* Event) override {
    // Only the user event raises. Other events go to QObject, so the object can be set up and
    // destroyed as usual.
    if (Event->type() == QEvent::User) throw EInOutError("Ereignis fehlgeschlagen");
    return QObject::event(Event);
  }
};

TEST_F(CrashReports, ExceptionsOutOfEventHandlersReachTheReportAndTheProgramGoesOn) {
  // sendEvent delivers through the application object, so the test program has to run with this
  // class for the exception to be caught on the way.
  ASSERT_NE(dynamic_cast<TCrashReportingApplication*>(QCoreApplication::instance()), nullptr);
  FPrompts.OnDialog = Click({"Continue"});
  TThrowingObject target;
  QEvent event(QEvent::User);
  // The exception does not come out of sendEvent; the event just counts as not handled.
  EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
  ASSERT_EQ(FPrompts.Requests.size(), 1u);
  EXPECT_EQ(FPrompts.Requests[0].Kind, "dialog");
  EXPECT_NE(ReadText(CrashReportFileName()).find("exception message : Ereignis fehlgeschlagen"), std::string::npos);
}

TEST_F(CrashReports, UserReportAttachmentsThatExist) {
  EXPECT_TRUE(UserReportAttachments().empty());
  platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Rocket Division Software\\StarBurn", true));
  reg.WriteString("DebugFileName", FEnv.Dir("home") + "starburn.log");
  fs::create_directories(FEnv.Dir("home"));
  EXPECT_TRUE(UserReportAttachments().empty());  // named but missing
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // attachments are asked for.
  std::ofstream(FEnv.Dir("home") + "starburn.log") << "x";
  EXPECT_EQ(UserReportAttachments(), std::vector<std::string>{FEnv.Dir("home") + "starburn.log"});
}

TEST_F(CrashReports, AnExceptionThatEndsTheProcessLeavesItsReport) {
  // The child is a fork of this process: it writes where this test reads.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Taken before the fork, so that parent and child mean the same file.
  const std::string file = CrashReportFileName();
  // The exception leaves a thread that has no handler, which makes the runtime call
  // std::terminate. Thrown directly in the statement, it would be caught by the test framework
  // instead. The pattern is matched against the child's error output.
  EXPECT_DEATH(
      {
        InstallCrashReports();
        std::thread([] { throw EWriteError("Platte voll"); }).join();
      },
      "Fehlerreport - Quillborne 4\\.8\\.01 - \\(Platte voll\\)\n.*bugreport_qb_shell_tests\\.txt");
  EXPECT_NE(ReadText(file).find("exception class   : qb::EWriteError"), std::string::npos);
}

TEST_F(CrashReports, FatalSignalsWriteIntoThePreparedFile) {
  const std::string file = CrashReportFileName();
  InstallCrashReports();
  // Under the sanitizers, which report fatal signals themselves, the handlers stay off.
  EXPECT_EQ(std::filesystem::exists(file), !CrashSignalsDisabledBySanitizers());
  UninstallCrashReports();
  EXPECT_FALSE(fs::exists(file));  // nothing was written into it: removed again

  // With true the file is there in any build, so the signal handlers are installed under the
  // sanitizers too.
  InstallCrashReports(true);
  EXPECT_TRUE(fs::exists(file));  // opened beforehand
  UninstallCrashReports();
  EXPECT_FALSE(fs::exists(file));

  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        InstallCrashReports(true);
        std::raise(SIGSEGV);
      },
      "");
  // The child died in the signal and never reached the uninstall, so its file is still there.
  // SIGSEGV has the number 11 on Linux, which the subject shows in place of a message.
  const std::string text = ReadText(file);
  EXPECT_EQ(text.rfind("Fehlerreport - Quillborne 4.8.01 - (Signal 11)\n", 0), 0u) << text;
  EXPECT_NE(text.find("AppVersion        : 4.8.01\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace qb::shell
