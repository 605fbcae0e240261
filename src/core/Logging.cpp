/*
 * Hands log records to one replaceable sink shared by the process, and turns byte buffers and key
 * codes into readable text. The public log calls build a record and pass it to Emit, directly or
 * after LogWrite has formatted it; Emit drops it when no sink is set and otherwise runs the sink
 * on the calling thread. SetLogSink may be called at any time, even while other threads are
 * logging. The byte and shortcut helpers at the end use none of that shared state.
 */
#include "core/Logging.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

namespace qb {

namespace {

// Lock guards Sink. Active mirrors whether Sink is set: it is written under Lock but read without
// it, so that logging with no sink costs one atomic load.
struct SinkState {
  std::mutex Lock;
  std::shared_ptr<const TLogSink> Sink;
  std::atomic<bool> Active{false};
};

SinkState& State() {
  static SinkState* s = new SinkState;  // outlives every caller, also threads ending late
  return *s;
}

// Copies the pointer under the lock and lets the caller run the sink after unlocking. The copy
// keeps a sink alive that is replaced during the call, and a sink may call SetLogSink itself
// without deadlock. Since no lock is held, several threads can be inside the sink at once, so it
// must do its own locking.
std::shared_ptr<const TLogSink> CurrentSink() {
  SinkState& s = State();
  std::lock_guard lock(s.Lock);
  return s.Sink;
}

void Emit(TLogKind kind, std::string_view category, int32_t level, std::string_view text) noexcept {
  if (!detail::LogActive()) return;
  try {
    // The null test is needed although Active was true: the sink may have been removed in between.
    // Category and text are views that hold just for this call, so a sink that keeps a record must
    // copy them.
    if (auto sink = CurrentSink()) (*sink)(TLogRecord{kind, category, level, text});
  } catch (...) {
    // A failing sink loses the record; logging never fails its caller.
  }
}

const char* KindName(TLogKind kind) {
  switch (kind) {
    case TLogKind::Enter: return "enter";
    case TLogKind::Leave: return "leave";
    case TLogKind::Message: return "message";
    case TLogKind::Warning: return "warning";
    case TLogKind::Error: return "error";
    case TLogKind::Strings: return "line";
    case TLogKind::ListEnd: return "list end";
    case TLogKind::EnterThread: return "enter thread";
    case TLogKind::LeaveThread: return "leave thread";
    case TLogKind::Failure: return "failure";
    case TLogKind::CustomValues: return "values";
    case TLogKind::Shutdown: return "shutdown";
  }
  // Reached for a kind that has no case above.
  return "?";
}

}  // namespace

// Rethrows the exception in flight to learn its type, so it must be called while one is being
// handled; with none, the bare throw ends the program. LogSwallowedException tests
// std::current_exception first for that reason.
std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void LogSwallowedException(std::string_view Where) noexcept {
  static std::atomic<int> stderrLines{0};
  try {
    std::string text(Where);
    text += ": ";
    text += std::current_exception() ? CurrentExceptionMessage() : std::string("no error in flight");
    if (detail::LogActive()) {
      Emit(TLogKind::Error, LogCatSwallowed, 0, text);
      return;
    }
    // Without a sink the text goes to stderr, at most 100 lines per process: fetch_add answers the
    // old count, so 0 to 99 pass and 100 is refused. Errors that went to a sink are not counted.
    if (stderrLines.fetch_add(1) >= 100) return;
    text.insert(0, "error ignored: ");
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
  } catch (...) {
    // Out of memory while describing the error: nothing more can be said about it.
  }
}

// An empty sink switches logging off. On return the previous sink may still be running in another
// thread that copied it earlier, so whatever it refers to must not be destroyed on the strength of
// this call alone.
void SetLogSink(TLogSink sink) {
  std::shared_ptr<const TLogSink> next;
  // Allocated before the lock is taken and the state touched, so running out of memory leaves the
  // previous sink in place.
  if (sink) next = std::make_shared<const TLogSink>(std::move(sink));
  SinkState& s = State();
  std::unique_lock lock(s.Lock);
  s.Active = static_cast<bool>(next);
  s.Sink.swap(next);
  lock.unlock();  // the previous sink dies outside the lock
}

// Category "net", level 2, a warning with text "slow" gives "[net] L2 warning: slow". An empty
// category shows as "-", level 0 is omitted, and an empty text drops the colon.
TLogSink StderrLogSink() {
  return [](const TLogRecord& r) {
    std::string line = "[";
    line.append(r.Category.empty() ? std::string_view("-") : r.Category);
    line += "] ";
    if (r.Level != 0) line += Format("L%d ", r.Level);
    line += KindName(r.Kind);
    if (!r.Text.empty()) {
      line += ": ";
      line += r.Text;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);  // one write per line keeps lines whole
  };
}

namespace detail {

// Relaxed order is enough because the flag publishes no data; the sink itself is fetched under the
// lock. A stale value merely loses a record or costs one needless lookup.
bool LogActive() noexcept { return State().Active.load(std::memory_order_relaxed); }

void LogWrite(TLogKind kind, std::string_view category, int32_t level, const TObject* obj,
              std::string_view fmt, std::span<const FormatArg> args) noexcept {
  try {
    std::string text;
    if (obj) {
      text = obj->ClassName();
      text += '.';
    }
    // FormatList throws before anything is appended, so the class name prefix is still intact when
    // the raw format is added instead.
    try {
      text += FormatList(fmt, args);
    } catch (const Exception&) {
      text += fmt;  // a format that does not fit its arguments is logged as it stands
    }
    Emit(kind, category, level, text);
  } catch (...) {
    // Out of memory while building the text: the record is lost.
  }
}

}  // namespace detail

void LogMessage(std::string_view Text) noexcept { Emit(TLogKind::Message, {}, 0, Text); }
void LogLevelMessage(std::string_view Category, int32_t Level, std::string_view Text) noexcept {
  Emit(TLogKind::Message, Category, Level, Text);
}
void LogCategoryMessage(std::string_view Category, std::string_view Text) noexcept {
  Emit(TLogKind::Message, Category, 0, Text);
}
void LogCategoryError(std::string_view Category, std::string_view Text) noexcept {
  Emit(TLogKind::Error, Category, 0, Text);
}
void LogCategoryStrings(std::string_view Category, std::span<const std::string> Strings) noexcept {
  // One record per string; the end of the list is not marked here but by a separate LogListEnd
  // call.
  for (const std::string& s : Strings) Emit(TLogKind::Strings, Category, 0, s);
}
void LogListEnd() noexcept { Emit(TLogKind::ListEnd, {}, 0, {}); }
void LogEnterThread() noexcept { Emit(TLogKind::EnterThread, {}, 0, {}); }
void LogLeaveThread() noexcept { Emit(TLogKind::LeaveThread, {}, 0, {}); }
void LogCategoryEnterThread() noexcept { Emit(TLogKind::EnterThread, {}, 0, {}); }
void LogCategoryLeaveThread() noexcept { Emit(TLogKind::LeaveThread, {}, 0, {}); }
void LogFailure() noexcept { Emit(TLogKind::Failure, {}, 0, {}); }
void LogFailureResult() noexcept { Emit(TLogKind::Failure, {}, 0, {}); }
void LogCustomValues(int32_t V1, int32_t V2, int32_t V3, int32_t V4) noexcept {
  detail::Log(TLogKind::CustomValues, {}, 0, nullptr, "%d %d %d %d", V1, V2, V3, V4);
}
void LogShutdown() noexcept { Emit(TLogKind::Shutdown, {}, 0, {}); }

bool IsLogEnabled() noexcept { return detail::LogActive(); }
// The level filters nothing here; it travels in the record, where the sink can judge it.
bool IsLogLevelEnabled(int32_t /*Level*/) noexcept { return detail::LogActive(); }
int32_t GetLogLevel() noexcept { return 0; }
std::string GetLogFileName() { return {}; }

// ---- helpers ----------------------------------------------------------------------------------

void BytesToHexText(const void* Bytes, uint32_t Count, std::string& Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text.clear();
  if (!Bytes || Count == 0) return;
  const auto* p = static_cast<const uint8_t*>(Bytes);
  // Two digits and a space per byte, less the space the first byte lacks: 0A FF takes 2 * 3 - 1 =
  // 5 characters. The early return for a zero count keeps the subtraction from wrapping.
  Text.reserve(static_cast<std::size_t>(Count) * 3 - 1);
  for (uint32_t i = 0; i < Count; ++i) {
    if (i > 0) Text += ' ';
    Text += kHex[p[i] >> 4];
    Text += kHex[p[i] & 0x0F];
  }
}

std::string BytesToHexText(const void* Bytes, uint32_t Count) {
  std::string text;
  BytesToHexText(Bytes, Count, text);
  return text;
}

namespace {

// Names of keys outside the named ranges, as a US keyboard layout gives them.
std::string_view KeyboardKeyName(uint8_t key) {
  switch (key) {
    case 16: return "Shift";
    case 17: return "Ctrl";
    case 18: return "Alt";
    case 19: return "Pause";
    case 20: return "Caps Lock";
    case 106: return "Num *";
    case 107: return "Num +";
    case 109: return "Num -";
    case 110: return "Num Del";
    case 111: return "Num /";
    case 144: return "Num Lock";
    case 145: return "Scroll Lock";
    case 186: return ";";
    case 187: return "=";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "/";
    case 192: return "`";
    case 219: return "[";
    case 220: return "\\";
    case 221: return "]";
    case 222: return "'";
    case 226: return "\\";
    // An empty name makes ShortCutToText answer an empty string.
    default: return {};
  }
}

std::string KeyName(uint8_t key) {
  switch (key) {
    case 8: return LoadResString(SmkcBkSp);
    case 9: return LoadResString(SmkcTab);
    case 13: return LoadResString(SmkcEnter);
    case 27: return LoadResString(SmkcEsc);
    case 32: return LoadResString(SmkcSpace);
    case 33: return LoadResString(SmkcPgUp);
    case 34: return LoadResString(SmkcPgDn);
    case 35: return LoadResString(SmkcEnd);
    case 36: return LoadResString(SmkcHome);
    case 37: return LoadResString(SmkcLeft);
    case 38: return LoadResString(SmkcUp);
    case 39: return LoadResString(SmkcRight);
    case 40: return LoadResString(SmkcDown);
    case 45: return LoadResString(SmkcIns);
    case 46: return LoadResString(SmkcDel);
    default: break;
  }
  // These key codes equal the ASCII codes of their characters.
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, static_cast<char>(key));
  // Number pad digits, shown like the main ones: 98 gives '0' + 2, "2".
  if (key >= 96 && key <= 105) return std::string(1, static_cast<char>('0' + key - 96));
  // 112 gives F1 and 135 gives F24.
  if (key >= 112 && key <= 135) return "F" + std::to_string(key - 111);
  return std::string(KeyboardKeyName(key));
}

}  // namespace

// The low byte is the key, the modifiers are flag bits tested separately. A key without a name
// yields an empty text even when modifiers are set. Modifiers appear in the fixed order Shift,
// Ctrl, Alt, and nothing is inserted between the parts, so any separator has to come from the
// modifier strings.
std::string ShortCutToText(TShortCut ShortCut) {
  std::string name = KeyName(static_cast<uint8_t>(ShortCut & 0xFF));
  if (name.empty()) return {};
  std::string result;
  if (ShortCut & scShift) result += LoadResString(SmkcShift);
  if (ShortCut & scCtrl) result += LoadResString(SmkcCtrl);
  if (ShortCut & scAlt) result += LoadResString(SmkcAlt);
  return result + name;
}

}  // namespace qb
