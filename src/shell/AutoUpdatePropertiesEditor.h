#pragma once
// The settings page of the automatic update ("Autom. Update"): the check box that turns the
// automatic check on and the interval row (1 to 99 days), enabled only while the check is on.
#include <string>

#include "controls/PropertyFrameDialog.h"

class QCheckBox;
class QLabel;
class QWidget;

namespace qb {

namespace controls {
class THeadlineLabel;
class TKelvCxSpinEdit;
}  // namespace controls

class TAutoUpdateProperties;

class TfraAutoUpdatePropertiesEditor : public controls::TQtPropertyEditorFrame {
  QB_CLASS(TfraAutoUpdatePropertiesEditor, controls::TQtPropertyEditorFrame)
 public:
  TfraAutoUpdatePropertiesEditor();
  static std::string Caption();
  void UpdateGUI() override;

  controls::THeadlineLabel* lbl_AutoUpdate = nullptr;
  QLabel* lbl_AutoUpdateInfo = nullptr;
  QCheckBox* chk_AutoCheckUpdates = nullptr;
  QWidget* pnl_AutoUpdateControls = nullptr;
  QLabel* lbl_CheckInterval = nullptr;
  controls::TKelvCxSpinEdit* edt_CheckInterval = nullptr;
  QLabel* lbl_Days = nullptr;

 private:
  TAutoUpdateProperties* Settings() const;
  void CheckEnabled();
  void ShowDayWord();
};

}  // namespace qb
