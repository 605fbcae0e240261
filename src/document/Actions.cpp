/*
 * Stores the settings of the action that launches programs, files and addresses, and carries out
 * the actions an object event can trigger. Execute takes its settings object, chooses the launch
 * route by mode and resolves file names against the document owning the object, while the pause
 * and play actions set the paused state of the player they are given. The unit at the end
 * registers the classes on start and removes them in the opposite order on shutdown.
 */
#include "document/Actions.h"

#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "platform/Processes.h"
#include "platform/ShellOpen.h"
#include "playerapi/SlideShowPlayerIntf.h"

namespace qb {

// ---- TExecuteProgramProperties ----

std::string TExecuteProgramProperties::PropertyEditorClassName() {
  // The inherited editor name stays in front and this frame's name follows after a CR LF, giving
  // one name per line.
  return TProperties::PropertyEditorClassName() + "\r\nTExecuteProgramActionPropertyEditorFrame";
}

bool TExecuteProgramProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::SaveToKVFStream(KVF)) return false;
  try {
    // LoadFromKVFStream reads the same three values in this order; changing one side alone would
    // shift every later read in the stream.
    KVF.WriteByte(Mode);
    KVF.WriteString(MainExec);
    KVF.WriteString(Param);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TExecuteProgramProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::LoadFromKVFStream(KVF)) return false;
  try {
    // The byte is taken as it is: a value above 3 matches no case in Execute, so the action then
    // does nothing.
    Mode = static_cast<TExecuteProgramMode>(KVF.ReadByte());
    MainExec = KVF.ReadString();
    Param = KVF.ReadString();
    return true;
  } catch (const Exception&) {
    // Fields read before the failure keep their new values.
    return false;
  }
}

// ---- actions ----

namespace {
// MainExec resolved against the object's document; the stored text when that finds nothing.
std::string ResolvedFile(const std::string& Name, TSlideShowObject* Obj) {
  std::string resolved;
  // With no object, or an object outside a show, the text stays empty and the stored name is
  // returned.
  if (TSlideShow* show = Obj ? Obj->FindOwnerSlideShow() : nullptr) {
    try {
      resolved = show->RelFilename(Name);
    } catch (const Exception&) {
      resolved.clear();
    }
  }
  return resolved.empty() ? Name : resolved;
}
}  // namespace

void TExecuteProgramAction::Execute(IBaseSlideShowPlayer*, TSlideShowObject* Obj, TSlideShowObjectEvent*) {
  TExecuteProgramProperties* s = Settings();
  if (!s) return;
  try {
    // Param counts only for epmProgram. Mail and web addresses are not file names, so they skip
    // ResolvedFile.
    switch (s->Mode) {
      case epmProgram:
        (void)platform::StartProgram(ResolvedFile(s->MainExec, Obj), platform::SplitCommandLine(s->Param));
        break;
      case epmEMail:
        (void)platform::ShellOpen("mailto:" + s->MainExec);
        break;
      case epmURL:
        (void)platform::ShellOpen(s->MainExec);
        break;
      case epmDocument:
        (void)platform::ShellOpen(ResolvedFile(s->MainExec, Obj));
        break;
    }
  } catch (const Exception&) {
    // A failing start is not reported: the show goes on.
  }
}

void TBeepAction::Execute(IBaseSlideShowPlayer*, TSlideShowObject*, TSlideShowObjectEvent*) { platform::MessageBeep(); }

void TPausePlayerAction::Execute(IBaseSlideShowPlayer* Player, TSlideShowObject*, TSlideShowObjectEvent*) {
  if (Player) Player->SetPaused(true);
}

void TPlayPlayerAction::Execute(IBaseSlideShowPlayer* Player, TSlideShowObject*, TSlideShowObjectEvent*) {
  if (Player) Player->SetPaused(false);
}

namespace {
void InitActions() {
  TPlugins* p = Plugins();
  if (!p) return;
  p->RegisterPluginAndClass(TExecuteProgramAction::StaticClass());
  p->RegisterPluginAndClass(TBeepAction::StaticClass());
  p->RegisterPluginAndClass(TPausePlayerAction::StaticClass());
  p->RegisterPluginAndClass(TPlayPlayerAction::StaticClass());
  ClassRegistry::RegisterClass(TExecuteProgramProperties::StaticClass());
}
void FinalActions() {
  // Done before the registry check, so the class name is withdrawn even when there is no plug-in
  // registry.
  ClassRegistry::UnRegisterClass(TExecuteProgramProperties::StaticClass());
  TPlugins* p = Plugins();
  if (!p) return;
  p->UnregisterPlugin(TPlayPlayerAction::StaticClass());
  p->UnregisterPlugin(TPausePlayerAction::StaticClass());
  p->UnregisterPlugin(TBeepAction::StaticClass());
  p->UnregisterPlugin(TExecuteProgramAction::StaticClass());
}
}  // namespace

Unit ActionsUnit{"Actions", InitActions, FinalActions};

}  // namespace qb
