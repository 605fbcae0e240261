/*
 * Downloads the setup, runs it and follows it to its end, then starts the program again.
 * TSetupStarter::StartSetup gets the file through FUpdater and hands it to a TUpdateStarter, which
 * starts it through the ISetupEnvironment and blocks until it has ended. Progress comes back
 * through callbacks: SetUpdateState raises OnUpdateStep, and TSetupStarter turns the state into
 * texts and bar positions of its view. The parent program and the document must be set before
 * StartSetup, because the step usFinished already uses them. The window finder is shared by the
 * whole process and guarded by a lock.
 */
#include "web/SetupStarter.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/Format.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "platform/SystemFolders.h"
#include "web/WebCache.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

namespace {

// Guards gFinder, which one thread may replace while another looks for a window.
std::mutex gFinderLock;
TWindowFinder gFinder;

class TSystemSetupProcess : public ISetupProcess {
 public:
  explicit TSystemSetupProcess(std::unique_ptr<platform::TChildProcess> Child) : FChild(std::move(Child)) {}
  bool Wait(int32_t TimeoutMs, int32_t& ExitCode) override {
    int code = 0;
    // Only an ended child writes ExitCode; after a timeout the caller's value stays as it was.
    if (!FChild->Wait(TimeoutMs, code)) return false;
    ExitCode = code;
    return true;
  }

 private:
  std::unique_ptr<platform::TChildProcess> FChild;
};

class TSystemSetupEnvironment : public ISetupEnvironment {
 public:
  std::unique_ptr<ISetupProcess> Start(const std::string& Program, const std::vector<std::string>& Args,
                                       int32_t& ErrorCode, std::string& ErrorText) override {
    std::unique_ptr<platform::TChildProcess> child;
    // The error is an errno value. EACCES and EPERM become 5, ENOMEM 8 and ENOEXEC 1155; another
    // one, say ENOENT, becomes -1, so HandleError takes its default row and shows the strerror
    // text.
    const int error = platform::TChildProcess::Spawn(Program, Args, child);
    if (error == 0) return std::make_unique<TSystemSetupProcess>(std::move(child));
    // The table's numbering where it has a row, else the system's text.
    ErrorCode = error == EACCES || error == EPERM ? 5 : error == ENOMEM ? 8 : error == ENOEXEC ? 1155 : -1;
    ErrorText = std::strerror(error);
    return nullptr;
  }
  bool WindowExists(const std::string& Part) override {
    TWindowFinder finder;
    {
      std::lock_guard lock(gFinderLock);
      // The finder is copied under the lock and called after its release, so a slow finder blocks
      // nobody and may itself call SetWindowFinder without a deadlock.
      finder = gFinder;
    }
    return finder && finder(Part);
  }
  void Sleep(int32_t Milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }
};

std::string AppTitle() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  return info ? info->ApplicationTitle() : std::string();
}

int32_t NumberOr(const std::string& Text, int32_t Default) {
  if (Text.empty()) return Default;
  char* end = nullptr;
  const long v = std::strtol(Text.c_str(), &end, 10);
  // The whole text must be a number: "800" gives 800, while "800px" stops at the "p" and gives the
  // default.
  return (end && *end == 0) ? static_cast<int32_t>(v) : Default;
}

}  // namespace

ISetupEnvironment& SystemSetupEnvironment() {
  static TSystemSetupEnvironment environment;
  return environment;
}

void SetWindowFinder(TWindowFinder Finder) {
  std::lock_guard lock(gFinderLock);
  gFinder = std::move(Finder);
}

// ---- the starter ----------------------------------------------------------------------------

TUpdateStarter::TUpdateStarter(const std::string& aFileName, ISetupEnvironment& Environment)
    : FFileName(aFileName), FEnvironment(Environment) {}

void TUpdateStarter::SetUpdateState(TUpdateState Value) {
  // Stored before the event is raised, because the handler reads the state back through
  // UpdateState().
  FUpdateState = Value;
  if (OnUpdateStep) OnUpdateStep(*this);
}

bool TUpdateStarter::RunSetup() {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FFileName, ec)) return false;
  // Wait overwrites this once the setup has ended.
  int32_t exitCode = 99999;
  SetUpdateState(usInstalling);
  // The download arrived as a plain file: runnable by its owner only.
  std::filesystem::permissions(FFileName, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ec);
  int32_t error = 0;
  std::string errorText;
  std::unique_ptr<ISetupProcess> process =
      FEnvironment.Start(FFileName, platform::SplitCommandLine(InstParams), error, errorText);
  if (!process) {
    HandleError(error, errorText);
    return false;
  }
  // One Wait lasts at most 40 ms, but the loop has no overall limit: RunSetup holds its thread for
  // as long as the setup runs.
  while (!process->Wait(40, exitCode)) {
  }
  // The exit status has 8 bits: 9876 arrives as 148, 1373 as 93.
  if ((exitCode & 0xFF) == (9876 & 0xFF)) {
    SetUpdateState(usRepairFinished);
    WaitForSecondInstall();
  } else if ((exitCode & 0xFF) == (1373 & 0xFF)) {
    // The full code is passed, not the byte 93, since HandleError's table is keyed by it.
    HandleError(1373, std::string());
  } else {
    HandleError(0, std::string());
  }
  return true;
}

// The second installation is followed by its window alone: three seconds for it to appear, a look
// every second until it is gone, then ten seconds more. With no window after the first pause, the
// state goes from usRepairFinished straight to usFinished.
void TUpdateStarter::WaitForSecondInstall() {
  FEnvironment.Sleep(3000);
  if (FEnvironment.WindowExists("Installations-Assistent")) {
    while (FEnvironment.WindowExists("Installations-Assistent")) FEnvironment.Sleep(1000);
    SetUpdateState(usInitSecondInstallFinished);
    FEnvironment.Sleep(10000);
  }
  SetUpdateState(usFinished);
}

void TUpdateStarter::HandleError(int32_t Code, const std::string& Text) {
  switch (Code) {
    case 0:
    case 126:
      SetUpdateState(usFinished);
      return;
    case 5: FStepInfo = LoadResString(SSetupAccessDenied); break;
    case 8: FStepInfo = LoadResString(SSetupOutOfMemory); break;
    case 32: FStepInfo = LoadResString(SSetupAccessViolation); break;
    case 1155: FStepInfo = LoadResString(SSetupNoAssociation); break;
    case 1157: FStepInfo = LoadResString(SSetupDllNotFound); break;
    case 1223: FStepInfo = LoadResString(SSetupCancelled); break;
    case 1373: FStepInfo = LoadResString(SSetupAdminRequired); break;
    default: FStepInfo = ResFmt(SSetupOtherError, Text); break;
  }
  // Must be read before SetUpdateState replaces it. A setup that could not be started gets this
  // suffix too, as RunSetup enters usInstalling before it calls Start.
  if (FUpdateState == usInstalling) FStepInfo += " " + LoadResString(SStepDuringInstall);
  SetUpdateState(usError);
}

// ---- the window's logic ---------------------------------------------------------------------

TSetupStarter::TSetupStarter(IView& View, ISetupEnvironment& Environment) : FView(View), FEnvironment(Environment) {}

// Splits at each bar: "x|800|200" gives the address x, width 800 and height 200. A missing part
// keeps the present size, while an empty or unreadable one gives 1000 or 290.
void TSetupStarter::SetAdInfo(const std::string& Value) {
  if (Value.empty()) return;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto bar = Value.find('|', start);
    parts.push_back(Value.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  FUpdater.SetAdURL(parts[0]);
  if (parts.size() > 1) FAdWidth = NumberOr(parts[1], 1000);
  if (parts.size() > 2) FAdHeight = NumberOr(parts[2], 290);
  FUpdater.SetAdSize(FAdWidth, FAdHeight);
}

void TSetupStarter::SetDownloadURL(const std::string& Value) {
  FDownloadURL = Value;
  FUpdater.SetDownloadURL(Value);
}

void TSetupStarter::StartSetup() {
  FView.SetStepInfo(LoadResString(SStepInstalling));
  FView.SetBar(-1);
  bool somethingToDownload = false;
  if (!FDownloadURL.empty()) {
    FUpdater.SetDownloadURL(FDownloadURL);
    // The updater ignores an address it does not accept, so its own field decides, not the copy
    // kept here.
    somethingToDownload = !FUpdater.FDownloadURL.empty();
  } else {
    bool mandatory = false;
    somethingToDownload = FUpdater.IsUpdateAvailable(mandatory);
  }
  if (!somethingToDownload) {
    FView.ShowError(LoadResString(SUpdateUnknownError) + "\r\n\r\n" + LoadResString(SUpdateManualDownload));
    return;
  }
  if (FUpdater.FUpdateExeName.empty())
    FUpdater.FUpdateExeName =
        platform::ChangeFileExt(platform::ExtractFileName(platform::ProgramFile()), "_Setup.exe");
  std::string setup;
  // With false the updater stops after the download; the file is run below by this process.
  if (!FUpdater.DownloadUpdate(FUpdater.FUpdateExeName, setup, false, FLastProjectFile)) {
    FView.SetStepInfo(LoadResString(SStepAborted));
    FView.SetBar(0);
    FView.ShowRetry();
    return;
  }
  TUpdateStarter starter(setup, FEnvironment);
  starter.OnUpdateStep = [this](TUpdateStarter& S) { OnUpdateStep(S); };
  FView.SetBar(-1);
  if (starter.RunSetup()) {
    // The setup is installed: its cache entry and its private folder go.
    Ref<IDMCache>(New<TCache>())->Invalidate(FUpdater.BuildUrl(FUpdater.FDownloadURL, {}));
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(setup).parent_path(), ec);  // only when empty
  }
}

void TSetupStarter::OnUpdateStep(TUpdateStarter& Starter) {
  switch (Starter.UpdateState()) {
    case usInstalling:
      FView.SetStepInfo(LoadResString(SStepPleaseWait));
      FView.SetBar(50);
      break;
    case usRepairFinished: FView.SetBar(67); break;
    case usInitSecondInstallFinished: FView.SetBar(85); break;
    case usFinished:
      // Runs inside RunSetup, so the program is started before StartSetup has removed the cache
      // entry.
      if (!FParentExe.empty() && platform::FileExistsNotDir(FParentExe)) {
        StartApp();
      } else {
        FView.SetStepInfo(ResFmt(SStepFinished, AppTitle()));
        FView.SetBar(100);
        FView.ShowCloseOnly();
      }
      break;
    case usError:
      FView.SetStepInfo(Starter.StepInfo());
      FView.SetBar(0);
      break;
    default: break;
  }
  FView.Repaint();
}

void TSetupStarter::StartApp() {
  // The program that was running, with the document as one argument of its own.
  std::vector<std::string> args;
  // A document that has been moved or deleted meanwhile is left out, and the program starts
  // without it.
  if (!FLastProjectFile.empty() && platform::FileExistsNotDir(FLastProjectFile)) args.push_back(FLastProjectFile);
  if (!FParentExe.empty() && platform::StartProgram(FParentExe, args)) {
    FView.Close();
    return;
  }
  FView.ShowError(ResFmt(SStepCannotStart, AppTitle()));
}

}  // namespace qb
