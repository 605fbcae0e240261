#pragma once
// Resource names reach the file access from documents and presets ("*resource\type=..." with
// further key=value parts): any text is split, its type looked up and the resource asked for through the
// handler, and the text is translated as a resource name. Nothing may raise or crash; a name
// the handler takes must be one that splits as a resource name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Exceptions.h"
#include "streams/files/ResourceFileAccess.h"
#include "streams/services/SimpleTranslation.h"

namespace qb::fuzz {

inline void RunResourceNames(const uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const TResourceFilename parsed = ParseResourceFilename(name);
  const int32_t type = ResourceTypeFromName(parsed.Type);
  (void)ResourceTypeText(type);
  Owned<TResourceFileAccessHandler> handler(New<TResourceFileAccessHandler>());
  const bool handles = handler->CanHandle(name);
  if (handles && !parsed.Valid) std::abort();
  if (handles) {
    try {
      Owned<TStream> s = handler->GetFile(name, nullptr);
      (void)handler->FileExists(name, nullptr);
      (void)handler->QueryFileInfo(name, nullptr);
    } catch (const Exception&) {
    }
  }
  (void)TranslateResourceName(name);
}

}  // namespace qb::fuzz
