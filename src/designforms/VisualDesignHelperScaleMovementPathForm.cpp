/*
 * Turns one edited number, a duration in seconds or a percentage, into a scale factor. Scale holds
 * the choice: each field's change handler recomputes it and then calls Refresh, which writes both
 * fields back silently so that neither handler fires again. Execute sets the current duration
 * before Activate, because Refresh multiplies by it.
 */
#include "designforms/VisualDesignHelperScaleMovementPathForm.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "controls/KelvCxSpinEdit.h"
#include "controls/PromptService.h"
#include "designforms/VisualDesignHelperDummyForm.h"
#include "platform/ui/QtStrings.h"

namespace qb {

TVisualDesignHelperScaleMovementPathForm::TVisualDesignHelperScaleMovementPathForm(QWidget* Parent)
    : QDialog(Parent) {
  setObjectName("VisualDesignHelperScaleMovementPathForm");
  setWindowTitle(ResQString(SScaleCaption));
  setFixedSize(348, 167);
  auto* explanation = new QLabel(ResQString(SScaleExplanation), this);
  explanation->setWordWrap(true);
  explanation->setGeometry(8, 8, 332, 44);
  auto* label = new QLabel(ResQString(SScaleNewDuration), this);
  label->setGeometry(8, 64, 110, 21);
  edt_Duration = new controls::TKelvCxSpinEdit(this);
  edt_Duration->setObjectName("edt_Duration");
  edt_Duration->setGeometry(124, 62, 140, 23);
  edt_Duration->Properties().ValueType = controls::vtFloat;
  // The lower bound lies above zero, so a duration within the range cannot produce a factor of 0.
  edt_Duration->Properties().MinValue = 0.0001;
  edt_Duration->Properties().MaxValue = 99999;
  edt_Duration->Properties().Increment = 5;
  edt_Duration->SetDisplayFormat(LoadResString(SScaleSecondsUnit), 4, 1, true, true);
  edt_Percent = new controls::TKelvCxSpinEdit(this);
  edt_Percent->setObjectName("edt_Percent");
  edt_Percent->setGeometry(124, 90, 140, 23);
  edt_Percent->Properties().ValueType = controls::vtFloat;
  edt_Percent->Properties().MinValue = 1;
  edt_Percent->Properties().MaxValue = 99999;
  edt_Percent->Properties().Increment = 25;
  edt_Percent->Properties().LargeIncrement = 100;
  edt_Percent->SetDisplayFormat(LoadResString(SScalePercentUnit), 1, 1, true, true);
  // Attached once both fields exist, because either handler ends in Refresh, which writes to both
  // of them.
  edt_Duration->Properties().OnValueChanged = [this](controls::TKelvCxSpinEdit*) { DurationChanged(); };
  edt_Percent->Properties().OnValueChanged = [this](controls::TKelvCxSpinEdit*) { PercentChanged(); };
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setGeometry(8, 122, 332, 2);
  auto* buttons = new QDialogButtonBox(this);
  buttons->setGeometry(8, 132, 332, 27);
  QPushButton* ok = buttons->addButton(ResQString(SDhOk), QDialogButtonBox::AcceptRole);
  buttons->addButton(ResQString(SDhCancel), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TVisualDesignHelperScaleMovementPathForm::SetCurrentDuration(int32_t Value) {
  FCurrentDuration = Value;
  edt_Duration->setEnabled(Value != 0);
}

void TVisualDesignHelperScaleMovementPathForm::Activate() {
  Scale = 1.0f;
  Refresh();
}

// With a current duration of 8000 ms and a Scale of 1.5 the fields show 150 percent and 12
// seconds.
void TVisualDesignHelperScaleMovementPathForm::Refresh() {
  edt_Percent->SetValueSilently(Scale * 100.0);
  // The product is formed in double: a float holds whole numbers exactly just up to 16777216, so
  // longer durations in milliseconds would be rounded.
  edt_Duration->SetValueSilently(FCurrentDuration * static_cast<double>(Scale) / 1000.0);
}

void TVisualDesignHelperScaleMovementPathForm::DurationChanged() {
  // Without a duration the factor cannot be told from a new one.
  if (FCurrentDuration == 0) return;
  // Typing 10 seconds for a path of 8000 ms gives 10 * 1000 / 8000 = 1.25, and Refresh then shows
  // 125 percent.
  Scale = static_cast<float>(edt_Duration->Value() * 1000.0 / FCurrentDuration);
  Refresh();
}

void TVisualDesignHelperScaleMovementPathForm::PercentChanged() {
  // The current duration plays no part here, so this field also works when it is 0.
  Scale = static_cast<float>(edt_Percent->Value() / 100.0);
  Refresh();
}

bool TVisualDesignHelperScaleMovementPathForm::Execute(int32_t ACurrentDuration, float& ScaleFactor) {
  TVisualDesignHelperScaleMovementPathForm form;
  form.SetCurrentDuration(ACurrentDuration);
  form.Activate();
  if (controls::GetPromptService().ExecDialog(&form) != QDialog::Accepted) return false;
  ScaleFactor = form.Scale;
  return true;
}

}  // namespace qb
