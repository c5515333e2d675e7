/*
 * Turns the command line into PlayerOptions and back again. Parse lets CLI11 check and convert the
 * single options, then makes the checks that need more: the screen's two sides, which screenshot a
 * trigger belongs to, and --demo-rate without --demo. The first failure ends parsing with a status
 * and a message while run stays false. ToArguments goes the other way, so names, numbers and
 * events have to be written in a form that Parse reads back.
 */
#include "apps/player/PlayerOptions.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include "apps/player/PlayerExitStatus.h"
#include "engine/http/WebUrl.h"
#include "tools/cli/HelpFormatter.h"
#include "velmor/Version.h"

namespace velmor::player {

namespace {

using engine::NetworkReachability;
using engine::RuntimePlatform;

// Used in both directions: Parse looks up the typed name, and ToArguments finds the name of a
// value through NameOf. Each value stands here once; with two names for one value, NameOf would
// give the alphabetically first.
const std::map<std::string, RuntimePlatform> PLATFORMS = {
    {"android", RuntimePlatform::Android}, {"ios", RuntimePlatform::Ios},
    {"webgl", RuntimePlatform::WebGl},     {"editor", RuntimePlatform::WindowsEditor},
    {"desktop", RuntimePlatform::Desktop},
};
const std::map<std::string, NetworkReachability> NETWORKS = {
    {"wifi", NetworkReachability::LocalAreaNetwork},
    {"carrier", NetworkReachability::CarrierData},
    {"none", NetworkReachability::Offline},
};

// Searches by value, which the map is not sorted by. A value without an entry gives an empty
// string, which Parse would refuse as a name, so a platform or network that the options can hold
// needs its entry.
template <typename T>
std::string NameOf(const std::map<std::string, T>& names, T value) {
  for (const auto& [name, v] : names) {
    if (v == value) return name;
  }
  return {};
}

// An http or https URL with a host; nothing else may become a request base.
std::string CheckHttpUrl(const std::string& url) {
  // The check functions follow CLI11's convention for validators: an empty string accepts the
  // value, and any other text is the error to report.
  if (!engine::IsWebUrl(url)) return "is not an http:// or https:// URL with a host";
  return {};
}

// A BCP 47 language tag in its common shape: a 2-3 letter language, then subtags of 1-8
// letters or digits ("zh-Hant-TW", "en-US", "ja").
std::string CheckLanguageTag(const std::string& tag) {
  // The underscore is accepted beside the hyphen, so "en_US" passes as well as "en-US"; "english"
  // fails, since its first part has more than three letters.
  static const std::regex form(R"(^[A-Za-z]{2,3}([-_][A-Za-z0-9]{1,8})*$)");
  if (!std::regex_match(tag, form)) return "is not a language tag such as en, ja or zh-Hant";
  return {};
}

std::string CheckNonEmpty(const std::string& text) {
  if (text.empty()) return "must not be empty";
  if (text.find_first_of("\r\n") != std::string::npos) return "must be one line";
  return {};
}

// The shortest decimal text that reads back as the same double. std::to_string would cut 1/60 to
// 0.016667 and hand a child run a slightly different frame time.
std::string FormatNumber(double v) { return fmt::format("{}", v); }

// "WxH" with both sides from 16 to 8192 pixels.
bool ParseScreen(const std::string& text, int& w, int& h) {
  // The pattern admits two to four digits, which keeps std::stoi from overflowing; the range test
  // then narrows 10-9999 to 16-8192. "10x1920" matches the pattern but fails the range, and by
  // then w and h are already written, so a caller must not use them after false.
  static const std::regex form(R"(^([0-9]{2,4})[xX]([0-9]{2,4})$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  w = std::stoi(m[1]);
  h = std::stoi(m[2]);
  return w >= 16 && h >= 16 && w <= 8192 && h <= 8192;
}

// The screenshot options in command-line order: each --screenshot FILE takes the one
// --screenshot-at or --screenshot-on that follows it before the next --screenshot.
std::string PairScreenshots(int argc, const char* const* argv,
                            std::vector<ScreenshotRequest>& out) {
  out.clear();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A bare "--" ends the options, as it does for CLI11; what follows is not an option even if it
    // looks like one.
    if (arg == "--") break;
    std::string name = arg, value;
    bool inline_value = false;
    // Splits at the first equals sign only, so "--screenshot=a=b.png" names the file "a=b.png".
    if (const auto eq = arg.find('='); arg.rfind("--screenshot", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    if (name != "--screenshot" && name != "--screenshot-at" && name != "--screenshot-on") continue;
    if (!inline_value) {
      if (i + 1 >= argc) return name + " needs a value";
      // Steps over the value too, so that the loop does not look at it again as an option.
      value = argv[++i];
    }
    if (name == "--screenshot") {
      if (value.empty()) return "--screenshot needs a file name";
      out.push_back(ScreenshotRequest{value});
      continue;
    }
    if (out.empty()) return name + " must follow a --screenshot FILE";
    ScreenshotRequest& last = out.back();
    // A request holds one trigger, a time or an event. One with neither is complete as well and
    // means the end of the run.
    if (last.at || last.on != ScreenshotRequest::Event::None) {
      return "--screenshot " + last.file + " has more than one --screenshot-at/--screenshot-on";
    }
    if (name == "--screenshot-at") {
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      // strtod accepts "nan" and "inf". The range is written as a negated test because every
      // comparison with NaN is false, which makes NaN fail here. The empty value needs its own
      // test: strtod stops at once on the terminator, which looks like a full match.
      if (value.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 1e7)) {
        return "--screenshot-at: \"" + value + "\" is not a number of seconds from 0";
      }
      last.at = seconds;
    } else if (!last.SetEvent(value)) {
      return "--screenshot-on: \"" + value + "\" is not one of tip, game, progress:N (0-100)";
    }
  }
  return {};
}

}  // namespace

// Changes no field when it returns false, because the percentage is checked before anything is
// assigned.
bool ScreenshotRequest::SetEvent(const std::string& text) {
  if (text == "tip") {
    on = Event::Tip;
  } else if (text == "game") {
    on = Event::Game;
  } else if (text.rfind("progress:", 0) == 0) {
    static const std::regex number(R"(^[0-9]{1,3}$)");
    // 9 is the length of "progress:". The pattern runs before std::stoi, which would throw on text
    // without digits; "progress:100" passes and "progress:101" does not.
    const std::string n = text.substr(9);
    if (!std::regex_match(n, number) || std::stoi(n) > 100) return false;
    on = Event::Progress;
    percent = std::stoi(n);
  } else {
    return false;
  }
  return true;
}

// The inverse of SetEvent, used by ToArguments. Leading zeros are lost on the way: "progress:050"
// comes back as "progress:50".
std::string ScreenshotRequest::EventText() const {
  switch (on) {
    case Event::Tip: return "tip";
    case Event::Game: return "game";
    case Event::Progress: return fmt::format("progress:{}", percent);
    case Event::None: break;
  }
  return {};
}

// CLI11 writes straight into result.options through the reference, so an option that is not given
// keeps the default of its member. Every early return leaves run false, and the caller then has
// only the status and the message to act on.
PlayerOptionsParse PlayerOptionsParse::Parse(int argc, const char* const* argv) {
  PlayerOptionsParse result;
  PlayerOptions& o = result.options;
  CLI::App app{"velmor-player: runs an application package's launcher and its game"};
  cli::UseHelpFormatter(app);
  app.set_version_flag("--version", VersionLine("velmor-player"));

  app.add_option("--package", o.package, "application package, a folder or a zip [the sample]");
  app.add_option("--data", o.data, "writable data folder [per-user folder of the application id]");
  // The transformer replaces the typed name by the map's value, in any letter case. Its own
  // description is blanked so that the help shows the short list from type_name instead of the
  // whole map.
  app.add_option("--platform", o.platform, "platform the device reports [desktop]")
      ->transform(CLI::CheckedTransformer(PLATFORMS, CLI::ignore_case).description(""))
      ->type_name("android|ios|webgl|editor|desktop");
  app.add_option("--app-version", o.appVersion, "application version [from the package]")
      ->check(CheckNonEmpty);
  app.add_option("--app-id", o.appId, "application identifier [from the package]")
      ->check(CheckNonEmpty);
  app.add_option("--language", o.language, "system language, a BCP 47 tag [en]")
      ->check(CheckLanguageTag);
  app.add_option("--network", o.network, "network reachability [wifi]")
      ->transform(CLI::CheckedTransformer(NETWORKS, CLI::ignore_case).description(""))
      ->type_name("wifi|carrier|none");
  app.add_option("--login-url", o.loginUrl, "replaces the selected server's login_url")
      ->check(CheckHttpUrl);
  app.add_option("--content-host", o.contentHost, "replaces the package's content download host")
      ->check(CheckHttpUrl);
  app.add_option("--ca-file", o.caFiles,
                 "also trust the certificates in this PEM file for https (besides the "
                 "system's); repeatable")
      ->type_name("FILE")
      ->check(CLI::Validator(CLI::ExistingFile).description(""));
  app.add_option("--fps", o.fps, "frame rate cap of the real clock [60]")
      ->check(CLI::Range(1.0, 1000.0));
  app.add_option("--frame-time", o.frameTime, "fixed frame time in seconds instead of the clock")
      ->check(CLI::Range(0.0001, 1.0));
  app.add_flag("--click-tip", o.clickTip,
               "press the tip dialog's button once each time it appears, after 1 s (doubling "
               "to 30 s while the same message returns)");
  app.add_flag("--wait-for-input", o.waitForInput,
               "without a terminal, wait when a dialog appears instead of ending the run");
  app.add_option("--quit-after-game-frames", o.quitAfterGameFrames,
                 "quit N frames after the game scene is active")
      ->check(CLI::Range(0, 1000000));
  app.add_option("--max-seconds", o.maxSeconds, "give up with an error after S seconds")
      ->check(CLI::Range(0.001, 1e7));
  app.add_option("--log", o.logFile, "log file [player.log in the data folder]");
  // Kept as text while CLI11 runs, because one option fills two fields; ParseScreen splits it
  // afterwards. The start value passes through the same check as a typed one.
  std::string screen = "1080x1920";
  app.add_option("--screen", screen, "device screen size in pixels, WxH [1080x1920]");
  app.add_flag("--window", o.window,
               "show the launcher screen in a window that takes clicks (counts as a person)");
  // These lists let CLI11 know the options, show them in the help and require their values. They
  // are not read afterwards: with one list per option, the order between a file and its trigger is
  // lost, so PairScreenshots goes through argv again.
  std::vector<std::string> shotFiles, shotAt, shotOn;
  app.add_option("--screenshot", shotFiles,
                 "write the launcher screen as PNG; repeatable, each with its own -at/-on")
      ->type_name("FILE");
  app.add_option("--screenshot-at", shotAt, "the previous --screenshot at S seconds")
      ->type_name("S");
  app.add_option("--screenshot-on", shotOn,
                 "the previous --screenshot on an event: tip, game, progress:N [end of run]")
      ->type_name("EVENT");
  app.add_option("--sdk-config", o.sdkConfig,
                 "behaviour of the platform SDK stand-in (android, ios) from this file")
      ->check(CLI::ExistingFile);
  app.add_option("--sdk-record", o.sdkRecord,
                 "file where the platform SDK stand-in records every call it received");
  app.add_option("--ios-host", o.iosHost,
                 "iOS native host library that --platform ios loads [the build's stand-in]")
      ->check(CLI::ExistingFile);
  app.add_flag("--demo", o.demo,
               "embedded dev server, fresh data folder, a first and a second start, a summary");
  app.add_flag("--plain", o.plain, "plain lines even on a terminal");
  // The empty group name hides the option from the help; it still parses.
  app.add_option("--report", o.reportFile, "write the run's facts as JSON to this file")->group("");
  app.add_option("--demo-rate", o.demoRate,
                 "demo: bytes per second per response of the embedded server (0: unlimited)")
      ->check(CLI::Range(0.0, 1e12));

  std::string footer = "Exit status:";
  for (const ExitStatusInfo& e : ExitStatusTable()) {
    // Right-aligned to two places, so that the statuses 0 to 9 line up with 10 to 12.
    footer += fmt::format("\n  {:>2}  {}", e.status, e.meaning);
  }
  app.footer(footer);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    result.exitStatus = 0;
    result.message = app.help();
    return result;
  } catch (const CLI::CallForVersion&) {
    result.exitStatus = 0;
    result.message = VersionLine("velmor-player");
    return result;
  } catch (const CLI::ParseError& e) {
    result.exitStatus = EXIT_BAD_USAGE;
    result.message = fmt::format("velmor-player: {}\nRun with --help for the options.", e.what());
    return result;
  }
  if (!ParseScreen(screen, o.screenWidth, o.screenHeight)) {
    result.exitStatus = EXIT_BAD_USAGE;
    result.message = fmt::format(
        "velmor-player: --screen: \"{}\" is not WxH with sides from 16 to 8192, such as 1080x1920",
        screen);
    return result;
  }
  if (std::string error = PairScreenshots(argc, argv, o.screenshots); !error.empty()) {
    result.exitStatus = EXIT_BAD_USAGE;
    result.message = "velmor-player: " + error;
    return result;
  }
  // demoRate starts at -1 and the option accepts only 0 or more, so a value from 0 up means it was
  // given. 0 itself counts as given, since it stands for unlimited.
  if (!o.demo && o.demoRate >= 0) {
    result.exitStatus = EXIT_BAD_USAGE;
    result.message = "velmor-player: --demo-rate needs --demo";
    return result;
  }
  result.run = true;
  return result;
}

// Leaves out --demo and --demo-rate, so a child started with these arguments does a plain run and
// not another demo. Unset optionals and empty strings are skipped, which lets the child fall back
// to its own defaults. Name and value are separate elements, so values with spaces need no
// quoting.
std::vector<std::string> PlayerOptions::ToArguments() const {
  std::vector<std::string> a;
  auto add = [&a](const std::string& name, const std::string& value) {
    a.push_back(name);
    a.push_back(value);
  };
  if (!package.empty()) add("--package", package);
  if (!data.empty()) add("--data", data);
  add("--platform", NameOf(PLATFORMS, platform));
  if (appVersion) add("--app-version", *appVersion);
  if (appId) add("--app-id", *appId);
  add("--language", language);
  add("--network", NameOf(NETWORKS, network));
  if (loginUrl) add("--login-url", *loginUrl);
  if (contentHost) add("--content-host", *contentHost);
  for (const std::string& file : caFiles) add("--ca-file", file);
  add("--fps", FormatNumber(fps));
  if (frameTime) add("--frame-time", FormatNumber(*frameTime));
  if (clickTip) a.push_back("--click-tip");
  if (waitForInput) a.push_back("--wait-for-input");
  if (quitAfterGameFrames) add("--quit-after-game-frames", std::to_string(*quitAfterGameFrames));
  if (maxSeconds) add("--max-seconds", FormatNumber(*maxSeconds));
  if (!logFile.empty()) add("--log", logFile);
  add("--screen", fmt::format("{}x{}", screenWidth, screenHeight));
  if (window) a.push_back("--window");
  // The file comes first and its trigger right after it, the order in which PairScreenshots ties
  // them together.
  for (const ScreenshotRequest& s : screenshots) {
    add("--screenshot", s.file);
    if (s.at) add("--screenshot-at", FormatNumber(*s.at));
    if (s.on != ScreenshotRequest::Event::None) add("--screenshot-on", s.EventText());
  }
  if (!sdkConfig.empty()) add("--sdk-config", sdkConfig);
  if (!sdkRecord.empty()) add("--sdk-record", sdkRecord);
  if (!iosHost.empty()) add("--ios-host", iosHost);
  if (plain) a.push_back("--plain");
  if (!reportFile.empty()) add("--report", reportFile);
  return a;
}

}  // namespace velmor::player
