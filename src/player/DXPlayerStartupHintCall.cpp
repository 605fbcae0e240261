/*
 * Asks a don't-show-again service about the hint first and, unless it answers that the hint is
 * off, creates the hint's control by class name and runs it.
 */
#include "player/DXPlayerStartupHintCall.h"

#include "core/InterfaceFactory.h"
#include "playerapi/PlayerDialogsIntf.h"
#include "streams/services/DontShowAgainDialog.h"

namespace qb {

void ShowDXPlayerStartupHint() {
  Ref<IDontShowAgainDialog> settings = TryCreateInterfaceOf<IDontShowAgainDialog>();
  // The properties object is the second source; if neither gives a service, nothing suppresses the
  // hint.
  if (!settings)
    if (TDontShowAgainDialogProperties* p = GetDontShowAgainDialogProperties())
      settings = Query<IDontShowAgainDialog>(p->AsIInterface());
  if (settings && settings->DontShowAgain("DXPlayerStartup", "Forms.dm_SlideShow.act_DXPlayerStartupDescription.Caption",
                                          false, 1))
    return;
  // The hint comes with the user interface's controls, found by its class name.
  const MetaClass* cls = ClassRegistry::GetClass("TDXSlideShowPlayerStartupDontShowAgain");
  if (!cls) return;
  TObject* made = cls->Create();
  if (!made) return;
  // Keeps the new object referenced while Execute runs.
  Ref<IInterface> hold(made->ObjectIdentity());
  if (Ref<IPlayerStartupHint> hint = Query<IPlayerStartupHint>(hold.get())) hint->Execute();
}

}  // namespace qb
