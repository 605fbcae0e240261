#pragma once
// The logging facade and two diagnostic helpers.
//
// Callers everywhere report what they do with a category, a tag naming class and method, or a
// format with arguments. With no sink installed (the normal state of the program) every
// operation does nothing, IsLogEnabled answers false and no argument is even formatted. A sink
// (SetLogSink) receives one record per operation instead; StderrLogSink writes them to stderr.
// Operations never raise: a bad format or a failing sink loses the record, nothing else.
// They may be called from any thread; the sink is called on the caller's thread.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/Format.h"
#include "core/ObjectModel.h"

namespace qb {

// Fixed log categories.
inline constexpr std::string_view LogCatInitSlideShow = "InitSlideShow";  // slideshow initialisation
inline constexpr std::string_view LogCatFMODEx = "FMODEx";                // sound system
inline constexpr std::string_view LogCatWDX = "WDX";                      // Direct3D engine
inline constexpr std::string_view LogCatPrelodix = "Prelodix";            // background loading
inline constexpr std::string_view LogCatSwallowed = "Swallowed";          // errors caught and not passed on

enum class TLogKind : uint8_t {
  Enter,
  Leave,
  Message,
  Warning,
  Error,
  Strings,  // one record per line of LogCategoryStrings
  ListEnd,
  EnterThread,
  LeaveThread,
  Failure,
  CustomValues,
  Shutdown,
};

// One logging operation as a sink sees it. Object forms put the object's class name and a dot
// before the text.
struct TLogRecord {
  TLogKind Kind;
  std::string_view Category;
  int32_t Level;
  std::string_view Text;
};

using TLogSink = std::function<void(const TLogRecord&)>;
// Installs the sink (an empty function switches logging off again).
void SetLogSink(TLogSink sink);
// A sink that writes one line per record to stderr.
TLogSink StderrLogSink();

namespace detail {
bool LogActive() noexcept;
void LogWrite(TLogKind kind, std::string_view category, int32_t level, const TObject* obj,
              std::string_view fmt, std::span<const FormatArg> args) noexcept;

template <class... A>
void Log(TLogKind kind, std::string_view category, int32_t level, const TObject* obj, std::string_view fmt,
         const A&... args) noexcept {
  if (!LogActive()) return;
  try {
    if constexpr (sizeof...(A) == 0) {
      LogWrite(kind, category, level, obj, fmt, {});
    } else {
      const FormatArg list[] = {FormatArg(args)...};
      LogWrite(kind, category, level, obj, fmt, list);
    }
  } catch (...) {
    // Converting an argument failed (out of memory): the record is lost.
  }
}
}  // namespace detail

// ---- operations (all do nothing without a sink) ---------------------------------------------

template <class... A>
void LogEnterObjectMethod(const TObject* Obj, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Enter, {}, 0, Obj, Fmt, Args...);
}
template <class... A>
void LogLeaveObjectMethod(const TObject* Obj, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Leave, {}, 0, Obj, Fmt, Args...);
}
template <class... A>
void LogEnterLevelMethod(std::string_view Category, int32_t Level, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Enter, Category, Level, nullptr, Fmt, Args...);
}
template <class... A>
void LogLeaveLevelMethod(std::string_view Category, int32_t Level, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Leave, Category, Level, nullptr, Fmt, Args...);
}
template <class... A>
void LogEnterMethod(std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Enter, {}, 0, nullptr, Fmt, Args...);
}
template <class... A>
void LogLeaveMethod(std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Leave, {}, 0, nullptr, Fmt, Args...);
}
// The tag ("TClass.Method") is the format of the arguments.
template <class... A>
void LogEnterCategoryMethod(std::string_view Category, std::string_view MethodTag, const A&... Args) noexcept {
  detail::Log(TLogKind::Enter, Category, 0, nullptr, MethodTag, Args...);
}
template <class... A>
void LogLeaveCategoryMethod(std::string_view Category, std::string_view MethodTag, const A&... Args) noexcept {
  detail::Log(TLogKind::Leave, Category, 0, nullptr, MethodTag, Args...);
}
template <class... A>
void LogEnterCategoryObjectMethod(std::string_view Category, const TObject* Obj, std::string_view Fmt,
                                  const A&... Args) noexcept {
  detail::Log(TLogKind::Enter, Category, 0, Obj, Fmt, Args...);
}
template <class... A>
void LogLeaveCategoryObjectMethod(std::string_view Category, const TObject* Obj, std::string_view Fmt,
                                  const A&... Args) noexcept {
  detail::Log(TLogKind::Leave, Category, 0, Obj, Fmt, Args...);
}
void LogMessage(std::string_view Text) noexcept;
template <class... A>
void LogMessageFmt(std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Message, {}, 0, nullptr, Fmt, Args...);
}
void LogLevelMessage(std::string_view Category, int32_t Level, std::string_view Text) noexcept;
template <class... A>
void LogLevelMessageFmt(std::string_view Category, int32_t Level, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Message, Category, Level, nullptr, Fmt, Args...);
}
void LogCategoryMessage(std::string_view Category, std::string_view Text) noexcept;
template <class... A>
void LogCategoryMessageFmt(std::string_view Category, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Message, Category, 0, nullptr, Fmt, Args...);
}
template <class... A>
void LogCategoryWarningFmt(std::string_view Category, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Warning, Category, 0, nullptr, Fmt, Args...);
}
void LogCategoryError(std::string_view Category, std::string_view Text) noexcept;
template <class... A>
void LogCategoryErrorFmt(std::string_view Category, std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Error, Category, 0, nullptr, Fmt, Args...);
}
template <class... A>
void LogErrorFmt(std::string_view Fmt, const A&... Args) noexcept {
  detail::Log(TLogKind::Error, {}, 0, nullptr, Fmt, Args...);
}
// Reports the exception being handled as swallowed: call it inside a catch block whose error goes
// no further. `Where` names the place and what was dropped ("TMainForm.LoadSettings: window
// placement"). The record is an error in category LogCatSwallowed, "<Where>: <message>"; without a
// sink the line goes to stderr instead (at most 100 lines a process), so no error vanishes.
void LogSwallowedException(std::string_view Where) noexcept;
// The message of the exception being handled ("unknown error" for one that is no std::exception).
std::string CurrentExceptionMessage();

// The lines of a string list, one record each.
void LogCategoryStrings(std::string_view Category, std::span<const std::string> Strings) noexcept;
void LogListEnd() noexcept;
void LogEnterThread() noexcept;
void LogLeaveThread() noexcept;
void LogCategoryEnterThread() noexcept;
void LogCategoryLeaveThread() noexcept;
void LogFailure() noexcept;
void LogFailureResult() noexcept;
void LogCustomValues(int32_t V1, int32_t V2, int32_t V3, int32_t V4) noexcept;
void LogShutdown() noexcept;

// ---- queries ----------------------------------------------------------------------------------

// True only while a sink is installed.
bool IsLogEnabled() noexcept;
bool IsLogLevelEnabled(int32_t Level) noexcept;
int32_t GetLogLevel() noexcept;
// The log file a crash report would attach: none.
std::string GetLogFileName();

// ---- helpers ----------------------------------------------------------------------------------

// The bytes as two upper-case hex digits each, separated by one blank; empty for Count 0.
void BytesToHexText(const void* Bytes, uint32_t Count, std::string& Text);
std::string BytesToHexText(const void* Bytes, uint32_t Count);

// A menu shortcut: key code in the low byte, modifier bits above.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

QB_RESOURCESTRING(SmkcBkSp, "BkSp")
QB_RESOURCESTRING(SmkcTab, "Tab")
QB_RESOURCESTRING(SmkcEnter, "Enter")
QB_RESOURCESTRING(SmkcEsc, "Esc")
QB_RESOURCESTRING(SmkcSpace, "Space")
QB_RESOURCESTRING(SmkcPgUp, "PgUp")
QB_RESOURCESTRING(SmkcPgDn, "PgDn")
QB_RESOURCESTRING(SmkcEnd, "End")
QB_RESOURCESTRING(SmkcHome, "Home")
QB_RESOURCESTRING(SmkcLeft, "Left")
QB_RESOURCESTRING(SmkcUp, "Up")
QB_RESOURCESTRING(SmkcRight, "Right")
QB_RESOURCESTRING(SmkcDown, "Down")
QB_RESOURCESTRING(SmkcIns, "Ins")
QB_RESOURCESTRING(SmkcDel, "Del")
QB_RESOURCESTRING(SmkcShift, "Shift+")
QB_RESOURCESTRING(SmkcCtrl, "Ctrl+")
QB_RESOURCESTRING(SmkcAlt, "Alt+")

// The shortcut's text, such as "Ctrl+S" or "Shift+Alt+F1"; empty for a key without a name.
// Named keys and modifiers are translatable texts; other keys take the name a US keyboard
// layout gives them.
std::string ShortCutToText(TShortCut ShortCut);

}  // namespace qb
