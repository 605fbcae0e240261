#pragma once
// The shared popup menu of the design helpers. It lives on a form that is never shown and acts
// on the helper most recently linked into it; its entries are enabled each time it opens. The
// rotate dialog asks for a free rotation angle and direction.
#include <QDialog>

#include <memory>

#include "core/Units.h"
#include "designbase/VisualDesignHelperIntf.h"

class QAction;
class QActionGroup;
class QRadioButton;

namespace qb::controls {
class TKelvCxSpinEdit;
}

namespace qb {

QB_RESOURCESTRING(SDhAddMark, "&Marke einfügen")
QB_RESOURCESTRING(SDhAddMarkHint, "Bewegungsmarke erstellen")
QB_RESOURCESTRING(SDhDeleteMarks, "Marke(n) &löschen")
QB_RESOURCESTRING(SDhDeleteMarksHint, "Ausgewählte Bewegungsmarken löschen")
QB_RESOURCESTRING(SDhCopyPath, "Pfad &kopieren")
QB_RESOURCESTRING(SDhCopyPathHint, "Bewegungspfad kopieren")
QB_RESOURCESTRING(SDhInsertPath, "Pfad &einfügen")
QB_RESOURCESTRING(SDhInsertPathHint, "Einen zuvor kopierten Bewegungspfad einfügen")
QB_RESOURCESTRING(SDhPositionFrame, "&Positionsrahmen")
QB_RESOURCESTRING(SDhCustomSize, "&Individuelle Größe")
QB_RESOURCESTRING(SDhCustomSizeHint, "Positionensrahmen individuell einstellen")
QB_RESOURCESTRING(SDhPreviousSize, "Größe vom &Vorgänger verwenden")
QB_RESOURCESTRING(SDhPreviousSizeHint, "Positionsrahmen von der vorherigen Bewegungsmarke verwenden")
QB_RESOURCESTRING(SDhCurveType, "K&urventyp")
QB_RESOURCESTRING(SDhSmooth, "Weich")
QB_RESOURCESTRING(SDhSmoothHint, "Weiche Bewegung festlegen")
QB_RESOURCESTRING(SDhHard, "Hart")
QB_RESOURCESTRING(SDhHardHint, "Harte Bewegung festlegen")
QB_RESOURCESTRING(SDhTransform, "Pfad &transformieren")
QB_RESOURCESTRING(SDhFlipHorz, "&Horizontal spiegeln")
QB_RESOURCESTRING(SDhFlipVert, "&Vertikal spiegeln")
QB_RESOURCESTRING(SDhRotate90Cw, "Drehung um 90° &im UZS")
QB_RESOURCESTRING(SDhRotate90Ccw, "Drehung um 90° &gegen UZS")
QB_RESOURCESTRING(SDhRotate180, "Drehung &um 180°")
QB_RESOURCESTRING(SDhRotateFree, "Dre&hung per Eingabe...")
QB_RESOURCESTRING(SDhAdjustDuration, "Dauer a&npassen...")
QB_RESOURCESTRING(SDhManualInput, "M&anuelle Eingabe...")
QB_RESOURCESTRING(SDhManualInputHint, "Öffnet die manuelle Eingabe")
QB_RESOURCESTRING(SDhSelectAll, "Alle Marken aus&wählen")
QB_RESOURCESTRING(SDhSelectAllHint, "Alle Marken des Bewegungspfades auswählen")
QB_RESOURCESTRING(SDhRotateCaption, "Pfad drehen")
QB_RESOURCESTRING(SDhRotateAngle, "&Winkel:")
QB_RESOURCESTRING(SDhClockwise, "im &UZS")
QB_RESOURCESTRING(SDhCounterClockwise, "gegen U&ZS")
QB_RESOURCESTRING(SDhOk, "&OK")
QB_RESOURCESTRING(SDhCancel, "&Abbrechen")

class TPopupMenu;

// The entries of the shared popup menu, in menu order (sub-menu entries included).
enum TDummyFormEntry : uint8_t {
  deAddMark, deDeleteMarks, deCopyPath, deInsertPath, dePositionFrame, deCustomSize, dePreviousSize, deCurveType,
  deSmooth, deHard, deTransform, deFlipHorz, deFlipVert, deRotate90Cw, deRotate90Ccw, deRotate180, deRotateFree,
  deAdjustDuration, deManualInput, deSelectAll, deEntryCount
};

class TVisualDesignHelperDummyForm : public Implements<TInterfacedObject, IVisualDesignHelperDummyForm> {
  QB_CLASS(TVisualDesignHelperDummyForm, TInterfacedObject)
 public:
  // The menu with its entries and pictures ("PATHMINUS" ... "ROTATEFREE" of the image list).
  TVisualDesignHelperDummyForm();
  ~TVisualDesignHelperDummyForm() override;

  // ---- IVisualDesignHelperDummyForm
  void SetOnDestroy(std::function<void()> Value) override { FOnDestroy = std::move(Value); }
  // Stores the helper (not counted: helpers unlink the form when they go) and its rectangle
  // interface (nil when it has none).
  void SetVisualDesignHelper(IVisualDesignHelper* Value) override;
  void UnlinkEditors() override;
  // Enables the entries for the linked helper (run when the menu opens).
  void UpdatePopupMenu() override;
  TPopupMenu* GetMoveablePopupMenu() override;

  IVisualDesignHelper* VisualDesignHelper() const noexcept { return FVisualDesignHelper; }
  IRectItemVisualDesignHelper* ItemVisualDesignHelper() const noexcept { return FItemVisualDesignHelper; }
  QAction* Entry(TDummyFormEntry E) const { return FEntries[E]; }

  // The click handlers (the actions' triggers call them).
  void AddMarkClick();
  void DeleteMarksClick();
  void CopyPathClick();
  void InsertPathClick();
  void CustomSizeClick();
  void PreviousSizeClick();
  void SmoothClick();
  void HardClick();
  void FlipHorzClick();
  void FlipVertClick();
  // Quarter and half turns about the output's centre; Radians positive turns clockwise.
  void RotateClick(float Radians);
  void RotateFreeClick();
  void AdjustDurationClick();
  void ManualInputClick();
  void SelectAllClick();

 private:
  void Transform(const TMatrix& M);

  std::unique_ptr<TPopupMenu> FMenu;
  QAction* FEntries[deEntryCount] = {};
  QActionGroup* FSizeGroup = nullptr;
  QActionGroup* FCurveGroup = nullptr;
  IVisualDesignHelper* FVisualDesignHelper = nullptr;              // not counted
  IRectItemVisualDesignHelper* FItemVisualDesignHelper = nullptr;  // not counted
  std::function<void()> FOnDestroy;
};

// "Pfad drehen": a free angle and its direction.
class TVisualDesignHelperRotateMovePathForm : public QDialog {
 public:
  explicit TVisualDesignHelperRotateMovePathForm(QWidget* Parent = nullptr);

  float Degrees() const;
  void SetDegrees(float Value);
  bool Clockwise() const;
  void SetClockwise(bool Value);
  // Focuses the angle, shows the dialog modally (through the prompt service); true for OK.
  bool Execute();

  controls::TKelvCxSpinEdit* edt_Angle = nullptr;
  QRadioButton* rBtn_Clockwise = nullptr;
  QRadioButton* rBtn_CounterClockwise = nullptr;
};

// The temporary-clipboard values of the last free rotation.
inline constexpr const char* kRotationAngleValue = "MovementPathRotationAngle";
inline constexpr const char* kRotationClockwiseValue = "MovementPathRotationClockwise";

// Registers the popup form as the program's IVisualDesignHelperDummyForm (one form, made on
// first request). Needs InterfaceFactoryUnit and a QApplication.
extern Unit VisualDesignHelperFormsUnit;

}  // namespace qb
