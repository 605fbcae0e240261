#pragma once
// "Layoutdesigner - Manuelle Eingabe": the focused key of a rectangle path by numbers (centre,
// time, size, rotation, edges, curve type), each typed value written back through the helper,
// absolutely or as an offset. Positions and sizes are shown in thousandths of the frame, times
// in seconds, angles in degrees. One window in the program; it follows the preview's focused
// object.
#include <QWidget>

#include <memory>

#include "designbase/VisualDesignHelperIntf.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;

namespace qb::controls {
class TKelvCxSpinEdit;
class TFormPlacement;
}  // namespace qb::controls

namespace qb {

QB_RESOURCESTRING(STypeInCaption, "Layoutdesigner - Manuelle Eingabe")
QB_RESOURCESTRING(STypeInMark, "Marke %d - %.2f")
QB_RESOURCESTRING(STypeInSeconds, "s")
QB_RESOURCESTRING(STypeInCenter, "Mittelpunkt")
QB_RESOURCESTRING(STypeInSize, "Größe")
QB_RESOURCESTRING(STypeInRotation, "Drehung")
QB_RESOURCESTRING(STypeInEdges, "Kanten")
QB_RESOURCESTRING(STypeInTurnsRight, "%1.1f Umdrehungen rechts")
QB_RESOURCESTRING(STypeInTurnsLeft, "%1.1f Umdrehungen links")
QB_RESOURCESTRING(STypeInFreeSize, "Frei einstellbar")
QB_RESOURCESTRING(STypeInPreviousSize, "Größe des Vorgängers")
QB_RESOURCESTRING(STypeInSmoothCurve, "Weiche Kurve")
QB_RESOURCESTRING(STypeInHardCurve, "Harte Kurve")
QB_RESOURCESTRING(STypeInRelative, "Relative Eingabe")
QB_RESOURCESTRING(STypeInHighAccuracy, "Hohe Genauigkeit")
QB_RESOURCESTRING(STypeInTime, "&Zeit:")
QB_RESOURCESTRING(STypeInWidth, "&Breite:")
QB_RESOURCESTRING(STypeInHeight, "&Höhe:")
QB_RESOURCESTRING(STypeInAngle, "&Winkel:")
QB_RESOURCESTRING(STypeInLeft, "&Links:")
QB_RESOURCESTRING(STypeInTop, "&Oben:")
QB_RESOURCESTRING(STypeInRight, "&Rechts:")
QB_RESOURCESTRING(STypeInBottom, "&Unten:")
QB_RESOURCESTRING(STypeInCurveType, "&Kurventyp: ")

// A key's rectangle as left, top, right, bottom in frame units; with Resolve a key of unset
// size takes the size it is drawn with.
TDoubleRect GetItemEdges(TMovementPathTrack* Track, TTimeRect* Key, bool Resolve);

class TVisualDesignHelperManualTypeIn : public QWidget {
 public:
  explicit TVisualDesignHelperManualTypeIn(QWidget* Parent = nullptr);
  ~TVisualDesignHelperManualTypeIn() override;

  IRectItemVisualDesignHelper* Editor() const noexcept { return FEditor; }
  // Unsubscribes from the previous helper, subscribes to the new one's changes and destruction,
  // then UpdateValues and UpdateControlStates.
  void SetEditor(IRectItemVisualDesignHelper* Value);

  // Posts the coalesced update (message 1025) to the window.
  virtual void PostUpdateMessage();
  // What message 1025 runs: UpdateControlStates, then UpdateValues.
  void UpdateMessage();
  void UpdateValues();
  void UpdateControlStates();
  // Shows the rotation panel when the helper can rotate; the window grows or shrinks by 55.
  void UpdateRotationPanel();
  bool RotationPanelVisible() const noexcept { return FRotationShown; }

  QComboBox* cmBx_Items = nullptr;
  QSpinBox* ud_Mark = nullptr;
  QGroupBox* pnl_Center = nullptr;
  QGroupBox* pnl_Size = nullptr;
  QGroupBox* pnl_Rotation = nullptr;
  QGroupBox* pnl_Edges = nullptr;
  controls::TKelvCxSpinEdit* edt_X = nullptr;
  controls::TKelvCxSpinEdit* edt_Y = nullptr;
  controls::TKelvCxSpinEdit* edt_Time = nullptr;
  QLabel* lbl_Time = nullptr;
  controls::TKelvCxSpinEdit* edt_Width = nullptr;
  controls::TKelvCxSpinEdit* edt_Height = nullptr;
  QComboBox* cmBx_SizeMode = nullptr;
  controls::TKelvCxSpinEdit* edt_RotationAngle = nullptr;
  QLabel* lbl_Angle = nullptr;
  controls::TKelvCxSpinEdit* edt_Left = nullptr;
  controls::TKelvCxSpinEdit* edt_Top = nullptr;
  controls::TKelvCxSpinEdit* edt_Right = nullptr;
  controls::TKelvCxSpinEdit* edt_Bottom = nullptr;
  QComboBox* cmBx_EdgeType = nullptr;
  QCheckBox* chk_RelativeInput = nullptr;
  QCheckBox* chk_HighAccuracy = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void FormActivate();
  void Layout();
  void EditorChanged(IInterface* Sender, void* Data, void* UserData);
  void EditorDestroyed(IInterface* Sender, void* Data, void* UserData);
  bool Relative() const;
  void LengthChanged(controls::TKelvCxSpinEdit* Edit);

  IRectItemVisualDesignHelper* FEditor = nullptr;  // not counted: its OnDestroy clears it
  int32_t FScale = 1000;
  int32_t FDecimals = 0;
  bool FFirstActivation = true;
  bool FRotationShown = true;
  std::unique_ptr<controls::TFormPlacement> FPlacement;
};

// The program's one type-in window, made hidden on the first request.
TVisualDesignHelperManualTypeIn* GetManualTypeInForm();
// With a window: its editor := Helper, then its values and states anew; nothing without one.
void UpdateManualTypeInEditor(IRectItemVisualDesignHelper* Helper);
// Frees the window (the next request makes a new one).
void FreeManualTypeInForm();

}  // namespace qb
