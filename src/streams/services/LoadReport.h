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
#include <string>

#include "core/Exceptions.h"
#include "streams/services/ErrorCounter.h"

namespace qb {

QB_RESOURCESTRING(SLoadUnknownClass, "Die Klasse \"%s\" ist nicht registriert; was damit gespeichert wurde, fehlt")
QB_RESOURCESTRING(SLoadRecordIncomplete, "Der Eintrag der Klasse \"%s\" konnte nur zum Teil gelesen werden")
QB_RESOURCESTRING(SLoadChunkPassedOver, "Ein Abschnitt unbekannter Art (%s) wurde übergangen")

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
};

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
