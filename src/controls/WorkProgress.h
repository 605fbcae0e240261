#pragma once
// The work-progress service: a busy window that asks the user to wait during a blocking
// operation, opened and closed with nesting. The program-wide helpers below look the service
// up in the interface factory and do nothing when none is registered (this program registers
// none; the application shell's busy window is used directly where a wait must show).
#include <string>

#include "core/Interfaces.h"

namespace qb {

struct IWorkProgress : IInterface {
  QB_INTERFACE(IWorkProgress, IInterface, "{50B88009-1645-49F0-8A1F-377121F80876}")
  // Opens the window (or, when it is open, only raises the nesting depth) with Caption.
  virtual void StartWorking(const std::string& Caption) = 0;
  // A non-empty Caption becomes the window's text; the window's pending events are processed.
  virtual void UpdateWorking(const std::string& Caption) = 0;
  // Closes one nesting level; the outermost closes the window.
  virtual void StopWorking() = 0;
};

// The registered service; false (Service nil) when none is registered.
bool GetWorkProgressService(Ref<IWorkProgress>& Service);
// The service's StartWorking, UpdateWorking and StopWorking, when the service exists.
void WorkProgressStart(const std::string& Caption);
void WorkProgressUpdate(const std::string& Caption);
void WorkProgressStop();

}  // namespace qb
