/*
 * Keeps the exclude list as one text stored after the inherited settings, and can refresh it from
 * a plug-in manager.
 */
#include "streams/plugins/ExternalPluginProperties.h"

namespace qb {

TExternalPluginProperties::TExternalPluginProperties() : FExcludeList(New<TStringList>()) {}

std::string TExternalPluginProperties::PropertyEditorClassName() { return "TExternalPluginPropertiesEditorFrame"; }

bool TExternalPluginProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [&] { KVF.WriteString(FExcludeList->GetText()); });
}

bool TExternalPluginProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  // Reading into a local first leaves the current exclude list unchanged when the read fails.
  std::string text;
  if (!LoadFields(KVF, [&] { KVF.ReadString(text); })) return false;
  FExcludeList->SetText(text);
  return true;
}

void TExternalPluginProperties::UpdateFromPluginManager(TExternalPluginManager& PluginManager) {
  // Cleaning changes the manager's own list too, so both hold the same text afterwards.
  PluginManager.CheckExcludeList();
  FExcludeList->SetText(PluginManager.ExcludeList().GetText());
}

}  // namespace qb
