/*
 * Shows one editor frame's page in a modal dialog and answers whether the user accepted it. The
 * service builds a dialog for each request, SetFrame borrows the page, scales it and fits the form
 * around it, and ShowModal runs the form until a button ends it with 1 or 2. The form places its
 * panels by hand from the design measures whenever its size changes. While it is shown, the page
 * is a Qt child of the form, yet the frame still owns it, so it has to be taken out again before
 * the form is destroyed.
 */
#include "controls/PropertyFrameDialog.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

#include "controls/PromptService.h"
#include "core/Exceptions.h"
#include "core/InterfaceFactory.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

using L = TPropertyFrameDialogLayout;

// The form: panels placed by hand so that they follow the dialog's size the way the design
// anchors them (bottom panel across the bottom, main panel keeping its distance to all edges).
class TDialogForm : public QDialog {
 public:
  // The two gaps must be worked out before the first Arrange, which subtracts them. Arrange is
  // called directly because Qt delivers no resize event to a form that is not yet shown.
  TDialogForm() {
    setObjectName("TPropertyFrameDialog");
    setSizeGripEnabled(false);
    BorderPanel = new QFrame(this);
    BorderPanel->setObjectName("BorderPanel");
    MainPanel = new QFrame(BorderPanel);
    MainPanel->setObjectName("MainPanel");
    MainPanel->setFrameShape(QFrame::NoFrame);  // no bevel
    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    OK = new QPushButton(ToQString(LoadResString(SPropertiesDialogOK)), Panel2);
    OK->setObjectName("btn_OK");
    OK->setDefault(true);
    OK->resize(L::OKButtonSize.Width, L::OKButtonSize.Height);
    Cancel = new QPushButton(ToQString(LoadResString(SPropertiesDialogCancel)), Panel2);
    Cancel->setObjectName("btn_Cancel");
    Cancel->resize(L::CancelButtonSize.Width, L::CancelButtonSize.Height);
    // Without a frame OK closes at once. With one, a refusing CloseQuery leaves the dialog open
    // and the user can go on editing.
    QObject::connect(OK, &QPushButton::clicked, this, [this] {
      if (!Frame || Frame->CloseQuery()) done(1);
    });
    QObject::connect(Cancel, &QPushButton::clicked, this, [this] { done(2); });
    // The design distances of the main panel to the border panel's right and bottom edges.
    const int borderHeight = L::DesignClientSize.Height - L::BottomPanelHeight;
    RightGap = L::DesignClientSize.Width - L::MainPanelLeft - L::MainPanelSize.Width;
    BottomGap = borderHeight - L::MainPanelTop - L::MainPanelSize.Height;
    resize(L::DesignClientSize.Width, L::DesignClientSize.Height);
    Arrange(size());
  }

  // Escape closes like Cancel.
  void reject() override { done(2); }

  // The bottom panel keeps its height and the rest goes to the border panel. The sizes are clamped
  // at 0, since a form lower than the bottom panel would otherwise give negative heights.
  void Arrange(QSize client) {
    const int w = client.width(), h = client.height();
    const int borderHeight = std::max(0, h - L::BottomPanelHeight);
    Panel2->setGeometry(0, borderHeight, w, L::BottomPanelHeight);
    BorderPanel->setGeometry(0, 0, w, borderHeight);
    MainPanel->setGeometry(L::MainPanelLeft, L::MainPanelTop, std::max(0, w - L::MainPanelLeft - RightGap),
                           std::max(0, borderHeight - L::MainPanelTop - BottomGap));
    Panel2Resize();
  }

  // OK and Cancel either side of the panel's middle.
  void Panel2Resize() {
    const int w = Panel2->width();
    OK->move(L::OKButtonLeft(w, OK->width()), (L::BottomPanelHeight - OK->height()) / 2);
    Cancel->move(L::CancelButtonLeft(w), (L::BottomPanelHeight - Cancel->height()) / 2);
  }

  // The panels and buttons belong to the form through Qt's parent links and are deleted with it.
  QFrame* BorderPanel;
  QFrame* MainPanel;
  QFrame* Panel2;
  QPushButton* OK;
  QPushButton* Cancel;
  // Borrowed, and asked by OK; null while no frame is set.
  TPropertyEditorFrame* Frame = nullptr;
  // Fixed by the constructor; the main panel therefore grows pixel for pixel with the form.
  int RightGap = 0, BottomGap = 0;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    Arrange(e->size());
  }
};

}  // namespace

// ---- TQtPropertyEditorFrame -----------------------------------------------------------------

struct TQtPropertyEditorFrame::Page {
  // Turns null by itself when something else deletes the page, so the frame does not delete it a
  // second time.
  QPointer<QWidget> Widget;
};

TQtPropertyEditorFrame::TQtPropertyEditorFrame() : FPage(std::make_unique<Page>()) {
  // The page starts without a parent, so nothing but the frame would delete it.
  FPage->Widget = new QWidget;
  FPage->Widget->setObjectName(ToQString(ClassName()));
  FPage->Widget->setAutoFillBackground(false);  // the dialog's background shows through
}

TQtPropertyEditorFrame::~TQtPropertyEditorFrame() { delete FPage->Widget.data(); }

QWidget* TQtPropertyEditorFrame::Widget() const noexcept { return FPage->Widget.data(); }

// ---- TPropertyFrameDialog -------------------------------------------------------------------

struct TPropertyFrameDialog::Parts {
  std::unique_ptr<TDialogForm> Form = std::make_unique<TDialogForm>();
  QPointer<QWidget> Page;  // borrowed from the frame
  // Gives the page back to its frame (out of the dialog, hidden) before the dialog goes.
  void ReleasePage() {
    // A page left under the main panel would be deleted by Qt together with the form, although its
    // frame still counts on it. If the page is already gone, the pointer is null and there is
    // nothing to hand back.
    if (Page) {
      Page->hide();
      Page->setParent(nullptr);
    }
    Page = nullptr;
    Form->Frame = nullptr;
  }
};

TPropertyFrameDialog::TPropertyFrameDialog() : F(std::make_unique<Parts>()) {}

// The destructor body runs before F is destroyed, so the page is out of the form by the time the
// form deletes its children.
TPropertyFrameDialog::~TPropertyFrameDialog() { F->ReleasePage(); }

QDialog* TPropertyFrameDialog::Form() const noexcept { return F->Form.get(); }
QWidget* TPropertyFrameDialog::MainPanel() const noexcept { return F->Form->MainPanel; }
QWidget* TPropertyFrameDialog::OKButton() const noexcept { return F->Form->OK; }
QWidget* TPropertyFrameDialog::CancelButton() const noexcept { return F->Form->Cancel; }

void TPropertyFrameDialog::SetMainPanelSize(int AWidth, int AHeight) {
  TDialogForm& form = *F->Form;
  // The current form size and the main panel's inner size go in together: their difference is what
  // the borders and the bottom panel take up around the page.
  const L::TSize s = L::DialogSizeForFrame({AWidth, AHeight}, {form.width(), form.height()},
                                           {form.MainPanel->contentsRect().width(),
                                            form.MainPanel->contentsRect().height()});
  form.resize(s.Width, s.Height);
  form.Arrange(form.size());  // at once, also while the dialog is not shown
}

// The previous page is returned first, so at most one page sits in the main panel. A frame that is
// not a TQtPropertyEditorFrame has no page to show, but OK still asks its CloseQuery.
void TPropertyFrameDialog::SetFrame(TPropertyEditorFrame* Frame) {
  F->ReleasePage();
  F->Form->Frame = Frame;
  auto* qtFrame = dynamic_cast<TQtPropertyEditorFrame*>(Frame);
  QWidget* page = qtFrame ? qtFrame->Widget() : nullptr;
  if (!page) return;
  F->Page = page;
  const int dpi = F->Form->logicalDpiX();
  // Design sizes count at 96 dots per inch: on a screen with 144 a page 400 wide becomes 600 wide.
  const int w = L::ScaleFromDesign(page->width(), dpi), h = L::ScaleFromDesign(page->height(), dpi);
  page->resize(w, h);
  SetMainPanelSize(w, h);
  page->setParent(F->Form->MainPanel);
  page->move(L::FrameLeft, L::FrameTop);
  // Changing the parent hides a widget in Qt, so the page has to be shown explicitly.
  page->show();
}

int TPropertyFrameDialog::ShowModal() { return GetPromptService().ExecDialog(F->Form.get()); }

// ---- TPropertyFrameDialogService -----------------------------------------------------------

bool TPropertyFrameDialogService::Execute(TPropertyEditorFrame* Frame, const std::string& Caption, bool StayOnTop) {
  // The dialog is local: on return its destructor gives the page back, and the caller can go on
  // using the frame.
  TPropertyFrameDialog dialog;
  QDialog* form = dialog.Form();
  // Set before the form is shown, because changing window flags hides a visible window.
  if (StayOnTop) form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  dialog.SetFrame(Frame);
  form->setWindowTitle(ToQString(Caption));
  // Centring comes after SetFrame, which decides the form's size. On a free area of 1920 x 1080 at
  // 0, 0 the centre is 959, 539, so a form of 600 x 400 moves to 659, 339.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
  }
  return dialog.ShowModal() == 1;
}

// ---- unit ------------------------------------------------------------------------------------

namespace {

bool IsOurPropertyFrameDialog(IInterface* Intf) { return Intf && dynamic_cast<TPropertyFrameDialogService*>(Intf) != nullptr; }

}  // namespace

Unit PropertyFrameDialogUnit{
    "PropertyFrameDialog",
    [] {
      // Only a creator is registered here; a service object is made when someone asks for the
      // interface.
      GetInterfaceFactory()->RegisterOnDemand(
          IPropertyFrameDialog::IID,
          MakeCreator([] { return Ref<IInterface>(static_cast<IPropertyFrameDialog*>(New<TPropertyFrameDialogService>())); }),
          HInstance());
    },
    [] {
      if (!InterfaceFactoryAssigned()) return;
      Ref<IInterfaceFactory> f = GetInterfaceFactory();
      // An instance is requested just to see whose creator is registered. The entry is removed
      // only when it yields this unit's class, so a replacement registered by someone else stays.
      Ref<IInterface> current = f->TryCreateInterface(IPropertyFrameDialog::IID, HInstance());
      if (current && IsOurPropertyFrameDialog(current.get())) f->UnregisterInterface(IPropertyFrameDialog::IID);
    }};

}  // namespace qb::controls
