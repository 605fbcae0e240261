/*
 * A mutex-guarded map from module, upper-cased type and upper-cased name to byte spans, where
 * adding and finding fold case alike so that their keys meet.
 */
#include "platform/ResourceStore.h"

namespace qb::platform {

namespace {
// Shifts ASCII letters only ('a' 97 becomes 'A' 65), whatever the locale; bytes of UTF-8 umlauts
// stay as they are.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}
}  // namespace

ResourceStore& ResourceStore::Instance() {
  static ResourceStore store;
  return store;
}

void ResourceStore::Add(TModuleHandle module, std::string_view type, std::string_view name,
                        const unsigned char* data, size_t size) {
  std::lock_guard lock(FLock);
  FItems[Key{module, Upper(type), Upper(name)}] = std::span<const unsigned char>(data, size);
}

void ResourceStore::Clear(TModuleHandle module) {
  std::lock_guard lock(FLock);
  for (auto it = FItems.begin(); it != FItems.end();) {
    // erase returns the next element, so only the other branch advances.
    if (module == 0 || std::get<0>(it->first) == module) it = FItems.erase(it);
    else ++it;
  }
}

bool ResourceStore::Find(TModuleHandle module, std::string_view type, std::string_view name,
                         std::span<const unsigned char>& data) const {
  const std::string t = Upper(type), n = Upper(name);
  std::lock_guard lock(FLock);
  if (module != 0) {
    auto it = FItems.find(Key{module, t, n});
    if (it == FItems.end()) return false;
    data = it->second;
    return true;
  }
  // Keys sort by module first, so among equal names the lowest handle wins.
  for (const auto& [key, value] : FItems) {
    if (std::get<1>(key) == t && std::get<2>(key) == n) {
      data = value;
      return true;
    }
  }
  // data keeps its earlier value here.
  return false;
}

}  // namespace qb::platform
