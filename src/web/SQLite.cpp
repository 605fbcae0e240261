/*
 * Wraps one SQLite connection whose statements run under FLock. ExecSQL discards rows, GetTable
 * copies them all into a table of optional strings that no longer depends on the statement. Both
 * get single statements from Prepared, which keeps them compiled for reuse, and must reset them
 * after use. Failures go through Raise, which puts the primary result code into the message in the
 * form that SQLiteResultCodeOf reads back.
 */
#include "web/SQLite.h"

#include <sqlite3.h>

#include <charconv>

namespace qb {

// Reads the number between the brackets: "no such table: t Error [1]: SELECT" gives 1. A missing
// or empty bracket, other characters in it or a number too large for 32 bits gives -1.
int32_t SQLiteResultCodeOf(const std::string& Message) {
  const auto start = Message.find("Error [");
  if (start == std::string::npos) return -1;
  const auto first = start + 7;
  const auto end = Message.find(']', first);
  if (end == std::string::npos || end == first) return -1;
  int32_t code = 0;
  const char* b = Message.data() + first;
  const char* e = Message.data() + end;
  const auto [p, error] = std::from_chars(b, e, code);
  if (error != std::errc() || p != e) return -1;
  return code;
}

// NULL and a position outside the table both give an empty string; FieldIsNull tells NULL from a
// stored empty text.
std::string TSQLiteTable::FieldAsString(int32_t Row, int32_t Column) const {
  if (Row < 0 || Row >= RowCount() || Column < 0 || Column >= ColumnCount()) return {};
  const auto& field = FRows[static_cast<std::size_t>(Row)][static_cast<std::size_t>(Column)];
  return field ? *field : std::string();
}

bool TSQLiteTable::FieldIsNull(int32_t Row, int32_t Column) const {
  if (Row < 0 || Row >= RowCount() || Column < 0 || Column >= ColumnCount()) return true;
  return !FRows[static_cast<std::size_t>(Row)][static_cast<std::size_t>(Column)].has_value();
}

// Compares exactly, upper and lower case included; of equal names the first wins.
int32_t TSQLiteTable::ColumnIndex(const std::string& Name) const {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    if (FColumns[i] == Name) return static_cast<int32_t>(i);
  return -1;
}

namespace {

// A prepared statement that finalises itself.
struct Statement {
  sqlite3_stmt* S = nullptr;
  // Finalising a null statement does nothing, so this also holds when preparing failed or found
  // only blanks.
  ~Statement() { sqlite3_finalize(S); }
};

int Bind(sqlite3_stmt* S, const TSQLiteValues& Values) {
  for (std::size_t i = 0; i < Values.size(); ++i) {
    // SQLite numbers parameters from 1. One value more than the statement has parameters ends in a
    // range error; parameters without a value stay NULL.
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(Values[i])) {
      rc = sqlite3_bind_null(S, index);
    } else if (const auto* n = std::get_if<int64_t>(&Values[i])) {
      rc = sqlite3_bind_int64(S, index, *n);
    } else {
      const std::string& text = std::get<std::string>(Values[i]);
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the values need not outlive the call.
      rc = sqlite3_bind_text(S, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace

TSQLiteDatabase::TSQLiteDatabase(const std::string& FileName) : FFileName(FileName) {
  const int rc = sqlite3_open_v2(FileName.c_str(), &FDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "Could not open database \"" + FileName + "\": " + sqlite3_errstr(rc);
    // SQLite usually hands out a handle even when opening fails, and the destructor does not run
    // after a throw from the constructor, so it is closed here.
    sqlite3_close(FDB);
    FDB = nullptr;
    throw ESQLiteException(message + " Error [" + std::to_string(rc & 0xFF) + "]", rc & 0xFF);
  }
  sqlite3_extended_result_codes(FDB, 1);
}

TSQLiteDatabase::~TSQLiteDatabase() {
  // Statements go first, as close_v2 would otherwise keep the connection open until the last one
  // is finalised.
  for (auto& [sql, st] : FStatements) sqlite3_finalize(st);
  sqlite3_close_v2(FDB);
}

// Answers a statement owned by the cache, or null for a text without a statement or with more than
// one. The caller must hold FLock until it has finished with the result.
sqlite3_stmt* TSQLiteDatabase::Prepared(const std::string& Sql) {
  const auto it = FStatements.find(Sql);
  if (it != FStatements.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(FDB, Sql.c_str(), static_cast<int>(Sql.size()), &st, &tail);
  if (rc != SQLITE_OK) Raise(rc, Sql);
  if (!st) return nullptr;
  // Only texts of one statement are kept; the schema statements run through ExecSQL's loop.
  while (tail && (*tail == ' ' || *tail == ';' || *tail == '\n')) ++tail;
  if (tail && *tail) {
    sqlite3_finalize(st);
    return nullptr;
  }
  // At 64 texts the whole cache is emptied, so no statement from an earlier call may still be in
  // use here.
  if (FStatements.size() >= 64) {
    for (auto& [sql, old] : FStatements) sqlite3_finalize(old);
    FStatements.clear();
  }
  FStatements.emplace(Sql, st);
  return st;
}

void TSQLiteDatabase::Raise(int Code, const std::string& Sql) {
  // Extended codes carry the primary one in the low byte: 2067, a violated unique constraint,
  // gives 19.
  const int primary = Code & 0xFF;
  throw ESQLiteException(std::string(sqlite3_errmsg(FDB)) + " Error [" + std::to_string(primary) + "]: " + Sql, primary);
}

void TSQLiteDatabase::ExecSQL(const std::string& Sql, const TSQLiteValues& Values) {
  std::lock_guard lock(FLock);
  if (!Values.empty()) {
    if (sqlite3_stmt* st = Prepared(Sql)) {
      // A kept statement that is not reset would hold its locks, and its old values would reach
      // the next use. The destructor also covers the throws below.
      struct Reset {
        sqlite3_stmt* S;
        ~Reset() {
          sqlite3_reset(S);
          sqlite3_clear_bindings(S);
        }
      } reset{st};
      int rc = Bind(st, Values);
      if (rc != SQLITE_OK) Raise(rc, Sql);
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) Raise(rc, Sql);
      return;
    }
  }
  const char* tail = Sql.c_str();
  bool first = true;
  while (tail && *tail) {
    Statement st;
    // Each statement is compiled only after the previous one has run, so a later one may use a
    // table created earlier in the text. If one fails, the earlier ones are not undone here.
    int rc = sqlite3_prepare_v2(FDB, tail, -1, &st.S, &tail);
    if (rc != SQLITE_OK) Raise(rc, Sql);
    if (!st.S) break;  // only blanks or a comment left
    // Values go to the first statement of the text only.
    if (first) {
      rc = Bind(st.S, Values);
      if (rc != SQLITE_OK) Raise(rc, Sql);
      first = false;
    }
    while ((rc = sqlite3_step(st.S)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Raise(rc, Sql);
  }
}

TSQLiteTable TSQLiteDatabase::GetTable(const std::string& Sql, const TSQLiteValues& Values) {
  std::lock_guard lock(FLock);
  TSQLiteTable table;
  sqlite3_stmt* st = Prepared(Sql);
  if (!st) return table;
  // Reset and unbound for the next use, whatever happens here.
  struct Reset {
    sqlite3_stmt* S;
    ~Reset() {
      sqlite3_reset(S);
      sqlite3_clear_bindings(S);
    }
  } reset{st};
  int rc = Bind(st, Values);
  if (rc != SQLITE_OK) Raise(rc, Sql);
  const int columns = sqlite3_column_count(st);
  for (int c = 0; c < columns; ++c) table.FColumns.emplace_back(sqlite3_column_name(st, c));
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    auto& row = table.FRows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_NULL) {
        row.emplace_back();
      } else {
        // The text is fetched before its length, since this call may convert the value: the number
        // 42 becomes "42" with length 2.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        row.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
      }
    }
  }
  // A failure between rows throws, so a caller never receives part of a result.
  if (rc != SQLITE_DONE) Raise(rc, Sql);
  return table;
}

bool TSQLiteDatabase::TableExists(const std::string& Name) {
  const TSQLiteTable t = GetTable("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {Name});
  return t.RowCount() > 0;
}

std::vector<std::string> TSQLiteDatabase::ColumnNames(const std::string& Table) {
  std::vector<std::string> names;
  const TSQLiteTable t = GetTable("SELECT name FROM pragma_table_info(?)", {Table});
  for (int32_t r = 0; r < t.RowCount(); ++r) names.push_back(t.FieldAsString(r, 0));
  return names;
}

void TSQLiteDatabase::SetBusyTimeout(int32_t Milliseconds) {
  std::lock_guard lock(FLock);
  sqlite3_busy_timeout(FDB, Milliseconds);
}

// The value belongs to the connection, not to the thread: an insert by another thread in between
// changes it.
int64_t TSQLiteDatabase::LastInsertRowId() {
  std::lock_guard lock(FLock);
  return sqlite3_last_insert_rowid(FDB);
}

}  // namespace qb
