/*
 * Answers ancestry and name questions about class references and keeps a map from class name to
 * class reference, ignoring ASCII case. Registering and unregistering take gClassLock exclusively,
 * lookups share it. The map stores addresses and owns nothing, so a registered class reference
 * must live until it is unregistered.
 */
#include "core/ObjectModel.h"
#include "core/ClassNameLookup.h"

#include <map>
#include <shared_mutex>

namespace qb {

QB_RESOURCESTRING(SClassNotFound, "Class %s not found")

bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool MetaClass::InheritsFrom(const MetaClass& other) const noexcept {
  // Starts at this, so a class inherits from itself. Classes are told apart by address, not by
  // name, so a class needs a single MetaClass object.
  for (const MetaClass* m = this; m; m = m->FParent)
    if (m == &other) return true;
  return false;
}

bool MetaClass::ClassNameIs(std::string_view name) const noexcept { return SameText(FName, name); }

const MetaClass& TObject::StaticClass() {
  static const TypedMeta<TObject> meta("TObject", nullptr);
  return meta;
}

void TObject::Free() {
  // Has to come before delete: inside the destructors the overrides of descendants no longer run,
  // and an exception raised here leaves the object whole.
  BeforeDestruction();
  delete this;
}

namespace {
// Folds letters as SameText does, so two names share a map entry exactly when SameText calls them
// equal.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};
std::shared_mutex gClassLock;
std::map<std::string, const MetaClass*, CaseLess>& Classes() {
  static std::map<std::string, const MetaClass*, CaseLess> m;
  return m;
}
}  // namespace

void ClassRegistry::RegisterClass(const MetaClass& meta) {
  std::unique_lock lock(gClassLock);
  Classes().emplace(meta.ClassName(), &meta);  // the first registration of a name stays
}

void ClassRegistry::UnRegisterClass(const MetaClass& meta) {
  std::unique_lock lock(gClassLock);
  auto it = Classes().find(meta.ClassName());
  // A class whose name was already taken when it registered must not remove the other class's
  // entry, hence the address test.
  if (it != Classes().end() && it->second == &meta) Classes().erase(it);
}

const MetaClass* ClassRegistry::GetClass(std::string_view name) {
  std::shared_lock lock(gClassLock);
  auto it = Classes().find(std::string(name));
  return it == Classes().end() ? nullptr : it->second;
}

const MetaClass& ClassRegistry::FindClass(std::string_view name) {
  if (const MetaClass* m = GetClass(name)) return *m;
  throw EClassNotFound(ResFmt(SClassNotFound, std::string(name)));
}

}  // namespace qb

namespace qb {

// Compares position by position, so names of another length do not match. With MaxDifferences 1,
// "TFob" finds "TFoo", but the answer is null if "TFox" is registered too.
const MetaClass* NearestRegisteredClass(std::string_view Name, int MaxDifferences) {
  const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
  std::shared_lock lock(gClassLock);
  const MetaClass* found = nullptr;
  for (const auto& [name, meta] : Classes()) {
    if (name.size() != Name.size()) continue;
    int differences = 0;
    for (std::size_t i = 0; i < name.size() && differences <= MaxDifferences; ++i)
      differences += upper(static_cast<unsigned char>(name[i])) != upper(static_cast<unsigned char>(Name[i]));
    if (differences > MaxDifferences) continue;
    if (found && found != meta) return nullptr;  // more than one: none is the one
    found = meta;
  }
  return found;
}

}  // namespace qb
