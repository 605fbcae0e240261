/*
 * Edits the duration of a text effect in seconds, while the effect keeps it in milliseconds.
 * SetEffect stores the effect and refreshes the edit silently; a value the user commits goes the
 * other way, into the effect and then out to OnEffectChanged. Without an effect neither direction
 * does anything.
 */
#include "controls/VectorTextEffectPropertyFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "core/Exceptions.h"

namespace qb {

using namespace controls;

QB_RESOURCESTRING(STextEffectDurationLabel, "Dauer:")
QB_RESOURCESTRING(STextEffectSecondsSuffix, "s")

TVectorTexteffectPropertyFrame::TVectorTexteffectPropertyFrame(QWidget* AOwner) : QFrame(AOwner) {
  setObjectName("TVectorTexteffectPropertyFrame");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pnl_Duration = new QFrame(this);
  pnl_Duration->setObjectName("pnl_Duration");
  auto* row = new QHBoxLayout(pnl_Duration);
  row->setContentsMargins(8, 0, 8, 0);
  lbl_Duration = new QLabel(QString::fromStdString(LoadResString(STextEffectDurationLabel)), pnl_Duration);
  lbl_Duration->setObjectName("lbl_Duration");
  edt_Duration = new TKelvCxSpinEdit(pnl_Duration);
  edt_Duration->setObjectName("edt_Duration");
  TKelvCxSpinEditProperties& p = edt_Duration->Properties();
  p.ValueType = vtFloat;
  p.MinValue = 0.1;
  p.MaxValue = 999;
  p.Increment = 0.5;
  edt_Duration->SetDisplayFormat(LoadResString(STextEffectSecondsSuffix), 2, 1, true, false);
  edt_Duration->SetChangeModes({ocmReturn, ocmLooseFocus});
  p.OnEditValueChanged = [this](TKelvCxSpinEdit*) { edt_DurationChange(); };
  edt_Duration->PropertiesChanged();
  edt_Duration->SetValueSilently(1.0);
  row->addWidget(lbl_Duration);
  row->addWidget(edt_Duration, 1);
  outer->addWidget(pnl_Duration);
  // Takes the height left over, so the duration panel stays at the top.
  outer->addStretch(1);
}

void TVectorTexteffectPropertyFrame::SetEffect(TVectorTextEffect* Value) {
  FEffect = Value;
  // Virtual, so a derived page's override also runs whenever the effect is set.
  UpdateFrame();
}

void TVectorTexteffectPropertyFrame::UpdateFrame() {
  if (FEffect) edt_Duration->SetValueSilently(FEffect->Duration() / 1000.0);
}

void TVectorTexteffectPropertyFrame::edt_DurationChange() {
  if (!FEffect) return;
  // Rounded to the nearest millisecond: 1.2346 s gives 1235, where a plain cast would give 1234.
  FEffect->SetDuration(static_cast<int32_t>(std::nearbyint(edt_Duration->Value() * 1000)));
  // Comes after SetDuration, so the handler already finds the new duration in the effect.
  EffectChanged();
}

void TVectorTexteffectPropertyFrame::EffectChanged() {
  if (OnEffectChanged) OnEffectChanged(this);
}

}  // namespace qb
