#pragma once
// The process's preferences: a static facade over one PrefsStore in the writable data
// directory. Main loop only. Used before Open, it logs one error and behaves as an empty
// in-memory store, so a mis-ordered start-up never crashes.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/prefs/PrefsStore.h"

namespace velmor::engine {

class Prefs {
 public:
  // Opens dataDir + "/prefs.sqlite" (creating the directory if needed), replacing any store
  // opened before. Returns false when only an in-memory store could be had (logged).
  static bool Open(const std::string& dataDir);
  // Closes the store; the next call before another Open uses an in-memory store again.
  static void Close();
  static bool IsOpen();

  static int32_t GetInt(std::string_view key, int32_t defaultValue = 0);
  static void SetInt(std::string_view key, int32_t value);
  static std::string GetString(std::string_view key, std::string_view defaultValue = "");
  static void SetString(std::string_view key, std::string_view value);
  static bool HasKey(std::string_view key);
  static void DeleteKey(std::string_view key);
  static void DeleteAll();
  static void Save();

  // The store in use (opening the in-memory fallback if none).
  static PrefsStore& Store();
};

}  // namespace velmor::engine
