#pragma once
// The base of the program's main window: a painted header, a column of page buttons on the
// left, a page area that shows one page (a controls::TBaseOutlookAppFrame) at a time, header
// buttons for help, options, update and developer tools, and a status bar. Pages are named by
// class name (controls/OutlookAppFrame.h); a page switch is posted and happens when the event
// loop reaches it. A page with a help address shows that page in the help panel at the right of
// the page area (a browser behind a splitter that snaps closed); its width and closed state are
// kept in the window's placement storage. The window stores the folder manager's folders (value
// "folders") when it closes, and it closes only while it is enabled and its page allows it.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Interfaces.h"
#include "streams/services/ProgramFolders.h"

class QLabel;
class QMenu;
class QTimer;
class QSplitter;
class QToolButton;
class QVBoxLayout;

namespace qb::controls {
class TBaseOutlookAppFrame;
class TBitmap32List;
class TFormPlacement;
class TPaintBox32Button;
class TPaintBox32ButtonList;
}  // namespace qb::controls

namespace qb::platform {
class TRegistry;
}

namespace qb {
class TKelvWebBrowser;
}

namespace qb::shell {

QB_RESOURCESTRING(SMainInfoButton, "Info über ...")
QB_RESOURCESTRING(SMainHelp, "Hilfe")
QB_RESOURCESTRING(SMainOptions, "Optionen")
QB_RESOURCESTRING(SMainUpdate, "Update")
QB_RESOURCESTRING(SMainDevTools, "Developer tools")
QB_RESOURCESTRING(SMainSettingsNotSaved,
                  "Ihre Einstellungen (Fenster, Ansichten, zuletzt geöffnete Dateien) konnten nicht gespeichert "
                  "werden: \"%s\" lässt sich nicht schreiben.")
QB_RESOURCESTRING(SMainSettingsPathHasFile, "Ein Teil dieses Pfades ist eine Datei, kein Ordner.")
QB_RESOURCESTRING(SMainUpdateInfoTitle, "Update-Info")
QB_RESOURCESTRING(SMainUpdateInfoText, "\r\nEs ist eine neuere Version von \"%s\" vorhanden.")
QB_RESOURCESTRING(SMainSendReport, "&Fehlerbericht senden")
QB_RESOURCESTRING(SMainCommunity, "&Community")
QB_RESOURCESTRING(SMainResize1024, "Anzeige mit 1024x700 Pixeln")
QB_RESOURCESTRING(SMainResize1280, "Anzeige mit 1280x900 Pixeln")

// The options dialog's class name: the "Optionen" button shows only while it is registered.
inline constexpr const char* ProgramOptionsFormClass = "TProgramOptionsForm";
// Makes the options dialog (nil while there is none); set by the layer that has it.
using TProgramOptionsFormMaker = std::function<QWidget*(QWidget* Owner)>;
void SetProgramOptionsFormMaker(TProgramOptionsFormMaker Maker);

class TBaseOutlookAppMainForm : public QWidget {
 public:
  explicit TBaseOutlookAppMainForm(QWidget* Parent = nullptr);
  ~TBaseOutlookAppMainForm() override;

  // The page button of a page class (by name): hint and caption from the class; an absent
  // class gives a disabled button. HotColor is the hot background (ARGB).
  controls::TPaintBox32Button* AddPageButton(const std::string& FrameClass, int32_t ImageIndex, bool ShowCaption,
                                             uint32_t HotColor);
  // Switches to the page when the event loop reaches the request; a disabled page's request
  // shows the first button's page.
  void PostSwitchPage(const std::string& FrameClass);
  // The same at once.
  void SwitchPage(const std::string& FrameClass);

  virtual bool CanClosePage() { return true; }
  void RefreshPages(bool UpdateCurrent);
  virtual void PageShown(controls::TBaseOutlookAppFrame* Frame);
  virtual void PageHidden(controls::TBaseOutlookAppFrame* Frame);
  void SetPageEnabled(const std::string& FrameClass, bool Enabled);
  bool IsPageEnabled(const std::string& FrameClass) const;
  virtual void UpdatePages() {}
  void ShowAbout();
  void SetWindowCaption();
  virtual void SaveSettings(platform::TRegistry& Registry);
  virtual void LoadSettings(platform::TRegistry& Registry);
  virtual void SaveSettingsToRegistry();
  void LoadSettingsFromRegistry();
  // Runs the help action: the help (HelpFile, empty for the program's) at a topic, or its
  // contents without one, through the window's help service (registered as IHelpFile while the
  // window exists).
  void ShowHelp(const std::string& HelpContext, const std::string& HelpFile);
  // The help menu's "Community": the community's address in the browser, or a message saying
  // why it could not be opened.
  void OpenCommunity();

  // The page shown now, or nil; its class name.
  controls::TBaseOutlookAppFrame* Frame() const noexcept { return FFrame; }
  const std::string& FrameClass() const noexcept { return FFrameClass; }
  controls::TPaintBox32ButtonList& Buttons() const noexcept { return *FButtons; }
  controls::TPaintBox32Button* InfoButton() const noexcept { return FInfoButton; }
  QToolButton* OptionsButton() const noexcept { return FOptions; }
  QToolButton* UpdateButton() const noexcept { return FUpdate; }
  // The update button's rectangle on the screen (the balloon's arrow points at its centre).
  QRect GetUpdateButtonRect() const;
  // Shows the update button and a balloon saying a newer version exists (on the first tick of the
  // update-info timer, which the update service starts when it knows of a newer version).
  void ShowUpdateInfo();
  QTimer* UpdateInfoTimer() const noexcept { return FUpdateInfoTimer; }
  QToolButton* DevToolsButton() const noexcept { return FDevTools; }
  QLabel* PageCaptionLabel() const noexcept { return FPageCaption; }
  // The help panel ("HelpPanel", hidden while the page has no help address), its browser and the
  // splitter between page and panel ("HelpSplitter"; its handle shows with the panel).
  QWidget* HelpPanel() const noexcept { return FHelpPanel; }
  TKelvWebBrowser* HelpBrowser() const noexcept { return FHelpBrowser.get(); }
  QSplitter* HelpSplitter() const noexcept { return FHelpSplitter; }
  // The key of the placement storage (RegPath + "FormStorage\\MainForm") and its help values.
  static std::string PlacementKey();
  // The window's place, size and maximised state, kept in the placement key ("Left", "Top",
  // "Width", "Height", "State"): restored at the first activation, stored when the window closes.
  controls::TFormPlacement& Placement() const noexcept { return *FPlacement; }
  static constexpr int32_t DefaultHelpWidth = 210;
  QWidget* MenuColumn() const noexcept { return FMenuColumn; }
  // Gives a button of the column the column's look (background, text colours).
  static void StyleColumnButton(controls::TPaintBox32Button* Button);
  // The page buttons' pictures ("menuimage1" .. "menuimage5" at indexes 1 to 5; index 0 is
  // empty), shown by the enabled and the disabled buttons at their own transparencies.
  controls::TBitmap32List* MenuImages() const noexcept { return FMenuImages.get(); }
  // Gives a column button its picture and the height for it: picture height + 2 text lines + 6
  // with a caption (86 when the picture is missing), picture height + 16 without one.
  void SetButtonImage(controls::TPaintBox32Button* Button, int32_t ImageIndex, bool ShowCaption);
  // Widens the column (never narrows it below its top picture's width) so that the longest word
  // of every button's caption fits on a line of its own, uncut, in the language shown; done as
  // the window is first shown, once every button has its caption.
  void FitMenuColumnToCaptions();

 protected:
  // The bottom part of the button column, where descendants add bottom-aligned buttons.
  QVBoxLayout* MenuBottomLayout() const noexcept { return FMenuBottom; }
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  // Hides and frees the page shown now (descendants call it first in their destructors, while
  // what the page was given still exists).
  void RemovePage();

 private:
  class THeader;
  class TMenuColumn;
  void FirstActivation();
  // Posts the switch to the first button's page (once).
  void ShowFirstPage();
  // The window is about as large as its screen's free area.
  bool NearlyMaximisedSize() const;
  // With an address: the panel at the stored width (closed when stored so), shown, the browser
  // on the address; without: panel and splitter hidden.
  void ShowHelpPanel(const std::string& Address);
  // The splitter moved: opening, closing and moves of the open panel are stored; a closed panel
  // keeps the width it had open.
  void HelpSplitterMoved();
  void StoreHelpState();
  controls::TPaintBox32Button* ButtonOf(const std::string& FrameClass) const;

  std::unique_ptr<controls::TPaintBox32ButtonList> FButtons;
  std::unique_ptr<controls::TFormPlacement> FPlacement;
  std::unique_ptr<controls::TBitmap32List> FMenuImages;
  // The page buttons' pictures drawn twice as fine, index for index, for scaled screens.
  std::unique_ptr<controls::TBitmap32List> FFineMenuImages;
  std::vector<std::string> FButtonClasses;  // parallel to the page buttons
  controls::TBaseOutlookAppFrame* FFrame = nullptr;
  std::string FFrameClass;
  bool FFirstActivation = true;
  bool FFirstPageWaits = false;  // restored maximised: the first page waits for that size
  bool FFirstPageShown = false;
  THeader* FHeader = nullptr;
  QWidget* FMenuColumn = nullptr;
  QVBoxLayout* FMenuTop = nullptr;
  QVBoxLayout* FMenuBottom = nullptr;
  controls::TPaintBox32Button* FInfoButton = nullptr;
  QLabel* FPageCaption = nullptr;
  QToolButton* FHelp = nullptr;
  QToolButton* FOptions = nullptr;
  QToolButton* FUpdate = nullptr;
  QToolButton* FDevTools = nullptr;
  QTimer* FUpdateInfoTimer = nullptr;
  QWidget* FMainPanel = nullptr;
  QLabel* FStatus = nullptr;
  QSplitter* FHelpSplitter = nullptr;
  QWidget* FHelpPanel = nullptr;
  std::unique_ptr<TKelvWebBrowser> FHelpBrowser;
  Ref<IHelpFile> FHelpFile;
  int32_t FHelpWidth = DefaultHelpWidth;
  bool FHelpClosed = false;
};

}  // namespace qb::shell
