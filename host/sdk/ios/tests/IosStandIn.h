#pragma once
// Test fixture: the native host stand-in library of the build, loaded with dlopen as the player
// loads it, configured from a JSON value, bound to the iOS wrappers, and its record read back.
// One process per test case (ctest), so the wrappers' static state starts clean each time.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/native/NativeLibrary.h"
#include "host/sdk/ios/IOSNativeHost.h"
#include "host/sdk/ios/IOSUtil.h"

namespace velmor::host::sdk::ios::testing {

class IosStandIn {
 public:
  // Loads and configures the stand-in (`config` as its --sdk-config file holds it), recording
  // into a file below `dir`; binds it to IOSUtil unless told not to.
  IosStandIn(const std::filesystem::path& dir, const nlohmann::json& config, bool bind = true)
      : record_(dir / "record.jsonl") {
    const std::filesystem::path configFile = dir / "standin.json";
    std::ofstream(configFile) << config.dump();
    library_ = engine::NativeLibrary::Open(VELMOR_IOS_HOST_STANDIN_LIBRARY);
    using Configure = const char*(const char*, const char*);
    const char* problem = library_->Require<Configure>("velmor_ios_standin_configure")(
        configFile.c_str(), record_.c_str());
    if (problem != nullptr) throw std::runtime_error(problem);
    if (bind) IOSUtil::BindNativeHost(IOSNativeHost::Bind(library_));
  }

  const std::shared_ptr<engine::NativeLibrary>& Library() const { return library_; }

  // Every line of the record so far.
  std::vector<nlohmann::json> Record() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
  // The calls of the native interface, by name, in order.
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const nlohmann::json& line : Record()) {
      if (line.contains("call")) names.push_back(line["call"]);
    }
    return names;
  }
  std::vector<nlohmann::json> Calls(const std::string& name) const {
    std::vector<nlohmann::json> calls;
    for (const nlohmann::json& line : Record()) {
      if (line.value("call", "") == name) calls.push_back(line);
    }
    return calls;
  }
  std::vector<nlohmann::json> Deliveries() const {
    std::vector<nlohmann::json> sent;
    for (const nlohmann::json& line : Record()) {
      if (line.contains("deliver")) sent.push_back(line);
    }
    return sent;
  }

 private:
  std::filesystem::path record_;
  std::shared_ptr<engine::NativeLibrary> library_;
};

// Waits (real time) until `done` holds; false after `seconds`.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace velmor::host::sdk::ios::testing
