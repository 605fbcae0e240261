#include "app/QuillborneProgram.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/ProgramUnits.h"
#include "saverbuild/CDWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "controls/CannotPlayVideoForm.h"
#include "controls/D3DSettingDialogForm.h"
#include "controls/DXPlayerStartupHint.h"
#include "controls/DontShowAgainDialogs.h"
#include "controls/PicFormatOptionsDialog.h"
#include "controls/PromptService.h"
#include "controls/MusicPropertiesFrame.h"
#include "controls/PropertiesListFrame.h"
#include "controls/PropertyFrameDialog.h"
#include "controls/TransitionPropertyFrame.h"
#include "core/AfterInitialization.h"
#include "core/Format.h"
#include "core/ParameterParser.h"
#include "core/ScopeGuard.h"
#include "designforms/VisualDesignHelperDummyForm.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/DocumentOpenFindings.h"
#include "editor/EditorTasks.h"
#include "editor/MultiPropEditorFrame.h"
#include "editor/MusicEditorFrame.h"
#include "editor/OptionsDialogs.h"
#include "objects/TextIntf.h"
#include "platform/BackgroundWorker.h"
#include "platform/Registry.h"
#include "player/BaseSlideShowPlayer.h"
#include "platform/ui/QtDispatcher.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/AppStart.h"
#include "shell/BusyWindow.h"
#include "shell/CommandLine.h"
#include "shell/CrashReports.h"
#include "shell/Languages.h"
#include "shell/OptionPages.h"
#include "shell/QtWebDialogs.h"
#include "shell/RecentFiles.h"
#include "app/ScreenSaverMainForm.h"
#include "shell/SetupStarterForm.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/LoadReport.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

QB_RESOURCESTRING(SStartDocumentNotOpened, "Die Datei \"%s\" kann nicht geöffnet werden.")
QB_RESOURCESTRING(SStartDocumentProtected,
                  "Die Fennick beinhaltet geschützte Dateien. Sie kann nicht geöffnet, sondern nur noch abgespielt werden.")

namespace {

// The main window's "Optionen" shows the program options dialog.
Unit ProgramOptionsFormUnit{"ProgramOptionsForm", [] { shell::SetProgramOptionsFormMaker(&MakeProgramOptionsForm); },
                            [] { shell::SetProgramOptionsFormMaker(nullptr); }};

// The slideshow collector asks the text objects for their fonts.
Unit CollectorTextFontsUnit{"CollectorTextFonts",
                            [] {
                              SetCollectorTextFontQuery([](TSlideShowObject* Obj, std::string& FontName,
                                                           TFontStyles& Style) {
                                Ref<ITextObject> text = Obj ? Query<ITextObject>(Ref<IInterface>(Obj->AsIInterface()))
                                                            : nullptr;
                                if (!text || !text->HasFont()) return false;
                                const TFont font = text->GetFont();
                                FontName = font.Name;
                                Style = font.Style;
                                return true;
                              });
                            },
                            [] { SetCollectorTextFontQuery({}); }};

// The slideshow collector asks the show's player class for the files it consists of (the
// screen-saver program, the logo beside the program), the main program file first.
Unit CollectorPlayerUnit{"CollectorPlayer",
                         [] {
                           SetCollectorPlayerQuery([](TSlideShow& SlideShow) -> Ref<IFilename> {
                             Owned<TBaseSlideShowPlayer> player(CreateSlideShowPlayer(&SlideShow));
                             if (!player) return nullptr;
                             Ref<TIFilenameContainer> files(New<TIFilenameContainer>());
                             for (const std::string& name : player->GetAllFilenames()) files->Files().Add(name);
                             return Ref<IFilename>(files.get());
                           });
                         },
                         [] { SetCollectorPlayerQuery({}); }};

class TUnitsScope {
 public:
  explicit TUnitsScope(std::vector<Unit*> Units) : FUnits(std::move(Units)) {
    auto finalize = OnFailure([&] { FinalizeUnits(FUnits); });
    InitializeUnits(FUnits);
  }
  ~TUnitsScope() { FinalizeUnits(FUnits); }
  TUnitsScope(const TUnitsScope&) = delete;
  TUnitsScope& operator=(const TUnitsScope&) = delete;

 private:
  std::vector<Unit*> FUnits;
};

// SIGTERM closes the main window as its close button does, so that the event loop ends with 0
// and the units are finalised (their temp folders removed) instead of the process vanishing.
// The handler only writes to a pipe that the event loop watches.
int gTermSignalPipe[2] = {-1, -1};

void OnTermSignal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(gTermSignalPipe[1], &byte, 1);
  errno = saved;
}

class TTermSignalCloser {
 public:
  explicit TTermSignalCloser(QWidget* Window) {
    if (::pipe2(gTermSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    FNotifier = std::make_unique<QSocketNotifier>(gTermSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, Window, [Window] {
      char bytes[16];
      while (::read(gTermSignalPipe[0], bytes, sizeof bytes) > 0) {
      }
      Window->close();
    });
    struct sigaction action {};
    action.sa_handler = &OnTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    FInstalled = ::sigaction(SIGTERM, &action, &FPrevious) == 0;
  }
  ~TTermSignalCloser() {
    if (FInstalled) ::sigaction(SIGTERM, &FPrevious, nullptr);
    FNotifier.reset();
    for (int& fd : gTermSignalPipe)
      if (fd >= 0) {
        ::close(fd);
        fd = -1;
      }
  }
  TTermSignalCloser(const TTermSignalCloser&) = delete;
  TTermSignalCloser& operator=(const TTermSignalCloser&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> FNotifier;
  struct sigaction FPrevious {};
  bool FInstalled = false;
};

// Test-only: with QB_TEST_CRASH_WITH_SIGSEGV=1 the program raises SIGSEGV once its main window
// shows, so that tests can check the report of a crash. The fatal-signal handlers are put on
// for it even in builds with the sanitizers, which otherwise report those signals themselves.
bool CrashRequestedByTest() {
  const char* value = std::getenv("QB_TEST_CRASH_WITH_SIGSEGV");
  return value && std::strcmp(value, "1") == 0;
}

void LoadProgramPropertiesOfEntry() {
  TProgramProperties* properties = GetProgramProperties();
  if (!properties) return;
  properties->LoadFromRegistry(ProgramPropertiesKey, 0x501, 0x502, platform::HKEY_LOCAL_MACHINE);
  properties->LoadFromRegistry(ProgramPropertiesKey, 0x501, 0x502, platform::HKEY_CURRENT_USER);
}

}  // namespace

std::vector<Unit*> QuillborneUnits() {
  std::vector<Unit*> units = ProgramUnits(platform::QtDispatcherUnit);
  // The player windows (the preview plays in them).
  const std::vector<Unit*> windows = PlayerWindowUnits();
  units.insert(units.end(), windows.begin(), windows.end());
  const std::vector<Unit*> more = {
      // The editor's dialogs and the slideshow collector.
      &CDWizardUnit,
      &controls::PicFormatOptionsDialogUnit,
      &controls::TransitionPropertyFrameUnit,
      &CannotPlayVideoFormUnit,
      &controls::D3DSettingDialogUnit,
      &DXPlayerStartupHintUnit,
      &controls::DontShowAgainDialogsUnit,
      &controls::PropertyFrameDialogUnit,
      &CollectorTextFontsUnit,
      &CollectorPlayerUnit,
      // The options dialogs with their pages, and the frame that edits several objects at once.
      &controls::PropertiesListFrameUnit,
      &controls::MusicPropertiesFrameUnit,
      &MusicEditorFrameUnit,
      &MultiPropEditorFrameUnit,
      &ProgramOptionsFormUnit,
      // The screen-saver wizard's settings and pages.
      &ScreenSaverWizardUnit,
      // The screen-saver window's composing page, and the popup form of the layout designer's
      // canvas (the designer view is on the page).
      &shell::CreateSlideShowFrameUnit,
      &VisualDesignHelperFormsUnit,
      // The application shell: crash reports, languages, the busy window, the web dialogs.
      &shell::CrashReportsUnit,
      &shell::LanguagesUnit,
      &shell::BusyWindowUnit,
      &shell::OptionPagesUnit,
      &ShellWebUnit,
  };
  units.insert(units.end(), more.begin(), more.end());
  return units;
}

// The show named on the command line opens through the editor core's document: nothing needs
// saving before it, and unlike the file operations' silent open, a show that cannot be read is
// reported (the window then starts with an empty show), and so is what was noticed while a show
// opened (damage passed over or mended, files that are not there).
bool OpenStartDocument(QWidget* Window, const std::string& FileName) {
  Ref<IMainApplication> app = GetMainApplication();
  Ref<ISlideShowDocument> document = app ? Query<ISlideShowDocument>(app->GetDocument()) : nullptr;
  if (!document || FileName.empty()) return false;
  std::string error;
  try {
    Ref<IInterface> loaded;
    // What the readers pass over or read only in part, and what was mended after the load.
    Ref<IErrorCounter> findings(New<TErrorCounterImp>());
    uint8_t result = 0;
    bool damaged = false;
    int64_t damagedAt = -1;
    {
      TLoadReportScope report(findings.get());
      result = document->DocumentOpen(FileName, loaded);
      damaged = report.Damaged();
      damagedAt = report.DamagedAt();
    }
    if (result & (1u << sslrEncryptedFiles)) {
      error = LoadResString(SStartDocumentProtected);
    } else if (result & (1u << sslrOk)) {
      if (Ref<shell::IMRUManager> manager = shell::GetMRUManager())
        if (Ref<IApplicationInfo> info = TryGetApplicationInfo())
          if (Ref<shell::IMRUList> list = manager->GetMRUList(info->ApplicationTitle())) list->AddFilename(FileName);
      ReportDocumentOpenFindings(document.get(), FileName, findings.get(), damaged, damagedAt);
      return true;
    } else if (!(result & (1u << sslrOldVersion))) {
      // Missing, unreadable or damaged: the user learns why the show stays empty.
      error = WithFileFailureReason(Format(LoadResString(SStartDocumentNotOpened), FileName));
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty())
    controls::GetPromptService().MessageBox(Window, "", error, mtError, {mbOK});
  return false;
}

int RunQuillborne(int argc, char** argv) { return RunQuillborne(argc, argv, {}); }

int RunQuillborne(int argc, char** argv, const std::function<void(QWidget* MainWindow)>& OnMainWindow) {
  std::vector<std::string> arguments(argv, argv + argc);
  SetProcessArguments(arguments);
  // Picture-sized buffers (a decoded photograph and its working copies, made by the thumbnail
  // walker, the resampling workers and the main thread) are mapped on their own and go back to
  // the system when freed. glibc's default raises its threshold to the largest such buffer freed
  // so far; from then on they are carved from the threads' arenas, and what they leave free
  // stays with the process until a trim (after 1,000 thumbnails two to four times what they need).
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // A file that grows past the process's size limit fails its write (EFBIG), which the save
  // reports, instead of the signal ending the program with the show unsaved.
  ::signal(SIGXFSZ, SIG_IGN);
  // The layout designer and the storyboard decode their pictures on workers, so that typing
  // and scrolling never wait for a file.
  platform::SetBackgroundDecodingEnabled(true);
  const shell::TCommandLine commandLine = shell::ReadCommandLine(GetCommandLineParser());
  shell::TCrashReportingApplication application(argc, argv);
  TUnitsScope units(QuillborneUnits());
  if (commandLine.Mode == shell::TStartMode::SetupStarter) {
    shell::RunAppStart(commandLine.Flags);
    const shell::TSetupStarterArguments& s = commandLine.SetupStarter;
    return RunSetupStarterMode(s.AdInfo, s.DownloadURL, s.ParentExe, s.LastProjectFile);
  }
  shell::RunAppStart(commandLine.Flags);
  LoadProgramPropertiesOfEntry();
  // The clipboard formats that carry references are named per running program; before this
  // nothing offers them.
  RegisterSlideShowClipboardFormats();
  int result = 0;
  {
    auto window = std::make_unique<shell::TScreenSaverMainForm>();
    // Plug-in tasks run their dialogs over the main window.
    SetTaskMainWindow(window.get());
    window->show();
    TTermSignalCloser termination(window.get());
    if (CrashRequestedByTest())
      QTimer::singleShot(0, window.get(), [] {
        shell::UninstallCrashReports();
        shell::InstallCrashReports(true);
        std::raise(SIGSEGV);
      });
    if (!commandLine.DocumentFile.empty()) {
      QWidget* w = window.get();
      const std::string file = commandLine.DocumentFile;
      QTimer::singleShot(0, w, [w, file] { OpenStartDocument(w, file); });
    }
    if (OnMainWindow) {
      QWidget* w = window.get();
      QTimer::singleShot(0, w, [w, OnMainWindow] { OnMainWindow(w); });
    }
    result = QApplication::exec();
    SetTaskMainWindow(nullptr);
  }
  if (Ref<IAfterInitialization> queue = GetAfterRun()) queue->RunList(true);
  return result;
}

}  // namespace qb
