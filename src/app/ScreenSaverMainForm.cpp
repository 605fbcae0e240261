#include "app/ScreenSaverMainForm.h"

#include <QCloseEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "controls/OutlookAppFrame.h"
#include "controls/PaintBox32Button.h"
#include "controls/PromptService.h"
#include "core/Format.h"
#include "core/ScopeGuard.h"
#include "document/SlideShow.h"
#include "platform/FilePaths.h"
#include "platform/ScreenSaverHost.h"
#include "platform/ui/QtStrings.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "shell/RecentFiles.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::shell {

namespace {

Ref<ISlideShowDocument> Document() {
  Ref<IMainApplication> app = GetMainApplication();
  return app ? Query<ISlideShowDocument>(app->GetDocument()) : nullptr;
}

TSlideShow* SlideShowOf(IInterface* Show) {
  Ref<ITree> tree = Query<ITree>(Ref<IInterface>(Show));
  return tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
}

std::string Trim(const std::string& S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return S.substr(b, e - b);
}

std::string ScreenSaverMainFormRegPath() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  return info ? info->RegPath() : std::string(RegistryRootKey);
}

std::string ApplicationTitle() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  return info ? info->ApplicationTitle() : std::string();
}

constexpr uint32_t kHotColor = 0x649696FF;  // alpha 0x64, red 0x96, green 0x96, blue 0xFF

}  // namespace

std::string ShowTitleProposal(const std::string& FileName, std::string* LeftOut) {
  return ScreenSaverTitleFromName(ShowBaseName(FileName), LeftOut);
}

std::string ShowBaseName(const std::string& FileName) {
  const std::string name = Trim(FileName);
  if (name.empty()) return {};
  return Trim(std::filesystem::path(name).stem().string());
}

std::vector<std::string> FindInstalledScreenSavers(const std::string& Folder) {
  std::vector<std::string> result;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(Folder, std::filesystem::directory_options::skip_permission_denied,
                                                   ec);
  if (ec) return result;
  for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& p = it->path();
    // A distributable saver set up on this computer is a link, also once its saver is gone.
    if ((it->is_symlink(ec) || it->is_regular_file(ec)) && p.extension() == ".scr") result.push_back(p.string());
  }
  std::sort(result.begin(), result.end());
  return result;
}

std::string DeleteInstalledScreenSaver(const std::string& FileName) {
  std::error_code ec;
  const bool fileDeleted = std::filesystem::remove(FileName, ec) && !ec;
  const bool settingsDeleted = DeleteScreenSaverSettings(ShowBaseName(FileName));
  platform::UninstallScreenSaver(FileName);
  std::string message;
  if (!settingsDeleted) message += LoadResString(SOrganiseSettingsNotDeleted) + "\r\n";
  if (!fileDeleted)
    message += Format(LoadResString(SOrganiseFileNotDeleted), FileName) + "\r\n\r\n" +
               LoadResString(SOrganiseFileLockedHint);
  return message;
}

TScreenSaverMainForm::TScreenSaverMainForm(QWidget* Parent)
    : TBaseOutlookAppMainForm(Parent), FProgress(New<TProgress>()), FErrorCounter(New<TErrorCounter>()) {
  // Recent files: the program's list, named after the program, loaded from "KFDMRU".
  Ref<IMRUManager> manager = RegisterMRUManager();
  Ref<IMRUList> list(static_cast<IMRUList*>(New<TBasicMRUList>()));
  manager->RegisterMRUList(ApplicationTitle(), list.get());
  list->LoadFromRegistry(0, ScreenSaverMainFormRegPath(), ProgramMRUValueName);
  // (Skins do not exist here: the value "Skinning" is neither read nor written.)
  FWizard = std::make_unique<TScreenSaverWizard>(nullptr, static_cast<IProgress*>(FProgress.get()),
                                                 static_cast<IErrorCounter*>(FErrorCounter.get()));
  Subscribe("DocInstanceChanged", &TScreenSaverMainForm::OnDocInstanceChanged, true);
  if (Ref<ISlideShowDocument> document = Document()) document->DocumentNew();
  if (TProgramProperties* properties = GetProgramProperties())
    if (auto* stored = properties->GetProperties<TScreenSaverWizardProperties>()) FWizard->Properties().Assign(stored);
  FWizard->Properties().Title.clear();

  AddPageButton(ComposePageClass, 1, true, kHotColor);
  AddPageButton(SettingsPageClass, 2, true, kHotColor);
  AddPageButton(DestinationPageClass, 3, true, kHotColor);
  AddPageButton(BuildPageClass, 4, true, kHotColor);

  // The organise button at the bottom of the column: its menu is rebuilt whenever it opens.
  FOrganise = new controls::TPaintBox32Button(MenuColumn());
  FOrganise->setObjectName(QStringLiteral("btn_Organise"));
  FOrganise->SetCaption(LoadResString(SOrganiseCaption));
  FOrganise->setToolTip(ToQString(LoadResString(SOrganiseHint)));
  StyleColumnButton(FOrganise);
  FOrganise->SetHotBackgroundColor(kHotColor);
  SetButtonImage(FOrganise, 5, true);
  FOrganise->SetImagesTransparency(220);
  FOrganise->SetHotImagesTransparency(255);
  MenuBottomLayout()->addWidget(FOrganise);
  FMaintenance = new QMenu(this);
  FMaintenance->setObjectName(QStringLiteral("pm_Maintenance"));
  FOrganise->OnClick = [this](controls::TPaintBox32Button* Sender) {
    RebuildMaintenanceMenu();
    FMaintenance->popup(Sender->mapToGlobal(QPoint(Sender->width(), 0)));
  };
  UpdatePages();
}

TScreenSaverMainForm::~TScreenSaverMainForm() {
  // The page shows the window's progress: it goes before the progress does.
  RemovePage();
  Subscribe("DocInstanceChanged", &TScreenSaverMainForm::OnDocInstanceChanged, false);
  if (FComposeSubscribed) Subscribe("SlideShowListModified", &TScreenSaverMainForm::OnSlideShowListModified, false);
  FWizard->SetRenderData(nullptr);
}

void TScreenSaverMainForm::Subscribe(const char* Channel, void (TScreenSaverMainForm::*Handler)(IChangeNotification*),
                                     bool On) {
  Ref<ISlideShowDocument> document = Document();
  Ref<INotificationBroker> broker = document ? document->GetNotificationBroker() : nullptr;
  if (!broker) return;
  TChangeNotifyCallback callback(this, Handler);
  if (On)
    broker->GetBroker(Channel)->AddCallback(callback, nullptr);
  else
    broker->GetBroker(Channel)->RemoveCallback(callback);
}

TSlideShow* TScreenSaverMainForm::SlideShow() const {
  Ref<ISlideShowDocument> document = Document();
  return document ? SlideShowOf(document->GetSlideShow().get()) : nullptr;
}

void TScreenSaverMainForm::UpdatePages() {
  TSlideShow* show = SlideShowOf(FWizard->RenderData());
  const bool hasObjects = show && show->GetObjectCount() > 0;
  const bool titled = !FWizard->Properties().Title.empty();
  SetPageEnabled(ComposePageClass, true);
  SetPageEnabled(SettingsPageClass, hasObjects);
  SetPageEnabled(DestinationPageClass, hasObjects && titled);
  SetPageEnabled(BuildPageClass, hasObjects && titled);
  // No page shows yet (the first page's class is missing): one may show now.
  if (!Frame() && isVisible()) PostSwitchPage(ComposePageClass);
}

void TScreenSaverMainForm::PageShown(controls::TBaseOutlookAppFrame* Frame) {
  TBaseOutlookAppMainForm::PageShown(Frame);
  if (auto* page = dynamic_cast<TfraScreenSaverBase*>(Frame)) page->SetScreenSaverWizard(FWizard.get());
  if (auto* build = dynamic_cast<TfraBuild*>(Frame)) build->Inner()->SetProgress(FProgress.get());
  if (FrameClass() == ComposePageClass && !FComposeSubscribed) {
    Subscribe("SlideShowListModified", &TScreenSaverMainForm::OnSlideShowListModified, true);
    FComposeSubscribed = true;
  }
}

void TScreenSaverMainForm::PageHidden(controls::TBaseOutlookAppFrame* Frame) {
  TBaseOutlookAppMainForm::PageHidden(Frame);
  if (FComposeSubscribed) {
    Subscribe("SlideShowListModified", &TScreenSaverMainForm::OnSlideShowListModified, false);
    FComposeSubscribed = false;
  }
}

void TScreenSaverMainForm::OnSlideShowListModified(IChangeNotification*) { UpdatePages(); }

void TScreenSaverMainForm::OnDocInstanceChanged(IChangeNotification*) {
  TSlideShow* s = SlideShow();
  TSlideShow* previous = SlideShowOf(FWizard->RenderData());
  // Another show never carries the title of the show before into a build (its saver would
  // replace that show's saver): it begins with the title it was last built with, else with none
  // (a saved show is asked about below). The same file opened again keeps the title in use, and
  // so does a show whose own name the title is.
  // A new show (never saved) also begins with the display time of the stored default settings.
  // The answer to the question below is the show's as its title is: a show whose name the user
  // took ("Yes") comes back with it, and one whose name was refused ("No", kept as an empty
  // title) is not asked again.
  bool storedTitle = false, answered = false;
  const std::string showFile = s ? Trim(s->GetFilename()) : std::string();
  if (s && s != previous) {
    const std::string& file = showFile;
    const bool sameFile = previous && !file.empty() && file == Trim(previous->GetFilename());
    std::string title, leftOut;
    answered = !file.empty() && ReadShowScreenSaverTitle(platform::LocalFullName(file), title);
    // A title kept by an earlier version may hold what a title may not (it took the show's name
    // as it was): it comes back as that name is proposed now, and the settings page says what it
    // left out.
    if (answered && !IsValidScreenSaverTitle(title)) title = ScreenSaverTitleFromName(title, &leftOut);
    storedTitle = answered && !title.empty();
    if (storedTitle) {
      FWizard->Properties().Title = title;
      FWizard->SetTitleLeftOut(leftOut);
    } else if (!sameFile && (file.empty() || FWizard->Properties().Title != ShowTitleProposal(file))) {
      FWizard->Properties().Title.clear();
      FWizard->SetTitleLeftOut({});
    }
    if (file.empty() && s->GetObjectCount() == 0) s->SetStandardDuration(StoredPictureDuration());
  }
  if (FNewSlideShowName.empty() && s && !Trim(s->GetFilename()).empty() && s->GetObjectCount() == 0)
    FNewSlideShowName = ShowTitleProposal(s->GetFilename());
  Ref<ISlideShowDocument> document = Document();
  Ref<ITree> tree = s && document ? Query<ITree>(document->GetSlideShow()) : nullptr;
  FWizard->SetRenderData(tree.get());
  UpdatePages();
  // A settings page that shows shows the new show's title and display time.
  if (dynamic_cast<TfraScreenSaverBase*>(Frame())) RefreshPages(true);
  // The show's name as a title proposes it: only what a title may hold.
  std::string leftOut;
  const std::string name = s ? ShowTitleProposal(s->GetFilename(), &leftOut) : std::string();
  if (s && s->GetObjectCount() > 0 && s != previous && !answered && !name.empty() && name != FNewSlideShowName &&
      name != FWizard->Properties().Title) {
    const bool yes = controls::GetPromptService().MessageBox(this, "", LoadResString(SAskTitleFromFile), mtConfirmation,
                                                             {mbYes, mbNo}) == mrYes;
    (void)WriteShowScreenSaverTitle(platform::LocalFullName(showFile), yes ? name : std::string());
    if (yes) {
      FWizard->Properties().Title = name;
      FWizard->SetTitleLeftOut(leftOut);
      UpdatePages();
      RefreshPages(true);
    }
  }
}

int32_t TScreenSaverMainForm::StoredPictureDuration() const {
  if (TProgramProperties* properties = GetProgramProperties())
    if (auto* stored = properties->GetProperties<TScreenSaverWizardProperties>())
      return stored->DefaultScreenSaverProperties()->PictureDuration;
  return FWizard->Properties().DefaultScreenSaverProperties()->PictureDuration;
}

void TScreenSaverMainForm::RebuildMaintenanceMenu() {
  FMaintenance->clear();
  FMaintainanceList = FindInstalledScreenSavers(GetScreenSaversFolder());
  for (size_t i = 0; i < FMaintainanceList.size(); ++i) {
    QMenu* item = FMaintenance->addMenu(ToQString(ShowBaseName(FMaintainanceList[i])));
    item->addAction(ToQString(LoadResString(SOrganiseActivate)), this, [this, i] { MaintenanceAction(i, 2); });
    item->addAction(ToQString(LoadResString(SOrganiseDelete)), this, [this, i] { MaintenanceAction(i, 1); });
  }
  if (FMaintainanceList.empty()) FMaintenance->addAction(ToQString(LoadResString(SOrganiseNone)))->setEnabled(false);
}

void TScreenSaverMainForm::MaintenanceAction(size_t Index, int Tag) {
  if (Index >= FMaintainanceList.size()) return;
  const std::string file = FMaintainanceList[Index];
  const std::string name = ShowBaseName(file);
  controls::IPromptService& prompts = controls::GetPromptService();
  if (Tag == 1) {
    // Deleting xscreensaver's chosen saver leaves it with none chosen: the question says so.
    std::string question = Format(LoadResString(SOrganiseAskDelete), name);
    if (platform::IsChosenScreenSaver(file)) question += "\r\n\r\n" + LoadResString(SOrganiseDeleteChosen);
    if (prompts.MessageBox(this, "", question, mtConfirmation, {mbYes, mbNo}) != mrYes) return;
    const std::string message = DeleteInstalledScreenSaver(file);
    if (!message.empty()) prompts.MessageBox(this, "", message, mtError, {mbOK});
  } else if (Tag == 2) {
    if (prompts.MessageBox(this, "", Format(LoadResString(SOrganiseAskActivate), name), mtConfirmation,
                           {mbYes, mbNo}) != mrYes)
      return;
    // xscreensaver's choice: the saver's entry, "mode: one" and "selected:" naming it (its
    // daemon reads the changed file by itself; the settings program shows the choice).
    if (!platform::InstallScreenSaver(name, file))
      prompts.MessageBox(this, "", CannotEnterSaverText(file, errno), mtError, {mbOK});
  }
}

void TScreenSaverMainForm::closeEvent(QCloseEvent* Event) {
  // A disabled window (a build runs) and a busy page refuse to close before anything is asked.
  if (isEnabled() && CanClosePage()) {
    // A second close while the question is open (the close button again, SIGTERM) waits for the
    // answer to the first.
    if (FAskingToClose) {
      Event->ignore();
      return;
    }
    Ref<ISlideShowDocument> document = Document();
    Ref<IsvcSlideShowDocumentFileOperations> ops =
        document ? FindService<IsvcSlideShowDocumentFileOperations>(document.get()) : nullptr;
    if (ops) {
      FAskingToClose = true;
      auto asked = Finally([this] { FAskingToClose = false; });
      if (!ops->EnsureDocumentIsSaved()) {
        Event->ignore();
        return;
      }
    }
  }
  TBaseOutlookAppMainForm::closeEvent(Event);
}

void TScreenSaverMainForm::SaveSettingsToRegistry() {
  TBaseOutlookAppMainForm::SaveSettingsToRegistry();
  if (TProgramProperties* properties = GetProgramProperties()) {
    if (auto* stored = properties->GetProperties<TScreenSaverWizardProperties>()) stored->Assign(&FWizard->Properties());
    properties->SaveToRegistry(ProgramPropertiesKey, 0x501, 0x502, platform::HKEY_CURRENT_USER);
  }
  if (Ref<IMRUManager> manager = GetMRUManager())
    if (Ref<IMRUList> list = manager->GetMRUList(ApplicationTitle()))
      list->SaveToRegistry(0, ScreenSaverMainFormRegPath(), ProgramMRUValueName);
}

}  // namespace qb::shell
