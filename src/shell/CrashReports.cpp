/*
 * Turns an uncaught exception, a terminate call or a fatal signal into a text report.
 * MakeCrashReport builds the TCrashReport, SaveCrashReport writes its text to a file and
 * MailCrashReport hands it to the mail program. HandleException joins these with the dialogs for
 * exceptions that leave an event handler; OnTerminate uses the first two without windows.
 * OnFatalSignal builds nothing: it writes strings to a descriptor that InstallCrashReports
 * prepared, so installation must come before the crash. The file-level variables hold that state
 * and the earlier handlers, which UninstallCrashReports puts back.
 */
#include "shell/CrashReports.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "controls/PromptService.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "platform/FilePaths.h"
#include "platform/Mail.h"
#include "platform/Registry.h"
#include "platform/SystemFolders.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ProgramFolders.h"
#include "platform/ui/QtStrings.h"

namespace qb::shell {

namespace {

namespace fs = std::filesystem;

// The search goes on behind the inserted text, so a To that contains From is not replaced again
// and the loop ends. From must not be empty, since an empty pattern matches at every position.
std::string ReplaceAll(std::string Text, const std::string& From, const std::string& To) {
  for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// Gives a readable type name, for instance "St13runtime_error" becomes "std::runtime_error".
// __cxa_demangle returns a malloc buffer, hence the deleter std::free. A name it cannot decode
// comes back unchanged.
std::string Demangled(const char* Name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(Name, nullptr, nullptr, &status), &std::free);
  return status == 0 && d ? std::string(d.get()) : std::string(Name);
}

// Falls back to a fresh TQuillborneApplicationInfo when TryGetApplicationInfo has nothing to give,
// so a report can be made even then and callers need no null check.
Ref<IApplicationInfo> AppInfo() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  if (!info) info = Ref<IApplicationInfo>(static_cast<IApplicationInfo*>(New<TQuillborneApplicationInfo>()));
  return info;
}

std::string AppName() {
  Ref<IApplicationInfo> info = AppInfo();
  return info->ApplicationCompany() + " " + info->ApplicationTitle();
}

std::string NowText() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The format yields 19 characters and a terminator, which fit in 32. localtime_r fills the local
  // tm instead of a shared one, because reports can be made on different threads.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

// ---- the report ------------------------------------------------------------------------------

std::string CrashReportSubject(bool UserReport, const std::string& ExceptionText) {
  Ref<IApplicationInfo> info = AppInfo();
  // The part in brackets tells the two kinds of report apart: the fixed kind text for a user
  // report, else the exception's message. InstallCrashReports relies on the closing ")" being the
  // last character.
  return LoadResString(SCrashUserReport) + " - " + info->ApplicationTitle() + " " + info->Version() + " - (" +
         (UserReport ? LoadResString(SCrashUserReportKind) : ExceptionText) + ")";
}

std::string CrashReportFileName() {
  std::string program = fs::path(platform::ProgramFile()).filename().string();
  if (program.empty()) program = AppInfo()->ApplicationInternalName();
  // Only the last extension is exchanged: a program file "my.app.bin" gives
  // "bugreport_my.app.txt", and one without an extension simply gains ".txt". The name is the same
  // on each run, so a newer saved report takes the place of the older one.
  return GetUserAppDataDir(false) + "bugreport_" + fs::path(program).replace_extension(".txt").string();
}

// Returns a reference into Header, or to a shared empty string when the name is not there. The
// reference is good only as long as the report lives and its Header is not changed.
const std::string& TCrashReport::HeaderValue(const std::string& Name) const {
  static const std::string none;
  for (const auto& [n, v] : Header)
    if (n == Name) return v;
  return none;
}

// The time is taken when the text is made, not when the exception happened, so two calls on the
// same report can differ in that line. Contact and details lines appear only when they are filled
// in.
std::string TCrashReport::Text() const {
  std::string t = Subject + "\n\n";
  t += "date/time         : " + NowText() + "\n";
  // Pads each name to 18 columns so that the colons line up with the fixed lines: "AppVersion" has
  // 10 characters and gets 8 spaces. A name of 18 or more still gets one space.
  for (const auto& [name, value] : Header) t += name + std::string(name.size() < 18 ? 18 - name.size() : 1, ' ') + ": " + value + "\n";
  t += "exception class   : " + ExceptionClass + "\n";
  t += "exception message : " + ExceptionMessage + "\n";
  if (!ContactName.empty()) t += "contact name      : " + ContactName + "\n";
  if (!ContactEMail.empty()) t += "contact e-mail    : " + ContactEMail + "\n";
  if (!Details.empty()) t += "\n" + Details + "\n";
  return t;
}

TCrashReport MakeCrashReport(std::exception_ptr Exception) {
  TCrashReport r;
  // std::rethrow_exception must not be given a null pointer, so a call without an exception takes
  // its message from the resource text and leaves the class empty.
  if (!Exception) {
    r.ExceptionMessage = LoadResString(SCrashNoException);
  } else {
    try {
      // Throwing the exception again is the way to learn its type from an exception_ptr. The user
      // report is caught first, so that it sets UserReport and is not taken for an ordinary error.
      std::rethrow_exception(Exception);
    } catch (const TSmartInspectException& e) {
      r.UserReport = true;
      r.ExceptionClass = "TSmartInspectException";
      r.ExceptionMessage = e.Message();
    } catch (const std::exception& e) {
      r.ExceptionClass = Demangled(typeid(e).name());
      r.ExceptionMessage = e.what();
    } catch (...) {
      // Something that is no std::exception has no message to read, so only its type name is
      // recorded, or "?" when the runtime knows no type for it.
      const std::type_info* type = abi::__cxa_current_exception_type();
      r.ExceptionClass = type ? Demangled(type->name()) : "?";
    }
  }
  Ref<IApplicationInfo> info = AppInfo();
  r.FileName = CrashReportFileName();
  // Needs UserReport and ExceptionMessage, so it must come after the exception has been examined.
  r.Subject = CrashReportSubject(r.UserReport, r.ExceptionMessage);
  // Windows counts GDI and user objects per process; there is nothing alike here.
  r.Header = {{"AppVersion", info->Version()},
              {"AppName", AppName()},
              {"GDI objects", "-"},
              {"user objects", "-"},
              {"user report", r.UserReport ? "yes" : "no"}};
  return r;
}

// Answers false instead of passing on a std::exception, because its callers are already dealing
// with another error.
bool SaveCrashReport(const TCrashReport& Report, const std::string& FileName) {
  try {
    const fs::path folder = fs::path(FileName).parent_path();
    if (!folder.empty()) platform::ForceDirectories(folder.string());
    // The text is complete before a file is touched, and the writer reports success only after the
    // flush. A full disk that shows up at the flush therefore counts as a failed write.
    const std::string text = Report.Text();
    return platform::ReplaceFileAtomically(FileName, [&](const std::string& Written) {
      std::ofstream out(Written, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      return static_cast<bool>(out.flush());
    });
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> UserReportAttachments() {
  std::vector<std::string> files;
  std::error_code ec;
  // The logging facade names no log file in this build, so there is no "log0.sil" beside one.
  try {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    if (reg.OpenKeyReadOnly("\\Software\\Rocket Division Software\\StarBurn") && reg.ValueExists("DebugFileName")) {
      const std::string debugFile = reg.ReadString("DebugFileName");
      // The form with an error code does not throw for a path that cannot be examined; such a file
      // is just not attached.
      if (!debugFile.empty() && fs::is_regular_file(debugFile, ec)) files.push_back(debugFile);
    }
  } catch (const std::exception&) {
    // The burner's debug file is an optional attachment: the report goes without it.
  }
  return files;
}

int32_t MailCrashReport(const TCrashReport& Report) {
  // The report's text goes in through ReplaceAll, which does not search inserted text, so a report
  // that itself contains "%bugReport%" is not expanded a second time.
  const std::string body = ReplaceAll(LoadResString(SCrashMailBody), "%bugReport%", Report.Text());
  const std::vector<std::string>& attachments = Report.Attachments;
  return platform::SendMAPIMail(Report.Subject, body, Report.ContactName, true, {},
                                attachments.empty() ? nullptr : &attachments, CrashReportRecipient, "",
                                Report.ContactEMail);
}

// ---- the windows -----------------------------------------------------------------------------

namespace {

// Whether Text reads as an e-mail address: a name, "@", and a domain with a dot in it.
bool IsEMailAddress(const QString& Text) {
  static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
  return address.match(Text).hasMatch();
}

// Starts at 100 to stay clear of QDialog::Rejected (0) and QDialog::Accepted (1). Closing the
// window with Escape gives 0, which HandleException treats like "continue".
enum TCrashDialogResult : int { cdrContinue = 100, cdrClose, cdrSend, cdrSave };

// The report window: the message, the report's text behind "&Details", and the buttons.
class TCrashDialog : public QDialog {
 public:
  TCrashDialog(QWidget* Parent, const TCrashReport& Report) : QDialog(Parent) {
    setObjectName("CrashDialog");
    setWindowTitle(ToQString(ReplaceAll(LoadResString(SCrashTitle), "%appname%", AppName())));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(ToQString(LoadResString(SCrashMessage)), this);
    message->setObjectName("Message");
    layout->addWidget(message);
    // The text is a snapshot made when the window is built. It stays hidden until the details
    // button toggles it.
    auto* details = new QPlainTextEdit(ToQString(Report.Text()), this);
    details->setObjectName("Details");
    details->setReadOnly(true);
    details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    details->hide();
    layout->addWidget(details);
    auto* buttons = new QHBoxLayout;
    auto add = [&](const char* Name, const ResourceString& Text, int Result) {
      auto* b = new QPushButton(ToQString(LoadResString(Text)), this);
      b->setObjectName(Name);
      // Result is captured by value because the click comes long after this call of add has
      // returned. done ends the dialog with that code as the result of its execution.
      connect(b, &QPushButton::clicked, this, [this, Result] { done(Result); });
      buttons->addWidget(b);
      return b;
    };
    add("Send", SCrashSendButton, cdrSend);
    add("Save", SCrashSaveButton, cdrSave);
    add("Continue", SCrashContinueButton, cdrContinue)->setDefault(true);
    add("Close", SCrashCloseButton, cdrClose);
    auto* more = new QPushButton(ToQString(LoadResString(SCrashDetailsButton)), this);
    more->setObjectName("ShowDetails");
    connect(more, &QPushButton::clicked, details, [details] { details->setVisible(!details->isVisible()); });
    buttons->addWidget(more);
    layout->addLayout(buttons);
  }
};

// The send assistant of a user report: contact, details and screenshot pages.
class TSendAssistant : public QDialog {
 public:
  // Builds three pages in a fixed order: contact, details, screenshot. Their positions in FPages
  // are also the indexes into Titles and Skipped, so a page added or moved here must be changed in
  // those places and in SendUserReport too.
  TSendAssistant(QWidget* Parent, const QPixmap& Screenshot) : QDialog(Parent) {
    setObjectName("SendAssistant");
    setWindowTitle(ToQString(LoadResString(SCrashAssistantTitle)));
    auto* layout = new QVBoxLayout(this);
    FTitle = new QLabel(this);
    FTitle->setObjectName("PageTitle");
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    layout->addWidget(FTitle);
    FPages = new QStackedWidget(this);
    layout->addWidget(FPages);

    auto* contact = new QWidget(FPages);
    contact->setObjectName("ContactForm");
    auto* cl = new QVBoxLayout(contact);
    cl->addWidget(new QLabel(ToQString(LoadResString(SCrashContactName)), contact));
    Name = new QLineEdit(contact);
    Name->setObjectName("Name");
    cl->addWidget(Name);
    cl->addWidget(new QLabel(ToQString(LoadResString(SCrashContactEMail)), contact));
    EMail = new QLineEdit(contact);
    EMail->setObjectName("EMail");
    cl->addWidget(EMail);
    MemCheck = new QCheckBox(ToQString(LoadResString(SCrashContactStore)), contact);
    MemCheck->setObjectName("MemCheck");
    cl->addWidget(MemCheck);
    cl->addStretch();
    FPages->addWidget(contact);

    auto* details = new QWidget(FPages);
    details->setObjectName("DetailsForm");
    auto* dl = new QVBoxLayout(details);
    dl->addWidget(new QLabel(ToQString(LoadResString(SCrashDetailsQuestion)), details));
    Details = new QPlainTextEdit(details);
    Details->setObjectName("Details");
    dl->addWidget(Details);
    FPages->addWidget(details);

    auto* shot = new QWidget(FPages);
    shot->setObjectName("ScrShotForm");
    auto* sl = new QVBoxLayout(shot);
    AttachCheck = new QCheckBox(ToQString(LoadResString(SCrashScreenshotAttach)), shot);
    AttachCheck->setObjectName("AttachCheck");
    // Without a picture the box is off and cannot be switched on, so the user cannot ask for an
    // attachment that does not exist.
    AttachCheck->setChecked(!Screenshot.isNull());
    AttachCheck->setEnabled(!Screenshot.isNull());
    sl->addWidget(AttachCheck);
    auto* picture = new QLabel(shot);
    if (!Screenshot.isNull()) picture->setPixmap(Screenshot.scaled(320, 240, Qt::KeepAspectRatio, Qt::FastTransformation));
    sl->addWidget(picture);
    FPages->addWidget(shot);

    auto* buttons = new QHBoxLayout;
    auto* next = new QPushButton(ToQString(LoadResString(SCrashNext)), this);
    next->setObjectName("Next");
    next->setDefault(true);
    auto* skip = new QPushButton(ToQString(LoadResString(SCrashSkip)), this);
    skip->setObjectName("Skip");
    auto* cancel = new QPushButton(ToQString(LoadResString(SCrashCancel)), this);
    cancel->setObjectName("Cancel");
    buttons->addWidget(next);
    buttons->addWidget(skip);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // "Weiter" keeps what the page holds, "Überspringen" leaves it out; both go on, and past
    // the last page the assistant is complete.
    connect(next, &QPushButton::clicked, this, [this] { Advance(false); });
    connect(skip, &QPushButton::clicked, this, [this] { Advance(true); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    ShowPage(0);
  }

  QLineEdit* Name;
  QLineEdit* EMail;
  QCheckBox* MemCheck;
  QPlainTextEdit* Details;
  QCheckBox* AttachCheck;
  // One entry for each page, set by Advance as the page is left. SendUserReport reads these after
  // the dialog is accepted and ignores the fields of a skipped page, even if something was typed
  // there.
  bool Skipped[3] = {false, false, false};

 private:
  void ShowPage(int Index) {
    static const ResourceString* const Titles[] = {&SCrashContactTitle, &SCrashDetailsTitle, &SCrashScreenshotTitle};
    FPages->setCurrentIndex(Index);
    FTitle->setText(ToQString(LoadResString(*Titles[Index])));
  }
  void Advance(bool Skip) {
    const int page = FPages->currentIndex();
    // An address the reply could not reach is not taken: the contact page stays.
    const QString address = EMail->text().trimmed();
    // An empty address passes, as does a page that is skipped. Only "Weiter" on the contact page
    // with an ill-formed address is held back, with the text selected for typing over.
    if (page == 0 && !Skip && !address.isEmpty() && !IsEMailAddress(address)) {
      controls::GetPromptService().MessageBox(this, {}, Format(LoadResString(SCrashInvalidEMail), ToStdString(address)),
                                              mtWarning, {mbOK});
      EMail->setFocus();
      EMail->selectAll();
      return;
    }
    // The last page has index 2, and 2 + 1 is not below the count of 3, so leaving it accepts the
    // dialog. Cancel rejects it from whichever page is showing.
    Skipped[page] = Skip;
    if (page + 1 < FPages->count())
      ShowPage(page + 1);
    else
      accept();
  }

  QLabel* FTitle;
  QStackedWidget* FPages;
};

// The message when the mail program did not take the report (Code of SendMAPIMail): why, and
// the file the report was kept in (none: it could not be saved).
std::string SendFailedText(int32_t Code, const std::string& KeptIn) {
  // MAPI_USER_ABORT is explained as a missing mail program; other codes get the text of
  // MAPIErrorText.
  const std::string reason =
      Code == platform::MAPI_USER_ABORT ? LoadResString(SCrashNoMailProgram) : platform::MAPIErrorText(Code);
  std::string text = Format(LoadResString(SCrashSendFailed), reason);
  if (!KeptIn.empty()) text += "\n\n" + Format(LoadResString(SCrashReportKeptIn), KeptIn);
  return text;
}

const char* const ContactKey = "CrashReportContact";

void LoadContact(TSendAssistant& A) {
  try {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    // Without a stored key the fields stay empty and the box stays unticked. The box is ticked
    // below only when earlier values were read, so that a user who chose to store them keeps doing
    // so.
    if (!reg.OpenKeyReadOnly(AppInfo()->RegPath() + ContactKey)) return;
    A.Name->setText(ToQString(reg.ReadString("Name")));
    A.EMail->setText(ToQString(reg.ReadString("EMail")));
    A.MemCheck->setChecked(true);
  } catch (const std::exception&) {
    LogSwallowedException("LoadContact: the stored name and e-mail address are not filled in");
  }
}

void StoreContact(const std::string& Name, const std::string& EMail) {
  try {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    // The second argument asks for the key to be created, since the first report of a user finds
    // none. A failure is only logged, and the report still goes out.
    if (!reg.OpenKey(AppInfo()->RegPath() + ContactKey, true)) return;
    reg.WriteString("Name", Name);
    reg.WriteString("EMail", EMail);
  } catch (const std::exception&) {
    LogSwallowedException("StoreContact: the name and e-mail address are not kept for the next report");
  }
}

// The user report: the assistant, then (only when completed) the mail.
void SendUserReport(TCrashReport& Report, QWidget* Parent) {
  QPixmap screenshot;
  // Taken before the assistant is built, so that the picture shows the screen as the user saw it
  // and not the assistant itself. Without a primary screen it stays null.
  if (QScreen* screen = QGuiApplication::primaryScreen()) screenshot = screen->grabWindow(0);
  TSendAssistant assistant(Parent, screenshot);
  LoadContact(assistant);
  // A cancelled assistant ends here: nothing is stored, saved or mailed.
  if (controls::GetPromptService().ExecDialog(&assistant) != QDialog::Accepted) return;
  if (!assistant.Skipped[0]) {
    Report.ContactName = ToStdString(assistant.Name->text());
    Report.ContactEMail = ToStdString(assistant.EMail->text());
    if (assistant.MemCheck->isChecked()) StoreContact(Report.ContactName, Report.ContactEMail);
  }
  if (!assistant.Skipped[1]) Report.Details = ToStdString(assistant.Details->toPlainText());
  if (!assistant.Skipped[2] && assistant.AttachCheck->isChecked() && !screenshot.isNull()) {
    // Puts the picture beside the report, so "bugreport_x.txt" and "screenshot.png" share a
    // folder. The path is attached only if the picture could be written.
    const std::string shot = fs::path(Report.FileName).replace_filename("screenshot.png").string();
    if (screenshot.save(ToQString(shot), "PNG")) Report.Attachments.push_back(shot);
  }
  for (const std::string& f : UserReportAttachments()) Report.Attachments.push_back(f);
  // Saved after the user's entries are in and before mailing, so the file holds the same details
  // as the mail and remains when sending fails. The failure message names the file only if this
  // save worked.
  const bool kept = SaveCrashReport(Report, Report.FileName);
  if (const int32_t code = MailCrashReport(Report); code != platform::MAPI_SUCCESS)
    controls::GetPromptService().MessageBox(Parent, {}, SendFailedText(code, kept ? Report.FileName : std::string()),
                                            mtError, {mbOK});
}

// True while a report is being handled. The dialogs run event loops of their own, so another
// exception can reach HandleException before the first call has returned.
std::atomic<bool> gHandling{false};

}  // namespace

TCrashAction HandleException(std::exception_ptr Exception, QWidget* Parent) {
  TCrashReport report = MakeCrashReport(Exception);
  // exchange sets the flag and tells its earlier value in one step, so of two calls at once only
  // one goes on to show windows.
  if (gHandling.exchange(true)) {
    // An exception while the report window of another shows: saved only.
    SaveCrashReport(report, report.FileName);
    return TCrashAction::Continue;
  }
  // Clears the flag on each way out, including an exception. It is declared after the nested case
  // has returned; otherwise the inner call would clear the flag of the outer one.
  struct TDone {
    ~TDone() { gHandling = false; }
  } done;
  if (report.UserReport) {
    SendUserReport(report, Parent);
    return TCrashAction::Continue;
  }
  // Saved before the window appears, so the report is on disk whatever the user chooses.
  const bool kept = SaveCrashReport(report, report.FileName);
  auto& prompts = controls::GetPromptService();
  // Sending and saving lead back to a new window, so the user can do both before deciding. Only
  // closing the program or going on leaves the loop.
  for (;;) {
    TCrashDialog dialog(Parent, report);
    switch (prompts.ExecDialog(&dialog)) {
      case cdrSend:
        if (const int32_t code = MailCrashReport(report); code != platform::MAPI_SUCCESS)
          prompts.MessageBox(Parent, {}, SendFailedText(code, kept ? report.FileName : std::string()), mtError, {mbOK});
        continue;
      case cdrSave: {
        controls::TFileDialogOptions options;
        options.FileName = report.FileName;
        options.Filter = "Text (*.txt)";
        std::string file;
        if (prompts.SaveFile(Parent, options, file)) SaveCrashReport(report, file);
        continue;
      }
      case cdrClose:
        return TCrashAction::Close;
      default:
        return TCrashAction::Continue;
    }
  }
}

// Catches here so that the exception does not unwind through Qt's event loop. The event then
// counts as not handled.
bool TCrashReportingApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    // exit only asks the event loop to end with code 1. This method still returns normally, and
    // the loop stops once control is back in it.
    if (HandleException(std::current_exception()) == TCrashAction::Close) QCoreApplication::exit(1);
    return false;
  }
}

// ---- terminate and fatal signals -------------------------------------------------------------

namespace {

std::terminate_handler gPreviousTerminate = nullptr;
bool gInstalled = false;

// Prepared at installation, read by the signal handler.
int gSignalFile = -1;
std::string gSignalFileName;
std::string gSignalReportHead;  // the subject up to "(" (the signal follows)
std::string gSignalReportBody;  // the header fields
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The earlier actions, at the same index as their signal in FatalSignals. They are filled only
// when the signal handlers are installed.
struct sigaction gPreviousActions[std::size(FatalSignals)];

// write may take fewer bytes than asked, so the loop goes on with the rest. An error or a zero
// result ends it quietly, as a signal handler has nobody to tell.
void WriteAll(int Fd, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::write(Fd, Data, Size);
    if (n <= 0) return;
    Data += n;
    Size -= static_cast<size_t>(n);
  }
}

// Formats without printf, which is not allowed in a signal handler. Digits are filled in from the
// end of the buffer: 11 puts '1' at index 15 and 14, and two bytes are written from index 14.
void WriteNumber(int Fd, int Value) {
  char buf[16];
  int i = sizeof buf;
  // The sign is removed in unsigned arithmetic, because negating the smallest int would overflow.
  unsigned v = Value < 0 ? 0u - static_cast<unsigned>(Value) : static_cast<unsigned>(Value);
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && i > 1);
  if (Value < 0) buf[--i] = '-';
  WriteAll(Fd, buf + i, sizeof buf - static_cast<size_t>(i));
}

// Must not allocate, lock or build strings, since the signal may have struck in the middle of any
// of these. The signal raised at the end is blocked while the handler runs and, with the default
// action set, ends the process when it returns.
void OnFatalSignal(int Signal) {
  if (gSignalFile >= 0) {
    WriteAll(gSignalFile, gSignalReportHead.data(), gSignalReportHead.size());
    WriteNumber(gSignalFile, Signal);
    // Closes the bracket left open in gSignalReportHead: for signal 11 the subject ends in
    // "(Signal 11)" with the unchanged resource text. A blank line follows, as in
    // TCrashReport::Text.
    WriteAll(gSignalFile, ")\n\n", 3);
    WriteAll(gSignalFile, gSignalReportBody.data(), gSignalReportBody.size());
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, n, gSignalFile);
    ::fsync(gSignalFile);
  }
  // Ends the process as the signal would have.
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

void OnTerminate() {
  try {
    // current_exception is null when terminate was called with no exception in flight;
    // MakeCrashReport has a message for that case.
    const TCrashReport report = MakeCrashReport(std::current_exception());
    if (SaveCrashReport(report, report.FileName))
      std::fprintf(stderr, "%s\n%s\n", report.Subject.c_str(), report.FileName.c_str());
  } catch (...) {
    // The program is ending: a report that cannot be made is given up, the ending goes on.
  }
  if (gPreviousTerminate)
    gPreviousTerminate();
  // A terminate handler must not return, so this covers a missing earlier handler as well as one
  // that comes back.
  std::abort();
}

}  // namespace

// Decided when the program is built: one pair of macros is defined by the compiler, the other test
// goes through __has_feature. That test needs its own nested #if, because a preprocessor without
// __has_feature could not parse it on the #elif line.
bool CrashSignalsDisabledBySanitizers() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

void InstallCrashReports() { InstallCrashReports(!CrashSignalsDisabledBySanitizers()); }

void InstallCrashReports(bool WithFatalSignals) {
  // A second call changes nothing, even if it asks for the signal handlers and the first did not.
  // Uninstall first to change that choice.
  if (gInstalled) return;
  gInstalled = true;
  gPreviousTerminate = std::set_terminate(&OnTerminate);
  if (!WithFatalSignals) return;

  // This exception only serves to obtain the file name and the header fields of a report that is
  // no user report. They are fixed now because the handler cannot build them.
  const TCrashReport report = MakeCrashReport(std::make_exception_ptr(Exception(std::string())));
  gSignalFileName = report.FileName;
  // With an empty text the subject ends in "()". Dropping the last character leaves "(", and the
  // resource text up to "%d" adds "Signal "; the handler supplies the number and the bracket.
  gSignalReportHead = CrashReportSubject(false, std::string());
  gSignalReportHead.resize(gSignalReportHead.size() - 1);  // without the ")"
  gSignalReportHead += LoadResString(SCrashSignal).substr(0, LoadResString(SCrashSignal).find("%d"));
  for (const auto& [name, value] : report.Header)
    gSignalReportBody += name + std::string(name.size() < 18 ? 18 - name.size() : 1, ' ') + ": " + value + "\n";
  gSignalReportBody += "\n";
  platform::ForceDirectories(fs::path(gSignalFileName).parent_path().string());
  // O_APPEND without O_TRUNC keeps the contents of a report left by an earlier run, O_CLOEXEC
  // keeps the descriptor from programs started later, and 0600 lets only the user read a newly
  // created file.
  gSignalFile = ::open(gSignalFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // backtrace loads its unwinder on first use, which is not safe inside a signal handler.
  void* frame[1];
  (void)::backtrace(frame, 1);
  struct sigaction action {};
  action.sa_handler = &OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // Puts the default action back as the handler is entered, so it runs at most once for a given
  // signal.
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(FatalSignals); ++i) ::sigaction(FatalSignals[i], &action, &gPreviousActions[i]);
}

void UninstallCrashReports() {
  if (!gInstalled) return;
  gInstalled = false;
  std::set_terminate(gPreviousTerminate);
  gPreviousTerminate = nullptr;
  // No descriptor and no name means that only the terminate handler was installed.
  // gPreviousActions was then not filled, and restoring from it would overwrite actions this code
  // did not set.
  if (gSignalFile < 0 && gSignalFileName.empty()) return;
  for (size_t i = 0; i < std::size(FatalSignals); ++i) ::sigaction(FatalSignals[i], &gPreviousActions[i], nullptr);
  if (gSignalFile >= 0) {
    struct stat st {};
    // The file was made at installation: nothing in it, nothing to keep.
    if (::fstat(gSignalFile, &st) == 0 && st.st_size == 0) ::unlink(gSignalFileName.c_str());
    ::close(gSignalFile);
    gSignalFile = -1;
  }
  // Cleared so that a later installation without signal handlers is recognised by the test above.
  gSignalFileName.clear();
}

Unit CrashReportsUnit{"CrashReports", &InstallCrashReports, &UninstallCrashReports};

}  // namespace qb::shell
