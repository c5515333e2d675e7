#pragma once
// The launcher scene of the sample package on a package of the test's own making: the
// application set up on a temporary package folder (or zip) whose assets the test chooses,
// the UI components registered, the HTTP client on the main loop, and a log capture.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/image/ImageEncoder.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UiComponents.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/UpdateView.h"

namespace velmor::host::testing {

using Files = std::map<std::string, std::string>;

inline std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing source file " + relative);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A PNG of one colour.
inline std::string Png(int width, int height, std::uint8_t red = 200) {
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 255);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red;
  std::vector<std::uint8_t> png = engine::image::ImageEncoder::EncodePng(width, height, rgba);
  return std::string(png.begin(), png.end());
}

// The sample's launcher scene without the components on "Mgr": tests add the view themselves,
// so they can talk to it before it starts.
inline std::string SceneWithoutMgrComponents() {
  nlohmann::json scene =
      nlohmann::json::parse(ReadSource("apps/sample/package/resources/LauncherScene.json"));
  for (auto& object : scene.at("objects")) {
    if (object.at("name") == "Mgr") object.erase("components");
  }
  return scene.dump();
}

class LogLines {
 public:
  LogLines() {
    id_ =
        engine::Log::AddHook([this](const std::string& line, const std::string&, engine::LogType) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(line);
        });
  }
  ~LogLines() { engine::Log::RemoveHook(id_); }
  bool Has(const std::string& line) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }
  bool HasPrefix(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  engine::Log::HookId id_ = 0;
};

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmor-view-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline void WriteZip(const std::string& path, const Files& files) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, data] : files) {
    void* copy = malloc(data.size() + 1);  // libzip frees it
    std::memcpy(copy, data.data(), data.size());
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), 1);
    if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// The application on a package with the sample's manifest and the given assets ("assets/..."),
// in a folder or a zip; the system language as given.
inline void SetUpPackage(const TempFolder& dir, Files files, bool zip = false,
                         const std::string& systemLanguage = "zh-Hant") {
  files["package.json"] = ReadSource("apps/sample/package/package.json");
  std::string path;
  if (zip) {
    path = dir / "package.zip";
    WriteZip(path, files);
  } else {
    path = dir / "package";
    for (const auto& [name, data] : files) WriteFile(path + "/" + name, data);
  }
  engine::DeviceProfile profile;
  profile.dataDirectory = dir / "data";
  profile.systemLanguage = systemLanguage;
  engine::Application::Setup(engine::ApplicationPackage::Open(path), profile);
  engine::Prefs::Open(profile.dataDirectory);
  engine::HttpClient::SetMainQueue(engine::FrameLoop::Main().Queue());
  engine::FrameLoop::Main().UseFixedStep(1.0 / 30.0);
  engine::UiComponents::Register();
  UpdateView::Register();
  AotCanvasScalerMatchReso::Register();
  AotResolutionFitRoot::Register();
}

// Loads the scene and runs the frame that activates it.
inline void LoadScene(const std::string& json) {
  engine::SceneManager::Instance().LoadScene("LauncherScene", json, true);
  engine::FrameLoop::Main().RunFrame();
}

// Runs frames until the view's package reads are over (they are real I/O).
inline void RunUntilImagesSettle() {
  engine::FrameLoop& loop = engine::FrameLoop::Main();
  loop.RunFrames(2);
  loop.RunUntil([&loop] { return loop.Queue().PendingIo() == 0; }, 600);
  loop.RunFrames(3);
}

}  // namespace velmor::host::testing
