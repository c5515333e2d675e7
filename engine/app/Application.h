#pragma once
// The facts of the running application: a static facade over the current package and device
// profile, set by Setup. Reset clears it (tests). Before Setup the facts are empty defaults
// (an error is logged once), and the data directory is a per-process temporary folder, so
// nothing ever writes relative to the file-system root.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/ApplicationPackage.h"
#include "engine/app/DeviceProfile.h"
#include "engine/app/NetworkReachability.h"
#include "engine/app/PackageSettings.h"
#include "engine/app/RuntimePlatform.h"
#include "engine/app/SystemLanguage.h"
#include "engine/json/JsonValue.h"

namespace velmor::engine {

class Application {
 public:
  using UrlOpener = std::function<void(const std::string& url)>;
  using QuitHandler = std::function<void()>;

  // Installs the package and profile. Throws std::invalid_argument when the profile has no
  // data directory, the directory cannot be created, or the effective catalog key is broken.
  static void Setup(std::shared_ptr<const ApplicationPackage> package, DeviceProfile profile);
  // Forgets package, profile, opened URLs, quit state, opener and quit handler.
  static void Reset();
  static bool IsSetUp();

  static RuntimePlatform platform();
  // The profile's override, else the manifest's.
  static std::string version();
  static std::string identifier();
  static SystemLanguage systemLanguage();
  static NetworkReachability networkReachability();
  // The player may change the network while running.
  static void SetNetworkReachability(NetworkReachability reachability);
  // The writable data directory (created if missing), without a trailing '/'.
  static std::string writableDataPath();
  // See ApplicationPackage::PackagedAssetsPath.
  static std::string packagedAssetsPath();
  // The package's own path (folder or archive).
  static std::string dataPath();
  static bool isEditor();
  static bool isPlaying();

  // Only http and https URLs reach the opener (others are refused with a warning). The
  // default opener logs the URL.
  static void OpenURL(const std::string& url);
  static std::vector<std::string> openedUrls();
  static void SetUrlOpener(UrlOpener opener);

  // Sets the quit flag and calls the quit handler, if any.
  static void Quit();
  static bool quitRequested();
  static void SetQuitHandler(QuitHandler handler);

  // The manifest's settings with the profile's overrides applied.
  static PackageSettings settings();
  // The catalog key bytes of settings(); nullopt when none is set.
  static std::optional<std::vector<uint8_t>> catalogPublicKey();
  // The pinned key of signed version replies; nothing: replies are not checked.
  static std::optional<std::vector<uint8_t>> replyPublicKey();
  static JsonValue productData();
  static std::shared_ptr<const ApplicationPackage> package();
  static DeviceProfile profile();
};

}  // namespace velmor::engine
