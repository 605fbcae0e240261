/*
 * Builds two kinds of dialog with a check box that asks not to be shown again. The message dialog
 * turns a set of button values into Qt buttons, runs through the prompt service and translates the
 * clicked button back into a modal result. The web page dialog has to be prepared before it
 * navigates, because preparing raises the flag that lets the first page load inside it; once that
 * flag falls, navigation goes to the shell. Closing it passes through one method that hands the
 * check box state to the store. The unit at the end registers the message dialog with the
 * interface factory.
 */
#include "controls/DontShowAgainDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <map>

#include "controls/PromptService.h"
#include "core/Exceptions.h"
#include "core/InterfaceFactory.h"
#include "platform/ShellOpen.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/web/WebView.h"

namespace qb::controls {

namespace {

// Execute adds the buttons in this order. A value missing from this list would not be shown even
// if the caller's set contains it.
constexpr TMsgDlgBtn kAllButtons[] = {mbYes,   mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                      mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,  mbClose};

}  // namespace

// The role guides Qt in placing the button and in choosing one for Escape. The dialog's answer
// does not depend on it but comes from MsgDlgButtonResult. OK, Retry, Ignore and All fall through
// to the accept role.
QMessageBox::ButtonRole MsgDlgButtonRole(TMsgDlgBtn Button) {
  switch (Button) {
    case mbYes:
    case mbYesToAll:
      return QMessageBox::YesRole;
    case mbNo:
    case mbNoToAll:
      return QMessageBox::NoRole;
    case mbCancel:
    case mbAbort:
    case mbClose:
      return QMessageBox::RejectRole;
    case mbHelp:
      return QMessageBox::HelpRole;
    default:
      return QMessageBox::AcceptRole;
  }
}

QMessageBox::Icon MsgDlgIcon(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

namespace {

// Empty or only characters up to the blank (what trimming removes).
bool IsBlank(const std::string& Text) {
  // The cast matters where char is signed: the bytes of an umlaut in UTF-8 would be negative there
  // and count as blank.
  return std::all_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

// Uses the widget's present size, so the size must be final before the call. On an area of 1920 by
// 1040 at the origin the centre is (959, 519), and a 400 by 200 window moves to (759, 419).
// Without a primary screen the window stays where it is.
void CentreOnScreen(QWidget& w) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
  }
}

}  // namespace

TModalResult MsgDlgButtonResult(TMsgDlgBtn Button) noexcept {
  switch (Button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrHelp;
    case mbClose: return mrClose;
  }
  // Reached only for a value that none of the cases names.
  return mrNone;
}

// An ampersand in a caption marks the shortcut letter, which Qt understands in button texts as it
// stands.
std::string MsgDlgButtonCaption(TMsgDlgBtn Button) {
  switch (Button) {
    case mbYes: return LoadResString(SMsgDlgYes);
    case mbNo: return LoadResString(SMsgDlgNo);
    case mbOK: return LoadResString(SMsgDlgOK);
    case mbCancel: return LoadResString(SMsgDlgCancel);
    case mbAbort: return LoadResString(SMsgDlgAbort);
    case mbRetry: return LoadResString(SMsgDlgRetry);
    case mbIgnore: return LoadResString(SMsgDlgIgnore);
    case mbAll: return LoadResString(SMsgDlgAll);
    case mbNoToAll: return LoadResString(SMsgDlgNoToAll);
    case mbYesToAll: return LoadResString(SMsgDlgYesToAll);
    case mbHelp: return LoadResString(SMsgDlgHelp);
    case mbClose: return LoadResString(SMsgDlgClose);
  }
  return {};
}

std::string MsgDlgTitle(TMsgDlgType DlgType) {
  switch (DlgType) {
    case mtWarning: return LoadResString(SMsgDlgWarning);
    case mtError: return LoadResString(SMsgDlgError);
    case mtInformation: return LoadResString(SMsgDlgInformation);
    case mtConfirmation: return LoadResString(SMsgDlgConfirm);
    default: return {};
  }
}

// ---- TDontShowAgainMessageDialog -----------------------------------------------------------

TModalResult TDontShowAgainMessageDialog::Execute(const std::string& Msg, TMsgDlgType DlgType,
                                                  TMsgDlgButtons Buttons, int32_t HelpCtx,
                                                  const std::string& CheckBoxCaption, bool& DontShowAgain) {
  // The box lives on the stack and owns its buttons and the check box, so the pointers used after
  // the dialog has closed stay valid until this method returns.
  QMessageBox box(DialogParent(nullptr));
  box.setObjectName("DontShowAgainMessageDialog");
  box.setIcon(MsgDlgIcon(DlgType));
  const std::string title = MsgDlgTitle(DlgType);
  box.setWindowTitle(ToQString(title.empty() ? ApplicationTitle() : title));
  box.setText(ToQString(Msg));
  box.setProperty("HelpContext", HelpCtx);
  // Buttons added with a text and a role have no standard button value to return, so the clicked
  // one is recognised by its pointer.
  std::map<QAbstractButton*, TModalResult> results;
  for (TMsgDlgBtn b : kAllButtons) {
    if (!Buttons.Contains(b)) continue;
    QPushButton* button = box.addButton(ToQString(MsgDlgButtonCaption(b)), MsgDlgButtonRole(b));
    results[button] = MsgDlgButtonResult(b);
  }
  // For an empty button set Qt would add an OK button of its own, which this map would not know,
  // and a click on it would be answered with mrCancel.
  if (results.empty()) results[box.addButton(ToQString(MsgDlgButtonCaption(mbOK)), QMessageBox::AcceptRole)] = mrOk;
  auto* check = new QCheckBox(ToQString(CheckBoxCaption));
  check->setObjectName("DontShowAgainCheckbox");
  check->setChecked(false);
  box.setCheckBox(check);  // the box lays it out below the message and owns it
  // The size must be settled first, since the centring below calculates with it.
  box.adjustSize();
  CentreOnScreen(box);
  GetPromptService().ExecDialog(&box);
  // Written whichever way the dialog was closed, so the caller gets the check box state together
  // with a cancel too.
  DontShowAgain = check->isChecked();
  const auto found = results.find(box.clickedButton());
  return found != results.end() ? found->second : mrCancel;
}

// ---- THTMLDontShowAgainDialog --------------------------------------------------------------

THTMLDontShowAgainDialogLayout::TSize THTMLDontShowAgainDialogLayout::ClientSize(int32_t BrowserWidth,
                                                                                int32_t BrowserTop, int32_t vWidth,
                                                                                int32_t vHeight) {
  // The requested size is for the browser and the rest is added to it. With a browser width of
  // 778, a top of 0 and a request of 600 by 100, the result is 778 + 16 = 794 wide and 150 + 0 +
  // 41 = 191 high.
  return {std::max(BrowserWidth, vWidth) + 2 * Margin,
          std::max(vHeight, MinBrowserHeight) + BrowserTop + PanelHeight};
}

namespace {

using HL = THTMLDontShowAgainDialogLayout;

// The form places its children by hand instead of using a Qt layout, so a new child also needs a
// place in Arrange. The widgets made with new belong to their Qt parents and are not deleted here.
class THTMLForm : public QDialog {
 public:
  explicit THTMLForm(std::function<void()> OnClose) : FOnClose(std::move(OnClose)) {
    setObjectName("THTMLDontShowAgainDialog");
    Info = new QLabel(ToQString(LoadResString(SHTMLDontShowAgainInfo)), this);
    Info->setObjectName("lbl_Info");
    Info->setTextFormat(Qt::RichText);
    Info->setWordWrap(true);
    Browser = platform::CreateTextBrowserWebView(this);
    Panel = new QWidget(this);
    Panel->setObjectName("DontShowAgainPanel");
    Check = new QCheckBox(ToQString(LoadResString(SHTMLDontShowAgainCheckBox)), Panel);
    Check->setObjectName("chk_DontShowAgain");
    Close = new QPushButton(ToQString(LoadResString(SMsgDlgClose)), Panel);
    Close->setObjectName("CancelBitBtn");
    Close->resize(99, 25);
    QObject::connect(Close, &QPushButton::clicked, this, [this] { done(mrCancel); });
    resize(HL::DesignClientSize.Width, HL::DesignClientSize.Height);
    // Qt holds back the resize event of a hidden widget until it is shown, so the first
    // arrangement is made directly.
    Arrange(size());
  }

  // Escape and the window's close box arrive here. Passing them to done gives them the same result
  // as the Close button and runs the callback for them as well.
  void reject() override { done(mrCancel); }
  void done(int r) override {
    // Runs before the base class hides the form and ends its modal loop, so the state is stored by
    // the time the caller continues.
    if (FOnClose) FOnClose();
    QDialog::done(r);
  }

  // The browser's top: below the info line when that is shown, else the top edge.
  int BrowserTop() const {
    if (!InfoShown) return 0;
    const int w = width() - 2 * HL::Margin;
    // The label wraps, so its height depends on the width. A result that is not positive means Qt
    // has no such height, and the size hint is used. A text 16 high puts the browser at 8 + 16 + 8
    // = 32.
    const int h = Info->heightForWidth(w);
    return HL::Margin + (h > 0 ? h : Info->sizeHint().height()) + HL::Margin;
  }

  // For a client of 794 by 548 without the info line, the browser gets 778 by 507 at the top, the
  // panel starts at 507, and the 99 by 25 Close button sits at (687, 8) within the panel.
  void Arrange(QSize client) {
    const int w = client.width(), h = client.height();
    const int top = BrowserTop();
    if (InfoShown) Info->setGeometry(HL::Margin, HL::Margin, w - 2 * HL::Margin, top - 2 * HL::Margin);
    // A window smaller than the info line and panel together would otherwise give a negative size.
    Browser->Widget()->setGeometry(HL::Margin, top, std::max(0, w - 2 * HL::Margin),
                                   std::max(0, h - top - HL::PanelHeight));
    Panel->setGeometry(0, h - HL::PanelHeight, w, HL::PanelHeight);
    Check->adjustSize();
    Check->move(HL::Margin, (HL::PanelHeight - Check->height()) / 2);
    Close->move(w - HL::Margin - Close->width(), (HL::PanelHeight - Close->height()) / 2);
  }

  QLabel* Info;
  bool InfoShown = true;  // (a child reads as hidden until its window is shown)
  platform::IWebView* Browser;
  QWidget* Panel;
  QCheckBox* Check;
  QPushButton* Close;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    Arrange(e->size());
  }

 private:
  std::function<void()> FOnClose;
};

}  // namespace

// Form is declared last and so destroyed first, while the members its callbacks read still exist.
struct THTMLDontShowAgainDialog::Parts {
  std::string FID;
  bool Loading = false;
  std::unique_ptr<THTMLForm> Form;
};

// The callbacks capture this, so the object has to stay at its address; the deleted copy
// operations also rule out moving it.
THTMLDontShowAgainDialog::THTMLDontShowAgainDialog() : F(std::make_unique<Parts>()) {
  // Stores the check box state whether or not it was shown.
  F->Form = std::make_unique<THTMLForm>([this] {
    if (Ref<IDontShowAgainDialog> store = TryCreateInterfaceOf<IDontShowAgainDialog>())
      store->SetDontShowAgain(F->FID, F->Form->Check->isChecked(), std::string(), 0);
  });
  F->Form->Browser->SetOnInitWebPage([this] { F->Loading = false; });
  F->Form->Browser->SetOnBeforeNavigate([this](const std::string& URL, bool& Cancel) {
    // Leaving Cancel untouched lets the page load in the dialog.
    if (F->Loading) return;
    Cancel = true;
    (void)platform::ShellOpen(URL);
  });
}

THTMLDontShowAgainDialog::~THTMLDontShowAgainDialog() = default;

// This and the following accessors lend out parts of the form, which are valid only as long as
// this object lives.
QDialog* THTMLDontShowAgainDialog::Form() const noexcept { return F->Form.get(); }
QLabel* THTMLDontShowAgainDialog::InfoLabel() const noexcept { return F->Form->Info; }
platform::IWebView& THTMLDontShowAgainDialog::Browser() const noexcept { return *F->Form->Browser; }
QWidget* THTMLDontShowAgainDialog::DontShowAgainPanel() const noexcept { return F->Form->Panel; }
QCheckBox* THTMLDontShowAgainDialog::DontShowAgainCheckBox() const noexcept { return F->Form->Check; }
QPushButton* THTMLDontShowAgainDialog::CloseButton() const noexcept { return F->Form->Close; }
bool THTMLDontShowAgainDialog::Loading() const noexcept { return F->Loading; }

void THTMLDontShowAgainDialog::Prepare(const std::string& vTitle, const std::string& vID, bool vDontShowAgainMode,
                                       int32_t vWidth, int32_t vHeight, const std::string& InfoText) {
  THTMLForm& form = *F->Form;
  form.InfoShown = !vDontShowAgainMode;
  form.Info->setHidden(vDontShowAgainMode);
  // A blank text keeps what the label holds, at first the default from the constructor. The text
  // must be set before BrowserTop measures it below.
  if (!IsBlank(InfoText)) form.Info->setText(ToQString(InfoText));
  form.Check->setHidden(!vDontShowAgainMode);
  Ref<IDontShowAgainDialog> store = TryCreateInterfaceOf<IDontShowAgainDialog>();
  // Loaded even when the check box is hidden, because closing writes the state back for vID and an
  // unloaded box would overwrite a stored yes. Without a store it is unchecked.
  form.Check->setChecked(store && store->DontShowAgain(vID, std::string(), false, 0));
  const int designBrowserWidth = HL::DesignClientSize.Width - 2 * HL::Margin;
  // The info line is measured here at the form's width before the resize. Arrange measures it
  // again at the new width, so a wider form may wrap it into fewer lines and give the browser the
  // height gained.
  const HL::TSize client = HL::ClientSize(designBrowserWidth, form.BrowserTop(), vWidth, vHeight);
  form.resize(client.Width, client.Height);
  form.Arrange(form.size());
  F->FID = vID;
  form.setWindowTitle(ToQString(vTitle));
  // Must be raised before Navigate, or the first page would be cancelled and opened through the
  // shell.
  F->Loading = true;
}

void THTMLDontShowAgainDialog::ShowHTMLDontShowAgainDialog(const std::string& vTitle, const std::string& vUrl,
                                                           const std::string& vID, bool vDontShowAgainMode,
                                                           int32_t vWidth, int32_t vHeight,
                                                           const std::string& InfoText) {
  // Only this mode can skip the dialog; without a store it is shown.
  if (vDontShowAgainMode) {
    Ref<IDontShowAgainDialog> store = TryCreateInterfaceOf<IDontShowAgainDialog>();
    if (store && store->DontShowAgain(vID, std::string(), false, 0)) return;
  }
  THTMLDontShowAgainDialog dialog;
  dialog.Prepare(vTitle, vID, vDontShowAgainMode, vWidth, vHeight, InfoText);
  dialog.Browser().Navigate(vUrl);
  CentreOnScreen(*dialog.Form());
  GetPromptService().ExecDialog(dialog.Form());
}

// ---- unit ------------------------------------------------------------------------------------

Unit DontShowAgainDialogsUnit{
    "DontShowAgainDialogs",
    [] {
      GetInterfaceFactory()->RegisterOnDemand(IDontShowAgainMessageDialog::IID, MakeCreator([] {
                                                return Ref<IInterface>(static_cast<IDontShowAgainMessageDialog*>(
                                                    New<TDontShowAgainMessageDialog>()));
                                              }),
                                              HInstance());
    },
    [] {
      if (!InterfaceFactoryAssigned()) return;
      Ref<IInterfaceFactory> f = GetInterfaceFactory();
      // Creates an instance to find out whose class is registered now. The entry is removed only
      // if it is this one, so a replacement registered later stays in place.
      Ref<IInterface> current = f->TryCreateInterface(IDontShowAgainMessageDialog::IID, HInstance());
      if (current && dynamic_cast<TDontShowAgainMessageDialog*>(current.get()))
        f->UnregisterInterface(IDontShowAgainMessageDialog::IID);
    }};

}  // namespace qb::controls
