#pragma once
// The settings page of every transition that names no page of its own: one line that edits the
// transition's duration in seconds. The host takes the frame class from the transition's
// GetPropertyFrameClass, makes the frame, calls SetTransition, then UpdateFrame.
#include <memory>

#include "core/Exceptions.h"
#include "core/ObjectModel.h"
#include "core/Units.h"

class QLabel;
class QWidget;

namespace qb {
class TTransitionPlugin;
}

namespace qb::controls {

class TKelvCxSpinEdit;

QB_RESOURCESTRING(STransitionDurationCaption, "Dauer der Überblendung: ")
QB_RESOURCESTRING(SSecondsUnit, "s")

class TTransitionPropertyFrame : public TObject {
  QB_CLASS(TTransitionPropertyFrame, TObject)
 public:
  // Makes the page (270 x 31) with its label and spin edit (needs a QApplication).
  TTransitionPropertyFrame();
  ~TTransitionPropertyFrame() override;

  // Stores the transition (not owned); nothing else.
  void SetTransition(TTransitionPlugin* Value) noexcept { FTransition = Value; }
  TTransitionPlugin* Transition() const noexcept { return FTransition; }
  // Shows the transition's duration in seconds without reporting a change.
  void UpdateFrame();

  QWidget* Widget() const noexcept;
  QWidget* pnl_TransitionDuration() const noexcept { return FPanel; }
  TKelvCxSpinEdit* edt_TransitionDuration() const noexcept { return FEdit; }
  QLabel* lbl_TransitionDuration() const noexcept { return FLabel; }

 private:
  // The user changed the value: the duration becomes the value in whole milliseconds.
  void edt_TransitionDurationChange();

  std::unique_ptr<QWidget> FPage;
  QWidget* FPanel = nullptr;
  TKelvCxSpinEdit* FEdit = nullptr;
  QLabel* FLabel = nullptr;
  TTransitionPlugin* FTransition = nullptr;
};

// Registers the frame in the class registry under its name, so that the transitions without a
// page of their own find it.
extern Unit TransitionPropertyFrameUnit;

}  // namespace qb::controls
