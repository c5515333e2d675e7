/*
 * Runs a package from the command line and turns the outcome into an exit status. RunChecked sets
 * up the package, data folder, log, network and platform in that order, loads the launcher scene
 * and then drives the frame loop on this thread. After each frame it reads the launcher's state
 * back and uses it for the terminal block, dialog answers, screenshots and the report. The loop
 * ends by a quit request or a break, and flags set on the way decide the status afterwards. Signal
 * handlers and log hooks only leave data for the loop to pick up, while Run translates exceptions
 * into messages and exit codes.
 */
#include "apps/player/Player.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "apps/player/FailureWatch.h"
#include "apps/player/IosNativeHostSetup.h"
#include "apps/player/LauncherPicture.h"
#include "apps/player/LauncherScreenState.h"
#include "apps/player/PlatformStandIn.h"
#include "apps/player/PlayerExitStatus.h"
#include "apps/player/RunReport.h"
#include "apps/player/TerminalScreen.h"
#include "apps/player/TipClicker.h"
#include "apps/player/WindowScreen.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/app/InstalledFiles.h"
#include "engine/app/FileSystem.h"
#include "engine/app/PackageError.h"
#include "engine/code/GameEntry.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/http/TrustedCertificates.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/render/UiRenderer.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Screen.h"
#include "engine/ui/UiComponents.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/VlBuild.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/UpdateProgress.h"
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

// 0 means no signal yet. The handler does nothing but store the number, since little else is
// allowed in a signal handler; the loop looks at it at the end of each frame.
std::atomic<int> stopSignal{0};

void OnStopSignal(int signal) { stopSignal = signal; }

// Cleared by the loop with exchange, so several resizes between two frames cost one width query.
std::atomic<bool> resized{false};

void OnResize(int) { resized = true; }

// The terminal's width: the terminal's own answer, else COLUMNS, else 80.
int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    // atoi gives 0 for text that is not a number, which falls through to 80 like a missing
    // variable.
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

// While the live block is up, typed keys are not echoed into it and arrive without waiting for
// a line; the terminal is restored however the run ends (the stop signals end the loop, and
// the destructor runs on the way out).
class TerminalInput {
 public:
  explicit TerminalInput(bool live) {
    // Leaves `active_` false when input is not live or the settings cannot be read, and the
    // destructor then restores nothing.
    if (!live || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    // With VMIN and VTIME both 0 a read returns at once even when no key is waiting, so it cannot
    // hold up a frame.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~TerminalInput() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;
  // Drops what was typed before a dialog appeared, so no early key answers it.
  void DropTypeAhead() const {
    // TCIFLUSH discards input that has arrived but was not read.
    if (active_) ::tcflush(STDIN_FILENO, TCIFLUSH);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

// A download that moved no byte for this long shows "stalled" instead of a time left.
constexpr double STALL_SHOWN_AFTER = 3.0;

// A bad option or an unusable package: said once on stderr.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The data folder or the log file in it cannot be created or written.
struct DataFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Error lines of the log, collected on whatever thread logs them and printed by the main loop
// through the screen, so they never tear the live block.
class ErrorLines {
 public:
  ErrorLines() {
    // The hook captures `this`, so the object must stay where it is until the destructor removes
    // the hook. It is added in the constructor body, when the mutex and the queue already exist.
    hook_ = Log::AddHook(
        [this](const std::string& condition, const std::string&, engine::LogType type) {
          // Other log types are left out here and do not reach the screen this way.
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
    // Hands over the whole queue and leaves an empty one, so printing happens outside the lock and
    // a logging thread waits only briefly.
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  Log::HookId hook_ = 0;
};

bool StdinHasEnter() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  // A timeout of 0 makes this a pure check that never waits.
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
  char buffer[256];
  // Consumes what it reads, up to 256 bytes, whether or not Enter is among it: "ab" is gone after
  // a false result, and "ab\n" gives one true. A failed read returns -1, so the loop below is
  // skipped and the answer is false.
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  for (ssize_t i = 0; i < n; ++i) {
    if (buffer[i] == '\n' || buffer[i] == '\r') return true;
  }
  return false;
}

std::int64_t PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, so no conversion is needed. If the call fails, the zeroed
  // struct gives 0.
  return usage.ru_maxrss;
}

// Must run before LoadScene, since the launcher scene is built from components of these types.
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
  // An empty variable counts as unset. With HOME=/home/me and the id "demo" the result is
  // /home/me/.local/share/velmor/demo. Without either variable the result is empty, which
  // RunChecked reports as a usage error; nothing is created here.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return (fs::path(xdg) / "velmor" / applicationId).string();
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return (fs::path(home) / ".local" / "share" / "velmor" / applicationId).string();
  }
  return {};
}

const char* Player::LauncherSceneFor(engine::RuntimePlatform platform) {
  // RunChecked uses the name twice: for the resource it reads from the package and for the scene
  // it loads.
  return platform == engine::RuntimePlatform::WebGl ? WEB_LAUNCHER_SCENE : LAUNCHER_SCENE;
}

int Player::Run() {
  try {
    // An exception has unwound RunChecked before a handler below prints, so TerminalInput has
    // already given the terminal back.
    return RunChecked();
  } catch (const UsageError& e) {
    fmt::print(stderr, "velmor-player: {}\n", e.what());
    return EXIT_BAD_USAGE;
  } catch (const PlatformOptionError& e) {
    fmt::print(stderr, "velmor-player: {}\n", e.what());
    return EXIT_BAD_USAGE;
  } catch (const PlatformUnavailableError& e) {
    fmt::print(stderr, "velmor-player: {}\n", e.what());
    return EXIT_GAME_NOT_STARTED;
  } catch (const DataFolderError& e) {
    fmt::print(stderr, "velmor-player: {}\n", e.what());
    return EXIT_DATA_FOLDER_UNUSABLE;
  } catch (const std::exception& e) {
    fmt::print(stderr, "velmor-player: {}\n", e.what());
    return EXIT_GAME_NOT_STARTED;
  }
}

// The order of the steps matters. The package is opened first because its manifest may name the
// data folder, the folder must exist before the log and the preferences, and the log must be open
// before the steps that write to it. Everything the launcher scene relies on is in place before
// LoadScene.
int Player::RunChecked() {
  RunReport report;
  const PlayerOptions& o = options_;

  // --- The package and the device ---
  const std::string packagePath =
      o.package.empty() ? engine::InstalledFiles::FindData("package", VELMOR_SAMPLE_PACKAGE_DIR)
                        : o.package;
  std::shared_ptr<engine::ApplicationPackage> package;
  try {
    package = engine::ApplicationPackage::Open(packagePath);
  } catch (const engine::PackageError& e) {
    throw UsageError(fmt::format("unusable package: {}", e.what()));
  }
  const char* launcherScene = LauncherSceneFor(o.platform);
  const std::optional<std::string> sceneJson = package->LoadResourceText(launcherScene);
  // Checked before the data folder is made, so a package without a launcher scene leaves no folder
  // behind.
  if (!sceneJson) {
    throw UsageError(fmt::format("unusable package {}: no launcher scene (resources/{}.json)",
                                 package->Path(), launcherScene));
  }
  const std::string appId = o.appId.value_or(package->Manifest().applicationId);
  std::string data = o.data;
  if (data.empty()) {
    // The id becomes one path component of the default folder, so it has to be a plain name. With
    // --data it is not used for a path and is not checked.
    if (!engine::FileSystem::IsPlainFileName(appId)) {
      throw UsageError(fmt::format(
          "the application id \"{}\" cannot name a data folder; give one with --data", appId));
    }
    data = DefaultDataFolder(appId);
    if (data.empty()) throw UsageError("no HOME or XDG_DATA_HOME for the data folder; use --data");
  }
  std::error_code ec;
  fs::create_directories(data, ec);
  // An existing folder is no error for create_directories. If a non-directory is there and `ec` is
  // clear, the message uses its own words, as ec.message() would describe a success.
  if (ec || !fs::is_directory(data)) {
    throw DataFolderError(fmt::format("cannot use the data folder {}: {}", data,
                                      ec ? ec.message() : "not a directory"));
  }
  // create_directories accepts an existing folder that this user cannot write to. Creating files
  // in a directory needs both the write and the search permission.
  if (::access(data.c_str(), W_OK | X_OK) != 0) {
    throw DataFolderError(fmt::format("cannot use the data folder {}: {}", data,
                                      std::strerror(errno)));
  }

  engine::DeviceProfile profile;
  profile.platform = o.platform;
  profile.appVersion = o.appVersion;
  // Passes the option as given, possibly unset; the id resolved above serves to name the folder.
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
  try {
    Log::SetFile(logFile);
  } catch (const std::exception&) {
    // errno can be 0 when the failure did not come from a system call; the message then says
    // permission denied rather than "Success".
    throw DataFolderError(fmt::format("cannot write the log file {}: {}", logFile,
                                      std::strerror(errno != 0 ? errno : EACCES)));
  }
  // The console is switched off because the screen draws there; from the next line on, errors are
  // queued by ErrorLines and printed between frames.
  Log::SetConsole(Log::Console::None);
  ErrorLines errors;
  FailureWatch failures;
  Log::InfoF("velmor-player: package {} ({} {}), data {}, platform {}, language {}, network {}",
             package->Path(), Application::identifier(), Application::version(), data,
             engine::RuntimePlatformName(o.platform), o.language,
             engine::NetworkReachabilityName(o.network));

  std::string iosHost;
  try {
    iosHost = SetUpIosNativeHost(o);
  } catch (const IosNativeHostSetupError& e) {
    // Logged for the file and thrown for stderr. The copy queued in `errors` is dropped with it on
    // the throw, so it is not printed a second time from there. The --ca-file errors below work
    // the same way.
    Log::Error(e.what());
    throw UsageError(e.what());
  }
  if (!iosHost.empty()) Log::InfoF("velmor-player: iOS native host {}", iosHost);

  engine::Prefs::Open(data);
  FrameLoop& loop = FrameLoop::Main();
  // Set before the launcher scene loads, so responses to its requests have the main loop's queue
  // to arrive on.
  engine::HttpClient::SetMainQueue(loop.Queue());
  for (const std::string& file : o.caFiles) {
    try {
      engine::TrustedCertificates::AddFile(file);
    } catch (const std::runtime_error& e) {
      Log::Error(fmt::format("--ca-file: {}", e.what()));
      throw UsageError(fmt::format("--ca-file: {}", e.what()));
    }
    Log::InfoF("velmor-player: also trusting the certificates of {}", file);
  }
  // Zero or a negative value leaves the client's own cap in place.
  if (Application::settings().httpBodyCap > 0) {
    engine::HttpClient::SetBodyCap(static_cast<std::size_t>(Application::settings().httpBodyCap));
  }
  {
    const engine::PackageSettings settings = Application::settings();
    // Clamped before the casts, since a negative setting would wrap to a huge unsigned value: -5
    // would become 4294967291. The time is at least one second.
    engine::HttpClient::SetLowSpeedLimit(
        static_cast<std::uint32_t>(std::max(0, settings.lowSpeedBytesPerSecond)),
        static_cast<std::uint32_t>(std::max(1, settings.lowSpeedSeconds)));
  }
  bool applicationQuit = false;
  // The flag tells a quit by the application from the other ways out of the loop. RequestQuit is
  // noticed at the loop condition, so the rest of the current frame still runs.
  Application::SetQuitHandler([&applicationQuit, &loop] {
    applicationQuit = true;
    loop.RequestQuit();
  });
  host::GameBuildConfig::SetLoginUrlOverride(o.loginUrl);

  // A given frame time wins, and the fps option is then not used.
  if (o.frameTime) {
    loop.UseFixedStep(*o.frameTime);
  } else {
    loop.UseRealClock(o.fps);
  }
  RegisterComponents();
  PlatformStandIn::Start(o.platform, o.sdkConfig, o.sdkRecord);

  struct sigaction action {};
  // Installed after PlatformStandIn::Start, because a Java VM may set its own handlers for these
  // signals when it starts; these then replace them.
  action.sa_handler = OnStopSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // Both ends must be a terminal: stdout for the live block and stdin for the Enter key. A pipe on
  // either side gives plain lines.
  const bool tty = !o.plain && ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
  TerminalScreen screen(
      stdout, tty,
      fmt::format("velmor-player · {} {} · {} · {} · {}", Application::identifier(),
                  Application::version(), engine::RuntimePlatformName(o.platform), o.language,
                  engine::NetworkReachabilityName(o.network)));
  if (!tty)
    screen.Line(fmt::format("package: {}\ndata: {}\nlog: {}", package->Path(), data, logFile));
  if (!tty && !iosHost.empty()) screen.Line(fmt::format("ios host: {}", iosHost));
  screen.SetColumns(TerminalColumns());
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  if (tty) sigaction(SIGWINCH, &resize, nullptr);
  // From here on, an exception, such as one for a missing display or a bad scene, still restores
  // the terminal through this object's destructor.
  TerminalInput input(tty);

  // The device screen, and the launcher screen as pictures when a window or a screenshot wants
  // them.
  engine::Screen::SetResolution(o.screenWidth, o.screenHeight);
  std::unique_ptr<engine::render::UiRenderer> renderer;
  std::unique_ptr<WindowScreen> window;
  // Stays null when neither a window nor a screenshot is wanted, which is why the loop tests it
  // before drawing.
  if (o.window || !o.screenshots.empty()) renderer = std::make_unique<engine::render::UiRenderer>();
  if (o.window) {
    std::string error;
    window = WindowScreen::Open(o.screenWidth, o.screenHeight,
                                fmt::format("{} {}", Application::identifier(),
                                            Application::version()),
                                &error);
    if (!window) throw UsageError(error + " (--window needs a display; DISPLAY is \"" +
                                  (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "\")");
  }
  LauncherPicture picture;
  std::vector<bool> shotTaken(o.screenshots.size(), false);
  auto takeShot = [&](std::size_t i) {
    // Marked before writing, so a file that cannot be written is reported once and not tried again
    // in each frame. The renderer is never null here, because a screenshot index exists only if
    // screenshots were asked for.
    shotTaken[i] = true;
    renderer->SetLanguage(LauncherPicture::CurrentLanguageTag());
    renderer->Render();
    std::string error;
    if (renderer->WritePng(o.screenshots[i].file, &error)) {
      screen.Line(fmt::format("screenshot: {}", o.screenshots[i].file));
    } else {
      fmt::print(stderr, "velmor-player: cannot write the screenshot {}: {}\n",
                 o.screenshots[i].file, error);
    }
  };
  bool windowClosed = false;

  try {
    engine::SceneManager::Instance().LoadScene(launcherScene, *sceneJson, true);
  } catch (const engine::SceneFormatError& e) {
    throw UsageError(fmt::format("unusable package {}: {}", package->Path(), e.what()));
  }
  picture.NoteFittedRoots();

  // The progress is static state, so it is reset before the first frame can add to it.
  host::UpdateProgress::Reset();
  std::int64_t fetchedThisRun = 0;

  // --- The frame loop ---
  LauncherScreenState lastTip;
  TipClicker clicker;
  LauncherScreenState lastShownTip;
  // Someone can answer a dialog: a person at the terminal or at the window, --click-tip, or
  // --wait-for-input (a person who answers some other way, or a script that kills the run).
  const bool answerable = tty || o.window || o.clickTip || o.waitForInput;
  bool needsPerson = false;
  // Pairs of time and bytes fetched, covering roughly the last three seconds of the download.
  std::deque<std::pair<double, std::int64_t>> speedWindow;
  std::int64_t lastFetched = -1;
  double lastMoved = 0;
  // -1 until the game scene is active, 0 in the frame where that is first seen, then one more for
  // each frame.
  std::int64_t gameFrames = -1;
  bool timedOut = false;
  bool greeted = false;
  // Starts below zero so the first frame is drawn without waiting for the interval.
  double lastScreen = -1;
  while (!loop.QuitRequested()) {
    const auto frameStart = std::chrono::steady_clock::now();
    if (window && !window->Pump(*renderer, picture)) {
      windowClosed = true;
      break;
    }
    loop.RunFrame();
    // Covers the window events and RunFrame, but not the drawing and screenshots further down.
    const double frameSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
    const double now = report.Now();
    // True from the moment the size is known until the download is done, and never when there is
    // nothing to fetch. Frame statistics and the progress screenshots depend on it.
    const bool downloading = report.At(RunReport::SIZE_KNOWN) && !report.NothingToDownload() &&
                             !report.At(RunReport::DOWNLOAD_DONE);
    report.AddFrame(frameSeconds, downloading);

    // exchange reads and clears in one step, so a resize that arrives right afterwards is kept for
    // the next frame.
    if (resized.exchange(false)) screen.SetColumns(TerminalColumns());
    for (const std::string& line : errors.Take()) screen.Message("error: " + line);

    // The game scene and its code.
    if (gameFrames < 0 && engine::SceneManager::Instance().GetActiveScene().name() == GAME_SCENE) {
      report.Mark(RunReport::SCENE_ACTIVE);
      gameFrames = 0;
      screen.Line(fmt::format("scene: {} active after {:.2f} s", GAME_SCENE, now));
    } else if (gameFrames >= 0) {
      ++gameFrames;
    }
    // Separate from the scene check: the scene can be active while its code has not started, and
    // the exit status tells the two apart.
    if (!greeted && engine::code::GameEntry::StartedCount() > 0) {
      greeted = true;
      report.Mark(RunReport::GAME_STARTED);
      report.greeting = engine::code::GameEntry::LastResult();
      screen.Line(fmt::format("game: {}", report.greeting));
    }
    // With a value of 10 the run ends ten frames after the one in which the scene became active.
    if (o.quitAfterGameFrames && gameFrames >= *o.quitAfterGameFrames) break;

    // The screen and the tip dialog.
    const LauncherScreenState state = LauncherScreenState::Read();
    // The launcher's own progress: bytes fetched in this run (resumed bytes, already on disk,
    // are shown apart and count for no speed). A dialog (the download-size question, an
    // error) stops the figures: its time counts for no speed either.
    const host::UpdateProgress progress = host::UpdateProgress::Current();
    if (progress.downloadEnded && progress.phase != host::UpdateProgress::Phase::Failed &&
        report.At(RunReport::SIZE_KNOWN)) {
      report.Mark(RunReport::BUNDLES_DONE);
    }
    // Keeps the highest figure seen, so counters that drop back later do not lower the total in
    // the report.
    fetchedThisRun = std::max(fetchedThisRun, progress.FetchedBytes());
    report.resumedBytes = std::max(report.resumedBytes, progress.resumedBytes);
    DownloadFigures figures;
    figures.active =
        progress.phase == host::UpdateProgress::Phase::Downloading && !state.tipShown;
    // Samples from before a pause are dropped; otherwise the time a dialog was open would pull the
    // speed down.
    if (!figures.active) speedWindow.clear();
    if (figures.active) {
      figures.fetched = progress.FetchedBytes();
      figures.resumed = progress.resumedBytes;
      if (figures.fetched != lastFetched) {
        lastFetched = figures.fetched;
        lastMoved = now;
      }
      // Measured from the last change in the byte count, so a slow but moving download is not
      // called stalled.
      figures.stalled = now - lastMoved >= STALL_SHOWN_AFTER;
      speedWindow.emplace_back(now, figures.fetched);
      // Drops samples older than three seconds but keeps at least two, so that even very slow
      // frames leave a span to measure.
      while (speedWindow.size() > 2 && now - speedWindow.front().first > 3.0) {
        speedWindow.pop_front();
      }
      const double span = now - speedWindow.front().first;
      // Shorter spans give erratic figures, so no speed is set yet. For example, 6 MB gained over
      // 3 s is 2 MB/s, and 40 MB still missing then gives 20 s left.
      if (span > 0.2) {
        figures.speed = static_cast<double>(figures.fetched - speedWindow.front().second) / span;
      }
      // Time left at the recent speed, not the average since the start (which a dialog or a
      // slow first second would skew for the whole download).
      if (figures.speed > 0 && !figures.stalled) {
        // Never negative, even if more bytes are counted as downloaded than the expected total.
        figures.eta = static_cast<double>(std::max<std::int64_t>(
                          0, progress.totalBytes - progress.downloadedBytes)) /
                      figures.speed;
      }
    } else {
      // No real count equals -1, so the first active frame after a pause counts as movement and
      // the stall clock starts afresh.
      lastFetched = -1;
      lastMoved = now;
    }
    // Redraws at most about 20 times a second, except when the dialog changed, which shows at
    // once. Once the game scene is active the block is no longer updated.
    if (gameFrames < 0 && (now - lastScreen >= 0.05 || !state.SameTip(lastTip))) {
      screen.Show(state, figures, now);
      lastScreen = now;
    }
    lastTip = state;
    // Nobody can press the button, so waiting would only hang the run; the status is worked out
    // after the loop.
    if (state.tipShown && !answerable) {
      needsPerson = true;
      // The pictures of the dialog that ends the run.
      for (std::size_t i = 0; renderer && i < o.screenshots.size(); ++i) {
        // Taken here because the break below skips the usual screenshot step.
        if (!shotTaken[i] && o.screenshots[i].on == ScreenshotRequest::Event::Tip) takeShot(i);
      }
      break;
    }
    // Must come before StdinHasEnter below, or an Enter typed earlier would answer a dialog nobody
    // has read.
    if (state.tipShown && !state.SameTip(lastShownTip)) input.DropTypeAhead();
    lastShownTip = state;
    // Asked in each frame, with or without a dialog, so the clicker sees dialogs come and go.
    const bool clickDue = o.clickTip && clicker.Due(state.tipShown, state.tipText, now);
    if (state.tipShown && (clickDue || (tty && StdinHasEnter()))) {
      if (LauncherScreenState::PressTipButton()) {
        screen.Line(fmt::format("pressed [{}]", state.tipButton));
        // Forgetting the dialog makes the next frame redraw at once if one is shown, even with the
        // same text.
        lastTip = LauncherScreenState{};
        lastTip.tipShown = false;
      }
      // Pressed once per appearance, even when the button did nothing.
      if (clickDue) clicker.Pressed(LauncherScreenState::Read().tipShown);
    }

    // Pictures: the screenshots that are due, then the window.
    if (renderer) {
      for (std::size_t i = 0; i < o.screenshots.size(); ++i) {
        const ScreenshotRequest& shot = o.screenshots[i];
        if (shotTaken[i]) continue;
        bool due = false;
        switch (shot.on) {
          // A request with neither a time nor an event is never due here; it is taken after the
          // loop, as the end of the run.
          case ScreenshotRequest::Event::None: due = shot.at && now >= *shot.at; break;
          case ScreenshotRequest::Event::Tip: due = state.tipShown; break;
          case ScreenshotRequest::Event::Game: due = gameFrames >= 0; break;
          case ScreenshotRequest::Event::Progress:
            // The fraction is scaled to percent, so 0.5 meets a request for 50. The second
            // condition catches a download that finished between two frames without the percentage
            // being seen.
            due = (downloading && state.progress && *state.progress * 100.0f >= shot.percent) ||
                  (report.At(RunReport::DOWNLOAD_DONE) && !report.NothingToDownload());
            break;
        }
        if (due) takeShot(i);
      }
      if (window) {
        renderer->SetLanguage(LauncherPicture::CurrentLanguageTag());
        // Presents only when Render returns true.
        if (renderer->Render()) window->Present(*renderer);
      }
    }

    if (o.maxSeconds && now >= *o.maxSeconds) {
      timedOut = true;
      break;
    }
    // Checked last, so the frame in which a signal arrives is completed first.
    if (stopSignal.load() != 0) break;
  }

  // --- The end ---
  PlatformStandIn::Stop();
  report.Mark(RunReport::END);
  const LauncherScreenState finalState = LauncherScreenState::Read();
  for (std::size_t i = 0; i < o.screenshots.size(); ++i) {
    const ScreenshotRequest& shot = o.screenshots[i];
    if (shotTaken[i]) continue;
    // Requests whose time or event did not come are reported by name instead of being drawn with a
    // wrong state.
    if (!shot.at && shot.on == ScreenshotRequest::Event::None) {
      takeShot(i);  // the end of the run
    } else {
      fmt::print(stderr, "velmor-player: no screenshot {}: {} never came\n", shot.file,
                 shot.at ? fmt::format("{} s", *shot.at) : shot.EventText());
    }
  }
  screen.Finish();
  // Picks up errors logged since the last frame took them, including those from the frame that
  // broke out of the loop.
  for (const std::string& line : errors.Take()) screen.Message("error: " + line);
  // Stands when no branch below applies, as after a loop quit that did not come from the
  // application's handler.
  int status = EXIT_GAME_NOT_STARTED;
  // The mini-game start flow shows its failures in a tip of its own, without the launcher's
  // error path.
  const FailureKind webFailure = ClassifyWebStartTip(finalState.tipShown ? finalState.tipText : "");
  // A failure recognised in the web start tip wins over the last one from the log.
  const FailureKind failure = webFailure != FailureKind::None ? webFailure : failures.Latest();
  const std::string failureTag =
      failure == FailureKind::None ? "" : fmt::format(" ({} failure)", FailureKindName(failure));
  // The order of the branches is the precedence. A closed window or an application quit counts
  // even if the game had started, while a started game counts even if the time limit or Ctrl-C
  // ended the run afterwards.
  if (windowClosed) {
    status = EXIT_APPLICATION_QUIT;
    fmt::print(stderr, "velmor-player: the window was closed\n");
  } else if (applicationQuit) {
    status = EXIT_APPLICATION_QUIT;
    fmt::print(stderr, "velmor-player: the application quit (restart button){}{}\n",
               finalState.tipText.empty() ? "" : " after: " + finalState.tipText, failureTag);
  } else if (greeted) {
    status = EXIT_GAME_STARTED;
  } else if (needsPerson) {
    // An update error's dialog ends the run with its kind; any other dialog (a question, an
    // offer) with the status that says a person was needed.
    const bool isFailure = webFailure != FailureKind::None ||
                           (failure != FailureKind::None &&
                            finalState.tipText == failures.LatestMessage());
    // Only a dialog showing the text of the latest failure, or a web start failure, gives a
    // failure status. An earlier error followed by an ordinary question ends as needing a person.
    status = isFailure ? ExitStatusOf(failure) : EXIT_NEEDS_A_PERSON;
    fmt::print(stderr,
               "velmor-player: the launcher shows a dialog that needs a person{}: {} [{}]\n"
               "velmor-player: no terminal to answer it; --click-tip presses its button, "
               "--wait-for-input waits\n",
               isFailure ? failureTag : "", finalState.tipText, finalState.tipButton);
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
    status = EXIT_GAME_CODE_FAILURE;
    fmt::print(stderr, "velmor-player: the game scene is active but the game code did not start\n");
  }
  Log::InfoF("velmor-player: exit status {}", status);

  report.exitStatus = status;
  report.failure = FailureKindName(failure);
  // Reads the counters once more, because bytes may have arrived since the last frame looked.
  report.fetchedBytes =
      std::max(fetchedThisRun, host::UpdateProgress::Current().FetchedBytes());
  report.peakRssKiB = PeakRssKiB();
  // An unwritable report is only mentioned; the exit status keeps describing the run.
  if (!o.reportFile.empty() && !report.WriteFile(o.reportFile)) {
    fmt::print(stderr, "velmor-player: cannot write the report {}\n", o.reportFile);
  }
  // Torn down by hand in this order: window, then HTTP, and the log file last, so whatever the
  // first two steps log can still be written.
  window.reset();
  engine::HttpClient::Shutdown();
  Log::SetFile("");
  return status;
}

}  // namespace velmor::player
