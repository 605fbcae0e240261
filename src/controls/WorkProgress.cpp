/*
 * Forwards progress calls to a service looked up afresh each time, so no reference is kept between
 * start and stop.
 */
#include "controls/WorkProgress.h"

#include "core/InterfaceFactory.h"

namespace qb {

bool GetWorkProgressService(Ref<IWorkProgress>& Service) {
  // Assigned even when the lookup fails, so the caller's earlier reference is not kept.
  Service = TryCreateInterfaceOf<IWorkProgress>();
  return static_cast<bool>(Service);
}

void WorkProgressStart(const std::string& Caption) {
  Ref<IWorkProgress> service;
  if (GetWorkProgressService(service)) service->StartWorking(Caption);
}

void WorkProgressUpdate(const std::string& Caption) {
  Ref<IWorkProgress> service;
  if (GetWorkProgressService(service)) service->UpdateWorking(Caption);
}

void WorkProgressStop() {
  Ref<IWorkProgress> service;
  if (GetWorkProgressService(service)) service->StopWorking();
}

}  // namespace qb
