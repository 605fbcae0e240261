#pragma once
// Crash reports: what the program does with an exception nobody caught. A report carries a
// subject, header fields (version, name, "user report") and the exception; it is saved as
// "bugreport_<program>.txt" in the user's data folder of the program and can be mailed through
// the user's mail program (platform/Mail.h).
//
// Three ways in:
//   - an exception out of an event handler (TCrashReportingApplication::notify): the report
//     window offers to send or save the report, to go on or to close the program; a user
//     report (TSmartInspectException "Fehlerreport", raised by "&Fehlerbericht senden")
//     leads to the send assistant instead, which mails the report with the user's details;
//   - std::terminate (an exception that left a thread, say): the report is saved, its name
//     written to stderr, and the process ends as it would have;
//   - fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): a report prepared at
//     installation goes into a file opened at installation, with the signal and a stack
//     trace, using only calls that are safe in a signal handler; the signal then ends the
//     process. Left off when the program runs under the address or thread sanitizer, which
//     report those signals themselves.
#include <QApplication>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/Units.h"

class QWidget;

namespace qb::shell {

// The exception of an explicit user report.
QB_EXCEPTION(TSmartInspectException, Exception)

QB_RESOURCESTRING(SCrashUserReport, "Fehlerreport")
QB_RESOURCESTRING(SCrashUserReportKind, "Anwenderreport")
QB_RESOURCESTRING(SCrashTitle, "Fehlerbericht senden: %appname%")
QB_RESOURCESTRING(SCrashMessage, "Ein Fehler ist in der Anwendung aufgetreten.")
QB_RESOURCESTRING(SCrashSendButton, "Fehlerbericht senden")
QB_RESOURCESTRING(SCrashSaveButton, "Fehlerbericht speichern")
QB_RESOURCESTRING(SCrashContinueButton, "Anwendung fortsetzen")
QB_RESOURCESTRING(SCrashCloseButton, "Anwendung schließen")
QB_RESOURCESTRING(SCrashOKButton, "&OK")
QB_RESOURCESTRING(SCrashDetailsButton, "&Details")
QB_RESOURCESTRING(SCrashMailBody, "%bugReport%")
QB_RESOURCESTRING(SCrashSendFailed, "Leider konnte der Fehlerbericht nicht gesendet werden: %s")
QB_RESOURCESTRING(SCrashNoMailProgram,
                  "Es ist kein E-Mail-Programm installiert, das ihn übernehmen kann (\"xdg-email\" aus dem Paket "
                  "xdg-utils).")
QB_RESOURCESTRING(SCrashReportKeptIn, "Der Bericht wurde in der Datei \"%s\" gespeichert.")
QB_RESOURCESTRING(SCrashInvalidEMail,
                  "\"%s\" ist keine E-Mail-Adresse. Geben Sie eine Adresse der Form name@beispiel.de ein oder "
                  "lassen Sie das Feld leer.")
QB_RESOURCESTRING(SCrashAssistantTitle, "Fehlerbericht senden")
QB_RESOURCESTRING(SCrashNext, "Weiter")
QB_RESOURCESTRING(SCrashSkip, "Überspringen")
QB_RESOURCESTRING(SCrashCancel, "Abbrechen")
QB_RESOURCESTRING(SCrashContactTitle, "Kontakt-Informationen")
QB_RESOURCESTRING(SCrashContactName, "Ihr Name:")
QB_RESOURCESTRING(SCrashContactEMail, "Ihre E-Mail-Adresse:")
QB_RESOURCESTRING(SCrashContactStore, "Einstellungen speichern")
QB_RESOURCESTRING(SCrashDetailsTitle, "Fehler-Details")
QB_RESOURCESTRING(SCrashDetailsQuestion, "In welcher Situation trat der Fehler auf?")
QB_RESOURCESTRING(SCrashScreenshotTitle, "Screenshot")
QB_RESOURCESTRING(SCrashScreenshotAttach, "Screenshot senden")
QB_RESOURCESTRING(SCrashNoException, "Programmende ohne Ausnahme")
QB_RESOURCESTRING(SCrashSignal, "Signal %d")

// Where mailed reports go.
inline constexpr const char* CrashReportRecipient = "bugreport@kelvaron.example";

struct TCrashReport {
  bool UserReport = false;
  std::string ExceptionClass;
  std::string ExceptionMessage;
  std::string FileName;
  std::string Subject;
  // "AppVersion", "AppName", "GDI objects", "user objects", "user report", in this order.
  std::vector<std::pair<std::string, std::string>> Header;
  // From the send assistant.
  std::string ContactName, ContactEMail, Details;
  std::vector<std::string> Attachments;

  // The report as text: subject, header fields, the exception, the user's details.
  std::string Text() const;
  const std::string& HeaderValue(const std::string& Name) const;
};

// "Fehlerreport - <title> <version> - (<Anwenderreport or the exception text>)".
std::string CrashReportSubject(bool UserReport, const std::string& ExceptionText);
// The user's data folder of the program + "bugreport_" + the program file's name with ".txt"
// in place of its extension.
std::string CrashReportFileName();
// The report of an exception (nil: the process ends without one).
TCrashReport MakeCrashReport(std::exception_ptr Exception);
// Writes the report's text to its file, replacing the file only once the text is complete.
bool SaveCrashReport(const TCrashReport& Report, const std::string& FileName);
// The files a user report takes along when they exist: "log0.sil" beside the log file (this
// build names none) and the CD-burning library's debug file named by the string value
// "DebugFileName" under HKEY_CURRENT_USER "\Software\Rocket Division Software\StarBurn".
std::vector<std::string> UserReportAttachments();
// Hands the report to the user's mail program (body: the report's text; the report's
// attachments); the mail interface's result code (0 success).
int32_t MailCrashReport(const TCrashReport& Report);

enum class TCrashAction : uint8_t { Continue, Close };
// Saves the report and shows the report window (a user report: the send assistant) through
// the prompt service; answers whether the program goes on. An exception during the handling
// of another is only saved.
TCrashAction HandleException(std::exception_ptr Exception, QWidget* Parent = nullptr);

// The application object of the program: exceptions out of event handlers reach the crash
// report instead of ending the process; closing from the report window ends the event loop
// with exit code 1.
class TCrashReportingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override;
};

// Whether the fatal-signal handlers are left off (address or thread sanitizer built in).
bool CrashSignalsDisabledBySanitizers();
// Sets the terminate handler and (unless disabled) the fatal-signal handlers with their
// pre-opened report file; Uninstall restores the earlier handlers and removes the report file
// when nothing was written to it.
void InstallCrashReports();
// The same with the fatal-signal handlers on or off as asked.
void InstallCrashReports(bool WithFatalSignals);
void UninstallCrashReports();

// Installs the handlers at initialisation, restores them at finalisation.
extern Unit CrashReportsUnit;

}  // namespace qb::shell
