#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/content/runtime/ContentSystem.h"
#include "engine/http/testing/TestServer.h"
#include "engine/log/Log.h"
#include "tools/pack/ContentPacker.h"

namespace velmor::engine::content::testing {

namespace fs = std::filesystem;

// A packed content set, an application package holding its packed part, a loopback server
// hosting the rest under /update/, and the application set up against both.
//
// Bundles: "core" (packed; GameScene and the code file), "first" (label default), "second"
// and "third" (label extra), each remote one holding ~200 KB that does not compress.
class ContentFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the content (optionally signed with `signKeyHex`), writes the package and sets up
  // the application; `publicKeyHex` goes into the package settings.
  void Build(const std::string& publicKeyHex = {}, const std::string& signKeyHex = {});
  // Installs a hook like the host's: packed bundles come from the package's bundles/.
  void InstallPackedBundleHook();

  // Runs frames until `done` holds (false after too many frames).
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 3000);
  template <typename H>
  OperationStatus Finish(const H& handle) {
    RunUntil([&] { return handle.IsDone(); });
    return handle.Status();
  }

  const tools::pack::PackedBundle& Bundle(const std::string& name) const;
  fs::path RemoteBundlePath(const std::string& name) const;
  std::string BundleUrlPath(const std::string& name) const;  // "/update/bundles/<file>"
  fs::path CachePath(const std::string& name, const std::string& suffix = ".bundle") const;
  // Lines logged at error level so far.
  std::vector<std::string> Errors();

  fs::path dir_;
  fs::path source_;
  fs::path serverRoot_;  // hosted at /update/
  fs::path package_;
  fs::path data_;
  tools::pack::PackResult pack_;
  std::set<std::string> packed_;
  std::unique_ptr<httptest::TestServer> server_;
  std::vector<std::string> hookKeys_;

 private:
  std::mutex logMutex_;
  std::vector<std::string> errors_;
  Log::HookId logHook_ = 0;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, std::string_view bytes);

}  // namespace velmor::engine::content::testing
