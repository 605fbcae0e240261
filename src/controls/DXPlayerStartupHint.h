#pragma once
// The hint shown before the GPU player starts: a headline "Hinweis", the advice on graphics
// drivers, OK and the check box "Diesen Hinweis nicht mehr anzeigen", whose state is stored
// for "DXPlayerStartup" when the dialog closes. Found by class name through the class registry.
#include <memory>

#include "core/Units.h"
#include "playerapi/PlayerDialogsIntf.h"
#include "streams/services/DontShowAgainDialog.h"

class QDialog;
class QCheckBox;
class QPushButton;

namespace qb {

class TDXSlideShowPlayerStartupDontShowAgain : public Implements<TInterfacedObject, IPlayerStartupHint> {
  QB_CLASS(TDXSlideShowPlayerStartupDontShowAgain, TInterfacedObject)
 public:
  static constexpr const char* DialogName = "DXPlayerStartup";
  static constexpr const char* DescriptionKey = "Forms.dm_SlideShow.act_DXPlayerStartupDescription.Caption";

  // Builds the form and ticks the check box when the hint is switched off already.
  TDXSlideShowPlayerStartupDontShowAgain();
  ~TDXSlideShowPlayerStartupDontShowAgain() override;
  static bool DefaultActAsInterface() { return true; }

  void Execute() override;
  QDialog* Form() const noexcept { return FForm.get(); }
  QCheckBox* CheckBox() const noexcept { return chk_DontShowAgain; }
  QPushButton* OKButton() const noexcept { return btn_OK; }

 private:
  // Stores the check box's state for the dialog name.
  void FormClose();
  std::unique_ptr<QDialog> FForm;
  QCheckBox* chk_DontShowAgain = nullptr;
  QPushButton* btn_OK = nullptr;
};

// The don't-show-again service: the interface factory's, else the program-wide store.
Ref<IDontShowAgainDialog> DontShowAgainService();

// Enters the hint's class in the class registry.
extern Unit DXPlayerStartupHintUnit;

}  // namespace qb
