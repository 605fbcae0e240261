/*
 * Shows a dialog that polls a progress object on a timer and cancels that object when the dialog
 * closes. The constructor builds the widgets once; UpdateLayout then adds, sizes or removes the
 * information page and runs again whenever the address or its size changes. The Loading flag links
 * the two browser callbacks: set before a navigation, it decides whether a page opens inside or is
 * handed to the system. Everything hangs on the shared Parts, whose Progress may be empty at any
 * time.
 */
#include "shell/DownloadProgressForm.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/Format.h"
#include "platform/ShellOpen.h"
#include "shell/KelvWebBrowser.h"
#include "streams/services/Progress.h"
#include "platform/ui/QtStrings.h"

namespace qb {

QB_RESOURCESTRING(SDownloadPleaseWait, "Bitte warten Sie, während die Datei aus dem Internet geladen wird...")
QB_RESOURCESTRING(SDownloadCancel, "Abbrechen")
QB_RESOURCESTRING(SDownloadRemaining, "verbleibende Zeit %s")

namespace {

// A remaining time in days as "hh:nn:ss" (none: 00:00:00).
std::string HoursMinutesSeconds(double Days) {
  // Rounds to the nearest second before splitting, so the three fields agree: 0.0625 days is 5400
  // seconds and gives 01:30:00. Zero and negative times give 0.
  const int64_t total = Days > 0 ? static_cast<int64_t>(std::llround(Days * 86400.0)) : 0;
  return Format("%.2d:%.2d:%.2d", static_cast<int32_t>(total / 3600 % 24), static_cast<int32_t>(total / 60 % 60),
                static_cast<int32_t>(total % 60));
}

// The window: closing it (the button, Escape, the title bar) cancels the progress.
class TProgressDialog : public QDialog {
 public:
  // Can run more than once for a single close, because QDialog's own close handling calls reject()
  // on a visible dialog. A handler has to tolerate the repeat.
  std::function<void()> OnClose;

 protected:
  void closeEvent(QCloseEvent* Event) override {
    if (OnClose) OnClose();
    QDialog::closeEvent(Event);
  }
  // Escape arrives here without a close event, so the callback is needed in this override as well
  // as in closeEvent.
  void reject() override {
    if (OnClose) OnClose();
    QDialog::reject();
  }
};

}  // namespace

TDownloadProgressLayout::TSize TDownloadProgressLayout::BrowserSize(int32_t AdWidth, int32_t AdHeight) {
  // A request of 300 x 100 becomes 408 x 150, while 500 x 200 stays as it is.
  return {AdWidth > 407 ? AdWidth : 408, std::max(AdHeight, 150)};
}

TDownloadProgressLayout::TSize TDownloadProgressLayout::ClientSize(TSize Browser, int32_t OrigHeight) {
  // With a browser of 408 x 150 and an original height of 141 this gives 424 x 307: the margin
  // counts on both sides in each direction.
  return {Browser.Width + 2 * BrowserMargin, OrigHeight + Browser.Height + 2 * BrowserMargin};
}

struct TfrmDownloadProgress::Parts {
  TProgressDialog* Form = nullptr;  // owned here (no Qt parent)
  QVBoxLayout* Layout = nullptr;
  QLabel* lbl_PleaseWait = nullptr;
  QProgressBar* prBr_Download = nullptr;
  QLabel* lbl_EstimatedTime = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QTimer* Idle = nullptr;
  // Exists only while AdURL is not empty; UpdateLayout creates and drops it.
  std::unique_ptr<TKelvWebBrowser> Browser;
  Ref<IProgress2> Progress;
  std::string AdURL;
  int32_t AdWidth = 0, AdHeight = 0;
  // The height without the information page. It stays fixed after construction, so repeated
  // layouts do not add the browser's height twice.
  int32_t OrigHeight = 0;
  // True from the start of our own navigation until the browser reports the page through
  // OnInitWebPage.
  bool Loading = false;
};

TfrmDownloadProgress::TfrmDownloadProgress(int32_t aAdWidth, int32_t aAdHeight, const std::string& aAdURL)
    : F(std::make_unique<Parts>()) {
  F->Form = new TProgressDialog();
  F->Form->setObjectName("frmDownloadProgress");
  F->Form->setFont(QFont("Tahoma"));
  F->Layout = new QVBoxLayout(F->Form);
  F->Layout->setContentsMargins(0, 0, 0, 8);
  F->Layout->setSpacing(0);
  F->lbl_PleaseWait = new QLabel(ToQString(LoadResString(SDownloadPleaseWait)), F->Form);
  F->lbl_PleaseWait->setObjectName("lbl_PleaseWait");
  F->lbl_PleaseWait->setWordWrap(true);
  F->lbl_PleaseWait->setContentsMargins(8, 8, 8, 8);
  F->prBr_Download = new QProgressBar(F->Form);
  F->prBr_Download->setObjectName("prBr_Download");
  // Steps of a ten-thousandth let the bar move smoothly on long downloads; ApplicationEventsIdle
  // scales to the same 10000, so the two must change together.
  F->prBr_Download->setRange(0, 10000);
  F->prBr_Download->setValue(0);
  F->prBr_Download->setTextVisible(false);
  F->prBr_Download->setStyleSheet("QProgressBar::chunk { background-color: rgb(40, 211, 0); }");
  F->lbl_EstimatedTime = new QLabel(F->Form);
  F->lbl_EstimatedTime->setObjectName("lbl_EstimatedTime");
  F->lbl_EstimatedTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  F->lbl_EstimatedTime->setContentsMargins(8, 0, 8, 16);
  F->btn_Cancel = new QPushButton(ToQString(LoadResString(SDownloadCancel)), F->Form);
  F->btn_Cancel->setObjectName("btn_Cancel");
  F->btn_Cancel->setFixedSize(100, 25);
  F->Layout->addWidget(F->lbl_PleaseWait);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(8, 0, 8, 4);
  bar->addWidget(F->prBr_Download);
  F->Layout->addLayout(bar);
  F->Layout->addWidget(F->lbl_EstimatedTime);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(8, 0, 8, 0);
  buttons->addStretch();
  buttons->addWidget(F->btn_Cancel);
  F->Layout->addLayout(buttons);
  // The button goes through close() rather than cancelling directly, so it shares the path of the
  // title bar.
  QObject::connect(F->btn_Cancel, &QPushButton::clicked, F->Form, [this] { F->Form->close(); });
  // Progress is looked up when the window closes, not now, so it may be set or replaced after
  // construction.
  F->Form->OnClose = [this] {
    if (F->Progress) F->Progress->Cancel();
  };
  F->Form->resize(TDownloadProgressLayout::DesignClientSize.Width, TDownloadProgressLayout::DesignClientSize.Height);
  F->OrigHeight = TDownloadProgressLayout::DesignClientSize.Height;
  // The timer is a child of the form and stops with it, so no tick can reach a destroyed window.
  F->Idle = new QTimer(F->Form);
  F->Idle->setInterval(50);
  QObject::connect(F->Idle, &QTimer::timeout, F->Form, [this] { ApplicationEventsIdle(); });
  F->Idle->start();
  F->AdWidth = aAdWidth;
  F->AdHeight = aAdHeight;
  F->AdURL = aAdURL;
  // Runs last because it needs the form, the layout, OrigHeight and all three page values. Taking
  // them together costs one navigation, where separate setters could cost three.
  UpdateLayout();
}

TfrmDownloadProgress::~TfrmDownloadProgress() {
  // The browser was built on the form, so it is released while the form still exists. Deleting the
  // form then takes the labels, the buttons and the timer with it.
  F->Browser.reset();
  delete F->Form;
}

void TfrmDownloadProgress::UpdateLayout() {
  if (!F->AdURL.empty()) {
    const auto size = TDownloadProgressLayout::BrowserSize(F->AdWidth, F->AdHeight);
    // The browser and its callbacks are set up once; later calls only resize it and navigate
    // again.
    if (!F->Browser) {
      F->Browser = std::make_unique<TKelvWebBrowser>(F->Form);
      F->Browser->Widget()->setObjectName("Browser");
      F->Layout->insertWidget(0, F->Browser->Widget());
      F->Layout->itemAt(0)->widget()->setContentsMargins(0, 0, 0, 0);
      F->Browser->SetAllowContextMenu(false);
      F->Browser->OnBeforeNavigate2 = [this](const std::string& URL, bool& Cancel) {
        // While our own page loads, its navigations, frames included, pass untouched. Afterwards
        // each one is cancelled here and opened outside.
        if (F->Loading) return;
        Cancel = true;
        platform::ShellOpen(URL);  // links the user follows open outside
      };
      F->Browser->OnInitWebPage = [this](TKelvWebBrowser*) { F->Loading = false; };
    }
    F->Browser->Widget()->setFixedSize(size.Width, size.Height);
    F->Layout->setContentsMargins(0, 0, 0, 8);
    // The window is 16 wider than the browser, so centring leaves the margin of 8 on each side.
    F->Layout->itemAt(0)->setAlignment(Qt::AlignHCenter);
    const auto client = TDownloadProgressLayout::ClientSize(size, F->OrigHeight);
    F->Form->setFixedSize(client.Width, client.Height);
    // Must be set before Navigate, or the handler above would cancel our own page and open it
    // outside.
    F->Loading = true;
    F->Browser->Navigate(F->AdURL);
  } else {
    F->Browser.reset();
    F->Form->setFixedSize(TDownloadProgressLayout::DesignClientSize.Width, F->OrigHeight);
  }
}

void TfrmDownloadProgress::SetAdURL(const std::string& Value) {
  // An unchanged address returns early, which avoids reloading the page.
  if (Value == F->AdURL) return;
  F->AdURL = Value;
  UpdateLayout();
}

void TfrmDownloadProgress::SetAdWidth(int32_t Value) {
  // Compares the requested width, not the resulting one: going from 300 to 350 still lays out and
  // navigates again, though both give 408.
  if (Value == F->AdWidth) return;
  F->AdWidth = Value;
  UpdateLayout();
}

void TfrmDownloadProgress::SetAdHeight(int32_t Value) {
  if (Value == F->AdHeight) return;
  F->AdHeight = Value;
  UpdateLayout();
}

// Null detaches the window: the refresh and the close handler both test for it. The bar keeps its
// position when another progress is set.
void TfrmDownloadProgress::SetProgress(IProgress2* Value) { F->Progress = Ref<IProgress2>(Value); }

void TfrmDownloadProgress::SetCaption(const std::string& Value) { F->Form->setWindowTitle(ToQString(Value)); }

// Lasts only until a refresh finds non-empty captions in the progress, which then replace this
// text.
void TfrmDownloadProgress::SetProgressCaption(const std::string& Value) { F->lbl_PleaseWait->setText(ToQString(Value)); }

// Only hides or shows the label; the refresh goes on writing its text, so it is current when shown
// again.
void TfrmDownloadProgress::SetShowEstimatedTime(bool Value) { F->lbl_EstimatedTime->setVisible(Value); }

void TfrmDownloadProgress::ApplicationEventsIdle() {
  if (!F->Progress) return;
  // The value is used as a fraction where 1.0 fills the bar: 0.375 becomes 3750.
  const int position = static_cast<int>(std::lround(10000.0 * F->Progress->GetCombinedProgressInPercent()));
  // Clamps to the bar's range, then keeps the larger of old and new: at 4000, a reading of 3750
  // leaves the bar at 4000.
  F->prBr_Download->setValue(std::max(F->prBr_Download->value(), std::clamp(position, 0, 10000)));
  F->lbl_EstimatedTime->setText(
      ToQString(ResFmt(SDownloadRemaining, HoursMinutesSeconds(F->Progress->GetCombinedEstimatedTime()))));
  const std::string captions = F->Progress->GetCombinedCaptions(", ");
  // Empty captions keep the text already shown, such as the initial request to wait.
  if (!captions.empty()) F->lbl_PleaseWait->setText(ToQString(captions));
}

// The form stays owned by this object; callers must not delete it.
QDialog* TfrmDownloadProgress::Form() const noexcept { return F->Form; }
QLabel* TfrmDownloadProgress::PleaseWait() const noexcept { return F->lbl_PleaseWait; }
QLabel* TfrmDownloadProgress::EstimatedTime() const noexcept { return F->lbl_EstimatedTime; }
QProgressBar* TfrmDownloadProgress::Bar() const noexcept { return F->prBr_Download; }
QPushButton* TfrmDownloadProgress::CancelButton() const noexcept { return F->btn_Cancel; }
// Null while there is no address, and a pointer kept from earlier dies when the address is
// cleared.
TKelvWebBrowser* TfrmDownloadProgress::Browser() const noexcept { return F->Browser.get(); }
bool TfrmDownloadProgress::Loading() const noexcept { return F->Loading; }

}  // namespace qb
