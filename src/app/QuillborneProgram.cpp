#include "app/QuillborneProgram.h"

#include <QTimer>

#include <memory>

#include "app/ProgramUnits.h"
#include "build/CDWizard.h"
#include "build/ScreenSaverWizardPages.h"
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
#include "designer/forms/VisualDesignHelperDummyForm.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/EditorTasks.h"
#include "editor/MultiPropEditorFrame.h"
#include "editor/MusicEditorFrame.h"
#include "editor/OptionsDialogs.h"
#include "objects/TextIntf.h"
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
#include "shell/ScreenSaverMainForm.h"
#include "shell/SetupStarterForm.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

QB_RESOURCESTRING(SStartDocumentNotOpened, "Die Datei \"%s\" kann nicht geöffnet werden.")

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
    try {
      InitializeUnits(FUnits);
    } catch (...) {
      FinalizeUnits(FUnits);
      throw;
    }
  }
  ~TUnitsScope() { FinalizeUnits(FUnits); }
  TUnitsScope(const TUnitsScope&) = delete;
  TUnitsScope& operator=(const TUnitsScope&) = delete;

 private:
  std::vector<Unit*> FUnits;
};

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
// reported (the window then starts with an empty show).
bool OpenStartDocument(QWidget* Window, const std::string& FileName) {
  Ref<IMainApplication> app = GetMainApplication();
  Ref<ISlideShowDocument> document = app ? Query<ISlideShowDocument>(app->GetDocument()) : nullptr;
  if (!document || FileName.empty()) return false;
  std::string error;
  try {
    Ref<IInterface> loaded;
    const uint8_t result = document->DocumentOpen(FileName, loaded);
    if (result & (1u << sslrEncryptedFiles)) {
      error = "Die Fennick beinhaltet geschützte Dateien. Sie kann nicht geöffnet, sondern nur noch abgespielt werden.";
    } else if (result & (1u << sslrOk)) {
      if (Ref<shell::IMRUManager> manager = shell::GetMRUManager())
        if (Ref<IApplicationInfo> info = TryGetApplicationInfo())
          if (Ref<shell::IMRUList> list = manager->GetMRUList(info->ApplicationTitle())) list->AddFilename(FileName);
      return true;
    } else if (!(result & (1u << sslrOldVersion))) {
      // Missing, unreadable or damaged: the user learns why the show stays empty.
      error = Format(LoadResString(SStartDocumentNotOpened), FileName);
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
