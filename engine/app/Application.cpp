/*
 * Keeps the application's facts in one process-wide State guarded by a mutex, and hands out copies
 * of them. Setup checks and prepares everything before it takes the lock, then installs package,
 * profile and merged settings together; Reset returns to the empty state. Getters work without
 * Setup too, falling back to defaults. The mutex is not recursive, so code holding it must not
 * call another Application method, and the URL opener and quit handler are copied under the lock
 * but called after it is released.
 */
#include "engine/app/Application.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "engine/app/FileSystem.h"
#include "engine/log/Log.h"

namespace velmor::engine {

namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<const ApplicationPackage> package;
  DeviceProfile profile;
  // The manifest's settings already merged with the profile's overrides, worked out once in Setup.
  PackageSettings settings;
  bool setUp = false;
  bool warnedUnset = false;
  bool quit = false;
  std::vector<std::string> openedUrls;
  Application::UrlOpener opener;
  Application::QuitHandler quitHandler;
};

// A function-local static is built on first use, in a thread-safe way, so the facade also works
// during static initialisation of other files.
State& S() {
  static State state;
  return state;
}

// Call with the mutex held.
void WarnIfUnset(State& s) {
  // Logs once until Reset clears the flag. The log call runs with the mutex held, so nothing it
  // reaches may call back into Application.
  if (s.setUp || s.warnedUnset) return;
  s.warnedUnset = true;
  Log::Error("Application used before Application::Setup: using empty defaults");
}

bool IsWebUrl(const std::string& url) {
  auto startsWith = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = url[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != prefix[i]) return false;
    }
    return true;
  };
  return (startsWith("http://") || startsWith("https://")) && url.size() > 8;
}

}  // namespace

void Application::Setup(std::shared_ptr<const ApplicationPackage> package, DeviceProfile profile) {
  if (!package) throw std::invalid_argument("Application::Setup needs a package");
  if (profile.dataDirectory.empty())
    throw std::invalid_argument("Application::Setup: the device profile has no data directory");
  // This and the checks below run before the lock and before State is touched, so a Setup that
  // throws leaves an earlier one in force.
  std::string error;
  if (!FileSystem::CreateDirectories(profile.dataDirectory, &error))
    throw std::invalid_argument("Application::Setup: " + error);
  // "/data/app//" becomes "/data/app"; the size test keeps a lone "/" from becoming empty.
  while (profile.dataDirectory.size() > 1 && profile.dataDirectory.back() == '/')
    profile.dataDirectory.pop_back();
  // The decoded keys below are thrown away: the calls are there so that a broken key stops Setup
  // instead of surfacing later in catalogPublicKey or replyPublicKey.
  PackageSettings settings = package->Manifest().settings.WithOverrides(profile.settings);
  settings.CatalogPublicKeyBytes();  // throws std::invalid_argument for a broken override
  settings.ReplyPublicKeyBytes();

  State& s = S();
  // One critical section, so readers see either the old set or the new one, not a mix. Quit flag,
  // opened URLs, opener and quit handler are left alone, so they can be installed before Setup and
  // survive a second one.
  std::lock_guard<std::mutex> lock(s.mutex);
  s.package = std::move(package);
  s.profile = std::move(profile);
  s.settings = std::move(settings);
  s.setUp = true;
}

void Application::Reset() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.package.reset();
  s.profile = DeviceProfile{};
  s.settings = PackageSettings{};
  s.setUp = false;
  // Lets the next use without Setup log its error again.
  s.warnedUnset = false;
  s.quit = false;
  s.openedUrls.clear();
  s.opener = nullptr;
  s.quitHandler = nullptr;
}

bool Application::IsSetUp() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.setUp;
}

RuntimePlatform Application::platform() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  return s.profile.platform;
}

std::string Application::version() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  // Tests whether an override is present, not whether it has text, so an empty override still wins
  // over the manifest.
  if (s.profile.appVersion) return *s.profile.appVersion;
  return s.package ? s.package->Manifest().applicationVersion : std::string();
}

std::string Application::identifier() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  if (s.profile.appIdentifier) return *s.profile.appIdentifier;
  return s.package ? s.package->Manifest().applicationId : std::string();
}

SystemLanguage Application::systemLanguage() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  // Without Setup there is no language tag worth parsing, so the answer is Unknown.
  return s.setUp ? SystemLanguageFromTag(s.profile.systemLanguage) : SystemLanguage::Unknown;
}

NetworkReachability Application::networkReachability() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  return s.profile.networkReachability;
}

// Changes the stored profile in place, so profile() shows it as well. A later Setup replaces it
// with the new profile's value.
void Application::SetNetworkReachability(NetworkReachability reachability) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.profile.networkReachability = reachability;
}

// Creates the folder on every call, so one deleted in the meantime comes back. A failure is only
// logged and the path is returned anyway, so callers must be ready for their writes to fail.
// Without a data directory, process 4242 gets "velmor-data-4242" under the temporary folder.
std::string Application::writableDataPath() {
  State& s = S();
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    WarnIfUnset(s);
    dir = s.profile.dataDirectory;
  }
  if (dir.empty()) {
    std::error_code ec;
    dir = (std::filesystem::temp_directory_path(ec) / ("velmor-data-" + std::to_string(::getpid())))
              .string();
  }
  std::string error;
  if (!FileSystem::CreateDirectories(dir, &error)) Log::Error(error);
  return dir;
}

std::string Application::packagedAssetsPath() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  return s.package ? s.package->PackagedAssetsPath() : std::string();
}

std::string Application::dataPath() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  return s.package ? s.package->Path() : std::string();
}

bool Application::isEditor() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.profile.isEditor || IsEditorPlatform(s.profile.platform);
}

bool Application::isPlaying() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // False until Setup, whatever a default profile says.
  return s.setUp && s.profile.isPlaying;
}

void Application::OpenURL(const std::string& url) {
  // Refused URLs return here and are not recorded in openedUrls().
  if (!IsWebUrl(url)) {
    Log::Warning("OpenURL refused (only http and https URLs are opened): " + url);
    return;
  }
  UrlOpener opener;
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.openedUrls.push_back(url);
    opener = s.opener;
  }
  // Called outside the lock, so an opener may itself use Application without deadlock.
  if (opener) {
    opener(url);
  } else {
    Log::Info("OpenURL: " + url);
  }
}

std::vector<std::string> Application::openedUrls() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.openedUrls;
}

void Application::SetUrlOpener(UrlOpener opener) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.opener = std::move(opener);
}

void Application::Quit() {
  QuitHandler handler;
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Set before the handler runs, so the handler already sees quitRequested() as true. Each call
    // to Quit runs the handler again.
    s.quit = true;
    handler = s.quitHandler;
  }
  Log::Info("Application quit requested");
  if (handler) handler();
}

bool Application::quitRequested() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.quit;
}

void Application::SetQuitHandler(QuitHandler handler) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.quitHandler = std::move(handler);
}

PackageSettings Application::settings() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  return s.settings;
}

std::optional<std::vector<uint8_t>> Application::catalogPublicKey() {
  // settings() takes the lock and returns a copy, so the key is decoded outside the lock, anew on
  // each call.
  return settings().CatalogPublicKeyBytes();
}

std::optional<std::vector<uint8_t>> Application::replyPublicKey() {
  return settings().ReplyPublicKeyBytes();
}

JsonValue Application::productData() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  // An empty object rather than null, so callers can look up keys without a check.
  return s.package ? s.package->Manifest().productData : JsonValue::object();
}

std::shared_ptr<const ApplicationPackage> Application::package() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WarnIfUnset(s);
  // The caller shares ownership, so the package stays usable after Reset or another Setup.
  return s.package;
}

DeviceProfile Application::profile() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.profile;
}

}  // namespace velmor::engine
