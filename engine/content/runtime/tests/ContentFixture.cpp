/*
 * Builds a throwaway content tree, packs it, and points the application at a loopback server and a
 * package folder inside that tree. SetUp writes the sources and creates the server. Build must run
 * before the bundle lookups and path helpers are used, since it fills pack_ and packed_. Errors
 * logged meanwhile collect in errors_ under logMutex_, and TearDown resets the process-wide state.
 */
#include "engine/content/runtime/tests/ContentFixture.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"

namespace velmor::engine::content::testing {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes can be read back on
  // return; an existing file is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

namespace {

// The same size and seed give the same bytes on every run, and such bytes hardly compress, so
// bundles stay about as large as their sources.
std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// SetUp writes a source file for each path named here. DownloadSizeTest parses this text and
// appends its own labels and group before Build, so it must stay valid JSON.
const char* LAYOUT = R"({
  "labels": ["default", "extra"],
  "groups": [
    {"name": "base", "labels": ["default"], "bundles": [
      {"name": "core", "packed": true, "files": [
        {"path": "scenes/GameScene.scene.json", "address": "GameScene"},
        "dll_update/Script.dll.bytes"]},
      {"name": "first", "files": ["data/first.bin"]}]},
    {"name": "more", "labels": ["extra"], "bundles": [
      {"name": "second", "files": ["data/second.bin"]},
      {"name": "third", "files": ["data/third.bin"]}]}]
})";

}  // namespace

void ContentFixture::SetUp() {
  // The test's name and the process id keep concurrent runs out of each other's folders; a
  // leftover folder of the same name is removed next.
  dir_ = fs::path(::testing::TempDir()) /
         fmt::format("content_{}_{}",
                     ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
  fs::remove_all(dir_);
  source_ = dir_ / "source";
  serverRoot_ = dir_ / "server" / "update";
  package_ = dir_ / "pkg";
  data_ = dir_ / "data";
  WriteFile(source_ / "scenes/GameScene.scene.json", R"({"objects":[{"name":"GameRoot"}]})");
  WriteFile(source_ / "dll_update/Script.dll.bytes", "print('hello')\n");
  WriteFile(source_ / "data/first.bin", Noise(200000, 1));
  WriteFile(source_ / "data/second.bin", Noise(210000, 2));
  WriteFile(source_ / "data/third.bin", Noise(220000, 3));
  WriteFile(dir_ / "layout.json", LAYOUT);
  logHook_ = Log::AddHook([this](const std::string& line, const std::string&, LogType type) {
    if (type != LogType::Error) return;
    std::lock_guard<std::mutex> lock(logMutex_);
    errors_.push_back(line);
  });
  server_ = std::make_unique<httptest::TestServer>();
  server_->ServeFolder("/update/", serverRoot_);
  HttpClient::SetMainQueue(FrameLoop::Main().Queue());
  FrameLoop::Main().UseFixedStep(0.02);
}

void ContentFixture::TearDown() {
  // The hook captures this fixture, so it must be gone before the fixture is.
  Log::RemoveHook(logHook_);
  // The content system's set-up is the process's: the next test starts from the defaults, not
  // from this one's server, settings file or hook (which holds this fixture).
  ContentSystem::SetContentRoot("");
  ContentSystem::SetSettingsFileName("");
  ContentSystem::SetLocationRemapHook({});
  HttpClient::Shutdown();
  server_.reset();
  // A failed test's files stay for a look.
  if (!HasFailure()) {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

// May run again within a test to publish changed sources, as DownloadSizeTest does to get a new
// catalog hash; the folders and the server stay the same.
void ContentFixture::Build(const std::string& publicKeyHex, const std::string& signKeyHex) {
  tools::pack::PackOptions options;
  options.source = source_;
  options.layout = dir_ / "layout.json";
  options.out = serverRoot_;
  options.packaged = package_ / "assets";
  options.resources = package_ / "resources";
  options.compressionLevel = 1;
  if (!signKeyHex.empty()) {
    WriteFile(dir_ / "sign.key", signKeyHex);
    options.signKey = dir_ / "sign.key";
  }
  pack_ = tools::pack::ContentPacker::Build(options);
  for (const auto& b : pack_.bundles) {
    if (b.packed) packed_.insert(b.fileName);
  }
  WriteFile(package_ / "package.json",
            R"({"applicationId":"com.velmor.test","applicationVersion":"1.0",)"
            R"("settings":{"contentHost":"http://127.0.0.1:1"}})");
  DeviceProfile profile;
  profile.dataDirectory = data_.string();
  profile.settings.contentHost = server_->Url("");
  if (!publicKeyHex.empty()) profile.settings.catalogPublicKey = publicKeyHex;
  Application::Setup(ApplicationPackage::Open(package_.string()), profile);
}

void ContentFixture::InstallPackedBundleHook() {
  ContentSystem::SetLocationRemapHook([this](const ContentLocation& l) {
    hookKeys_.emplace_back(l.PrimaryKey());
    // For example, core's file name is in packed_, so its location moves to the package's bundles
    // folder, while first's is not and keeps its internal id.
    if (l.Data() != nullptr && packed_.count(std::string(l.PrimaryKey()))) {
      return Application::packagedAssetsPath() + "/bundles/" + std::string(l.PrimaryKey());
    }
    return std::string(l.InternalId());
  });
}

bool ContentFixture::RunUntil(const std::function<bool()>& done, int maxFrames) {
  return FrameLoop::Main().RunUntil(done, maxFrames);
}

// Throws on an unknown name instead of returning null. The reference points into pack_, which the
// next Build replaces.
const tools::pack::PackedBundle& ContentFixture::Bundle(const std::string& name) const {
  for (const auto& b : pack_.bundles) {
    if (b.name == name) return b;
  }
  throw std::logic_error("no bundle " + name);
}

fs::path ContentFixture::RemoteBundlePath(const std::string& name) const {
  return serverRoot_ / "bundles" / Bundle(name).fileName;
}

std::string ContentFixture::BundleUrlPath(const std::string& name) const {
  return "/update/bundles/" + Bundle(name).fileName;
}

// The cache name is the SHA-256 of the served file's current bytes plus the suffix, so a test that
// alters or deletes that file must ask for the path beforehand.
fs::path ContentFixture::CachePath(const std::string& name, const std::string& suffix) const {
  const std::string bytes = ReadFile(RemoteBundlePath(name));
  const std::string hex = Sha256::ToHex(Sha256::Of(bytes));
  return fs::path(ContentSystem::BundleCachePath()) / (hex + suffix);
}

// Returns a copy, so the caller can read it while the hook goes on adding lines.
std::vector<std::string> ContentFixture::Errors() {
  std::lock_guard<std::mutex> lock(logMutex_);
  return errors_;
}

}  // namespace velmor::engine::content::testing
