#include "streams/services/LoadReport.h"

#include <new>
#include <vector>

#include "core/Logging.h"

namespace qb {

namespace {
thread_local TLoadReportScope* GInnermostScope = nullptr;
}

TLoadReportScope::TLoadReportScope(IErrorCounter* Counter) noexcept : FCounter(Counter), FOuter(GInnermostScope) {
  GInnermostScope = this;
}

TLoadReportScope::~TLoadReportScope() { GInnermostScope = FOuter; }

void ReportLoadProblem(int32_t Code, const std::string& Name) {
  if (!GInnermostScope) return;
  std::string text;
  std::vector<IErrorCounter*> told;
  for (TLoadReportScope* s = GInnermostScope; s; s = s->FOuter) {
    if (Code == LoadErrUnknownClass) ++s->FUnknownClasses;
    else ++s->FIncompleteRecords;
    if (!s->FCounter) continue;
    bool already = false;
    for (IErrorCounter* c : told) already = already || c == s->FCounter;
    if (already) continue;
    told.push_back(s->FCounter);
    if (text.empty())
      text = ResFmt(Code == LoadErrUnknownClass     ? SLoadUnknownClass
                    : Code == LoadErrChunkPassedOver ? SLoadChunkPassedOver
                                                     : SLoadRecordIncomplete,
                    Name);
    try {
      s->FCounter->AddError(text, Code, etWarning);
    } catch (...) {
      // A counter that cannot take the entry still has the scope's count.
      LogSwallowedException("ReportLoadProblem: the error counter did not take the entry");
    }
  }
}

void ReportLoadRepair(const std::string& Text) {
  std::vector<IErrorCounter*> told;
  for (TLoadReportScope* s = GInnermostScope; s; s = s->FOuter) {
    ++s->FRepaired;
    if (!s->FCounter) continue;
    bool already = false;
    for (IErrorCounter* c : told) already = already || c == s->FCounter;
    if (already) continue;
    told.push_back(s->FCounter);
    try {
      s->FCounter->AddError(Text, LoadErrRepaired, etWarning);
    } catch (...) {
      // A counter that cannot take the entry still has the scope's count.
    }
  }
}

void ReportLoadAborted(const std::exception& E) noexcept {
  const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&E) != nullptr;
  std::vector<IErrorCounter*> told;
  for (TLoadReportScope* s = GInnermostScope; s; s = s->FOuter) {
    ++s->FAborted;
    if (outOfMemory) ++s->FOutOfMemory;
    if (!s->FCounter) continue;
    bool already = false;
    for (IErrorCounter* c : told) already = already || c == s->FCounter;
    if (already) continue;
    try {
      told.push_back(s->FCounter);
      const std::string text =
          outOfMemory ? LoadResString(SLoadOutOfMemory) : ResFmt(SLoadFailed, std::string(E.what()));
      s->FCounter->AddError(text, LoadErrAborted, etCriticalError);
    } catch (...) {
      // Without memory for the entry the scope's count still tells.
      LogSwallowedException("ReportLoadAborted: the error counter did not take the entry");
    }
  }
}

}  // namespace qb
