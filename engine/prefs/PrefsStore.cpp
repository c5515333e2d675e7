/*
 * Keeps preferences in a single SQLite table and falls back step by step when the database is
 * unusable. The constructor tries OpenFile; damage leads to Recover, another failure to
 * OpenMemory. Reads go through ReadRow and stores through Write, and these share WithRetry with
 * the deletes, so damage found during a later call takes the same Recover path before a second
 * attempt. They all work on db_, which is null when even the in-memory database failed; the
 * getters then return the caller's default and the writes return false.
 */
#include "engine/prefs/PrefsStore.h"

#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <limits>
#include <system_error>

#include "engine/log/Log.h"

namespace velmor::engine {

namespace fs = std::filesystem;

// The two flags separate cases that a bare value would merge: no row at all, a row whose value is
// not stored as an integer, and a genuine 0.
struct PrefsStore::Row {
  bool found = false;
  Kind kind = Kind::Int;
  int64_t intValue = 0;
  bool intValid = false;
  std::string text;
};

namespace {

bool IsDamaged(int rc) {
  // Extended result codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff gives 11, SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Owns one prepared statement.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // On failure stmt_ stays null and rc_ holds the reason, so callers test rc() before they bind
    // or step.
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  int BindText(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call. The
    // cast to int relies on callers having rejected longer texts with TooLong.
    return sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
  }
  int BindInt(int index, int64_t value) { return sqlite3_bind_int64(stmt_, index, value); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  // For a four-digit year this writes 8 + 1 + 6 = 15 characters and a terminator, well within the
  // buffer.
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool TooLong(std::string_view s) {
  return s.size() > static_cast<std::size_t>(std::numeric_limits<int>::max());
}

}  // namespace

PrefsStore::PrefsStore(std::string filePath) : filePath_(std::move(filePath)) {
  if (filePath_.empty()) {
    OpenMemory();
    return;
  }
  std::string error;
  bool damaged = false;
  if (OpenFile(&error, &damaged)) return;
  if (damaged) {
    Recover(error);
    return;
  }
  Log::ErrorF("Prefs: cannot open {}: {}; using an in-memory store", filePath_, error);
  OpenMemory();
}

PrefsStore::PrefsStore(InMemoryTag) { OpenMemory(); }

std::unique_ptr<PrefsStore> PrefsStore::InMemory() {
  return std::unique_ptr<PrefsStore>(new PrefsStore(InMemoryTag{}));
}

PrefsStore::~PrefsStore() { Close(); }

void PrefsStore::Close() {
  if (db_ != nullptr) {
    // The v2 close tolerates unfinished statements: OpenFile can get here through fail while a
    // Statement is still in scope, and SQLite then frees the connection once that statement is
    // finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool PrefsStore::OpenFile(std::string* error, bool* damaged) {
  *damaged = false;
  Close();
  inMemory_ = false;
  int rc =
      sqlite3_open_v2(filePath_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Takes the message by value because sqlite3_errmsg points into the connection, which may be
  // closed below before the caller reads the text.
  auto fail = [&](int code, std::string why) {
    *error = std::move(why);
    *damaged = IsDamaged(code);
    // A damaged file stays open so Recover can move it (and the -wal/-shm files SQLite would
    // delete on close) aside first.
    if (!*damaged) Close();
    return false;
  };
  // SQLite usually hands back a connection even when opening fails, and it holds the message; db_
  // is null only when none could be allocated.
  if (rc != SQLITE_OK) return fail(rc, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
  sqlite3_extended_result_codes(db_, 1);
  // Waits up to two seconds for a lock held by another connection before giving up with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 2000);

  {
    Statement wal(db_, "PRAGMA journal_mode=WAL");
    if (wal.rc() != SQLITE_OK) return fail(wal.rc(), sqlite3_errmsg(db_));
    rc = sqlite3_step(wal.get());
    if (rc != SQLITE_ROW) return fail(rc, sqlite3_errmsg(db_));
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(wal.get(), 0));
    // SQLite reports the mode now in force rather than an error when it cannot switch, so the
    // answer has to be compared. A refusal is not damage: the file stays where it is and the
    // constructor turns to memory.
    if (mode == nullptr || std::string_view(mode) != "wal")
      return fail(SQLITE_ERROR, std::string("journal mode stays ") + (mode ? mode : "?"));
  }
  {
    Statement check(db_, "PRAGMA quick_check(1)");
    if (check.rc() != SQLITE_OK) return fail(check.rc(), sqlite3_errmsg(db_));
    rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW) return fail(rc, sqlite3_errmsg(db_));
    const auto* result = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    // A failed check still steps normally and returns the problem as text. Passing SQLITE_CORRUPT
    // to fail marks it as damage, so the file is moved aside.
    if (result == nullptr || std::string_view(result) != "ok")
      return fail(SQLITE_CORRUPT, std::string("integrity check: ") + (result ? result : "?"));
  }
  char* msg = nullptr;
  // The synchronous setting belongs to the connection and is not saved in the file, so it is
  // applied on each open.
  rc = sqlite3_exec(db_,
                    "PRAGMA synchronous=FULL;"
                    "CREATE TABLE IF NOT EXISTS prefs("
                    "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value)",
                    nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string why = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return fail(rc, why);
  }
  // A database of some other shape under our name is as unusable as a corrupt one.
  Statement probe(db_, "SELECT key, kind, value FROM prefs LIMIT 0");
  // CREATE TABLE IF NOT EXISTS accepts an existing prefs table with other columns; preparing this
  // query is enough to expose them. The connection is left open here for the same reason as in
  // fail.
  if (probe.rc() != SQLITE_OK) {
    *error = std::string("not a preferences database: ") + sqlite3_errmsg(db_);
    *damaged = true;
    return false;
  }
  return true;
}

void PrefsStore::OpenMemory() {
  Close();
  // filePath_ may still name the file that could not be used, so this flag is what tells
  // IsInMemory about the fallback.
  inMemory_ = true;
  if (sqlite3_open(":memory:", &db_) != SQLITE_OK ||
      sqlite3_exec(db_,
                   "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, "
                   "value)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    Log::Error("Prefs: cannot open an in-memory store");
    Close();
  }
}

void PrefsStore::Recover(const std::string& why) {
  Log::ErrorF("Prefs: {} is damaged ({}); moving it aside and starting a fresh store", filePath_,
              why);
  const std::string base = filePath_ + ".corrupt-" + Timestamp();
  std::string aside = base;
  std::error_code ec;
  // The timestamp counts whole seconds, so a second recovery within one second finds the name
  // taken and uses base + "-1", the next one "-2".
  for (int n = 1; fs::exists(aside, ec) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
  // The -wal and -shm files go with it: they belong to the damaged file, not the fresh one.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = filePath_ + suffix;
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, aside + suffix, ec);
    if (ec) {
      Log::ErrorF("Prefs: cannot move {} aside: {}; deleting it", from, ec.message());
      // A leftover that cannot be renamed must still go, or the fresh store would open the damaged
      // data again.
      fs::remove(from, ec);
    }
  }
  movedAside_ = aside;
  // Closing only now: the connection's files are already renamed, so whatever SQLite tidies
  // up on close happens to the set aside, not to the fresh store.
  Close();
  std::string error;
  bool damaged = false;
  // A second failure goes straight to memory, damaged or not, so recovery cannot loop. OpenMemory
  // also closes the connection that a damaged result leaves open.
  if (!OpenFile(&error, &damaged)) {
    Log::ErrorF("Prefs: cannot open a fresh {}: {}; using an in-memory store", filePath_, error);
    OpenMemory();
  }
}

void PrefsStore::LogFailure(std::string_view what, int rc) {
  Log::ErrorF("Prefs: {} failed on {}: {}", what, filePath_.empty() ? ":memory:" : filePath_,
              db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
}

template <typename Fn>
bool PrefsStore::WithRetry(std::string_view what, Fn&& fn) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Checked on each pass, since Recover can end without a connection.
    if (db_ == nullptr) return false;
    const int rc = fn();
    // SQLITE_DONE counts as success: a read that matched no row and a delete that removed nothing
    // both end this way.
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    // An in-memory store has no file to move aside. The statement that failed was local to fn and
    // is already finalized, so Recover can close the connection; the second pass then runs on the
    // replacement store.
    if (IsDamaged(rc) && !IsInMemory() && attempt == 0) {
      Recover(sqlite3_errmsg(db_));
      continue;
    }
    LogFailure(what, rc);
    return false;
  }
  return false;
}

// True means the query ran, not that the key exists; callers must also look at row.found. After a
// recovery the retry reads an empty store, so the key is simply not found.
bool PrefsStore::ReadRow(std::string_view key, Row& row) {
  if (TooLong(key)) return false;
  return WithRetry("read", [&]() -> int {
    // Cleared inside the lambda so that a retry does not inherit fields from the failed attempt.
    row = Row{};
    Statement s(db_, "SELECT kind, value FROM prefs WHERE key = ?1");
    if (s.rc() != SQLITE_OK) return s.rc();
    s.BindText(1, key);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return rc;
    row.found = true;
    row.kind =
        sqlite3_column_int(s.get(), 0) == static_cast<int>(Kind::String) ? Kind::String : Kind::Int;
    // The type has to be read before sqlite3_column_text, which may convert the value and leave
    // its type undefined.
    if (sqlite3_column_type(s.get(), 1) == SQLITE_INTEGER) {
      row.intValid = true;
      row.intValue = sqlite3_column_int64(s.get(), 1);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
    // The byte count is asked for after the text, so it is the length of the UTF-8 form, and
    // embedded zero bytes are kept.
    if (text != nullptr) row.text.assign(text, sqlite3_column_bytes(s.get(), 1));
    return SQLITE_OK;
  });
}

bool PrefsStore::Write(std::string_view key, Kind kind, int64_t intValue,
                       std::string_view textValue) {
  if (TooLong(key) || TooLong(textValue)) {
    Log::Error("Prefs: key or value too large");
    return false;
  }
  return WithRetry("write", [&]() -> int {
    // The upsert replaces kind and value together, so a key that changes kind never pairs the new
    // kind with the old value.
    Statement s(db_,
                "INSERT INTO prefs(key, kind, value) VALUES(?1, ?2, ?3) "
                "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value");
    if (s.rc() != SQLITE_OK) return s.rc();
    s.BindText(1, key);
    s.BindInt(2, static_cast<int>(kind));
    if (kind == Kind::Int) {
      s.BindInt(3, intValue);
    } else {
      s.BindText(3, textValue);
    }
    return sqlite3_step(s.get());
  });
}

int32_t PrefsStore::GetInt(std::string_view key, int32_t defaultValue) {
  Row row;
  if (!ReadRow(key, row) || !row.found || row.kind != Kind::Int || !row.intValid)
    return defaultValue;
  // SetInt cannot store a number this large, but the column holds 64 bits: 2147483648 in the file
  // gives the default instead of wrapping to a negative number.
  if (row.intValue < std::numeric_limits<int32_t>::min() ||
      row.intValue > std::numeric_limits<int32_t>::max())
    return defaultValue;
  return static_cast<int32_t>(row.intValue);
}

std::string PrefsStore::GetString(std::string_view key, std::string_view defaultValue) {
  Row row;
  if (!ReadRow(key, row) || !row.found || row.kind != Kind::String)
    return std::string(defaultValue);
  return row.text;
}

bool PrefsStore::SetInt(std::string_view key, int32_t value) {
  return Write(key, Kind::Int, value, {});
}

bool PrefsStore::SetString(std::string_view key, std::string_view value) {
  return Write(key, Kind::String, 0, value);
}

bool PrefsStore::HasKey(std::string_view key) {
  Row row;
  return ReadRow(key, row) && row.found;
}

bool PrefsStore::DeleteKey(std::string_view key) {
  // Also keeps the length within what BindText can pass as an int.
  if (TooLong(key)) return false;
  return WithRetry("delete", [&]() -> int {
    Statement s(db_, "DELETE FROM prefs WHERE key = ?1");
    if (s.rc() != SQLITE_OK) return s.rc();
    s.BindText(1, key);
    return sqlite3_step(s.get());
  });
}

bool PrefsStore::DeleteAll() {
  return WithRetry("delete all", [&]() -> int {
    Statement s(db_, "DELETE FROM prefs");
    if (s.rc() != SQLITE_OK) return s.rc();
    return sqlite3_step(s.get());
  });
}

// Asks the live connection rather than repeating what OpenFile requested; empty when there is no
// connection or the query fails.
std::string PrefsStore::JournalMode() {
  if (db_ == nullptr) return {};
  Statement s(db_, "PRAGMA journal_mode");
  if (s.rc() != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) return {};
  const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  return mode ? mode : "";
}

int PrefsStore::SynchronousLevel() {
  // -1 lies outside SQLite's levels, so it cannot be mistaken for a real setting such as 2 for
  // FULL.
  if (db_ == nullptr) return -1;
  Statement s(db_, "PRAGMA synchronous");
  if (s.rc() != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int(s.get(), 0);
}

}  // namespace velmor::engine
