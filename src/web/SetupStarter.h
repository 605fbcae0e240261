#pragma once
// The setup-starter mode without its window: the updater's copy of the program downloads the
// setup, runs it silently ("/update SILENT=TRUE") and follows it, then starts the (updated)
// program again with the document. The setup's conventions: exit code 9876 means "repaired,
// a second installation may follow" (its window's title holds "Installations-Assistent"), 1373
// means "administrator rights needed". A process's exit status here has 8 bits, so their low
// bytes 148 and 93 are compared.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "web/Updater.h"

namespace qb {

enum TUpdateState : uint8_t {
  usStarting,
  usInstalling,
  usRepairFinished,
  usInitSecondInstallFinished,
  usFinished,
  usError,
};

// A started setup.
class ISetupProcess {
 public:
  virtual ~ISetupProcess() = default;
  // Waits at most TimeoutMs; true when the process has ended (ExitCode then holds its status).
  virtual bool Wait(int32_t TimeoutMs, int32_t& ExitCode) = 0;
};

// Where the starter meets the system; tests fake it.
class ISetupEnvironment {
 public:
  virtual ~ISetupEnvironment() = default;
  // Starts the program (never elevated). On failure null, with ErrorCode in the table's
  // numbering (5 access denied, 8 out of memory, 1155 not a program) or -1 and ErrorText.
  virtual std::unique_ptr<ISetupProcess> Start(const std::string& Program, const std::vector<std::string>& Args,
                                               int32_t& ErrorCode, std::string& ErrorText) = 0;
  // Whether a top-level window whose title contains Part exists.
  virtual bool WindowExists(const std::string& Part) = 0;
  virtual void Sleep(int32_t Milliseconds) = 0;
};

// The system's environment: posix_spawn and waitpid, the installed window finder, real sleeps.
ISetupEnvironment& SystemSetupEnvironment();
// How windows are found by title (the shell installs the X11 one; none: no window is found).
using TWindowFinder = std::function<bool(const std::string& TitlePart)>;
void SetWindowFinder(TWindowFinder Finder);

QB_RESOURCESTRING(SStepInstalling, "Führt die Installation des Updates aus.")
QB_RESOURCESTRING(SStepPleaseWait, "Update wird installiert, bitte warten Sie ...")
QB_RESOURCESTRING(SStepAborted, "Download wurde abgebrochen")
QB_RESOURCESTRING(SStepFinished, "Das Update ist abgeschlossen.\r\nBitte starten Sie \"%s\" neu.")
QB_RESOURCESTRING(SStepCannotStart, "\"%s\" konnte nicht gestartet werden")
QB_RESOURCESTRING(SStepDuringInstall, "während Installation")
QB_RESOURCESTRING(SSetupAccessDenied, "Zugriff verweigert")
QB_RESOURCESTRING(SSetupOutOfMemory, "Nicht genügend Speicher")
QB_RESOURCESTRING(SSetupAccessViolation, "Zugriffsverletzung")
QB_RESOURCESTRING(SSetupNoAssociation, "Keine Dateiverknüpfung")
QB_RESOURCESTRING(SSetupDllNotFound, "Bibliothek nicht gefunden")
QB_RESOURCESTRING(SSetupCancelled, "Abgebrochen")
QB_RESOURCESTRING(SSetupAdminRequired, "Administratorrechte sind erforderlich")
QB_RESOURCESTRING(SSetupOtherError, "Fehler \"%s\" ist aufgetreten")

class TUpdateStarter {
 public:
  explicit TUpdateStarter(const std::string& aFileName, ISetupEnvironment& Environment = SystemSetupEnvironment());
  // Runs the setup and follows it; false when the file does not exist or could not be started.
  bool RunSetup();

  const std::string& StepInfo() const noexcept { return FStepInfo; }
  TUpdateState UpdateState() const noexcept { return FUpdateState; }
  // Stores the state and raises OnUpdateStep.
  void SetUpdateState(TUpdateState Value);
  std::function<void(TUpdateStarter&)> OnUpdateStep;

  static constexpr const char* InstParams = "/update SILENT=TRUE";

 private:
  void HandleError(int32_t Code, const std::string& Text);
  void WaitForSecondInstall();
  std::string FFileName;
  std::string FStepInfo;
  TUpdateState FUpdateState = usStarting;
  ISetupEnvironment& FEnvironment;
};

// The setup-starter window's logic; the window shows what it is told through the view.
class TSetupStarter {
 public:
  class IView {
   public:
    virtual ~IView() = default;
    virtual void SetStepInfo(const std::string& Text) = 0;
    // A position in percent (ends the marquee), or -1 for the marquee.
    virtual void SetBar(int32_t Percent) = 0;
    // After a cancelled download: the retry button (and "Schließen" beside it).
    virtual void ShowRetry() = 0;
    // At the end without a program to start: only "Schließen".
    virtual void ShowCloseOnly() = 0;
    virtual void ShowError(const std::string& Text) = 0;
    virtual void Repaint() = 0;
    virtual void Close() = 0;
  };

  TSetupStarter(IView& View, ISetupEnvironment& Environment = SystemSetupEnvironment());

  // "a": address|width|height of the information channel.
  void SetAdInfo(const std::string& Value);
  void SetDownloadURL(const std::string& Value);
  void SetParentExe(const std::string& Value) { FParentExe = Value; }
  void SetLastProjectFile(const std::string& Value) { FLastProjectFile = Value; }

  // The setup step (two seconds after the window showed).
  void StartSetup();
  // Starts the program again with the document, then closes the window.
  void StartApp();

  TUpdater& Updater() { return FUpdater; }
  const std::string& ParentExe() const noexcept { return FParentExe; }
  int32_t AdWidth() const noexcept { return FAdWidth; }
  int32_t AdHeight() const noexcept { return FAdHeight; }

 private:
  void OnUpdateStep(TUpdateStarter& Starter);
  IView& FView;
  ISetupEnvironment& FEnvironment;
  TUpdater FUpdater;
  std::string FDownloadURL;
  std::string FLastProjectFile;
  std::string FParentExe;
  int32_t FAdWidth = 1000;
  int32_t FAdHeight = 290;
};

}  // namespace qb
