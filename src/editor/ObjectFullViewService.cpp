/*
 * Keeps one process-wide handler behind a mutex and lets the service pass its model to it; a
 * second helper turns class names into registration keys.
 */
#include "editor/ObjectFullViewService.h"

#include <mutex>

#include "document/SlideShow.h"
#include "editor/ClassKeys.h"

namespace qb {

namespace {
std::mutex gFullViewLock;
TObjectFullViewHandler& FullViewHandler() {
  static TObjectFullViewHandler handler;
  return handler;
}
}  // namespace

void SetObjectFullViewHandler(TObjectFullViewHandler Handler) {
  std::lock_guard<std::mutex> lock(gFullViewLock);
  FullViewHandler() = std::move(Handler);
}

TObjectFullViewHandler GetObjectFullViewHandler() {
  std::lock_guard<std::mutex> lock(gFullViewLock);
  return FullViewHandler();
}

// Copies the handler under the lock but calls it after release, so a handler that installs or
// queries handlers cannot deadlock on the non-recursive mutex.
void TsvcObjectFullView::ShowFullView(int32_t Mode) {
  TObjectFullViewHandler handler;
  {
    std::lock_guard<std::mutex> lock(gFullViewLock);
    handler = FullViewHandler();
  }
  if (handler && FModel) handler(FModel.get(), Mode);
}

std::string ObjectClassKeyOfName(const std::string& ClassName) {
  if (const MetaClass* cls = FindObjectClass(ClassName)) return ClassKeyOf(*cls);
  return "\\" + ClassName;
}

}  // namespace qb
