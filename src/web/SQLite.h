#pragma once
// A small layer over the SQLite C API for the web cache: one connection, statements with bound
// values, queries read into a table of texts. Every statement runs under the connection's own
// lock, so the connection may be shared by threads; a caller that needs two statements to run
// together (an insert and its row id) holds Lock() around both.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <string>
#include <variant>
#include <vector>

#include "core/Exceptions.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qb {

// A failed statement; the message carries the result code as "Error [" code "]".
class ESQLiteException : public Exception {
 public:
  ESQLiteException(const std::string& Message, int32_t ACode) : Exception(Message), Code(ACode) {}
  int32_t Code;  // the primary SQLite result code
};

// The result code in a message of ESQLiteException: the text between the first "Error [" and
// the next "]"; -1 when a mark is missing or the text is no integer.
int32_t SQLiteResultCodeOf(const std::string& Message);

// A value bound to a "?" of a statement, in order.
using TSQLiteValue = std::variant<std::nullptr_t, int64_t, std::string>;
using TSQLiteValues = std::vector<TSQLiteValue>;

// The rows of a query; a NULL field reads as an empty text (FieldIsNull tells them apart).
class TSQLiteTable {
 public:
  int32_t RowCount() const noexcept { return static_cast<int32_t>(FRows.size()); }
  int32_t ColumnCount() const noexcept { return static_cast<int32_t>(FColumns.size()); }
  const std::vector<std::string>& Columns() const noexcept { return FColumns; }
  std::string FieldAsString(int32_t Row, int32_t Column) const;
  bool FieldIsNull(int32_t Row, int32_t Column) const;
  // -1 when the table has no such column.
  int32_t ColumnIndex(const std::string& Name) const;

 private:
  friend class TSQLiteDatabase;
  std::vector<std::string> FColumns;
  std::vector<std::vector<std::optional<std::string>>> FRows;
};

class TSQLiteDatabase {
 public:
  // Opens (creating) the file; raises ESQLiteException.
  explicit TSQLiteDatabase(const std::string& FileName);
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // Runs every statement of Sql (values bound to the first statement's parameters).
  void ExecSQL(const std::string& Sql, const TSQLiteValues& Values = {});
  TSQLiteTable GetTable(const std::string& Sql, const TSQLiteValues& Values = {});
  bool TableExists(const std::string& Name);
  // The names of a table's columns (empty when there is no such table).
  std::vector<std::string> ColumnNames(const std::string& Table);
  void SetBusyTimeout(int32_t Milliseconds);
  int64_t LastInsertRowId();
  std::recursive_mutex& Lock() noexcept { return FLock; }
  const std::string& FileName() const noexcept { return FFileName; }

 private:
  [[noreturn]] void Raise(int Code, const std::string& Sql);
  // The prepared statement of a single-statement text, kept for the next use (the cache's
  // statements are few and repeat constantly).
  sqlite3_stmt* Prepared(const std::string& Sql);
  sqlite3* FDB = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> FStatements;
  std::string FFileName;
  std::recursive_mutex FLock;
};

}  // namespace qb
