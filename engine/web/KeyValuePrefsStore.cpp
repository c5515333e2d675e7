// The web build's preferences: the same PrefsStore, kept as one small JSON file of key-value
// pairs (a number or a text per key) on the module's file system, which the browser build
// mounts on IndexedDB. SQLite has no wasm build among the system's packages, and the few
// launcher keys need no database.
//
// The file sits beside the path the caller names, with the extension ".json" in place of
// ".sqlite" (so "prefs.sqlite" becomes "prefs.json"). Every write replaces the file atomically
// through FileSystem, whose browser backend schedules the sync to IndexedDB. A file that is not
// such a JSON object is logged, moved aside as "<file>.corrupt-<timestamp>" and replaced by a
// fresh store, as the desktop store does with a damaged database.

#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "engine/app/FileSystem.h"
#include "engine/log/Log.h"
#include "engine/prefs/PrefsStore.h"

// The header names its handle `sqlite3` (an incomplete type there); here it is the key-value
// table itself.
struct sqlite3 {
  std::map<std::string, std::variant<std::int64_t, std::string>, std::less<>> values;
};

namespace velmor::engine {

namespace {

std::string JsonPathOf(const std::string& path) {
  const std::string suffix = ".sqlite";
  if (path.size() > suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return path.substr(0, path.size() - suffix.size()) + ".json";
  }
  return path + ".json";
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

struct PrefsStore::Row {};

PrefsStore::PrefsStore(std::string filePath) : filePath_(std::move(filePath)) {
  if (filePath_.empty()) {
    OpenMemory();
    return;
  }
  filePath_ = JsonPathOf(filePath_);
  db_ = new sqlite3;
  if (!FileSystem::Exists(filePath_)) return;
  std::string error;
  const std::optional<std::string> text = FileSystem::ReadAllText(filePath_, &error);
  if (!text) {
    Recover(error);
    return;
  }
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) {
    Recover("not a JSON object");
    return;
  }
  for (const auto& [key, value] : doc.items()) {
    if (value.is_number_integer()) {
      db_->values[key] = value.get<std::int64_t>();
    } else if (value.is_string()) {
      db_->values[key] = value.get<std::string>();
    }
  }
}

PrefsStore::PrefsStore(InMemoryTag) { OpenMemory(); }

std::unique_ptr<PrefsStore> PrefsStore::InMemory() {
  return std::unique_ptr<PrefsStore>(new PrefsStore(InMemoryTag{}));
}

PrefsStore::~PrefsStore() { Close(); }

void PrefsStore::Close() {
  delete db_;
  db_ = nullptr;
}

void PrefsStore::OpenMemory() {
  Close();
  db_ = new sqlite3;
  inMemory_ = true;
}

void PrefsStore::Recover(const std::string& why) {
  movedAside_ = filePath_ + ".corrupt-" + Timestamp();
  Log::Error("preferences file " + filePath_ + " is damaged (" + why + "); moved aside as " +
             movedAside_ + " and started afresh");
  if (std::rename(filePath_.c_str(), movedAside_.c_str()) != 0) movedAside_.clear();
  db_->values.clear();
}

bool PrefsStore::Write(std::string_view, Kind, int64_t, std::string_view) {
  if (IsInMemory()) return true;
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [key, value] : db_->values) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
      doc[key] = *i;
    } else {
      doc[key] = std::get<std::string>(value);
    }
  }
  std::string error;
  if (!FileSystem::WriteAtomic(filePath_, doc.dump(), &error)) {
    Log::Error("cannot store the preferences in " + filePath_ + ": " + error);
    return false;
  }
  return true;
}

int32_t PrefsStore::GetInt(std::string_view key, int32_t defaultValue) {
  const auto it = db_->values.find(key);
  if (it == db_->values.end()) return defaultValue;
  const auto* i = std::get_if<std::int64_t>(&it->second);
  return i ? static_cast<int32_t>(*i) : defaultValue;
}

std::string PrefsStore::GetString(std::string_view key, std::string_view defaultValue) {
  const auto it = db_->values.find(key);
  if (it == db_->values.end()) return std::string(defaultValue);
  const auto* s = std::get_if<std::string>(&it->second);
  return s ? *s : std::string(defaultValue);
}

bool PrefsStore::SetInt(std::string_view key, int32_t value) {
  db_->values[std::string(key)] = static_cast<std::int64_t>(value);
  return Write(key, Kind::Int, value, {});
}

bool PrefsStore::SetString(std::string_view key, std::string_view value) {
  db_->values[std::string(key)] = std::string(value);
  return Write(key, Kind::String, 0, value);
}

bool PrefsStore::HasKey(std::string_view key) { return db_->values.find(key) != db_->values.end(); }

bool PrefsStore::DeleteKey(std::string_view key) {
  const auto it = db_->values.find(key);
  if (it == db_->values.end()) return true;
  db_->values.erase(it);
  return Write(key, Kind::Int, 0, {});
}

bool PrefsStore::DeleteAll() {
  db_->values.clear();
  return Write({}, Kind::Int, 0, {});
}

std::string PrefsStore::JournalMode() { return "none"; }

int PrefsStore::SynchronousLevel() { return 0; }

}  // namespace velmor::engine
