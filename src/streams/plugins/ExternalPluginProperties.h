#pragma once
// The settings of the external plug-in manager: the exclude list of modules the user turned
// off, kept with the program settings.
#include "core/StringLists.h"
#include "streams/plugins/ExternalPlugins.h"
#include "streams/settings/Properties.h"

namespace qb {

class TExternalPluginProperties : public TProperties {
  QB_CLASS(TExternalPluginProperties, TProperties)
 public:
  TExternalPluginProperties();

  // "TExternalPluginPropertiesEditorFrame" (no frame of that name exists, so no page is shown).
  std::string PropertyEditorClassName() override;
  // After the inherited fields one sub-chunk of version 0 with the exclude list's text.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  // Cleans the manager's exclude list and takes its text over.
  virtual void UpdateFromPluginManager(TExternalPluginManager& PluginManager);

  Owned<TStringList> FExcludeList;
};

}  // namespace qb
