// The hint before the GPU player starts: found by class name, it shows the stored state of
// "DXPlayerStartup" and stores the check box's state when it closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "controls/DXPlayerStartupHint.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"

namespace qb::test_dx_player_startup_hint {
namespace {

TEST(DXPlayerStartupHint, ClosingStoresTheCheckBoxForTheNextStart) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &DontShowAgainDialogUnit, &DXPlayerStartupHintUnit};
  Ref<IDontShowAgainDialog> service = DontShowAgainService();
  ASSERT_TRUE(service);
  service->SetDontShowAgain("DXPlayerStartup", true, "", 1);

  const MetaClass* cls = ClassRegistry::GetClass("TDXSlideShowPlayerStartupDontShowAgain");
  ASSERT_NE(cls, nullptr);
  TObject* made = cls->Create();
  auto* form = dynamic_cast<TDXSlideShowPlayerStartupDontShowAgain*>(made);
  ASSERT_NE(form, nullptr);
  Ref<IPlayerStartupHint> hint = Query<IPlayerStartupHint>(made->ObjectIdentity());
  ASSERT_TRUE(hint);
  EXPECT_TRUE(form->CheckBox()->isChecked());
  EXPECT_EQ(form->Form()->windowTitle(), "DirectX-Player");

  // Unticked and closed with OK: the hint shows again at the next start.
  QTimer::singleShot(0, [form] {
    form->CheckBox()->setChecked(false);
    form->OKButton()->click();
  });
  hint->Execute();
  EXPECT_FALSE(service->DontShowAgain("DXPlayerStartup", "", true, 1));
  // Ticked and closed otherwise: switched off.
  QTimer::singleShot(0, [form] {
    form->CheckBox()->setChecked(true);
    form->Form()->close();
  });
  hint->Execute();
  EXPECT_TRUE(service->DontShowAgain("DXPlayerStartup", "", false, 1));
}

}  // namespace
}  // namespace qb::test_dx_player_startup_hint
