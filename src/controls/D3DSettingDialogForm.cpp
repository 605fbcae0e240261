/*
 * Builds the Direct3D settings form and keeps its lists and radio buttons in step with a cascade
 * object that holds their contents. A choice made by the user goes to the cascade first, then
 * Refresh copies the cascade's whole state back into the controls. The service runs the form and
 * writes to the caller's settings only after OK. The unit makes that service available through the
 * interface factory.
 */
#include "controls/D3DSettingDialogForm.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>

#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

using namespace qb::d3d;

namespace {

struct ComboSlot {
  const char* Name;
  TComboModel TD3DSettingDialogCascade::*Model;
};

// The order is fixed by the numbers passed to row in the constructor: 3, for example, puts
// cbResolution beside "&Resolution:". Moving an entry here without changing those calls puts a
// list under the wrong label.
constexpr ComboSlot kCombos[] = {
    {"cbDisplayAdapter", &TD3DSettingDialogCascade::cbDisplayAdapter},
    {"cbRenderDevice", &TD3DSettingDialogCascade::cbRenderDevice},
    {"cbAdapterFormat", &TD3DSettingDialogCascade::cbAdapterFormat},
    {"cbResolution", &TD3DSettingDialogCascade::cbResolution},
    {"cbRefreshRate", &TD3DSettingDialogCascade::cbRefreshRate},
    {"cbBackBufferFormat", &TD3DSettingDialogCascade::cbBackBufferFormat},
    {"cbDepthStencilBufferFormat", &TD3DSettingDialogCascade::cbDepthStencilBufferFormat},
    {"cbMultisampleType", &TD3DSettingDialogCascade::cbMultisampleType},
    {"cbMultisampleQuality", &TD3DSettingDialogCascade::cbMultisampleQuality},
    {"cbVertexProcessing", &TD3DSettingDialogCascade::cbVertexProcessing},
    {"cbPresentInterval", &TD3DSettingDialogCascade::cbPresentInterval},
};

}  // namespace

// Members are destroyed in reverse order, so the form, with its controls and connections, goes
// before the cascade and settings its handlers use. The raw pointers belong to their Qt parents
// and must not be deleted here.
struct TfrmSettingDialog::Parts {
  TD3DSettings Settings;
  std::unique_ptr<TD3DSettingDialogCascade> Cascade;
  std::unique_ptr<QDialog> Form;
  QComboBox* Combos[std::size(kCombos)] = {};
  QRadioButton* Windowed = nullptr;
  QRadioButton* Fullscreen = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;

  // Shows the cascade's lists in the controls (without their change signals).
  void Refresh() {
    for (size_t i = 0; i < std::size(kCombos); ++i) {
      const TComboModel& m = (*Cascade).*kCombos[i].Model;
      QComboBox* cb = Combos[i];
      // Refilling emits currentIndexChanged for passing states, such as the first item added to an
      // empty box becoming current. The blocker hides these and ends with each pass of the loop.
      const QSignalBlocker block(cb);
      cb->clear();
      for (const auto& item : m.Items) cb->addItem(ToQString(item.Text));
      // Set after filling, since adding the first item has already moved the index to 0; -1 leaves
      // nothing selected.
      cb->setCurrentIndex(m.ItemIndex);
      cb->setEnabled(m.Enabled);
    }
    const QSignalBlocker b1(Windowed), b2(Fullscreen);
    Windowed->setEnabled(Cascade->rbWindowedEnabled);
    Fullscreen->setEnabled(Cascade->rbFullscreenEnabled);
    // The buttons share a parent and are auto-exclusive: checking one unchecks the other, and
    // exactly one of these two calls passes true.
    Windowed->setChecked(Cascade->rbWindowedChecked);
    Fullscreen->setChecked(!Cascade->rbWindowedChecked);
  }
};

TfrmSettingDialog::TfrmSettingDialog(const TD3DSettings& Settings, const TD3DEnumeration& Enumeration)
    : F(std::make_unique<Parts>()) {
  F->Settings = Settings;
  F->Form = std::make_unique<QDialog>();
  QDialog* form = F->Form.get();
  form->setObjectName("frmSettingDialog");
  form->setWindowTitle("Direct3D Settings");
  form->setFixedSize(428, 414);

  auto group = [&](const char* Title, int X, int Y, int W, int H) {
    auto* g = new QGroupBox(Title, form);
    g->setGeometry(X, Y, W, H);
    return g;
  };
  // The buddy makes the label's "&" shortcut move the focus to its list. Index picks both the
  // object name and the slot in Combos, so each index must be used once, or Refresh meets a null
  // pointer.
  auto row = [&](QWidget* Parent, const char* Label, int Index, int Y) {
    auto* l = new QLabel(Label, Parent);
    l->setGeometry(8, Y + 3, 170, 17);
    auto* cb = new QComboBox(Parent);
    cb->setObjectName(kCombos[Index].Name);
    cb->setGeometry(180, Y, 212, 21);
    l->setBuddy(cb);
    F->Combos[Index] = cb;
  };
  QGroupBox* adapter = group("Adapter and device", 8, 8, 412, 80);
  row(adapter, "Display &Adapter:", 0, 22);
  row(adapter, "Render &Device:", 1, 50);
  QGroupBox* mode = group("Display mode settings", 8, 94, 412, 128);
  F->Windowed = new QRadioButton("&Windowed", mode);
  F->Windowed->setObjectName("rbWindowed");
  F->Windowed->setGeometry(8, 20, 120, 17);
  F->Windowed->setChecked(true);
  F->Fullscreen = new QRadioButton("&Fullscreen", mode);
  F->Fullscreen->setObjectName("rbFullscreen");
  F->Fullscreen->setGeometry(140, 20, 120, 17);
  row(mode, "Adapter F&ormat:", 2, 44);
  row(mode, "&Resolution:", 3, 70);
  row(mode, "R&efresh Rate:", 4, 96);
  QGroupBox* device = group("Device settings", 8, 228, 412, 146);
  // The rows step by 21, the height of a list, so they touch without overlapping; the last runs
  // from 123 to 144 in a group 146 high.
  row(device, "&Back Buffer Format:", 5, 18);
  row(device, "De&pth/Stencil Buffer Format:", 6, 39);
  row(device, "&Multisample Type:", 7, 60);
  row(device, "Multisample &Quality:", 8, 81);
  row(device, "&Vertex Processing:", 9, 102);
  row(device, "Present &Interval:", 10, 123);
  F->OK = new QPushButton("OK", form);
  F->OK->setObjectName("btnOK");
  F->OK->setDefault(true);
  F->OK->setGeometry(256, 382, 75, 25);
  F->Cancel = new QPushButton("Cancel", form);
  F->Cancel->setObjectName("btnCancel");
  F->Cancel->setGeometry(340, 382, 75, 25);
  QObject::connect(F->OK, &QPushButton::clicked, form, &QDialog::accept);
  QObject::connect(F->Cancel, &QPushButton::clicked, form, &QDialog::reject);

  // The cascade gets the Settings member, the object GetFinalSettings reads, and must exist before
  // Refresh runs.
  F->Cascade = std::make_unique<TD3DSettingDialogCascade>(F->Settings, Enumeration);
  Parts* p = F.get();
  for (size_t i = 0; i < std::size(kCombos); ++i) {
    // activated fires only on a user's choice, so the setCurrentIndex in Refresh cannot call this
    // handler again. All lists are refreshed, so the handler need not know which ones a choice
    // affects.
    QObject::connect(F->Combos[i], &QComboBox::activated, form, [p, i](int Index) {
      p->Cascade->Choose((*p->Cascade).*kCombos[i].Model, Index);
      p->Refresh();
    });
  }
  // clicked, unlike toggled, stays silent on setChecked and does not fire for the button that
  // loses its mark.
  QObject::connect(F->Windowed, &QRadioButton::clicked, form, [p] {
    p->Cascade->ChooseWindowed(true);
    p->Refresh();
  });
  QObject::connect(F->Fullscreen, &QRadioButton::clicked, form, [p] {
    p->Cascade->ChooseWindowed(false);
    p->Refresh();
  });
  F->Refresh();
}

// Defined here because unique_ptr needs the complete Parts to delete it.
TfrmSettingDialog::~TfrmSettingDialog() = default;

QDialog* TfrmSettingDialog::Form() const noexcept { return F->Form.get(); }

bool TfrmSettingDialog::ShowModal() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // The fixed size is known before the form is shown. On a free area of 1920 x 1040 at the
    // origin, the centre (959, 519) less (214, 207) gives (745, 312).
    F->Form->move(area.center() - QPoint(F->Form->width() / 2, F->Form->height() / 2));
  }
  return GetPromptService().ExecDialog(F->Form.get()) == QDialog::Accepted;
}

void TfrmSettingDialog::GetFinalSettings(TD3DSettings& Settings) const { Settings = F->Settings; }

// Compares the text, case-sensitively; an unknown name gives null, and Name itself must not be
// null.
QComboBox* TfrmSettingDialog::Combo(const char* Name) const {
  for (size_t i = 0; i < std::size(kCombos); ++i)
    if (std::string_view(kCombos[i].Name) == Name) return F->Combos[i];
  return nullptr;
}

QRadioButton* TfrmSettingDialog::rbWindowed() const { return F->Windowed; }
QRadioButton* TfrmSettingDialog::rbFullscreen() const { return F->Fullscreen; }
QPushButton* TfrmSettingDialog::OKButton() const { return F->OK; }
QPushButton* TfrmSettingDialog::CancelButton() const { return F->Cancel; }

bool TfrmSettingDialogService::Execute(TD3DSettings& Settings, const TD3DEnumeration& Enumeration) {
  TfrmSettingDialog dialog(Settings, Enumeration);
  if (!dialog.ShowModal()) return false;
  dialog.GetFinalSettings(Settings);
  return true;
}

namespace {
bool IsOurs(IInterface* Intf) { return Intf && dynamic_cast<TfrmSettingDialogService*>(Intf) != nullptr; }
}  // namespace

Unit D3DSettingDialogUnit{
    "D3DSettingDialog",
    [] {
      GetInterfaceFactory()->RegisterOnDemand(
          ID3DSettingDialog::IID,
          MakeCreator([] { return Ref<IInterface>(static_cast<ID3DSettingDialog*>(New<TfrmSettingDialogService>())); }),
          HInstance());
    },
    [] {
      // The factory may be gone already at finalisation; then there is no registration left to
      // remove.
      if (!InterfaceFactoryAssigned()) return;
      Ref<IInterfaceFactory> f = GetInterfaceFactory();
      Ref<IInterface> current = f->TryCreateInterface(ID3DSettingDialog::IID, HInstance());
      // Another implementation may have taken over the interface since; the type check leaves that
      // registration in place.
      if (current && IsOurs(current.get())) f->UnregisterInterface(ID3DSettingDialog::IID);
    }};

}  // namespace qb::controls
