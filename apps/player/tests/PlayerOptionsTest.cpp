/*
 * Checks how the player's command line becomes options, a usage error or a help text. The tests go
 * through ParseArgs, which supplies the program name and hands a plain argument array to
 * PlayerOptionsParse::Parse. The result's run flag decides what is looked at next: the options
 * when it is true, the message and exit status when it is false. Two tests also go the other way,
 * turning parsed options back into arguments with ToArguments and parsing those again.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "apps/player/PlayerExitStatus.h"
#include "apps/player/PlayerOptions.h"

namespace velmor::player {
namespace {

using engine::NetworkReachability;
using engine::RuntimePlatform;

// Taken by value, so that the program name can be put in front without touching the caller's list.
// The strings die when this returns, so a result that kept pointers into argv would be left
// dangling.
PlayerOptionsParse ParseArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "velmor-player");
  std::vector<const char*> argv;
  // The pointers are collected after the insert, because inserting moves the strings and can
  // invalidate earlier c_str() results. No null pointer closes the array; the count alone bounds
  // it.
  for (const std::string& a : args) argv.push_back(a.c_str());
  return PlayerOptionsParse::Parse(static_cast<int>(argv.size()), argv.data());
}

TEST(PlayerOptionsTest, DefaultsAreThoseOfADesktopOnWifi) {
  PlayerOptionsParse p = ParseArgs({});
  ASSERT_TRUE(p.run) << p.message;
  EXPECT_EQ(p.options.platform, RuntimePlatform::Desktop);
  EXPECT_EQ(p.options.network, NetworkReachability::LocalAreaNetwork);
  EXPECT_EQ(p.options.language, "en");
  EXPECT_EQ(p.options.fps, 60);
  // One expression covers three options that must be unset without arguments. A failure here does
  // not tell which of them had a value.
  EXPECT_FALSE(p.options.frameTime || p.options.maxSeconds || p.options.loginUrl);
}

TEST(PlayerOptionsTest, DeviceFactsMapToTheProfile) {
  struct Case {
    std::vector<std::string> args;
    RuntimePlatform platform;
    NetworkReachability network;
  };
  // The WebGL row leaves out --network and so expects the default, the same value that "wifi"
  // gives. Its mixed-case spelling must be accepted too, although the help lists the name as
  // "webgl".
  const Case cases[] = {
      {{"--platform", "android", "--network", "carrier"},
       RuntimePlatform::Android,
       NetworkReachability::CarrierData},
      {{"--platform", "ios", "--network", "none"},
       RuntimePlatform::Ios,
       NetworkReachability::Offline},
      {{"--platform", "WebGL"}, RuntimePlatform::WebGl, NetworkReachability::LocalAreaNetwork},
      {{"--platform", "editor", "--network", "wifi"},
       RuntimePlatform::WindowsEditor,
       NetworkReachability::LocalAreaNetwork},
  };
  for (const Case& c : cases) {
    PlayerOptionsParse p = ParseArgs(c.args);
    ASSERT_TRUE(p.run) << p.message;
    // The label is the platform's name, so each row has to start with --platform and its value.
    EXPECT_EQ(p.options.platform, c.platform) << c.args[1];
    EXPECT_EQ(p.options.network, c.network) << c.args[1];
  }
}

TEST(PlayerOptionsTest, BadOptionsSayWhatWasWrong) {
  // The second field is a fragment that the error message must contain, not the whole text, so the
  // wording around it may change freely.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--platform", "symbian"}, "--platform"},
      {{"--network", "5g"}, "--network"},
      {{"--language", "english please"}, "language tag"},
      {{"--language", ""}, "language tag"},
      {{"--login-url", "ftp://127.0.0.1/"}, "http:// or https://"},
      {{"--content-host", "http://"}, "http:// or https://"},
      {{"--content-host", "127.0.0.1:8080"}, "http:// or https://"},
      {{"--content-host", "http://127.0.0.1:99999/"}, "http:// or https://"},
      {{"--login-url", "http:///login"}, "http:// or https://"},
      {{"--fps", "0"}, "--fps"},
      {{"--fps", "sixty"}, "--fps"},
      {{"--frame-time", "2"}, "--frame-time"},
      {{"--max-seconds", "-1"}, "--max-seconds"},
      {{"--quit-after-game-frames", "-3"}, "--quit-after-game-frames"},
      {{"--app-version", ""}, "must not be empty"},
      {{"--bogus"}, "--bogus"},
      {{"--package"}, "--package"},
      {{"--demo-rate", "1000"}, "--demo-rate needs --demo"},
      {{"--ca-file", "/nonexistent/staging-ca.pem"}, "--ca-file"},
  };
  for (const Case& c : cases) {
    PlayerOptionsParse p = ParseArgs(c.args);
    EXPECT_FALSE(p.run) << c.args[0];
    EXPECT_EQ(p.exitStatus, EXIT_BAD_USAGE) << c.args[0];
    // Several rows share an option name, so the label alone does not single out the row; the
    // printed message helps to find it.
    EXPECT_NE(p.message.find(c.says), std::string::npos) << c.args[0] << ": " << p.message;
  }
}

TEST(PlayerOptionsTest, HelpExitsWithZero) {
  ::setenv("COLUMNS", "80", 1);  // the help wraps to the terminal's width
  PlayerOptionsParse p = ParseArgs({"--help"});
  EXPECT_FALSE(p.run);
  EXPECT_EQ(p.exitStatus, 0);
  EXPECT_NE(p.message.find("--content-host"), std::string::npos);
  // Fit for an 80-column terminal, and no internal numbers of the platform and network names.
  std::istringstream lines(p.message);
  // The length is in bytes, which equals columns for plain ASCII. A character of several bytes
  // would count more than once, so the check can be too strict but not too lax.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  // The names must appear in this order and unbroken: a line wrap inside the list would make the
  // search fail.
  EXPECT_NE(p.message.find("--platform android|ios|webgl|editor|desktop"), std::string::npos);
  EXPECT_EQ(p.message.find("->0"), std::string::npos) << p.message;
  // The exit statuses are listed, each with its meaning.
  EXPECT_NE(p.message.find("Exit status:"), std::string::npos) << p.message;
  // The number and its meaning are searched for together, so renumbering this status or rewording
  // its entry shows up here.
  EXPECT_NE(p.message.find("  11  a dialog needs an answer"), std::string::npos) << p.message;

  PlayerOptionsParse v = ParseArgs({"--version"});
  EXPECT_FALSE(v.run);
  EXPECT_EQ(v.exitStatus, 0);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. It
  // accepts 1.0 as well as 1.9, but not 2.0.
  EXPECT_EQ(v.message.rfind("velmor-player 1.", 0), 0u) << v.message;
  EXPECT_NE(v.message.find("catalog 1"), std::string::npos) << v.message;
}

// The demo runs the player again from these arguments: they must mean the same options.
TEST(PlayerOptionsTest, ArgumentsRebuildTheSameOptions) {
  // The values checked below differ from the defaults, such as 30 frames per second against 60 or
  // "zh-Hant" against "en"; an option equal to its default could get lost unnoticed. The two
  // --ca-file paths are ones that exist on Linux for a running process, since a missing file would
  // be refused. Giving the option twice checks that both files are kept, in order.
  PlayerOptionsParse p = ParseArgs({"--package",
                                    "/p",
                                    "--data",
                                    "/d",
                                    "--platform",
                                    "ios",
                                    "--app-version",
                                    "2.0.1",
                                    "--app-id",
                                    "com.x",
                                    "--language",
                                    "zh-Hant",
                                    "--network",
                                    "carrier",
                                    "--login-url",
                                    "http://127.0.0.1:9/",
                                    "--content-host",
                                    "https://cdn.example",
                                    "--ca-file",
                                    "/proc/self/exe",
                                    "--ca-file",
                                    "/proc/self/cmdline",
                                    "--fps",
                                    "30",
                                    "--frame-time",
                                    "0.05",
                                    "--click-tip",
                                    "--wait-for-input",
                                    "--quit-after-game-frames",
                                    "7",
                                    "--max-seconds",
                                    "12.5",
                                    "--log",
                                    "/l",
                                    "--plain",
                                    "--report",
                                    "/r.json"});
  ASSERT_TRUE(p.run) << p.message;
  // The list carries no program name; ParseArgs adds it again for the second parse.
  std::vector<std::string> rebuilt = p.options.ToArguments();
  std::vector<std::string> args(rebuilt.begin(), rebuilt.end());
  PlayerOptionsParse again = ParseArgs(args);
  ASSERT_TRUE(again.run) << again.message;
  // Equal lists alone do not prove that nothing was lost: an option left out by ToArguments both
  // times would still compare equal. That is why single fields are checked against the first
  // command line below.
  EXPECT_EQ(again.options.ToArguments(), rebuilt);
  EXPECT_EQ(again.options.platform, RuntimePlatform::Ios);
  // An exact comparison, so the number must be written with enough digits to read back as the same
  // double.
  EXPECT_EQ(again.options.frameTime, 0.05);
  EXPECT_EQ(again.options.quitAfterGameFrames, 7);
  EXPECT_TRUE(again.options.clickTip && again.options.plain && again.options.waitForInput);
  EXPECT_EQ(again.options.loginUrl, "http://127.0.0.1:9/");
  EXPECT_EQ(again.options.caFiles,
            (std::vector<std::string>{"/proc/self/exe", "/proc/self/cmdline"}));
}

TEST(PlayerOptionsTest, ScreenAndScreenshotsPairInCommandLineOrder) {
  // Each --screenshot opens a new request, and a following --screenshot-on or --screenshot-at
  // belongs to the latest one. So a.png gets progress:40, b.png gets 2.5, c.png gets nothing and
  // d.png gets the tip. Were the options gathered in separate lists and matched by index, the tip
  // would wrongly go to b.png. Both the "--name value" and the "--name=value" spelling are used.
  PlayerOptionsParse p = ParseArgs({"--screen", "720x1280", "--window", "--screenshot", "a.png",
                                    "--screenshot-on", "progress:40", "--screenshot=b.png",
                                    "--screenshot-at=2.5", "--screenshot", "c.png",
                                    "--screenshot", "d.png", "--screenshot-on", "tip"});
  ASSERT_TRUE(p.run) << p.message;
  EXPECT_EQ(p.options.screenWidth, 720);
  EXPECT_EQ(p.options.screenHeight, 1280);
  EXPECT_TRUE(p.options.window);
  const auto& s = p.options.screenshots;
  // Stops the test on a wrong count, since the lines below index up to s[3].
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].file, "a.png");
  EXPECT_EQ(s[0].on, ScreenshotRequest::Event::Progress);
  EXPECT_EQ(s[0].percent, 40);
  EXPECT_EQ(s[1].at, 2.5);
  EXPECT_TRUE(!s[2].at && s[2].on == ScreenshotRequest::Event::None) << "the end of the run";
  EXPECT_EQ(s[3].on, ScreenshotRequest::Event::Tip);
  // The child runs of the demo get the same requests.
  PlayerOptionsParse again = ParseArgs(p.options.ToArguments());
  ASSERT_TRUE(again.run) << again.message;
  EXPECT_EQ(again.options.screenshots.size(), 4u);
  EXPECT_EQ(again.options.screenshots[0].EventText(), "progress:40");
  EXPECT_EQ(again.options.screenWidth, 720);

  PlayerOptionsParse defaults = ParseArgs({});
  EXPECT_EQ(defaults.options.screenWidth, 1080);
  EXPECT_EQ(defaults.options.screenHeight, 1920);
  EXPECT_FALSE(defaults.options.window);
}

TEST(PlayerOptionsTest, BadScreenOrScreenshotOptionsAreUsageErrors) {
  // "0x100" is a width of 0 and a height of 100, not a hexadecimal number. A lone --screenshot-at
  // has no request to belong to, progress ends at 100, and one request cannot have both an event
  // and a time.
  const std::vector<std::vector<std::string>> cases = {
      {"--screen", "1080"},
      {"--screen", "0x100"},
      {"--screen", "10000x100"},
      {"--screen", "axb"},
      {"--screenshot-at", "1"},
      {"--screenshot", "a.png", "--screenshot-at", "-1"},
      {"--screenshot", "a.png", "--screenshot-at", "soon"},
      {"--screenshot", "a.png", "--screenshot-on", "progress:101"},
      {"--screenshot", "a.png", "--screenshot-on", "progress:"},
      {"--screenshot", "a.png", "--screenshot-on", "splash"},
      {"--screenshot", "a.png", "--screenshot-on", "tip", "--screenshot-at", "1"},
  };
  for (const auto& args : cases) {
    PlayerOptionsParse p = ParseArgs(args);
    EXPECT_FALSE(p.run) << args.back();
    EXPECT_EQ(p.exitStatus, EXIT_BAD_USAGE) << args.back();
    // Unlike the table of bad options above, this asks only that some message is given, not what
    // it says.
    EXPECT_FALSE(p.message.empty());
  }
}

}  // namespace
}  // namespace velmor::player
