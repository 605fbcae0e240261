#pragma once
// "Dauer anpassen": a path's new duration in seconds or as a percentage of the current one; the
// answer is the factor the helper's ScaleDuration applies.
#include <QDialog>

#include <cstdint>

#include "core/Exceptions.h"

namespace qb::controls {
class TKelvCxSpinEdit;
}

namespace qb {

QB_RESOURCESTRING(SScaleCaption, "Dauer anpassen")
QB_RESOURCESTRING(SScaleExplanation,
                  "Geben Sie hier die neue Dauer des Pfades an. Beachten Sie, dass Bewegungspfade und Kameraschwenks "
                  "getrennt eingestellt werden.")
QB_RESOURCESTRING(SScaleNewDuration, "Neue Dauer:")
QB_RESOURCESTRING(SScaleSecondsUnit, "s")
QB_RESOURCESTRING(SScalePercentUnit, "%")

class TVisualDesignHelperScaleMovementPathForm : public QDialog {
 public:
  explicit TVisualDesignHelperScaleMovementPathForm(QWidget* Parent = nullptr);

  // Milliseconds. With 0 (every key at one time) the duration field is disabled and the
  // percentage alone chooses the factor.
  void SetCurrentDuration(int32_t Value);
  int32_t CurrentDuration() const noexcept { return FCurrentDuration; }
  // Scale := 1.0, then both fields anew.
  void Activate();
  // Shows CurrentDuration x Scale in seconds and Scale in percent (without change events).
  void Refresh();

  // Made, shown modally (through the prompt service) and freed; ScaleFactor written on OK only.
  static bool Execute(int32_t ACurrentDuration, float& ScaleFactor);

  float Scale = 1.0f;
  controls::TKelvCxSpinEdit* edt_Duration = nullptr;
  controls::TKelvCxSpinEdit* edt_Percent = nullptr;

 private:
  void DurationChanged();
  void PercentChanged();

  int32_t FCurrentDuration = 0;
};

}  // namespace qb
