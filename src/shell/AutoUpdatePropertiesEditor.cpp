/*
 * Edits the live TAutoUpdateProperties object through a check box and an interval row. User input
 * goes straight into that object and is then reported through Changed, while UpdateGUI carries
 * values the other way with silent setters, so that showing stored values does not count as an
 * edit. Both directions get the object from Settings, which may answer null, so each use checks
 * for that.
 */
#include "shell/AutoUpdatePropertiesEditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <cmath>

#include "controls/ControlTools.h"
#include "controls/HeadlineLabel.h"
#include "controls/KelvCxSpinEdit.h"
#include "web/AutoUpdate.h"
#include "platform/ui/QtStrings.h"

namespace qb {

QB_RESOURCESTRING(SAutoUpdateCaption, "Autom. Update")
QB_RESOURCESTRING(SAutoUpdateHeadline, " Automatische Updateprüfung")
QB_RESOURCESTRING(SAutoUpdateInfo,
                  "Die automatische Updateprüfung prüft in regelmäßigen Abständen, ob neue Versionen der Software im "
                  "Internet zum Download bereit stehen. Wenn es Updates gibt, werden Sie benachrichtigt.")
QB_RESOURCESTRING(SAutoUpdateEnable, "Automatische Updateprüfung aktivieren")
QB_RESOURCESTRING(SAutoUpdateInterval, "Updateprüfung alle:")
QB_RESOURCESTRING(SAutoUpdateDays, "Tage")
QB_RESOURCESTRING(SAutoUpdateDay, "Tag")

std::string TfraAutoUpdatePropertiesEditor::Caption() { return LoadResString(SAutoUpdateCaption); }

// Each control has the page widget or the row panel as its Qt parent, which deletes it; the member
// pointers own nothing. The zero left positions in the interval row are provisional until
// UpdateGUI arranges the row.
TfraAutoUpdatePropertiesEditor::TfraAutoUpdatePropertiesEditor() {
  QWidget* w = Widget();
  w->resize(460, 370);
  lbl_AutoUpdate = new controls::THeadlineLabel(ResQString(SAutoUpdateHeadline), w);
  lbl_AutoUpdate->setObjectName("lbl_AutoUpdate");
  lbl_AutoUpdate->setGeometry(8, 8, 444, 20);
  lbl_AutoUpdateInfo = new QLabel(ResQString(SAutoUpdateInfo), w);
  lbl_AutoUpdateInfo->setObjectName("lbl_AutoUpdateInfo");
  lbl_AutoUpdateInfo->setWordWrap(true);
  lbl_AutoUpdateInfo->setGeometry(16, 34, 436, 48);
  chk_AutoCheckUpdates = new QCheckBox(ResQString(SAutoUpdateEnable), w);
  chk_AutoCheckUpdates->setObjectName("chk_AutoCheckUpdates");
  chk_AutoCheckUpdates->setGeometry(16, 90, 436, 20);
  pnl_AutoUpdateControls = new QWidget(w);
  pnl_AutoUpdateControls->setObjectName("pnl_AutoUpdateControls");
  pnl_AutoUpdateControls->setGeometry(16, 116, 436, 26);
  lbl_CheckInterval = new QLabel(ResQString(SAutoUpdateInterval), pnl_AutoUpdateControls);
  lbl_CheckInterval->setObjectName("lbl_CheckInterval");
  lbl_CheckInterval->setGeometry(0, 4, lbl_CheckInterval->sizeHint().width(), 18);
  edt_CheckInterval = new controls::TKelvCxSpinEdit(pnl_AutoUpdateControls);
  edt_CheckInterval->setObjectName("edt_CheckInterval");
  edt_CheckInterval->Properties().MinValue = 1;
  edt_CheckInterval->Properties().MaxValue = 99;
  edt_CheckInterval->PropertiesChanged();
  edt_CheckInterval->SetChangeModes({controls::ocmReturn, controls::ocmLooseFocus, controls::ocmStep});
  edt_CheckInterval->setGeometry(0, 1, 50, 22);
  lbl_Days = new QLabel(ResQString(SAutoUpdateDays), pnl_AutoUpdateControls);
  lbl_Days->setObjectName("lbl_Days");
  lbl_Days->setGeometry(0, 4, lbl_Days->sizeHint().width(), 18);

  // The value is stored before CheckEnabled, which reads it back from the settings object. With w
  // as context object, Qt drops the connection when the page widget goes.
  QObject::connect(chk_AutoCheckUpdates, &QCheckBox::toggled, w, [this](bool Checked) {
    if (TAutoUpdateProperties* s = Settings()) s->AutoCheck = Checked;
    CheckEnabled();
    Changed();
  });
  edt_CheckInterval->Properties().OnValueChanged = [this](controls::TKelvCxSpinEdit* Sender) {
    if (TAutoUpdateProperties* s = Settings()) s->CheckPeriod = static_cast<int32_t>(std::lround(Sender->Value()));
    ShowDayWord();
    Changed();
  };
}

TAutoUpdateProperties* TfraAutoUpdatePropertiesEditor::Settings() const {
  TProperties* p = Properties();
  // The class is checked before the cast, so a page with no properties, or with properties of
  // another class, gets null.
  return p && p->InheritsFrom(TAutoUpdateProperties::StaticClass()) ? static_cast<TAutoUpdateProperties*>(p) : nullptr;
}

// The day word is set before the row is arranged because it changes the width of lbl_Days. Without
// settings the controls keep their values and the row is disabled.
void TfraAutoUpdatePropertiesEditor::UpdateGUI() {
  inherited::UpdateGUI();
  if (TAutoUpdateProperties* s = Settings()) {
    controls::SetCheckBoxSilently(chk_AutoCheckUpdates, s->AutoCheck);
    edt_CheckInterval->SetValueSilently(s->CheckPeriod);
  }
  ShowDayWord();
  controls::ArrangeControlsInRow({lbl_CheckInterval, edt_CheckInterval, lbl_Days}, -1);
  CheckEnabled();
}

// "alle: 1 Tag", "alle: 7 Tage": the word after the interval agrees with its number.
void TfraAutoUpdatePropertiesEditor::ShowDayWord() {
  // Rounded the same way as the stored CheckPeriod, so the word always matches the saved number.
  const bool one = std::lround(edt_CheckInterval->Value()) == 1;
  lbl_Days->setText(ResQString(one ? SAutoUpdateDay : SAutoUpdateDays));
  // The label is last in the row, so a new width moves no neighbour and the row needs no new
  // arrangement.
  lbl_Days->resize(lbl_Days->sizeHint().width(), lbl_Days->height());
}

void TfraAutoUpdatePropertiesEditor::CheckEnabled() {
  const TAutoUpdateProperties* s = Settings();
  // The check box lies outside this panel and therefore stays usable when the row is disabled.
  controls::SetControlEnabledRecursive(pnl_AutoUpdateControls, s && s->AutoCheck);
}

}  // namespace qb
