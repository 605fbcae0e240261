/*
 * Shows the small window around a TSetupStarter and links the two in both directions. Parts holds
 * the widgets and is also the view through which the logic sets the text, the bar and the buttons,
 * while the timer and the retry button lead back into StartSetup. Show arms the timer for the
 * first attempt. RunSetupStarterMode fills in the values, shows the window and runs the event loop
 * until the dialog finishes.
 */
#include "shell/SetupStarterForm.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/PromptService.h"
#include "web/SetupStarter.h"
#include "streams/services/ApplicationInfo.h"
#include "platform/ui/QtStrings.h"

namespace qb {

// In these captions "&" marks the shortcut letter, such as N in "neu".
QB_RESOURCESTRING(SSetupStarterCaption, "Setup-Starter")
QB_RESOURCESTRING(SActStartSetup, "Starte Setup &neu")
QB_RESOURCESTRING(SActStartSetupHint, "Führt den Download aus und installiert danach die Anwendung neu")
QB_RESOURCESTRING(SActStartApp, "Starte Programm")
QB_RESOURCESTRING(SActStartAppHint, "Startet die upgedatete Anwendung und schließt den Setup-Starter")
QB_RESOURCESTRING(SActClose, "&Schließen")

struct TfrmSetupStarter::Parts : TSetupStarter::IView {
  // Parent of the widgets and the timer below, which Qt deletes along with it; the raw pointers
  // here must not be used after that.
  QDialog* Form = nullptr;
  QLabel* lbl_StepInfo = nullptr;
  QProgressBar* prBr_Busy = nullptr;
  QPushButton* btn_StartApp = nullptr;
  QPushButton* btn_StartSetup = nullptr;
  QTimer* tmr_Update = nullptr;
  // Works on this Parts object as its view, so it has to go before the widgets do.
  std::unique_ptr<TSetupStarter> Logic;
  TfrmSetupStarter* Owner = nullptr;

  // The buttons show one of the actions; "close" or "start program".
  void ShowAction(QPushButton* Button, const ResourceString& Caption, const ResourceString* Hint,
                  std::function<void()> Run) {
    // Drops the button's earlier action first. Otherwise a button that changes from retry to close
    // would do both on one click.
    Button->disconnect();
    Button->setText(ToQString(LoadResString(Caption)));
    Button->setToolTip(Hint ? ToQString(LoadResString(*Hint)) : QString());
    // With Form as the context object, the connection ends when the dialog is deleted.
    QObject::connect(Button, &QPushButton::clicked, Form, std::move(Run));
    // Undoes the hiding and disabling done by StartSetup.
    Button->setVisible(true);
    Button->setEnabled(true);
  }

  void SetStepInfo(const std::string& Text) override { lbl_StepInfo->setText(ToQString(Text)); }
  void SetBar(int32_t Percent) override {
    // A negative percentage means the progress is unknown; the range 0 to 0 makes Qt show a busy
    // bar.
    if (Percent < 0) {
      prBr_Busy->setRange(0, 0);  // the marquee
      return;
    }
    prBr_Busy->setRange(0, 100);
    // QProgressBar ignores values outside its range, so an uncapped 130 would leave the old value
    // standing instead of a full bar.
    prBr_Busy->setValue(std::min(Percent, 100));
  }
  void ShowRetry() override {
    // The start-program button is reused for closing here, next to the retry button.
    ShowAction(btn_StartApp, SActClose, nullptr, [this] { Form->close(); });
    ShowAction(btn_StartSetup, SActStartSetup, &SActStartSetupHint, [this] { Owner->StartSetup(); });
    btn_StartSetup->setFocus();
  }
  void ShowCloseOnly() override {
    btn_StartApp->setVisible(false);
    ShowAction(btn_StartSetup, SActClose, nullptr, [this] { Form->close(); });
    btn_StartSetup->setFocus();
  }
  void ShowError(const std::string& Text) override {
    controls::GetPromptService().MessageBox(Form, std::string(), Text, mtError, {mbOK});
  }
  void Repaint() override { Form->repaint(); }
  void Close() override { Form->close(); }
};

TfrmSetupStarter::TfrmSetupStarter(ISetupEnvironment* Environment) : F(std::make_unique<Parts>()) {
  F->Owner = this;
  // Has no Qt parent, so the destructor deletes it.
  F->Form = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
  F->Form->setObjectName("frmSetupStarter");
  // May be null; the title then begins with the " - " separator.
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  F->Form->setWindowTitle(ToQString((info ? info->ApplicationTitle() : std::string()) + " - " +
                            LoadResString(SSetupStarterCaption)));
  auto* layout = new QVBoxLayout(F->Form);
  F->lbl_StepInfo = new QLabel(ToQString(LoadResString(SStepInstalling)), F->Form);
  F->lbl_StepInfo->setObjectName("lbl_StepInfo");
  F->lbl_StepInfo->setWordWrap(true);
  F->lbl_StepInfo->setAlignment(Qt::AlignCenter);
  F->prBr_Busy = new QProgressBar(F->Form);
  F->prBr_Busy->setObjectName("prBr_Busy");
  F->prBr_Busy->setTextVisible(false);
  F->btn_StartApp = new QPushButton(F->Form);
  F->btn_StartApp->setObjectName("btn_StartApp");
  F->btn_StartSetup = new QPushButton(F->Form);
  F->btn_StartSetup->setObjectName("btn_StartSetup");
  layout->addWidget(F->lbl_StepInfo);
  layout->addWidget(F->prBr_Busy);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(F->btn_StartSetup);
  buttons->addWidget(F->btn_StartApp);
  layout->addLayout(buttons);
  // Both start actions hidden at first; "Starte Programm" also disabled.
  F->btn_StartApp->setText(ToQString(LoadResString(SActStartApp)));
  F->btn_StartApp->setToolTip(ToQString(LoadResString(SActStartAppHint)));
  F->btn_StartApp->setVisible(false);
  F->btn_StartApp->setEnabled(false);
  F->btn_StartSetup->setText(ToQString(LoadResString(SActStartSetup)));
  F->btn_StartSetup->setToolTip(ToQString(LoadResString(SActStartSetupHint)));
  F->btn_StartSetup->setVisible(false);
  F->Form->resize(380, 130);
  F->tmr_Update = new QTimer(F->Form);
  F->tmr_Update->setInterval(2000);
  // Fires once per start; further attempts come from the retry button.
  F->tmr_Update->setSingleShot(true);
  QObject::connect(F->tmr_Update, &QTimer::timeout, F->Form, [this] { StartSetup(); });
  // Created last because it receives *F as its view, and the view's methods use the widgets made
  // above. Without a given Environment it works on the system's own.
  F->Logic = std::make_unique<TSetupStarter>(*F, Environment ? *Environment : SystemSetupEnvironment());
}

TfrmSetupStarter::~TfrmSetupStarter() {
  // The logic goes first, while the view and widgets it refers to still exist; deleting the form
  // then takes its child widgets and the timer along.
  F->Logic.reset();
  delete F->Form;
}

void TfrmSetupStarter::SetAdInfo(const std::string& Value) { F->Logic->SetAdInfo(Value); }
void TfrmSetupStarter::SetDownloadURL(const std::string& Value) { F->Logic->SetDownloadURL(Value); }
void TfrmSetupStarter::SetParentExe(const std::string& Value) { F->Logic->SetParentExe(Value); }
void TfrmSetupStarter::SetLastProjectFile(const std::string& Value) { F->Logic->SetLastProjectFile(Value); }

void TfrmSetupStarter::Show() {
  // Centred horizontally, above the middle of the work area.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect work = screen->availableGeometry();
    const int h = F->Form->height(), w = F->Form->width();
    // Example: in a work area of 1920 by 1040 at 0,0, a window of 380 by 130 lands at x = (1920 -
    // 380) / 2 = 770 and y = 455 - 130 - 20 = 305.
    F->Form->move(work.left() + (work.width() - w) / 2, work.top() + (work.height() - h) / 2 - h - 20);
  }
  F->prBr_Busy->setRange(0, 0);
  F->Form->show();
  F->tmr_Update->start();
}

void TfrmSetupStarter::StartSetup() {
  // If the setup is started before the timer has fired, the timeout must not start it a second
  // time.
  F->tmr_Update->stop();
  // Both buttons are hidden and disabled during the attempt, so no click can start another one;
  // the view's ShowRetry and ShowCloseOnly bring them back.
  F->btn_StartApp->setVisible(false);
  F->btn_StartApp->setEnabled(false);
  F->btn_StartSetup->setVisible(false);
  F->btn_StartSetup->setEnabled(false);
  // Paints at once instead of waiting for the event loop, so the buttons are gone before the work
  // begins.
  F->Form->repaint();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Override cursors stack in Qt, so each one set needs one restore; the destructor does this on
  // every way out, an exception included.
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;
  F->Logic->StartSetup();
}

// The pointers handed out here and below still belong to the window and are valid only while this
// object lives.
QDialog* TfrmSetupStarter::Form() const noexcept { return F->Form; }
QLabel* TfrmSetupStarter::StepInfo() const noexcept { return F->lbl_StepInfo; }
QProgressBar* TfrmSetupStarter::Bar() const noexcept { return F->prBr_Busy; }
QPushButton* TfrmSetupStarter::StartAppButton() const noexcept { return F->btn_StartApp; }
QPushButton* TfrmSetupStarter::StartSetupButton() const noexcept { return F->btn_StartSetup; }
QTimer* TfrmSetupStarter::UpdateTimer() const noexcept { return F->tmr_Update; }
TSetupStarter& TfrmSetupStarter::Logic() const noexcept { return *F->Logic; }

int RunSetupStarterMode(const std::string& AdInfo, const std::string& DownloadURL, const std::string& ParentExe,
                        const std::string& LastProjectFile) {
  TfrmSetupStarter window;
  // All four values go in before Show arms the timer that starts the setup.
  window.SetAdInfo(AdInfo);
  window.SetDownloadURL(DownloadURL);
  window.SetParentExe(ParentExe);
  window.SetLastProjectFile(LastProjectFile);
  // Closing the dialog is what ends the event loop below; it is connected before Show so that no
  // close is missed.
  QObject::connect(window.Form(), &QDialog::finished, QCoreApplication::instance(), &QCoreApplication::quit);
  window.Show();
  // The window is a local object, so it stays alive until the loop returns and is destroyed after
  // that.
  return QApplication::exec();
}

}  // namespace qb
