/*
 * Stores the two sound-output settings in the stream and registers their class with the program's
 * settings list. The registration is queued by the unit's initializer and runs later, when
 * GetProgramProperties is asked for the list.
 */
#include "streams/settings/SoundSystemProperties.h"

#include "streams/settings/ProgramProperties.h"

namespace qb {

std::string TSoundSystemProperties::PropertyEditorClassName() {
  return inherited::PropertyEditorClassName() + "\r\nTSoundSystemPropertyEditorFrame";
}

bool TSoundSystemProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  // The lambda's order is the stream layout: the flag first, then the output type, matched by the
  // load method. The type is written even while automatic detection is on, so the user's choice
  // survives switching it.
  return SaveFields(KVF, [&] {
    KVF.WriteBool(AutoDetectSoundOutputType);
    KVF.WriteInteger(SoundOutputType);
  });
}

bool TSoundSystemProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    KVF.ReadBool(AutoDetectSoundOutputType);
    KVF.ReadInteger(SoundOutputType);
  });
}

namespace {

void AddSoundSystemProperties() {
  TProgramProperties* properties = GetProgramProperties();
  // Without a program settings object the registration is silently skipped.
  if (!properties) return;
  const MetaClass& c = TSoundSystemProperties::StaticClass();
  const std::string category = LoadResString(SGeneralSettingsCategory);
  properties->AddProperties(&c, &c, category, true);
  properties->SetCategory(&c, category);
}

}  // namespace

Unit SoundSystemPropertiesUnit{"SoundSystemProperties",
                               [] { GetAfterInitialization()->AddProcedure(&AddSoundSystemProperties); }, nullptr};

}  // namespace qb
