#pragma once
// The actions an object event runs: start a program or open a file, a web address or an e-mail
// (TExecuteProgramAction with its settings), beep, pause the player, resume the player.
#include <cstdint>
#include <string>

#include "core/Units.h"
#include "document/SlideShowObjectEvents.h"

namespace qb {

QB_RESOURCESTRING(SExecuteProgramActionCaption, "Ausführen (Programm/URL/Datei)")
QB_RESOURCESTRING(SExecuteProgramActionDescription,
                  "Startet ein beliebiges Programm, öffnet eine Datei oder einen Internetlink")
QB_RESOURCESTRING(SPausePlayerActionCaption, "Pause")
QB_RESOURCESTRING(SPausePlayerActionDescription,
                  "Setzt den Fennick-Player in den Pausemodus. Den selben Effekt erziehlen Sie, wenn Sie die Fennick "
                  "manuell anhalten (z.B. über die Navigationsleiste). Die Pause kann nur manuell wieder aufgehoben "
                  "werden.")
QB_RESOURCESTRING(SPlayPlayerActionCaption, "Play")
QB_RESOURCESTRING(SPlayPlayerActionDescription,
                  "Wenn der Fennick-Player im Pausemodus war, wird das Abspielen fortgesetzt")

enum TExecuteProgramMode : uint8_t { epmProgram, epmEMail, epmURL, epmDocument };

class TExecuteProgramProperties : public TProperties {
  QB_CLASS(TExecuteProgramProperties, TProperties)
 public:
  TExecuteProgramMode Mode = epmProgram;
  std::string MainExec;  // program, e-mail address, address or document
  std::string Param;     // the program's command-line parameters

  std::string PropertyEditorClassName() override;
  // After the base form: Mode (1 byte), MainExec, Param.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
};

class TExecuteProgramAction : public TSlideShowObjectEventAction {
  QB_CLASS(TExecuteProgramAction, TSlideShowObjectEventAction)
 public:
  static std::string Caption() { return LoadResString(SExecuteProgramActionCaption); }
  static std::string Description() { return LoadResString(SExecuteProgramActionDescription); }
  static TPluginVersion Version() { return {"1.0", ""}; }

  const MetaClass* PropertiesClass() override { return &TExecuteProgramProperties::StaticClass(); }
  TClassList SupportedEvents() override { return {&TSlideShowObjectEvent::StaticClass()}; }
  // Programs start with their parameters split into arguments (never through a shell);
  // documents, addresses and "mailto:" addresses open with the user's program. Failures are not
  // reported.
  void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, TSlideShowObjectEvent* Event) override;
  TExecuteProgramProperties* Settings() const { return dynamic_cast<TExecuteProgramProperties*>(FProperties); }
};

class TBeepAction : public TSlideShowObjectEventAction {
  QB_CLASS(TBeepAction, TSlideShowObjectEventAction)
 public:
  static std::string Caption() { return "Beep"; }
  static std::string Description() { return "Standard-Windows-Signal"; }
  void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, TSlideShowObjectEvent* Event) override;
};

class TPausePlayerAction : public TSlideShowObjectEventAction {
  QB_CLASS(TPausePlayerAction, TSlideShowObjectEventAction)
 public:
  static std::string Caption() { return LoadResString(SPausePlayerActionCaption); }
  static std::string Description() { return LoadResString(SPausePlayerActionDescription); }
  void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, TSlideShowObjectEvent* Event) override;
};

class TPlayPlayerAction : public TSlideShowObjectEventAction {
  QB_CLASS(TPlayPlayerAction, TSlideShowObjectEventAction)
 public:
  static std::string Caption() { return LoadResString(SPlayPlayerActionCaption); }
  static std::string Description() { return LoadResString(SPlayPlayerActionDescription); }
  void Execute(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, TSlideShowObjectEvent* Event) override;
};

// Registers the four action kinds (execute program, beep, pause, play) with the plug-in
// registry and by class name.
extern Unit ActionsUnit;

}  // namespace qb
