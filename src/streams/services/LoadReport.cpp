#include "streams/services/LoadReport.h"

#include <cctype>
#include <new>
#include <utility>
#include <vector>

#include "core/ClassNameLookup.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "core/ObjectModel.h"

namespace qb {

namespace {
thread_local TLoadReportScope* GInnermostScope = nullptr;
thread_local TLoadPositionScope* GInnermostPosition = nullptr;
}

TLoadReportScope::TLoadReportScope(IErrorCounter* Counter) noexcept : FCounter(Counter), FOuter(GInnermostScope) {
  GInnermostScope = this;
}

TLoadReportScope::~TLoadReportScope() { GInnermostScope = FOuter; }

TLoadPositionScope::TLoadPositionScope(std::function<int64_t()> Position) noexcept
    : FPosition(std::move(Position)), FOuter(GInnermostPosition) {
  GInnermostPosition = this;
}

TLoadPositionScope::~TLoadPositionScope() { GInnermostPosition = FOuter; }

int64_t CurrentLoadPosition() noexcept {
  if (!GInnermostPosition || !GInnermostPosition->FPosition) return -1;
  try {
    return GInnermostPosition->FPosition();
  } catch (...) {
    return -1;  // the stream cannot say where it stands
  }
}

bool IsDamagedClassName(const std::string& ClassName) {
  if (ClassName.empty()) return false;
  // A class stored by its identity ("{8-4-4-4-12}", an effect's) is told by that alone.
  if (ClassName.size() == 38 && ClassName.front() == '{' && ClassName.back() == '}') {
    bool identity = true;
    for (size_t i = 1; i + 1 < ClassName.size(); ++i) {
      const char c = ClassName[i];
      const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
      identity = identity && (dash ? c == '-' : std::isxdigit(static_cast<unsigned char>(c)) != 0);
    }
    if (identity) return false;
  }
  // Class names are identifiers: letters, digits and underscores.
  for (const char c : ClassName) {
    const bool identifier = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!identifier) return true;
  }
  return !ClassRegistry::GetClass(ClassName) && NearestRegisteredClass(ClassName, 1);
}

std::string LoadReportObjectName(const std::string& ClassName) {
  const MetaClass* meta = ClassRegistry::GetClass(ClassName);
  if (!meta) meta = NearestRegisteredClass(ClassName, 1);
  std::string name = meta ? meta->ClassName() : ClassName;
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  const auto has = [&](const char* Part) { return name.find(Part) != std::string::npos; };
  if (has("TRANSITION")) {
    std::string caption;
    if (meta) {
      try {
        caption = meta->Caption();
      } catch (...) {
        // A class without a caption of its own is named by its kind.
      }
    }
    return caption.empty() ? LoadResString(SLoadKindTransition) : ResFmt(SLoadKindTransitionNamed, caption);
  }
  if (has("PROPERTIES") || has("SETTINGS")) return LoadResString(SLoadKindSettings);
  if (has("EFFECT") || (name.size() > 2 && name.compare(name.size() - 2, 2, "FX") == 0))
    return LoadResString(SLoadKindEffect);
  if (has("OBJECT")) return LoadResString(SLoadKindObject);
  return LoadResString(SLoadKindPart);
}

namespace {

// The entry of a report: where the reader stood, then what is missing in the user's words.
std::string LoadProblemText(int32_t Code, const std::string& Name, bool Damaged, int64_t At) {
  std::string body;
  if (Code == LoadErrChunkPassedOver)
    body = ResFmt(SLoadChunkPassedOver, Name);
  else if (Code == LoadErrUnknownClass && Damaged)
    body = ResFmt(SLoadDamagedName, LoadReportObjectName(Name));
  else if (Code == LoadErrUnknownClass)
    body = ResFmt(SLoadUnknownClass, LoadReportObjectName(Name), Name);  // the name it was stored by
  else
    body = ResFmt(SLoadRecordIncomplete, LoadReportObjectName(Name));
  if (At >= 0) return ResFmt(SLoadAtByte, At, body);
  // A sentence of its own: its first letter up (ASCII).
  if (!body.empty() && body[0] >= 'a' && body[0] <= 'z') body[0] = static_cast<char>(body[0] - 32);
  return body;
}

}  // namespace

void ReportLoadProblem(int32_t Code, const std::string& Name) {
  if (!GInnermostScope) return;
  const bool damaged = Code == LoadErrRecordIncomplete || (Code == LoadErrUnknownClass && IsDamagedClassName(Name));
  int64_t at = CurrentLoadPosition();
  // The reader stands after the name it read: the name began that many bytes before.
  if (Code == LoadErrUnknownClass && at >= static_cast<int64_t>(Name.size())) at -= static_cast<int64_t>(Name.size());
  std::string text;
  std::vector<IErrorCounter*> told;
  for (TLoadReportScope* s = GInnermostScope; s; s = s->FOuter) {
    if (Code == LoadErrUnknownClass) ++s->FUnknownClasses;
    else ++s->FIncompleteRecords;
    if (damaged && !s->FDamaged) {
      s->FDamaged = true;
      s->FDamagedAt = at;
    }
    if (!s->FCounter) continue;
    bool already = false;
    for (IErrorCounter* c : told) already = already || c == s->FCounter;
    if (already) continue;
    told.push_back(s->FCounter);
    if (text.empty()) text = LoadProblemText(Code, Name, damaged, at);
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
