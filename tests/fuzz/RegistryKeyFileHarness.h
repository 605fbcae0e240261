#pragma once
// Key files of the registry store are read from disk, where any program of the user can write:
// decoding may fail only with the registry's error, and what decodes encodes to the same bytes.
// Folder names are decoded too: any name decodes, and encoding a decoded name and decoding it
// again gives the same name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/Registry.h"
#include "platform/detail/RegistryStore.h"

namespace qb::fuzz {

inline void RunRegistryKeyFile(const uint8_t* data, std::size_t size) {
  namespace store = platform::detail;
  const std::span<const uint8_t> bytes(data, size);
  try {
    const store::TRegValues values = store::DecodeKeyFile(bytes, "fuzz");
    if (store::EncodeKeyFile(values) != std::vector<uint8_t>(bytes.begin(), bytes.end())) std::abort();
    for (const store::TRegValue& v : values)
      if (store::IndexOfValue(values, v.Name) < 0) std::abort();
  } catch (const platform::ERegistryException&) {
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string name = store::DecodeName(text);
  const std::string encoded = store::EncodeName(name);
  if (store::DecodeName(encoded) != name) std::abort();
  if (encoded.find('/') != std::string::npos || (!encoded.empty() && encoded[0] == '.')) std::abort();
  (void)store::FoldName(text);
}

}  // namespace qb::fuzz
