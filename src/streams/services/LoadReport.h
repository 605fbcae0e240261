#pragma once
// What a reader of a stored document could not take over: a class that no program registered
// (an object, a transition, a settings sheet) and a record that was read only in part. The
// readers go on past such a place, as the document format allows, but never in silence: each is
// reported to the load-report scopes open on the reading thread. A scope counts what it heard
// and, when it was given an error counter, adds a warning entry there that names the class.
//
// Whoever loads a document opens a scope with its error counter around the load; the document
// itself opens one without a counter to learn whether a class was unknown. Scopes nest; every
// open scope of the thread hears every report, and an error counter shared by several of them
// gets the entry once.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "core/Exceptions.h"
#include "streams/services/ErrorCounter.h"

namespace qb {

// The entries name what is missing as the user knows it (a transition, an object, the settings)
// and say where in the file the reader stood. A class name garbled by damage is never shown; the
// name of a class that no program here registers (one of a newer program) follows in quotes.
QB_RESOURCESTRING(SLoadAtByte, "Bei Byte %d: %s")
QB_RESOURCESTRING(SLoadDamagedName, "die Datei ist hier beschädigt, %s fehlt")
QB_RESOURCESTRING(SLoadUnknownClass, "%s einer neueren Programmversion fehlt (gespeichert als \"%s\")")
QB_RESOURCESTRING(SLoadRecordIncomplete, "%s konnte nicht vollständig gelesen werden")
QB_RESOURCESTRING(SLoadChunkPassedOver, "ein Abschnitt unbekannter Art (%s) wurde übergangen")
QB_RESOURCESTRING(SLoadKindTransition, "ein Übergang")
QB_RESOURCESTRING(SLoadKindTransitionNamed, "der Übergang \"%s\"")
QB_RESOURCESTRING(SLoadKindObject, "ein Objekt der Fennick")
QB_RESOURCESTRING(SLoadKindSettings, "ein Teil der Einstellungen")
QB_RESOURCESTRING(SLoadKindEffect, "ein Effekt")
QB_RESOURCESTRING(SLoadKindPart, "ein Teil der Fennick")

QB_RESOURCESTRING(SLoadOutOfMemory, "Zum Lesen reichte der Arbeitsspeicher nicht; es wurde abgebrochen")
QB_RESOURCESTRING(SLoadFailed, "Das Lesen wurde wegen eines Fehlers abgebrochen: %s")

// Error codes of the entries.
inline constexpr int32_t LoadErrUnknownClass = 1;
inline constexpr int32_t LoadErrRecordIncomplete = 2;
inline constexpr int32_t LoadErrChunkPassedOver = 3;
inline constexpr int32_t LoadErrAborted = 4;
inline constexpr int32_t LoadErrRepaired = 5;

class TLoadReportScope {
 public:
  explicit TLoadReportScope(IErrorCounter* Counter = nullptr) noexcept;
  ~TLoadReportScope();
  TLoadReportScope(const TLoadReportScope&) = delete;
  TLoadReportScope& operator=(const TLoadReportScope&) = delete;

  int32_t UnknownClasses() const noexcept { return FUnknownClasses; }
  int32_t Aborted() const noexcept { return FAborted; }  // reads broken off (ReportLoadAborted)
  int32_t OutOfMemory() const noexcept { return FOutOfMemory; }              // of them, by the memory running out
  int32_t IncompleteRecords() const noexcept { return FIncompleteRecords; }  // chunks passed over included
  int32_t Repaired() const noexcept { return FRepaired; }  // ReportLoadRepair
  bool Clean() const noexcept { return FUnknownClasses == 0 && FIncompleteRecords == 0; }
  // Damage was met: a stored class name that no program could have written (garbled bytes, or a
  // registered name with a byte changed) or a record read only in part. DamagedAt is the
  // byte where the first damage was met (-1 when the reader did not say where it stood).
  bool Damaged() const noexcept { return FDamaged; }
  int64_t DamagedAt() const noexcept { return FDamagedAt; }

 private:
  friend void ReportLoadProblem(int32_t Code, const std::string& ClassName);
  friend void ReportLoadAborted(const std::exception& E) noexcept;
  friend void ReportLoadRepair(const std::string& Text);
  IErrorCounter* FCounter;
  TLoadReportScope* FOuter;
  int32_t FUnknownClasses = 0;
  int32_t FIncompleteRecords = 0;
  int32_t FAborted = 0;
  int32_t FOutOfMemory = 0;
  int32_t FRepaired = 0;
  bool FDamaged = false;
  int64_t FDamagedAt = -1;
};

// Where the reader of a document stands in its file, for the time of the read: the reports made
// meanwhile on this thread say at which byte. Scopes nest; the innermost answers.
class TLoadPositionScope {
 public:
  explicit TLoadPositionScope(std::function<int64_t()> Position) noexcept;
  ~TLoadPositionScope();
  TLoadPositionScope(const TLoadPositionScope&) = delete;
  TLoadPositionScope& operator=(const TLoadPositionScope&) = delete;

 private:
  friend int64_t CurrentLoadPosition() noexcept;
  std::function<int64_t()> FPosition;
  TLoadPositionScope* FOuter;
};

// The byte where the reader stands (-1 when no reader said so).
int64_t CurrentLoadPosition() noexcept;

// What a stored class name stands for, in the user's words ("a transition", "the transition
// "Fade""); a damaged name is taken for the registered one it is nearest to.
std::string LoadReportObjectName(const std::string& ClassName);
// Whether a stored class name is damaged: bytes no class name holds, or a registered name with a
// byte changed.
bool IsDamagedClassName(const std::string& ClassName);

// Reports to every open scope of the thread (nothing happens when none is open). Code is one of
// the codes above; Name is the class's name (the chunk type's number for a chunk passed over).
void ReportLoadProblem(int32_t Code, const std::string& Name);
inline void ReportUnknownClass(const std::string& ClassName) { ReportLoadProblem(LoadErrUnknownClass, ClassName); }
inline void ReportIncompleteRecord(const std::string& ClassName) {
  ReportLoadProblem(LoadErrRecordIncomplete, ClassName);
}
// A read broken off by an error that is not the format's own (the memory ran out: std::bad_alloc;
// any other std::exception): a critical entry in each counter. A loader catches such errors
// where it starts, reports them here and answers that it failed; it never lets one leave it.
void ReportLoadAborted(const std::exception& E) noexcept;

// Damage that the reader took over as it was and that was mended or dropped once the document was
// read (a stored thumbnail that does not decode): a warning entry with Text, which says what and
// what was done about it. It leaves Clean() as it was: nothing of the document is missing.
void ReportLoadRepair(const std::string& Text);

// A chunk of a type the reader has no use for where it stands (a damaged type, or one of a newer
// program), passed over.
inline void ReportChunkPassedOver(uint32_t Type) { ReportLoadProblem(LoadErrChunkPassedOver, std::to_string(Type)); }

}  // namespace qb
