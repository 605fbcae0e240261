/*
 * Carries a transition's duration between the transition, which holds milliseconds, and a spin
 * edit, which shows seconds. UpdateFrame loads the edit silently, while a value the user changes
 * arrives through OnValueChanged and is written back with SetDuration. Both directions do nothing
 * until a transition is set.
 */
#include "controls/TransitionPropertyFrame.h"

#include <QLabel>
#include <QWidget>
#include <cmath>

#include "controls/KelvCxSpinEdit.h"
#include "transitions/TransitionPlugin.h"

namespace qb::controls {

TTransitionPropertyFrame::TTransitionPropertyFrame() : FPage(std::make_unique<QWidget>()) {
  FPage->resize(270, 31);
  FPage->setFocusPolicy(Qt::TabFocus);
  // The panel spans the page's width less margins of 8 and is as high as its controls.
  FPanel = new QWidget(FPage.get());
  FPanel->setObjectName("pnl_TransitionDuration");
  FPanel->setGeometry(8, 0, 270 - 16, 25);
  FLabel = new QLabel(QString::fromStdString(LoadResString(STransitionDurationCaption)), FPanel);
  FLabel->setObjectName("lbl_TransitionDuration");
  FLabel->setGeometry(0, 0, 150, 25);
  FLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FEdit = new TKelvCxSpinEdit(FPanel);
  FEdit->setObjectName("edt_TransitionDuration");
  FEdit->setGeometry(150, 0, 70, 25);
  TKelvCxSpinEditProperties& p = FEdit->Properties();
  p.ValueType = vtFloat;
  p.Increment = 0.25;
  p.MinValue = 0.1;
  p.MaxValue = 9999;
  p.UseDisplayFormatWhenEditing = true;
  p.OnValueChanged = [this](TKelvCxSpinEdit*) { edt_TransitionDurationChange(); };
  FEdit->SetChangeModes({ocmReturn, ocmLooseFocus, ocmStep});
  FEdit->SetDisplayFormat(LoadResString(SSecondsUnit), 2, 0, true, true);
  // Starts at the lower limit; silently, so that building the page reports no change.
  FEdit->SetValueSilently(0.1);
}

// Defined here because the unique_ptr needs the complete QWidget to delete it; the panel, label
// and edit are its children and go with it.
TTransitionPropertyFrame::~TTransitionPropertyFrame() = default;

QWidget* TTransitionPropertyFrame::Widget() const noexcept { return FPage.get(); }

void TTransitionPropertyFrame::UpdateFrame() {
  // 2500 ms shows as 2.5. A reported change would write the value straight back into the
  // transition just read.
  if (FTransition) FEdit->SetValueSilently(FTransition->GetDuration() / 1000.0);
}

void TTransitionPropertyFrame::edt_TransitionDurationChange() {
  if (!FTransition) return;
  // Whole milliseconds, truncated; the small allowance keeps a typed 2.3 s from landing on
  // 2299 ms through the binary product 2299.9999...
  FTransition->SetDuration(int32_t(std::trunc(FEdit->Value() * 1000.0 + 1e-6)));
}

// The first function registers the class, the second takes the same class out again.
Unit TransitionPropertyFrameUnit{"TransitionPropertyFrame",
                                 [] { ClassRegistry::RegisterClass(TTransitionPropertyFrame::StaticClass()); },
                                 [] { ClassRegistry::UnRegisterClass(TTransitionPropertyFrame::StaticClass()); }};

}  // namespace qb::controls
