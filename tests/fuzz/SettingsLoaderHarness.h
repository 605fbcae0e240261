#pragma once
// Settings are read from the registry and from settings files, where any program of the user
// can write. One harness for every settings class with a loader of its own (the temp-folder
// settings aside: making one empties the program's temp folder), in both forms:
// - the blob of one class (TProperties::LoadFromStream): a load that answers false leaves the
//   object as it was; one that answers true gives a blob that loads again to the same blob;
// - a settings-list file holding chunks for all of them (TPropertiesList::LoadFromStream).
// Anything but the program's own exceptions, a broken rule above, a crash or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Exceptions.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "PropertiesListHarness.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/plugins/ExternalPluginProperties.h"
#include "streams/settings/SlideShowInfoProperties.h"
#include "streams/settings/SoundSystemProperties.h"

namespace qb::fuzz {

inline const std::vector<const MetaClass*>& SettingsClasses() {
  static const std::vector<const MetaClass*> classes = {
      &TSoundSystemProperties::StaticClass(),     &TSlideShowInfoProperties::StaticClass(),
      &TExternalPluginProperties::StaticClass(),  &TDontShowAgainDialogStatus::StaticClass(),
      &TDontShowAgainDialogProperties::StaticClass(),
  };
  return classes;
}

inline std::vector<uint8_t> BlobOf(TProperties& P) {
  TMemoryStream ms;
  if (!P.SaveToStream(ms, 0, 0)) std::abort();  // every class saves its own values
  const auto* b = static_cast<const uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(b, b + ms.GetSize());
}

inline bool LoadBlob(TProperties& P, const uint8_t* data, std::size_t size) {
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  ms.SetPosition(0);
  return P.LoadFromStream(ms, 0, 0);
}

inline void RunSettingsLoaders(const uint8_t* data, std::size_t size) {
  // Started and stopped per input: a factory left running would change what later tests in the
  // same process see.
  UnitScope units{&InterfaceFactoryUnit};
  for (const MetaClass* c : SettingsClasses()) {
    Owned<TProperties> p(static_cast<TProperties*>(c->Create()));
    const std::vector<uint8_t> before = BlobOf(*p);
    if (!LoadBlob(*p, data, size)) {
      if (BlobOf(*p) != before) std::abort();  // a failed load changed the object
      continue;
    }
    const std::vector<uint8_t> loaded = BlobOf(*p);
    Owned<TProperties> again(static_cast<TProperties*>(c->Create()));
    if (!LoadBlob(*again, loaded.data(), loaded.size()) || BlobOf(*again) != loaded) std::abort();
  }

  TPropertiesList list;
  for (const MetaClass* c : SettingsClasses()) list.AddProperties(nullptr, c, "c", true);
  LoadPropertiesList(list, data, size);
}

}  // namespace qb::fuzz
