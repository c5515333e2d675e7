/*
 * Forwards static calls to a single PrefsStore kept in a function-local static. Open replaces that
 * store and Close drops it; Store() creates an in-memory one when none is there, so the accessors
 * need no check of their own.
 */
#include "engine/prefs/Prefs.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/log/Log.h"

namespace velmor::engine {

namespace {

std::unique_ptr<PrefsStore>& Current() {
  static std::unique_ptr<PrefsStore> store;
  return store;
}

bool& Opened() {
  static bool opened = false;
  return opened;
}

}  // namespace

bool Prefs::Open(const std::string& dataDir) {
  std::error_code ec;
  // A failure here is only logged; the store's constructor then meets the unusable path and falls
  // back to memory.
  std::filesystem::create_directories(dataDir, ec);
  if (ec) Log::ErrorF("Prefs: cannot create {}: {}", dataDir, ec.message());
  // The old connection must close before the new one opens, as both may use the same file.
  Current().reset();
  Current() = std::make_unique<PrefsStore>(
      (std::filesystem::path(dataDir) / PrefsStore::FILE_NAME).string());
  // Set even after a fallback to memory: IsOpen tells that Open ran, not that a file is in use.
  Opened() = true;
  return !Current()->IsInMemory();
}

void Prefs::Close() {
  Current().reset();
  Opened() = false;
}

bool Prefs::IsOpen() { return Opened(); }

PrefsStore& Prefs::Store() {
  if (!Current()) {
    // Not cleared by Close, so the error appears once per process.
    static bool logged = false;
    if (!logged) {
      logged = true;
      Log::Error("Prefs used before Prefs::Open: values live in memory only");
    }
    Current() = PrefsStore::InMemory();
  }
  return *Current();
}

int32_t Prefs::GetInt(std::string_view key, int32_t defaultValue) {
  return Store().GetInt(key, defaultValue);
}
void Prefs::SetInt(std::string_view key, int32_t value) { Store().SetInt(key, value); }
std::string Prefs::GetString(std::string_view key, std::string_view defaultValue) {
  return Store().GetString(key, defaultValue);
}
void Prefs::SetString(std::string_view key, std::string_view value) {
  Store().SetString(key, value);
}
bool Prefs::HasKey(std::string_view key) { return Store().HasKey(key); }
void Prefs::DeleteKey(std::string_view key) { Store().DeleteKey(key); }
void Prefs::DeleteAll() { Store().DeleteAll(); }
void Prefs::Save() { Store().Save(); }

}  // namespace velmor::engine
