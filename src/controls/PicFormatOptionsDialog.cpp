/*
 * Shows the options of a picture save plug-in in a modal dialog and writes each edit straight into
 * that plug-in. A frame owns a parentless page of controls; the dialog borrows the page, hangs it
 * into its main panel and hands it back before its own form goes. Setting the plug-in fills the
 * controls while FFilling is up, so only later edits are stored and reported through Change. The
 * service runs the steps in order: make the frame by class name, place its page, bind the plug-in,
 * run the form. The unit at the end registers the frame classes and the service and removes them
 * again.
 */
#include "controls/PicFormatOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

#include "core/InterfaceFactory.h"
#include "streams/settings/Properties.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

using L = TPropertyFrameDialogLayout;

constexpr int kButtonWidth = 99, kButtonHeight = 25;

class TOptionsForm : public QDialog {
 public:
  explicit TOptionsForm(QWidget* Owner) : QDialog(Owner) {
    setObjectName("TPicFormatOptionsDialog");
    setSizeGripEnabled(false);
    MainPanel = new QFrame(this);
    MainPanel->setObjectName("MainPanel");
    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    Ok = new QPushButton(ResQString(SPropertiesDialogOK), Panel2);
    Ok->setObjectName("OkBtn");
    Ok->setDefault(true);
    Ok->resize(kButtonWidth, kButtonHeight);
    Cancel = new QPushButton(ResQString(SPropertiesDialogCancel), Panel2);
    Cancel->setObjectName("CancelBtn");
    Cancel->resize(kButtonWidth, kButtonHeight);
    QObject::connect(Ok, &QPushButton::clicked, this, [this] { done(1); });
    QObject::connect(Cancel, &QPushButton::clicked, this, [this] { done(2); });
    resize(L::DesignClientSize.Width, L::DesignClientSize.Height);
    // A hidden widget gets its resize event only when it is shown, so the panels are placed by
    // hand here. SetFrame reads the size of MainPanel before that.
    Arrange(size());
  }
  // Escape and the window's close button end up here. QDialog's own reject would give 0; this
  // gives the same 2 as the Cancel button.
  void reject() override { done(2); }

  // MainPanel fills what the bottom bar leaves; the buttons sit either side of its middle.
  void Arrange(QSize Client) {
    const int w = Client.width(), h = Client.height();
    // Keeps the main panel from getting a negative height when the form is lower than the bar. At
    // 425 x 369 with a bar of 41 the panel is 328 high, and the buttons sit (41 - 25) / 2 = 8
    // below the bar's top.
    const int top = std::max(0, h - L::BottomPanelHeight);
    MainPanel->setGeometry(0, 0, w, top);
    Panel2->setGeometry(0, top, w, L::BottomPanelHeight);
    const int y = (L::BottomPanelHeight - kButtonHeight) / 2;
    Ok->move(L::OKButtonLeft(w, Ok->width()), y);
    Cancel->move(L::CancelButtonLeft(w), y);
  }

  QFrame* MainPanel;
  QFrame* Panel2;
  QPushButton* Ok;
  QPushButton* Cancel;

 protected:
  // No Qt layout manages the panels, so every resize has to place them again.
  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    Arrange(e->size());
  }
};

QLabel* Label(QWidget* Parent, const ResourceString& Text, int X, int Y) {
  auto* l = new QLabel(ResQString(Text), Parent);
  l->move(X, Y);
  return l;
}

}  // namespace

// ---- TPicFormatOptionsFrame -----------------------------------------------------------------

struct TPicFormatOptionsFrame::Page {
  // Goes null by itself when Qt deletes the page, for example through a parent widget it hangs in
  // at that moment.
  QPointer<QWidget> Widget;
};

TPicFormatOptionsFrame::TPicFormatOptionsFrame() : FPage(std::make_unique<Page>()) {
  FPage->Widget = new QWidget;
  FPage->Widget->setObjectName(ToQString(ClassName()));
}

// The page has no lasting Qt parent, so the frame deletes it. If Qt has deleted it already, the
// pointer is null and the delete does nothing.
TPicFormatOptionsFrame::~TPicFormatOptionsFrame() { delete FPage->Widget.data(); }

QWidget* TPicFormatOptionsFrame::Widget() const noexcept { return FPage->Widget.data(); }

// ---- TJPEGOptionsFrame ------------------------------------------------------------------------

TJPEGOptionsFrame::TJPEGOptionsFrame() {
  // The base constructor has already made the page. It becomes the parent of all controls below,
  // so they live exactly as long as it does.
  QWidget* w = Widget();
  w->resize(250, 199);
  Label(w, SJPEGQuality, 8, 10);
  edt_Quality = new QSpinBox(w);
  edt_Quality->setObjectName("edt_Quality");
  edt_Quality->setRange(1, 100);
  edt_Quality->setGeometry(110, 6, 57, 22);
  trBr_Quality = new QSlider(Qt::Horizontal, w);
  trBr_Quality->setObjectName("trBr_Quality");
  trBr_Quality->setRange(1, 100);
  trBr_Quality->setTickInterval(10);
  trBr_Quality->setTickPosition(QSlider::TicksBelow);
  trBr_Quality->setGeometry(4, 32, 242, 30);
  chk_Progressive = new QCheckBox(ResQString(SJPEGProgressive), w);
  chk_Progressive->setObjectName("chk_Progressive");
  chk_Progressive->setLayoutDirection(Qt::RightToLeft);  // text on the left
  chk_Progressive->setGeometry(8, 68, 200, 20);
  Label(w, SJPEGSmoothing, 8, 96);
  edt_Smooth = new QSpinBox(w);
  edt_Smooth->setObjectName("edt_Smooth");
  edt_Smooth->setRange(0, 100);
  edt_Smooth->setGeometry(110, 92, 57, 22);
  chk_OptimalHuffman = new QCheckBox(ResQString(SJPEGOptimalHuffman), w);
  chk_OptimalHuffman->setObjectName("chk_OptimalHuffman");
  chk_OptimalHuffman->setLayoutDirection(Qt::RightToLeft);
  chk_OptimalHuffman->setGeometry(8, 120, 230, 20);
  Label(w, SJPEGColorSpace, 8, 148);
  cmBx_ColorSpace = new QComboBox(w);
  cmBx_ColorSpace->setObjectName("cmBx_ColorSpace");
  // The entry's index is cast to TIOJPEGColorspace and back, so the order of this list must match
  // the values of that enum: choosing the second entry stores the value 1.
  for (const ResourceString* r : {&SJPEGColorRGB, &SJPEGColorGray, &SJPEGColorYCbCr, &SJPEGColorCMYK, &SJPEGColorYCbCrK})
    cmBx_ColorSpace->addItem(ResQString(*r));
  cmBx_ColorSpace->setGeometry(110, 144, 136, 22);
  Label(w, SJPEGDCTMethod, 8, 176);
  cmBx_DCT = new QComboBox(w);
  cmBx_DCT->setObjectName("cmBx_DCT");
  // The same tie holds here between the order of the entries and the values of TIOJPEGDctMethod.
  for (const ResourceString* r : {&SJPEGDCTSlow, &SJPEGDCTFast, &SJPEGDCTFloat}) cmBx_DCT->addItem(ResQString(*r));
  cmBx_DCT->setGeometry(110, 172, 136, 22);

  // One handler for both quality controls: the other one follows.
  QObject::connect(edt_Quality, &QSpinBox::valueChanged, w, [this](int v) { QualityChanged(v); });
  QObject::connect(trBr_Quality, &QSlider::valueChanged, w, [this](int v) { QualityChanged(v); });
  QObject::connect(chk_Progressive, &QCheckBox::toggled, w, [this](bool v) {
    // Writes only real edits: during a fill the value comes from the plug-in itself, and without a
    // JPEG plug-in there is nothing to write to. The handlers below keep the same rule.
    if (FFilling || !Jpeg()) return;
    Jpeg()->JPEG_Progressive = v;
    Change();
  });
  QObject::connect(edt_Smooth, &QSpinBox::valueChanged, w, [this](int v) {
    if (FFilling || !Jpeg()) return;
    Jpeg()->JPEG_Smooth = v;
    Change();
  });
  QObject::connect(chk_OptimalHuffman, &QCheckBox::toggled, w, [this](bool v) {
    if (FFilling || !Jpeg()) return;
    Jpeg()->JPEG_OptimalHuffman = v;
    Change();
  });
  QObject::connect(cmBx_ColorSpace, &QComboBox::currentIndexChanged, w, [this](int i) {
    // A combo box reports -1 when no entry is current; that must not be cast to the enum.
    if (FFilling || !Jpeg() || i < 0) return;
    Jpeg()->JPEG_ColorSpace = static_cast<TIOJPEGColorspace>(i);
    Change();
  });
  QObject::connect(cmBx_DCT, &QComboBox::currentIndexChanged, w, [this](int i) {
    if (FFilling || !Jpeg() || i < 0) return;
    Jpeg()->JPEG_DCTMethod = static_cast<TIOJPEGDctMethod>(i);
    Change();
  });
}

// Gives null when no plug-in is set or it is of another kind. The cast is made anew at each call,
// so the handlers follow a change of plug-in.
TPicFormatSaveJPEGPlugin* TJPEGOptionsFrame::Jpeg() const noexcept {
  return dynamic_cast<TPicFormatSaveJPEGPlugin*>(PicFormatPlugin());
}

// Dragging the slider to 80 stores 80 and sets the spin edit to 80. The signal this raises comes
// back here and returns at FFilling, so one edit gives one Change and the two controls do not call
// each other in turn.
void TJPEGOptionsFrame::QualityChanged(int Value) {
  if (FFilling || !Jpeg()) return;
  Jpeg()->JPEG_Quality = Value;
  FFilling = true;
  edt_Quality->setValue(Value);
  trBr_Quality->setValue(Value);
  FFilling = false;
  Change();
}

void TJPEGOptionsFrame::SetPicFormatPlugin(TPlugin* Value) {
  // Must come first, because Jpeg() reads the stored plug-in.
  inherited::SetPicFormatPlugin(Value);
  TPicFormatSaveJPEGPlugin* j = Jpeg();
  if (!j) return;
  // Without the flag, filling would write values back and fire Change. It matters for values
  // outside a control's range: a quality of 0 shows as 1, yet the plug-in keeps its 0 until the
  // user edits the quality.
  FFilling = true;
  edt_Quality->setValue(j->JPEG_Quality);
  trBr_Quality->setValue(j->JPEG_Quality);
  chk_Progressive->setChecked(j->JPEG_Progressive);
  edt_Smooth->setValue(j->JPEG_Smooth);
  chk_OptimalHuffman->setChecked(j->JPEG_OptimalHuffman);
  cmBx_ColorSpace->setCurrentIndex(j->JPEG_ColorSpace);
  cmBx_DCT->setCurrentIndex(j->JPEG_DCTMethod);
  FFilling = false;
}

// ---- TTGAOptionsFrame -------------------------------------------------------------------------

TTGAOptionsFrame::TTGAOptionsFrame() {
  QWidget* w = Widget();
  w->resize(250, 90);
  auto* hint = new QLabel(ResQString(STGAHint), w);
  hint->setObjectName("lbl_Hint");
  hint->setWordWrap(true);
  hint->setGeometry(8, 4, 234, 54);
  chk_Compress = new QCheckBox(ResQString(STGACompress), w);
  chk_Compress->setObjectName("chk_Compress");
  chk_Compress->setGeometry(8, 62, 234, 20);
  QObject::connect(chk_Compress, &QCheckBox::toggled, w, [this](bool v) {
    // Looked up at each toggle, so the box acts on the plug-in set last and ignores one of another
    // kind.
    auto* tga = dynamic_cast<TPicFormatSaveTGAPlugin*>(PicFormatPlugin());
    if (FFilling || !tga) return;
    tga->RLECompression = v;
    Change();
  });
}

void TTGAOptionsFrame::SetPicFormatPlugin(TPlugin* Value) {
  inherited::SetPicFormatPlugin(Value);
  auto* tga = dynamic_cast<TPicFormatSaveTGAPlugin*>(Value);
  if (!tga) return;
  // Keeps the toggled handler from reporting the fill as a user's change.
  FFilling = true;
  chk_Compress->setChecked(tga->RLECompression);
  FFilling = false;
}

// ---- TPicFormatOptionsDialog ------------------------------------------------------------------

struct TPicFormatOptionsDialog::Parts {
  std::unique_ptr<TOptionsForm> Form;
  QPointer<QWidget> Page;  // borrowed from the frame
  // Takes the page out of the form without deleting it. It is hidden first, since a widget without
  // a parent is a window of its own. If the frame has gone before, Page is already null and only
  // the reset remains.
  void ReleasePage() {
    if (Page) {
      Page->hide();
      Page->setParent(nullptr);
    }
    Page = nullptr;
  }
};

TPicFormatOptionsDialog::TPicFormatOptionsDialog(QWidget* Owner) : F(std::make_unique<Parts>()) {
  F->Form = std::make_unique<TOptionsForm>(Owner);
}

// Has to run before Form is destroyed: Qt deletes child widgets with their parent, and the frame
// would lose its page.
TPicFormatOptionsDialog::~TPicFormatOptionsDialog() { F->ReleasePage(); }

QDialog* TPicFormatOptionsDialog::Form() const noexcept { return F->Form.get(); }
QWidget* TPicFormatOptionsDialog::MainPanel() const noexcept { return F->Form->MainPanel; }
QWidget* TPicFormatOptionsDialog::Panel2() const noexcept { return F->Form->Panel2; }
QWidget* TPicFormatOptionsDialog::OkBtn() const noexcept { return F->Form->Ok; }
QWidget* TPicFormatOptionsDialog::CancelBtn() const noexcept { return F->Form->Cancel; }

void TPicFormatOptionsDialog::SetFrame(TPicFormatOptionsFrame* Frame) {
  // A page set earlier goes back to its frame first. With a null frame the dialog then stays empty
  // and keeps its size.
  F->ReleasePage();
  QWidget* page = Frame ? Frame->Widget() : nullptr;
  if (!page) return;
  TOptionsForm& form = *F->Form;
  const int dpi = form.logicalDpiX();
  const int w = L::ScaleFromDesign(page->width(), dpi), h = L::ScaleFromDesign(page->height(), dpi);
  page->resize(w, h);
  // Takes the page's scaled size together with the form's size and the inner size of the main
  // panel. At design size these last two are 425 x 369 and 425 x 328, which differ by the button
  // bar.
  const L::TSize s = L::DialogSizeForFrame({w, h}, {form.width(), form.height()},
                                           {form.MainPanel->contentsRect().width(), form.MainPanel->contentsRect().height()});
  form.resize(s.Width, s.Height);
  // The form is usually still hidden here and its resize event pending, so the panels are arranged
  // at once.
  form.Arrange(form.size());
  F->Page = page;
  page->setParent(form.MainPanel);
  page->move(L::FrameLeft, L::FrameTop);
  // Changing the parent hides a widget, so the page must be shown explicitly; it appears together
  // with the form.
  page->show();
}

int TPicFormatOptionsDialog::ShowModal() { return F->Form->exec(); }

// ---- TPicFormatOptionsDialogService -----------------------------------------------------------

bool TPicFormatOptionsDialogService::Execute(const std::string& FrameClassName, TPicFormatSavePlugin* Plugin,
                                             TGraphic* Graphic, const std::string& Caption) {
  const MetaClass* cls = ClassRegistry::GetClass(FrameClassName);
  // Refuses a missing plug-in, an unknown class name, a class that is not a frame and an abstract
  // one, all before anything is created.
  if (!Plugin || !cls || !cls->InheritsFrom(TPicFormatOptionsFrame::StaticClass()) || cls->IsAbstract()) return false;
  // Declared before the dialog, so it is destroyed after it: the dialog gives the page back while
  // the frame still exists.
  Owned<TObject> made(cls->Create());
  auto* frame = dynamic_cast<TPicFormatOptionsFrame*>(made.get());
  if (!frame) return false;
  TPicFormatOptionsDialog dialog;
  frame->SetGraphic(Graphic);
  dialog.SetFrame(frame);
  dialog.Form()->setWindowTitle(ToQString(Caption));
  frame->SetPicFormatPlugin(Plugin);
  if (QWidget* owner = dialog.Form()->parentWidget()) {
    dialog.Form()->move(owner->geometry().center() - QPoint(dialog.Form()->width() / 2, dialog.Form()->height() / 2));
  }
  // The plug-in has been edited in place whatever the result. The return value only tells the
  // caller whether to keep those edits: 1 is OK, while Cancel, Escape and closing give 2.
  const bool ok = dialog.ShowModal() == 1;
  return ok;
}

// ---- unit ---------------------------------------------------------------------------------------

namespace {

bool IsOurPicFormatOptionsDialog(IInterface* Intf) { return Intf && dynamic_cast<TPicFormatOptionsDialogService*>(Intf) != nullptr; }

}  // namespace

Unit PicFormatOptionsDialogUnit{
    "PicFormatOptionsDialog",
    [] {
      // Execute finds the frames by name in this registry, so a class left out here cannot be
      // shown.
      ClassRegistry::RegisterClass(TJPEGOptionsFrame::StaticClass());
      ClassRegistry::RegisterClass(TTGAOptionsFrame::StaticClass());
      GetInterfaceFactory()->RegisterOnDemand(
          IPicFormatOptionsDialog::IID,
          MakeCreator([] { return Ref<IInterface>(New<TPicFormatOptionsDialogService>()->AsIInterface()); }),
          HInstance());
    },
    [] {
      ClassRegistry::UnRegisterClass(TTGAOptionsFrame::StaticClass());
      ClassRegistry::UnRegisterClass(TJPEGOptionsFrame::StaticClass());
      // The factory may already be gone at finalisation; then there is no registration left to
      // remove.
      if (!InterfaceFactoryAssigned()) return;
      Ref<IInterfaceFactory> f = GetInterfaceFactory();
      Ref<IInterface> current = f->TryCreateInterface(IPicFormatOptionsDialog::IID, HInstance());
      // Removes the registration only if it still yields this service, so that another one
      // registered in its place stays.
      if (current && IsOurPicFormatOptionsDialog(current.get())) f->UnregisterInterface(IPicFormatOptionsDialog::IID);
    }};

}  // namespace qb::controls
