#pragma once
// One preferences file: integer and text values by key, over SQLite.
//
// Every write is durable when the call returns (WAL journal, synchronous=FULL). A key holds one
// kind at a time: reading it as the other kind gives the caller's default, and writing it as
// the other kind replaces it. Keys and values are bound as statement parameters, never spliced
// into SQL. A file that is not a database or is corrupt is logged, moved aside as
// "<file>.corrupt-<timestamp>" (with its -wal and -shm files) and replaced by a fresh store, so
// the launcher keeps working. Not thread-safe: use it from one thread (the main loop).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace velmor::engine {

class PrefsStore {
 public:
  static constexpr const char* FILE_NAME = "prefs.sqlite";

  // Opens (or creates) the store at `filePath`. Never fails: a damaged file is moved aside and
  // a file that cannot be created at all leaves an in-memory store (both are logged).
  explicit PrefsStore(std::string filePath);
  // A store that lives in memory only.
  static std::unique_ptr<PrefsStore> InMemory();
  ~PrefsStore();
  PrefsStore(const PrefsStore&) = delete;
  PrefsStore& operator=(const PrefsStore&) = delete;

  int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
  std::string GetString(std::string_view key, std::string_view defaultValue = "");
  // Return false (and log) when the value could not be stored.
  bool SetInt(std::string_view key, int32_t value);
  bool SetString(std::string_view key, std::string_view value);
  bool HasKey(std::string_view key);
  bool DeleteKey(std::string_view key);
  bool DeleteAll();
  // Nothing to do: every write is already durable.
  void Save() {}

  // The file in use; empty for an in-memory store.
  const std::string& FilePath() const { return filePath_; }
  bool IsInMemory() const { return filePath_.empty() || inMemory_; }
  // The damaged file moved aside by the last recovery, if any.
  const std::string& MovedAsidePath() const { return movedAside_; }
  // What SQLite reports for "PRAGMA journal_mode" and "PRAGMA synchronous" on this connection.
  std::string JournalMode();
  int SynchronousLevel();

 private:
  struct InMemoryTag {};
  explicit PrefsStore(InMemoryTag);

  enum class Kind : int { Int = 0, String = 1 };
  // The stored row of a key: whether it exists, its kind, and its value.
  struct Row;

  bool OpenFile(std::string* error, bool* damaged);
  void OpenMemory();
  void Close();
  void Recover(const std::string& why);
  bool ReadRow(std::string_view key, Row& row);
  bool Write(std::string_view key, Kind kind, int64_t intValue, std::string_view textValue);
  bool Exec(std::string_view what, const char* sql);
  // Runs one statement with bound key (and value); on a damaged file recovers and retries once.
  template <typename Fn>
  bool WithRetry(std::string_view what, Fn&& fn);
  void LogFailure(std::string_view what, int rc);

  std::string filePath_;
  std::string movedAside_;
  sqlite3* db_ = nullptr;
  bool inMemory_ = false;
};

}  // namespace velmor::engine
