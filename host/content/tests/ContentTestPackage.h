#pragma once
// Fixtures of the content-manager and code-loading tests: an application package carrying the
// sample content (packaged settings, catalog, the packed bundle and the group file) with its
// content download host on a loopback server that serves the sample's update folder, and a
// disabled launcher on "Mgr" so delayed calls have somewhere to run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "SampleContentPaths.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/http/testing/TestServer.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneObject.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/launcher/AddressableUpdater.h"

namespace velmor::host::testing {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The catalog hash of the sample content.
inline std::string SampleCatalogHash() {
  return engine::content::ContentSettings::Parse(
             ReadFile(fs::path(VELMOR_SAMPLE_CONTENT_PACKAGED_DIR) /
                      engine::content::ContentSettings::PACKAGED_FILE_NAME))
      .catalogHash;
}

inline void PrintTo(PackageForm form, std::ostream* os) { *os << PackageFormName(form); }

struct BuildRecord {
  std::string ResVersion = "7";
  bool IsRel = false;
};

class ContentFixture {
 public:
  explicit ContentFixture(PackageForm form = PackageForm::Folder, BuildRecord record = {}) {
    engine::Log::SetConsole(engine::Log::Console::None);
    server.ServeFolder("/update/", VELMOR_SAMPLE_CONTENT_UPDATE_DIR);
    const std::string settings = "{\"contentHost\": \"" + server.Url("") +
                                 "\", \"devServerBaseUrl\": \"" + server.Url("/dev/") + "\"}";
    FileMap files = BasePackage(settings);
    files["resources/buildconfig.json"] =
        std::string(R"({"AppVersion": "1.0.3", "BaseResVersion": "1", "IsUpdate": true,
                        "ServerID": 1, "ResVersion": ")") +
        record.ResVersion + "\", \"IsRel\": " + (record.IsRel ? "true" : "false") + "}";
    files["resources/assetbundle.txt"] =
        ReadFile(fs::path(VELMOR_SAMPLE_CONTENT_RESOURCES_DIR) / "assetbundle.txt");
    const fs::path packaged = VELMOR_SAMPLE_CONTENT_PACKAGED_DIR;
    for (const auto& entry : fs::recursive_directory_iterator(packaged)) {
      if (!entry.is_regular_file()) continue;
      files["assets/" + fs::relative(entry.path(), packaged).generic_string()] =
          ReadFile(entry.path());
    }
    SetUpApplication(WritePackage(dir, files, form), dir / "data");
  }

  // Closes the client's kept-alive connections first, so the server stops at once.
  ~ContentFixture() { engine::HttpClient::Shutdown(); }
  ContentFixture(const ContentFixture&) = delete;
  ContentFixture& operator=(const ContentFixture&) = delete;

  // "Mgr" with a launcher that never starts (disabled), so only its delayed calls run.
  engine::Ref<AddressableUpdater> AddLauncher() {
    engine::Ref<engine::SceneObject> mgr = engine::SceneObject::Create("Mgr");
    engine::Ref<AddressableUpdater> updater = mgr->AddComponent<AddressableUpdater>();
    updater->SetEnabled(false);
    return updater;
  }

  // Copies the sample's downloadable catalog files into the launcher's catalog folder.
  void PlaceCatalogFiles(const std::string& catalogFolder) const {
    fs::create_directories(catalogFolder);
    for (const auto& entry :
         fs::directory_iterator(fs::path(VELMOR_SAMPLE_CONTENT_UPDATE_DIR) / "catalog")) {
      fs::copy_file(entry.path(), fs::path(catalogFolder) / entry.path().filename());
    }
  }

  engine::httptest::TestServer server;
  TempDir dir;
};

}  // namespace velmor::host::testing
