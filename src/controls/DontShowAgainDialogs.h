#pragma once
// The windows of the dialogs that can be told not to show again: the message dialog with its
// check box, which the store shows through IDontShowAgainMessageDialog, and the dialog that
// shows a web page (news, update notes) with the same check box.
#include <QMessageBox>

#include <cstdint>
#include <memory>
#include <string>

#include "core/Units.h"
#include "platform/MessageDialogs.h"
#include "streams/services/DontShowAgainDialog.h"

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace qb::platform {
class IWebView;
}

namespace qb::controls {

QB_RESOURCESTRING(SMsgDlgWarning, "Warnung")
QB_RESOURCESTRING(SMsgDlgError, "Fehler")
QB_RESOURCESTRING(SMsgDlgInformation, "Information")
QB_RESOURCESTRING(SMsgDlgConfirm, "Bestätigen")
QB_RESOURCESTRING(SMsgDlgYes, "&Ja")
QB_RESOURCESTRING(SMsgDlgNo, "&Nein")
QB_RESOURCESTRING(SMsgDlgOK, "OK")
QB_RESOURCESTRING(SMsgDlgCancel, "Abbrechen")
QB_RESOURCESTRING(SMsgDlgAbort, "&Abbrechen")
QB_RESOURCESTRING(SMsgDlgRetry, "&Wiederholen")
QB_RESOURCESTRING(SMsgDlgIgnore, "&Ignorieren")
QB_RESOURCESTRING(SMsgDlgAll, "&Alle")
QB_RESOURCESTRING(SMsgDlgNoToAll, "N&ein für alle")
QB_RESOURCESTRING(SMsgDlgYesToAll, "Ja für &alle")
QB_RESOURCESTRING(SMsgDlgHelp, "&Hilfe")
QB_RESOURCESTRING(SMsgDlgClose, "&Schließen")
QB_RESOURCESTRING(SHTMLDontShowAgainInfo,
                  "Es ist z.Zt. kein Update verfügbar, aber wir haben diese Neuigkeiten für Sie:")
QB_RESOURCESTRING(SHTMLDontShowAgainCheckBox, "Diesen Dialog in Zukunft nicht mehr anzeigen")

// The modal result a message-dialog button closes with, and its caption.
TModalResult MsgDlgButtonResult(TMsgDlgBtn Button) noexcept;
std::string MsgDlgButtonCaption(TMsgDlgBtn Button);
// The role of a message-dialog button in a Qt message box, and the box's icon for a kind.
QMessageBox::ButtonRole MsgDlgButtonRole(TMsgDlgBtn Button);
QMessageBox::Icon MsgDlgIcon(TMsgDlgType DlgType);
// The window title of a kind of message dialog (empty for mtCustom: the application's title).
std::string MsgDlgTitle(TMsgDlgType DlgType);

// The message dialog with the "do not show again" check box (named "DontShowAgainCheckbox",
// below the message), its buttons in the order of TMsgDlgBtn, centred on the screen. Closing it
// without a button (Escape, the window's close box) answers mrCancel.
class TDontShowAgainMessageDialog : public Implements<TInterfacedObject, IDontShowAgainMessageDialog> {
  QB_CLASS(TDontShowAgainMessageDialog, TInterfacedObject)
 public:
  TDontShowAgainMessageDialog() = default;
  TModalResult Execute(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                       const std::string& CheckBoxCaption, bool& DontShowAgain) override;
};

// The client size of the web-page dialog: the browser at least as wide as its design width
// and at least 150 pixels high, plus its margins and the bottom panel.
struct THTMLDontShowAgainDialogLayout {
  struct TSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TSize&) const = default;
  };
  static constexpr TSize DesignClientSize{794, 548};
  static constexpr int32_t Margin = 8;
  static constexpr int32_t PanelHeight = 41;
  static constexpr int32_t MinBrowserHeight = 150;
  static TSize ClientSize(int32_t BrowserWidth, int32_t BrowserTop, int32_t vWidth, int32_t vHeight);
};

// The dialog that shows a web page with the "do not show again" check box.
class THTMLDontShowAgainDialog {
 public:
  THTMLDontShowAgainDialog();
  ~THTMLDontShowAgainDialog();
  THTMLDontShowAgainDialog(const THTMLDontShowAgainDialog&) = delete;
  THTMLDontShowAgainDialog& operator=(const THTMLDontShowAgainDialog&) = delete;

  // Shows vUrl under vTitle. With vDontShowAgainMode the dialog is skipped when the user told it
  // not to show again, and shows the check box instead of the info line (InfoText, HTML, when
  // not blank). The first page loads in the dialog; every further navigation (a link the user
  // follows) is opened with the system browser instead. On close the check box state is stored
  // for vID, also when it was not shown.
  static void ShowHTMLDontShowAgainDialog(const std::string& vTitle, const std::string& vUrl, const std::string& vID,
                                          bool vDontShowAgainMode, int32_t vWidth, int32_t vHeight,
                                          const std::string& InfoText);

  QDialog* Form() const noexcept;
  QLabel* InfoLabel() const noexcept;
  platform::IWebView& Browser() const noexcept;
  QWidget* DontShowAgainPanel() const noexcept;
  QCheckBox* DontShowAgainCheckBox() const noexcept;
  QPushButton* CloseButton() const noexcept;

  // Sets the form up for the call's arguments (steps before showing).
  void Prepare(const std::string& vTitle, const std::string& vID, bool vDontShowAgainMode, int32_t vWidth,
               int32_t vHeight, const std::string& InfoText);
  bool Loading() const noexcept;

 private:
  struct Parts;
  std::unique_ptr<Parts> F;
};

// Registers TDontShowAgainMessageDialog on demand as IDontShowAgainMessageDialog; finalisation
// removes it. Needs InterfaceFactoryUnit and a QApplication.
extern Unit DontShowAgainDialogsUnit;

}  // namespace qb::controls
