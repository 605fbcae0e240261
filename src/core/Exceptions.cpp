#include "core/Exceptions.h"

#include <mutex>
#include <shared_mutex>

namespace qb {

namespace {
std::shared_mutex gTranslatorLock;
ResStringTranslator& Translator() {
  static ResStringTranslator t;
  return t;
}
}  // namespace

void SetResStringTranslator(ResStringTranslator translator) {
  std::unique_lock lock(gTranslatorLock);
  Translator() = std::move(translator);
}

std::string LoadResString(const ResourceString& res) {
  std::shared_lock lock(gTranslatorLock);
  if (Translator()) return Translator()(res);
  return res.Text;
}

}  // namespace qb
