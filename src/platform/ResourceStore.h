#pragma once
// Data embedded into the program at build time (qb_add_resources), found by module, resource
// type and name. Types and names compare upper-cased, as module resources do; module 0 finds a
// resource of any module.
#include <cstddef>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "core/Module.h"

namespace qb::platform {

// Resource type of raw data (the type that qb_add_resources uses for plain files).
inline constexpr std::string_view RT_RCDATA = "RCDATA";

class ResourceStore {
 public:
  // The process-wide store that generated registration functions fill.
  static ResourceStore& Instance();

  // Adds (or replaces) a resource. The data is not copied: it must outlive the store
  // (generated units pass static arrays).
  void Add(TModuleHandle module, std::string_view type, std::string_view name,
           const unsigned char* data, size_t size);
  // Removes the resources of a module (0: all).
  void Clear(TModuleHandle module);
  // The resource's bytes, or false when it does not exist.
  bool Find(TModuleHandle module, std::string_view type, std::string_view name,
            std::span<const unsigned char>& data) const;

 private:
  using Key = std::tuple<TModuleHandle, std::string, std::string>;
  mutable std::mutex FLock;
  std::map<Key, std::span<const unsigned char>> FItems;
};

}  // namespace qb::platform
