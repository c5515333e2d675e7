#pragma once
// One start of the sample application, as a phone would run it: a copy of the sample package
// whose server list points at a loopback version service and content host (a TestServer
// serving what the packer wrote for the sample content), a device profile, the real HTTP
// client, content system, SQLite preferences and files, and the launcher scene of the package
// run frame by frame until the game scene's entry point has started the downloaded code.
//
// Everything a start leaves behind lives below one root folder, so a second start (in a new
// process: the host's singletons live for the process) finds the files and preferences of the
// first one.
//
//   FlowHarness flow(root);
//   flow.ServeSampleContent();
//   flow.Start();
//   ASSERT_TRUE(flow.RunUntilGameStarted());

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/NetworkReachability.h"
#include "engine/app/RuntimePlatform.h"
#include "engine/http/testing/TestServer.h"

namespace velmor::host::flowtest {

// What the launcher screen shows, read below "Canvas" (which outlives the launcher's object).
struct Screen {
  std::string status;
  bool tipShown = false;
  std::string tipText;
  std::string tipButton;
  // The health notice panel of the launcher screen.
  bool noticeShown = false;
  // Whether the launcher screen's background image still has its pixels (false once the
  // view has destroyed its loaded images, or when it shows none).
  bool backgroundLoaded = false;
};

struct StartOptions {
  engine::RuntimePlatform platform = engine::RuntimePlatform::Desktop;
  engine::NetworkReachability network = engine::NetworkReachability::LocalAreaNetwork;
  // Replaces the package's packaged build record (assets/buildconfig.json) when set.
  std::optional<std::string> buildConfig;
  // The catalog signing key the player passes on (hex), when set.
  std::optional<std::string> catalogPublicKey;
  // Text preferences written before the launcher scene loads.
  std::map<std::string, std::string> textPrefs;
  // Runs on the package copy before the application opens it.
  std::function<void(const std::filesystem::path& packageDir)> editPackage;
};

class FlowHarness {
 public:
  explicit FlowHarness(std::filesystem::path root);
  ~FlowHarness();
  FlowHarness(const FlowHarness&) = delete;
  FlowHarness& operator=(const FlowHarness&) = delete;

  engine::httptest::TestServer& server() { return server_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path dataDir() const { return root_ / "data"; }
  std::filesystem::path packageDir() const { return root_ / "package"; }

  // --- The server ---
  // The sample content's catalog hash (what the packer named its catalog files after).
  static std::string SampleCatalogHash();
  // Folder of what the packer wrote for the server (catalog/, bundles/).
  static std::filesystem::path SampleUpdateDir();
  // File name of a sample bundle by its layout name ("texts", "extras", "core").
  static std::string SampleBundleFile(const std::string& name);
  // Serves the sample content under /update/ and a version reply naming `hash`.
  void ServeSampleContent(const std::string& hash = SampleCatalogHash());
  // The version reply naming `hash`, with this server's catalog root.
  std::string VersionReply(const std::string& hash) const;
  // URL paths of the catalog files and bundles.
  static std::string CatalogPath(const std::string& fileName) {
    return "/update/catalog/" + fileName;
  }
  static std::string BundlePath(const std::string& fileName) {
    return "/update/bundles/" + fileName;
  }

  // --- The start ---
  // Copies the sample package, installs application and preferences, loads the launcher
  // scene. Frames run with a fixed step of `frameSeconds`.
  void Start(const StartOptions& options = StartOptions(), double frameSeconds = 1.0 / 30.0);
  bool RunUntil(const std::function<bool()>& done, int maxFrames);
  // Until the game's entry point has run (or a tip dialog shows, which ends the flow).
  bool RunUntilGameStarted(int maxFrames = 3000);
  // Until the tip dialog shows `text`.
  bool RunUntilTip(const std::string& text, int maxFrames = 3000);

  static Screen ReadScreen();
  // Presses the tip dialog's button; false when the dialog is hidden or the button does
  // nothing.
  static bool PressTipButton();

  // --- What the start left ---
  // Analytics texts handed to the SDK, oldest first.
  static std::vector<std::string> AnalyticsTexts();
  // Whether some analytics text contains `part`.
  static bool HasAnalytics(const std::string& part);
  // Log lines written since Start, oldest first.
  std::vector<std::string> LogLines() const;
  bool Logged(const std::string& line) const;
  bool LoggedContaining(const std::string& part) const;
  // Bundle files in the content system's bundle cache (committed ones: "*.bundle").
  std::vector<std::string> CachedBundles() const;
  // The active scene's name.
  static std::string ActiveSceneName();

 private:
  std::filesystem::path root_;
  engine::httptest::TestServer server_;
  std::uint64_t logHook_ = 0;
};

// The English launcher text `id` (the profile's system language is English).
std::string LauncherText(int id);

}  // namespace velmor::host::flowtest
