/*
 * Keeps one process-wide translation hook for resource strings. Loading runs the hook under the
 * shared lock, so a hook must not install another one. Installing takes the lock exclusively and
 * raises a generation number, by which callers can notice outdated texts.
 */
#include "core/Exceptions.h"
#include "core/ResStringGeneration.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace qb {

namespace {
std::shared_mutex gTranslatorLock;
std::atomic<uint32_t> gTranslatorGeneration{0};
ResStringTranslator& Translator() {
  static ResStringTranslator t;
  return t;
}
}  // namespace

void SetResStringTranslator(ResStringTranslator translator) {
  std::unique_lock lock(gTranslatorLock);
  Translator() = std::move(translator);
  gTranslatorGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t ResStringGeneration() noexcept { return gTranslatorGeneration.load(std::memory_order_acquire); }

std::string LoadResString(const ResourceString& res) {
  std::shared_lock lock(gTranslatorLock);
  if (Translator()) return Translator()(res);
  return res.Text;
}

}  // namespace qb
