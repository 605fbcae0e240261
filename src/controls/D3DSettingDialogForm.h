#pragma once
// The Direct3D settings dialog in Qt: the form "Direct3D Settings" with its lists for adapter,
// device, display mode and device settings, mirroring the cascade of the device engine. The
// form edits a copy of the settings; GetFinalSettings hands the copy back after OK.
#include <memory>

#include "core/Units.h"
#include "direct3d/D3DSettingDialog.h"
#include "direct3d/W9DirectX.h"

class QDialog;
class QComboBox;
class QRadioButton;
class QPushButton;

namespace qb::controls {

class TfrmSettingDialog {
 public:
  TfrmSettingDialog(const d3d::TD3DSettings& Settings, const d3d::TD3DEnumeration& Enumeration);
  ~TfrmSettingDialog();
  TfrmSettingDialog(const TfrmSettingDialog&) = delete;
  TfrmSettingDialog& operator=(const TfrmSettingDialog&) = delete;

  QDialog* Form() const noexcept;
  // Runs the dialog modally; true after OK.
  bool ShowModal();
  // The edited settings.
  void GetFinalSettings(d3d::TD3DSettings& Settings) const;

  // The controls, by their names.
  QComboBox* Combo(const char* Name) const;
  QRadioButton* rbWindowed() const;
  QRadioButton* rbFullscreen() const;
  QPushButton* OKButton() const;
  QPushButton* CancelButton() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> F;
};

// ID3DSettingDialog over TfrmSettingDialog: OK copies the edited settings back.
class TfrmSettingDialogService : public Implements<TInterfacedObject, d3d::ID3DSettingDialog> {
  QB_CLASS(TfrmSettingDialogService, TInterfacedObject)
 public:
  TfrmSettingDialogService() = default;
  bool Execute(d3d::TD3DSettings& Settings, const d3d::TD3DEnumeration& Enumeration) override;
};

// Registers TfrmSettingDialogService on demand as ID3DSettingDialog; finalisation removes the
// registration. Needs InterfaceFactoryUnit and a QApplication.
extern Unit D3DSettingDialogUnit;

}  // namespace qb::controls
