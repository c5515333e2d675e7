#pragma once
// Test fixtures for the host: small application packages written to a temporary directory as
// a folder or a zip archive, the application set up on one of them, and a log capture.

#include <stdlib.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/app/tests/PackageFixture.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Task.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"

namespace velmor::host::testing {

// Temporary folders and package files: the engine's own test fixture.
using engine::testing::FileMap;
using engine::testing::TempDir;
using engine::testing::WriteFile;
using engine::testing::WriteZip;

enum class PackageForm { Folder, Zip };

inline const char* PackageFormName(PackageForm form) {
  return form == PackageForm::Folder ? "Folder" : "Zip";
}

// Writes the files as a package folder or archive below `dir`; returns its path.
inline std::string WritePackage(const TempDir& dir, const FileMap& files, PackageForm form) {
  if (form == PackageForm::Folder) {
    std::string root = dir / "package";
    for (const auto& [name, data] : files) WriteFile(root + "/" + name, data);
    return root;
  }
  std::string archive = dir / "package.zip";
  WriteZip(archive, files);
  return archive;
}

inline const char* PACKED_SERVERS = R"({
  "servers": [{"serverKey": "all", "login_url": "http://127.0.0.1:1/all"}],
  "defaults": [{"serverKey": "p0", "login_url": "http://127.0.0.1:1/p0"},
               {"serverKey": "p1", "login_url": "http://127.0.0.1:1/p1", "api_url": "api-p1"}]
})";

// Application 1.0.3 "com.velmor.test"; packed build record with IsUpdate set and ServerID 1.
inline FileMap BasePackage(const std::string& settingsJson = "{}") {
  return {
      {"package.json", std::string(R"({"applicationId": "com.velmor.test",
                                      "applicationVersion": "1.0.3", "settings": )") +
                           settingsJson + "}"},
      {"resources/buildconfig.json",
       R"({"AppVersion": "1.0.3", "BaseResVersion": "1", "ResVersion": "7", "IsUpdate": true,
           "ServerID": 1, "IsRelLog": false, "IsRel": true, "auditCode": "packed-audit"})"},
      {"resources/server.json", PACKED_SERVERS},
      {"resources/assetbundle.txt", "core\r\ntexts\r\n"},
  };
}

// Installs the package with a device profile of `platform`, opens the preferences in the data
// directory, and points the HTTP client at the main loop.
inline void SetUpApplication(const std::string& packagePath, const std::string& dataDir,
                             engine::RuntimePlatform platform = engine::RuntimePlatform::Desktop,
                             bool withMainQueue = true) {
  engine::DeviceProfile profile;
  profile.platform = platform;
  profile.dataDirectory = dataDir;
  engine::Application::Setup(engine::ApplicationPackage::Open(packagePath), profile);
  engine::Prefs::Open(dataDir);
  if (withMainQueue) engine::HttpClient::SetMainQueue(engine::FrameLoop::Main().Queue());
  engine::FrameLoop::Main().UseFixedStep(1.0 / 30.0);
}

// Runs frames until the task has finished (at most maxFrames).
template <typename T>
bool RunToEnd(const engine::Task<T>& task, int maxFrames = 600) {
  return engine::FrameLoop::Main().RunUntil([&task] { return task.IsDone(); }, maxFrames);
}

// Every log line written while it lives.
class LogCapture {
 public:
  LogCapture() {
    id_ = engine::Log::AddHook(
        [this](const std::string& condition, const std::string&, engine::LogType type) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(condition);
          types_.push_back(type);
        });
  }
  ~LogCapture() { engine::Log::RemoveHook(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  int Count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l == line ? 1 : 0;
    return n;
  }
  bool Has(const std::string& line) const { return Count(line) > 0; }
  // Whether some line of this type contains `part`.
  bool HasContaining(engine::LogType type, const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (types_[i] == type && lines_[i].find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Position of the first line equal to `line`, or -1.
  int IndexOf(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i] == line) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  engine::Log::HookId id_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<engine::LogType> types_;
};

}  // namespace velmor::host::testing
