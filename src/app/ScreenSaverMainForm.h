#pragma once
// The program's main window: the navigation shell turned into the screen-saver builder. It owns
// the screen-saver wizard, shows the wizard's pages (compose the slideshow, settings,
// destination, build), keeps the recent-file list of slideshow documents, follows the document
// when it loads a new slideshow, enables the later pages only when there is something to build,
// organises the screen savers installed for the user (activate or delete), and asks whether
// the show's unsaved changes are saved before it closes.
#include <memory>
#include <string>
#include <vector>

#include "core/ChangeNotificationAggregator.h"
#include "core/ObjectModel.h"
#include "shell/OutlookAppMainForm.h"

class QMenu;

namespace qb {
class TScreenSaverWizard;
class TSlideShow;
class TProgress;
class TErrorCounter;
}  // namespace qb

namespace qb::shell {

QB_RESOURCESTRING(SOrganiseCaption, "Bildschirmschoner organisieren")
QB_RESOURCESTRING(SOrganiseHint, "Organisieren Sie Ihre installierten Bildschirmschoner.")
QB_RESOURCESTRING(SOrganiseNone, "Keine Bildschirmschoner gefunden")
QB_RESOURCESTRING(SOrganiseActivate, "Aktivieren")
QB_RESOURCESTRING(SOrganiseDelete, "Löschen")
QB_RESOURCESTRING(SOrganiseAskDelete, "Bildschirmschoner \"%s\" wirklich löschen?")
QB_RESOURCESTRING(SOrganiseDeleteChosen,
                  "Er ist der in xscreensaver gewählte Bildschirmschoner: danach ist dort keiner gewählt, und "
                  "xscreensaver schaltet den Bildschirm nur schwarz (Modus \"blank\"), bis Sie in seinen "
                  "Einstellungen einen anderen wählen.")
QB_RESOURCESTRING(SOrganiseAskActivate, "Bildschirmschoner \"%s\" wirklich aktivieren?")
QB_RESOURCESTRING(SOrganiseSettingsNotDeleted, "Konnte Einstellungen nicht aus der Registry löschen.")
QB_RESOURCESTRING(SOrganiseFileNotDeleted, "Konnte Bildschirmschoner (%s) nicht löschen.")
QB_RESOURCESTRING(SOrganiseFileLockedHint,
                  "Möglicherweise ist der Bildschirmschoner-Dialog noch geöffnet.\r\nBitte schließen Sie ihn und "
                  "versuchen dann das Löschen noch einmal")
QB_RESOURCESTRING(SAskTitleFromFile, "Soll der Dateiname der Show als Bezeichnung für den Bildschirmschoner benutzt werden?")

// The page classes of the window, in button order.
inline constexpr const char* ComposePageClass = "TfraScreenSaverCreateSlideShow";
inline constexpr const char* SettingsPageClass = "TfraDefaultSettings";
inline constexpr const char* DestinationPageClass = "TfraSelectDestination";
inline constexpr const char* BuildPageClass = "TfraBuild";

// Every "*.scr" file or link below Folder (subfolders included), full paths, in name order per
// folder.
std::vector<std::string> FindInstalledScreenSavers(const std::string& Folder);
// Deletes the saver file, its registry settings and its xscreensaver entry; answers the message
// to show (empty when everything went).
std::string DeleteInstalledScreenSaver(const std::string& FileName);
// The trimmed base name of a file (no folder, no extension).
std::string ShowBaseName(const std::string& FileName);
// The title a show's file name proposes for its saver (ScreenSaverTitleFromName of its base
// name); empty for a name that leaves nothing a title can be. LeftOut (when given) gets what the
// name holds and the title does not, as ScreenSaverTitleFromName gives it.
std::string ShowTitleProposal(const std::string& FileName, std::string* LeftOut = nullptr);

class TScreenSaverMainForm : public TBaseOutlookAppMainForm {
 public:
  explicit TScreenSaverMainForm(QWidget* Parent = nullptr);
  ~TScreenSaverMainForm() override;

  TSlideShow* SlideShow() const;
  TScreenSaverWizard& ScreenSaverWizard() const noexcept { return *FWizard; }
  TProgress* Progress() const noexcept { return FProgress.get(); }

  void UpdatePages() override;
  void PageShown(controls::TBaseOutlookAppFrame* Frame) override;
  void PageHidden(controls::TBaseOutlookAppFrame* Frame) override;
  void SaveSettingsToRegistry() override;

  // The organise popup, rebuilt (the menu of the organise button).
  QMenu* MaintenanceMenu() const noexcept { return FMaintenance; }
  void RebuildMaintenanceMenu();
  const std::vector<std::string>& MaintainanceList() const noexcept { return FMaintainanceList; }
  // Tag 1 deletes, tag 2 activates the saver at Index of the list (after asking).
  void MaintenanceAction(size_t Index, int Tag);
  controls::TPaintBox32Button* OrganiseButton() const noexcept { return FOrganise; }

 protected:
  // Unsaved changes of the show are saved, kept or dropped as the user answers the document's
  // save question before the window closes: Cancel, or a save that fails, keeps the window open.
  void closeEvent(QCloseEvent* Event) override;

 private:
  void OnDocInstanceChanged(IChangeNotification* Notification);
  void OnSlideShowListModified(IChangeNotification* Notification);
  // The display time a new show takes: that of the stored default settings.
  int32_t StoredPictureDuration() const;
  void Subscribe(const char* Channel, void (TScreenSaverMainForm::*Handler)(IChangeNotification*), bool On);

  std::string FNewSlideShowName;
  std::vector<std::string> FMaintainanceList;
  // The wizard holds references to the progress and the error counter: it goes first.
  Owned<TProgress> FProgress;
  Owned<TErrorCounter> FErrorCounter;
  std::unique_ptr<TScreenSaverWizard> FWizard;
  QMenu* FMaintenance = nullptr;
  controls::TPaintBox32Button* FOrganise = nullptr;
  bool FComposeSubscribed = false;
  bool FAskingToClose = false;  // the save question of a close is open
};

}  // namespace qb::shell
