#pragma once
// The screen-saver wizard as pages of the main window: "Einstellungen" (playing behaviour and
// title), "Ziel" (destination) and "Bildschirmschoner erstellen" (build). Each outer page
// (TfraScreenSaverBase) embeds one inner frame (TfraScreenSaverWizardBase) that holds the
// controls and writes every change straight into the wizard's settings.
//
// A build runs BuildScreenSaver on a worker thread while the main window is disabled; the
// progress display follows it through the dispatcher, and the built event and the error summary
// follow on the main thread once the worker ended.
#include <cstdint>
#include <functional>
#include <string>

#include "controls/OutlookAppFrame.h"
#include "core/Exceptions.h"
#include "core/Units.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qb {

class TScreenSaverWizard;
class TProgress;
struct IErrorCounter;

namespace controls {
class TKelvCxSpinEdit;
class TProgressDisplay;
class TVETDirectoryEdit;
}  // namespace controls

QB_RESOURCESTRING(SSSPageSettingsCaption, "Einstellungen")
QB_RESOURCESTRING(SSSPageSettingsHint, "Wählen Sie die Einstellungen für Ihren Bildschirmschoner.")
QB_RESOURCESTRING(SSSPageDestinationCaption, "Ziel")
QB_RESOURCESTRING(SSSPageDestinationHint, "Legen Sie fest, wo Ihr Bildschirmschoner verwendet werden soll.")
QB_RESOURCESTRING(SSSPageBuildCaption, "Bildschirmschoner erstellen")
QB_RESOURCESTRING(SSSPageBuildHint, "Stellen Sie Ihren Bildschirmschoner fertig.")
QB_RESOURCESTRING(SSSNewSlideShowName, "Neue Fennick")
QB_RESOURCESTRING(SSSAskSaveChanges, "Sollen Ihre Änderungen an der Fennick \"%s\" gespeichert werden?")
QB_RESOURCESTRING(SSSCannotSave, "Die Datei \"%s\" kann nicht gespeichert werden.")
QB_RESOURCESTRING(SSSMustSaveFirst, "Die Fennick muss zuerst gespeichert werden. Möchten Sie dies jetzt tun?")
QB_RESOURCESTRING(SSSSaveDialogTitle, "Fennick speichern")
QB_RESOURCESTRING(SSSSaveDialogFilter, "Fennicks (*.kfd)")
QB_RESOURCESTRING(SSSNoDestinationFolder, "Geben Sie bitte ein Zielverzeichnis an")
QB_RESOURCESTRING(SSSReplaceOtherShowsSaver,
                  "Der Bildschirmschoner \"%s\" wurde aus einer anderen Fennick erstellt. Soll er durch den "
                  "Bildschirmschoner dieser Fennick ersetzt werden?\r\n\r\nMit \"Nein\" bleibt er, wie er ist; "
                  "geben Sie dann auf der Seite \"Einstellungen\" einen anderen Titel ein.")
QB_RESOURCESTRING(SSSSettingsTitleCharsLeftOut,
                  "Ein Titel darf die Zeichen \\ / : * ? \" < > | und Steuerzeichen nicht enthalten; weggelassen: %s")
QB_RESOURCESTRING(SSSSettingsTitleNeeded,
                  "Ohne Titel kann der Bildschirmschoner nicht erstellt werden: die Seiten \"Ziel\" und "
                  "\"Bildschirmschoner erstellen\" bleiben gesperrt, bis Sie hier einen Titel eingeben.")
QB_RESOURCESTRING(SSSSettingsTitleNotValid,
                  "\"%s\" kann keinen Bildschirmschoner benennen: die Seiten \"Ziel\" und \"Bildschirmschoner "
                  "erstellen\" bleiben gesperrt, bis Sie hier einen Titel eingeben.")

// The duration in milliseconds of a value in seconds, rounded to the nearest (half to even).
int32_t DurationMsOfSeconds(double Seconds);

class TBaseWizardFrame : public QWidget {
 public:
  using TFrameEvent = std::function<void(TBaseWizardFrame* Sender)>;
  explicit TBaseWizardFrame(QWidget* Parent = nullptr);

  TFrameEvent OnEnableNavigation;
  TFrameEvent OnDisableNavigation;
  std::function<void(TBaseWizardFrame* Sender, int32_t Value)> OnChangeFrame;
  TFrameEvent OnChange;

  virtual void DoEnableNavigation();
  virtual void DoDisableNavigation();
  virtual void DoChangeFrame(int32_t Value);
  virtual void UpdateFrame() {}
  virtual bool NextEnabled() { return true; }
  virtual bool PreviousEnabled() { return true; }
  virtual void OnFrameEnter() {}
  virtual void OnFrameExit() {}
};

class TfraScreenSaverWizardBase : public TBaseWizardFrame {
 public:
  explicit TfraScreenSaverWizardBase(QWidget* Parent = nullptr) : TBaseWizardFrame(Parent) {}
  TScreenSaverWizard* ScreenSaverWizard = nullptr;  // not owned
  virtual void SetErrorCounter(IErrorCounter*) {}
  virtual void SetProgress(TProgress*) {}
};

class TfraScreenSaverBase : public controls::TBaseOutlookAppFrame {
 public:
  explicit TfraScreenSaverBase(QWidget* Parent = nullptr) : TBaseOutlookAppFrame(Parent) {}
  TScreenSaverWizard* ScreenSaverWizard() const noexcept { return FScreenSaverWizard; }
  void SetScreenSaverWizard(TScreenSaverWizard* Value) { FScreenSaverWizard = Value; }
  // Hands the wizard to every inner wizard frame, in child order, and updates it.
  void UpdateFrame() override;

 private:
  TScreenSaverWizard* FScreenSaverWizard = nullptr;
};

// ---- the settings page

class TfraScreenSaverDefaultSettings : public TfraScreenSaverWizardBase {
 public:
  explicit TfraScreenSaverDefaultSettings(QWidget* Parent = nullptr);
  void UpdateFrame() override;
  std::function<void(TfraScreenSaverDefaultSettings* Sender)> OnTitleChanged;

  QLineEdit* edt_Title;
  // Below the title, shown while it is empty: without a title nothing can be built.
  QLabel* lbl_TitleNeeded;
  // Below the title, shown once typed or pasted text lost characters a title may not hold:
  // which ones, so that the saver's name is no surprise. It goes when the page shows another
  // title.
  QLabel* lbl_TitleCharsLeftOut;
  QCheckBox* chk_UseSound;
  QCheckBox* chk_ResumeAtLastPos;
  QCheckBox* chk_Shuffle;
  QCheckBox* chk_UseDirectXPlayer;
  // Below the GPU player's choice, shown where this computer cannot run the GPU player (no
  // hardware device: a software rasteriser, or no OpenGL 3.3): why, and that the saver plays on
  // the software player here. The choice itself stays the user's (a saver may play elsewhere).
  QLabel* lbl_DXPlayerNote;
  controls::TKelvCxSpinEdit* edt_PictureDuration;

 private:
  void ShowDXPlayerSupport();
  bool FSupportShown = false;
  std::string FTitleCharsLeftOut;  // what the note names
  void TitleEdited(const QString& Text);
  void ShowTitleNeeded();
  void ResumeClicked();
  void ShuffleClicked();
};

class TfraDefaultSettings : public TfraScreenSaverBase {
 public:
  explicit TfraDefaultSettings(QWidget* Parent = nullptr);
  static std::string Caption();
  static std::string Hint();
  static std::string HelpContext() { return {}; }
  void UpdateFrame() override;
  TfraScreenSaverDefaultSettings* Inner() const noexcept { return FInner; }

 private:
  TfraScreenSaverDefaultSettings* FInner;
};

// ---- the destination page

class TfraScreenSaverSelectDestination : public TfraScreenSaverWizardBase {
 public:
  explicit TfraScreenSaverSelectDestination(QWidget* Parent = nullptr);
  void UpdateFrame() override;
  QRadioButton* rBtn_LocalPC;
  QRadioButton* rBtn_Distribute;

 private:
  void RadioClicked();
};

class TfraSelectDestination : public TfraScreenSaverBase {
 public:
  explicit TfraSelectDestination(QWidget* Parent = nullptr);
  static std::string Caption();
  static std::string Hint();
  static std::string HelpContext() { return {}; }
  TfraScreenSaverSelectDestination* Inner() const noexcept { return FInner; }

 private:
  TfraScreenSaverSelectDestination* FInner;
};

// ---- the build page

class TfraScreenSaverBuild : public TfraScreenSaverWizardBase {
 public:
  explicit TfraScreenSaverBuild(QWidget* Parent = nullptr);
  void UpdateFrame() override;
  void SetProgress(TProgress* Value) override;

  TFrameEvent OnMustSaveSlideShow;
  TFrameEvent OnScreenSaverBuilt;

  QWidget* pnl_Local;
  QCheckBox* chk_UseAsDefault;
  QPushButton* btn_CreateLocal;
  QWidget* pnl_Distribute;
  controls::TVETDirectoryEdit* edt_DistributeDir;
  QCheckBox* chk_Compress;
  QCheckBox* chk_DistribInstall;
  QCheckBox* chk_DistribSendEMail;
  controls::TProgressDisplay* ProgressDisplay;
  QPushButton* btn_CreateDistrib;

  // The clicks of the two build buttons.
  void CreateLocalClick();
  void CreateDistribClick();
  QWidget* ShownPanel() const noexcept { return FShownPanel; }

 private:
  void CompressClicked();
  // Whether the build may go on: a saver of another show that it would replace is replaced
  // only when the user says so.
  bool MayReplaceTargets();
  // Runs the wizard's build on a worker and waits for it with the window disabled; answers
  // false and enters a critical error with its text when the build raised.
  bool RunBuild();
  void ShowSummary();
  QWidget* FShownPanel = nullptr;
};

class TfraBuild : public TfraScreenSaverBase {
 public:
  explicit TfraBuild(QWidget* Parent = nullptr);
  static std::string Caption();
  static std::string Hint();
  static std::string HelpContext() { return {}; }
  void UpdateFrame() override;
  virtual void MustSaveSlideShow();
  virtual void ScreenSaverBuilt() {}
  TfraScreenSaverBuild* Inner() const noexcept { return FInner; }

 private:
  TfraScreenSaverBuild* FInner;
};

// Registers the wizard's settings in the program properties (after start-up) and the three
// pages by class name.
extern Unit ScreenSaverWizardUnit;

}  // namespace qb
