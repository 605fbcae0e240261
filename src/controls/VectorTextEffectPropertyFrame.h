#pragma once
// TVectorTexteffectPropertyFrame: the editor page of a text effect's base setting, its duration:
// a top panel with the label "Dauer:" and a spin edit in seconds (0.1 to 999, steps of 0.5, two
// decimals and the unit "s"); the value is taken on Return or when the edit loses the focus.
#include <functional>

#include <QFrame>

#include "controls/KelvCxSpinEdit.h"
#include "vectortext/VectorTextEffects.h"

class QLabel;

namespace qb {

class TVectorTexteffectPropertyFrame : public QFrame {
 public:
  explicit TVectorTexteffectPropertyFrame(QWidget* AOwner = nullptr);

  // The edited effect (not owned); the frame shows its duration.
  TVectorTextEffect* Effect() const noexcept { return FEffect; }
  void SetEffect(TVectorTextEffect* Value);
  // Shows the effect's duration / 1000 seconds.
  virtual void UpdateFrame();
  // Calls OnEffectChanged when assigned.
  void EffectChanged();

  std::function<void(TVectorTexteffectPropertyFrame* Sender)> OnEffectChanged;
  QFrame* pnl_Duration = nullptr;
  QLabel* lbl_Duration = nullptr;
  controls::TKelvCxSpinEdit* edt_Duration = nullptr;

 private:
  // The duration becomes the edit's value x 1000, rounded.
  void edt_DurationChange();

  TVectorTextEffect* FEffect = nullptr;
};

}  // namespace qb
