#include "saver/SaverLanguage.h"

#include <span>

#include "core/Logging.h"
#include "platform/Registry.h"
#include "platform/ResourceStore.h"
#include "streams/language/Languages.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::saver {

int32_t SaverLanguage() {
  // A fresh settings object holds the locale's language: it stays when the program never stored
  // a choice on this computer (a distributable saver elsewhere).
  Owned<TLanguageProperties> language(New<TLanguageProperties>());
  for (const platform::HKEY root : {platform::HKEY_LOCAL_MACHINE, platform::HKEY_CURRENT_USER}) {
    platform::TRegistry registry(root, platform::KEY_READ);
    if (registry.OpenKeyReadOnly(ProgramPropertiesKey))
      (void)language->LoadFromRegistry(registry, language->ClassName(), 0, 0);
  }
  return language->Language;
}

int32_t ApplySaverLanguage() {
  const int32_t id = SaverLanguage();
  TLocalizer& localizer = GetLocalizer();
  if (id == LANG_ID_GERMAN) {
    localizer.SwitchTo(LANG_ID_GERMAN);
    return LANG_ID_GERMAN;
  }
  const TLanguageInfo* info = FindLanguage(id);
  if (!info) return localizer.CurrentLocale();
  const std::string name = std::string("QUILLBORNE.") + info->Abbreviation;
  std::span<const unsigned char> bytes;
  if (!platform::ResourceStore::Instance().Find(HInstance(), SaverLanguageResourceType, name, bytes))
    return localizer.CurrentLocale();
  try {
    localizer.SwitchToText(id, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
  } catch (const Exception&) {
    // A damaged embedded file: the built-in texts stay.
    LogSwallowedException("ApplySaverLanguage: the embedded language file is not applied");
  }
  return localizer.CurrentLocale();
}

}  // namespace qb::saver
