#include "apps/player/Player.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "apps/player/ByteMeter.h"
#include "apps/player/LauncherScreenState.h"
#include "apps/player/PlayerExitStatus.h"
#include "apps/player/RunReport.h"
#include "apps/player/TerminalScreen.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/app/FileSystem.h"
#include "engine/app/PackageError.h"
#include "engine/code/GameEntry.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/UiComponents.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/VlBuild.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/gamecode/VelmorModule.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/SpriteFill.h"
#include "host/ui/UpdateView.h"
#include "host/webgl/WebGLGame.h"
#include "velmor/SamplePaths.h"

namespace velmor::player {

namespace {

namespace fs = std::filesystem;
using engine::Application;
using engine::FrameLoop;
using engine::Log;

std::atomic<int> stopSignal{0};

void OnStopSignal(int signal) { stopSignal = signal; }

// A bad option or an unusable package: said once on stderr.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Error lines of the log, collected on whatever thread logs them and printed by the main loop
// through the screen, so they never tear the live block.
class ErrorLines {
 public:
  ErrorLines() {
    hook_ = Log::AddHook(
        [this](const std::string& condition, const std::string&, engine::LogType type) {
          if (type != engine::LogType::Error && type != engine::LogType::Exception &&
              type != engine::LogType::Assert) {
            return;
          }
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(condition);
        });
  }
  ~ErrorLines() { Log::RemoveHook(hook_); }
  std::deque<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  Log::HookId hook_ = 0;
};

bool StdinHasEnter() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] == '\n' || buffer[i] == '\r') return true;
  }
  return false;
}

std::int64_t PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void RegisterComponents() {
  engine::UiComponents::Register();
  engine::code::GameEntry::Register();
  host::VelmorModule::Register();
  host::UpdateView::Register();
  host::AddressableUpdater::Register();
  host::AotCanvasScalerMatchReso::Register();
  host::AotResolutionFitRoot::Register();
  host::core_utils::SpriteFill::Register();
  host::Script::Update::WebGLGame::Register();
}

}  // namespace

std::string Player::DefaultDataFolder(const std::string& applicationId) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return (fs::path(xdg) / "velmor" / applicationId).string();
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return (fs::path(home) / ".local" / "share" / "velmor" / applicationId).string();
  }
  return {};
}

const char* Player::LauncherSceneFor(engine::RuntimePlatform platform) {
  return platform == engine::RuntimePlatform::WebGl ? WEB_LAUNCHER_SCENE : LAUNCHER_SCENE;
}

int Player::Run() {
  try {
    return RunChecked();
  } catch (const UsageError& e) {
    fmt::print(stderr, "velmor-player: {}\n", e.what());
    return EXIT_BAD_USAGE;
  } catch (const std::exception& e) {
    fmt::print(stderr, "velmor-player: {}\n", e.what());
    return EXIT_GAME_NOT_STARTED;
  }
}

int Player::RunChecked() {
  RunReport report;
  const PlayerOptions& o = options_;

  // --- The package and the device ---
  const std::string packagePath = o.package.empty() ? VELMOR_SAMPLE_PACKAGE_DIR : o.package;
  std::shared_ptr<engine::ApplicationPackage> package;
  try {
    package = engine::ApplicationPackage::Open(packagePath);
  } catch (const engine::PackageError& e) {
    throw UsageError(fmt::format("unusable package: {}", e.what()));
  }
  const char* launcherScene = LauncherSceneFor(o.platform);
  const std::optional<std::string> sceneJson = package->LoadResourceText(launcherScene);
  if (!sceneJson) {
    throw UsageError(fmt::format("unusable package {}: no launcher scene (resources/{}.json)",
                                 package->Path(), launcherScene));
  }
  const std::string appId = o.appId.value_or(package->Manifest().applicationId);
  std::string data = o.data;
  if (data.empty()) {
    if (!engine::FileSystem::IsPlainFileName(appId)) {
      throw UsageError(fmt::format(
          "the application id \"{}\" cannot name a data folder; give one with --data", appId));
    }
    data = DefaultDataFolder(appId);
    if (data.empty()) throw UsageError("no HOME or XDG_DATA_HOME for the data folder; use --data");
  }
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec || !fs::is_directory(data)) {
    throw UsageError(fmt::format("cannot use the data folder {}: {}", data,
                                 ec ? ec.message() : "not a directory"));
  }

  engine::DeviceProfile profile;
  profile.platform = o.platform;
  profile.appVersion = o.appVersion;
  profile.appIdentifier = o.appId;
  profile.systemLanguage = o.language;
  profile.networkReachability = o.network;
  profile.dataDirectory = data;
  profile.isEditor = engine::IsEditorPlatform(o.platform);
  profile.settings.contentHost = o.contentHost;
  try {
    Application::Setup(package, profile);
  } catch (const std::invalid_argument& e) {
    throw UsageError(fmt::format("unusable package {}: {}", package->Path(), e.what()));
  }

  // --- Log: full lines to the file, errors through the screen to stderr ---
  const std::string logFile =
      o.logFile.empty() ? (fs::path(data) / "player.log").string() : o.logFile;
  Log::SetFile(logFile);
  Log::SetConsole(Log::Console::None);
  ErrorLines errors;
  Log::InfoF("velmor-player: package {} ({} {}), data {}, platform {}, language {}, network {}",
             package->Path(), Application::identifier(), Application::version(), data,
             engine::RuntimePlatformName(o.platform), o.language,
             engine::NetworkReachabilityName(o.network));

  engine::Prefs::Open(data);
  FrameLoop& loop = FrameLoop::Main();
  engine::HttpClient::SetMainQueue(loop.Queue());
  if (Application::settings().httpBodyCap > 0) {
    engine::HttpClient::SetBodyCap(static_cast<std::size_t>(Application::settings().httpBodyCap));
  }
  bool applicationQuit = false;
  Application::SetQuitHandler([&applicationQuit, &loop] {
    applicationQuit = true;
    loop.RequestQuit();
  });
  host::GameBuildConfig::SetLoginUrlOverride(o.loginUrl);

  if (o.frameTime) {
    loop.UseFixedStep(*o.frameTime);
  } else {
    loop.UseRealClock(o.fps);
  }
  RegisterComponents();

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool tty = !o.plain && ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
  TerminalScreen screen(
      stdout, tty,
      fmt::format("velmor-player · {} {} · {} · {} · {}", Application::identifier(),
                  Application::version(), engine::RuntimePlatformName(o.platform), o.language,
                  engine::NetworkReachabilityName(o.network)));
  if (!tty)
    screen.Line(fmt::format("package: {}\ndata: {}\nlog: {}", package->Path(), data, logFile));

  try {
    engine::SceneManager::Instance().LoadScene(launcherScene, *sceneJson, true);
  } catch (const engine::SceneFormatError& e) {
    throw UsageError(fmt::format("unusable package {}: {}", package->Path(), e.what()));
  }

  ByteMeter meter({engine::content::ContentSystem::BundleCachePath(),
                   host::VlBuild::getCatalogPath(),
                   engine::content::ContentSystem::CatalogCachePath()});

  // --- The frame loop ---
  LauncherScreenState lastTip;
  std::optional<double> downloadStarted;
  std::deque<std::pair<double, std::int64_t>> speedWindow;
  std::int64_t gameFrames = -1;
  bool timedOut = false;
  bool greeted = false;
  double lastScreen = -1;
  while (!loop.QuitRequested()) {
    const auto frameStart = std::chrono::steady_clock::now();
    loop.RunFrame();
    const double frameSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
    const double now = report.Now();
    const bool downloading = report.At(RunReport::SIZE_KNOWN) && !report.NothingToDownload() &&
                             !report.At(RunReport::DOWNLOAD_DONE);
    report.AddFrame(frameSeconds, downloading);

    for (const std::string& line : errors.Take()) {
      fmt::print(stderr, "error: {}\n", line);
    }

    // The game scene and its code.
    if (gameFrames < 0 && engine::SceneManager::Instance().GetActiveScene().name() == GAME_SCENE) {
      report.Mark(RunReport::SCENE_ACTIVE);
      gameFrames = 0;
      screen.Line(fmt::format("scene: {} active after {:.2f} s", GAME_SCENE, now));
    } else if (gameFrames >= 0) {
      ++gameFrames;
    }
    if (!greeted && engine::code::GameEntry::StartedCount() > 0) {
      greeted = true;
      report.Mark(RunReport::GAME_STARTED);
      report.greeting = engine::code::GameEntry::LastResult();
      screen.Line(fmt::format("game: {}", report.greeting));
    }
    if (o.quitAfterGameFrames && gameFrames >= *o.quitAfterGameFrames) break;

    // The screen and the tip dialog.
    const LauncherScreenState state = LauncherScreenState::Read();
    if (downloading && !downloadStarted) downloadStarted = now;
    // Bytes from the launcher's own progress (downloaded / total of its download status) and
    // the size it asked for: files on disk lag behind their write buffers.
    DownloadFigures figures;
    figures.active = downloading;
    if (downloading && state.progress && report.DownloadSize()) {
      figures.fetched = static_cast<std::int64_t>(static_cast<double>(*state.progress) *
                                                  static_cast<double>(*report.DownloadSize()));
      speedWindow.emplace_back(now, figures.fetched);
      while (speedWindow.size() > 2 && now - speedWindow.front().first > 1.5) {
        speedWindow.pop_front();
      }
      const double span = now - speedWindow.front().first;
      if (span > 0.2) {
        figures.speed = static_cast<double>(figures.fetched - speedWindow.front().second) / span;
      }
      if (*state.progress > 0.001f && downloadStarted) {
        figures.eta = (now - *downloadStarted) * (1.0 - *state.progress) / *state.progress;
      }
    }
    if (gameFrames < 0 && (now - lastScreen >= 0.05 || !state.SameTip(lastTip))) {
      screen.Show(state, figures, now);
      lastScreen = now;
    }
    const bool newTip = state.tipShown && !state.SameTip(lastTip);
    lastTip = state;
    if (state.tipShown && ((o.clickTip && newTip) || (tty && StdinHasEnter()))) {
      if (LauncherScreenState::PressTipButton()) {
        screen.Line(fmt::format("pressed [{}]", state.tipButton));
        lastTip = LauncherScreenState{};
        lastTip.tipShown = false;
      }
    }

    if (o.maxSeconds && now >= *o.maxSeconds) {
      timedOut = true;
      break;
    }
    if (stopSignal.load() != 0) break;
  }

  // --- The end ---
  report.Mark(RunReport::END);
  const LauncherScreenState finalState = LauncherScreenState::Read();
  screen.Finish();
  for (const std::string& line : errors.Take()) fmt::print(stderr, "error: {}\n", line);
  int status = EXIT_GAME_NOT_STARTED;
  if (applicationQuit) {
    status = EXIT_APPLICATION_QUIT;
    fmt::print(stderr, "velmor-player: the application quit (restart button){}\n",
               finalState.tipText.empty() ? "" : " after: " + finalState.tipText);
  } else if (greeted) {
    status = EXIT_GAME_STARTED;
  } else if (timedOut) {
    status = EXIT_TIMED_OUT;
    fmt::print(stderr, "velmor-player: gave up after {} s (--max-seconds); the screen shows: {}\n",
               *o.maxSeconds,
               finalState.tipShown
                   ? finalState.tipText + " [" + finalState.tipButton + "]"
                   : (finalState.status.empty() ? "(no status)" : finalState.status));
  } else if (stopSignal.load() != 0) {
    status = EXIT_INTERRUPTED;
    fmt::print(stderr, "velmor-player: interrupted\n");
  } else if (gameFrames >= 0) {
    fmt::print(stderr, "velmor-player: the game scene is active but the game code did not start\n");
  }
  Log::InfoF("velmor-player: exit status {}", status);

  report.exitStatus = status;
  report.fetchedBytes = std::max<std::int64_t>(meter.MeasureNow(), 0);
  report.peakRssKiB = PeakRssKiB();
  if (!o.reportFile.empty() && !report.WriteFile(o.reportFile)) {
    fmt::print(stderr, "velmor-player: cannot write the report {}\n", o.reportFile);
  }
  engine::HttpClient::Shutdown();
  Log::SetFile("");
  return status;
}

}  // namespace velmor::player
