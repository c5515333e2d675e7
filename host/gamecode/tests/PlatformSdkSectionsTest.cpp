// velmor.platform and velmor.sdk with plug-ins and SDKs injected behind the managers'
// factories (the Android ones against a real Java VM are in AndroidSectionsTest.cpp).

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/code/CodeRuntime.h"
#include "host/gamecode/VelmorModule.h"
#include "host/platform/UFuncMgr.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {
namespace {

using engine::code::CodeRuntime;

// A plug-in that answers every query with something of its own and records InitApp.
class TellingPlugin : public UFuncPluginsBase {
 public:
  // Joins both arguments into one text, such as "7 {"a":1}", so one comparison covers the number
  // and the JSON.
  void InitApp(std::int32_t hashCode, const std::string& jsonStr) override {
    initApps().push_back(std::to_string(hashCode) + " " + jsonStr);
  }
  std::string GetPackageID() override { return "com.velmor.sample"; }
  std::string GetChannelId() override { return "渠道 😀"; }
  std::string GetNetworktype() override { return "wifi"; }
  std::string GetAppVer() override { return "1.0.3"; }
  // The length is passed because the text holds a zero byte: 3 + 1 + 3 = 7 bytes, where the plain
  // literal would end after "dev".
  std::string GetDeviceId() override { return std::string("dev\0ice", 7); }
  std::int32_t GetNotchHeight() override { return 44; }
  std::string GetXmlData(const std::string& key) override { return "xml:" + key; }
  // The list is static because the manager's factory makes the plug-in and the test has no handle
  // on it. Entries stay for the whole process.
  static std::vector<std::string>& initApps() {
    static std::vector<std::string> calls;
    return calls;
  }
};

class RecordingSdk : public AotBaseSdk {
 public:
  void GameReport(const std::string& jsonStr) override { reports().push_back(jsonStr); }
  // Static for the same reason as the plug-in's list: the test never holds the SDK object.
  static std::vector<std::string>& reports() {
    static std::vector<std::string> texts;
    return texts;
  }
};

class SectionsTest : public ::testing::Test {
 protected:
  // Renews only the Lua state; the plug-in and SDK managers are left as they are.
  void SetUp() override {
    CodeRuntime::Reset();
    VelmorModule::Register();
  }
  // Defines the snippet as the global function T under a new name, calls it and returns the result
  // as text.
  std::string Run(const std::string& code) {
    CodeRuntime::Instance().LoadAssembly("t" + std::to_string(++files_),
                                         "function T() " + code + " end");
    return CodeRuntime::Instance().CallFunction("T");
  }
  // Puts outcome and value into one text: "true " with the first result, or "false " with the
  // error message. The tostring around err also covers code that returns nothing.
  std::string Pcall(const std::string& code) {
    return Run("local ok, err = pcall(function() " + code +
               " end) return tostring(ok) .. ' ' .. tostring(err)");
  }
  int files_ = 0;
};

TEST_F(SectionsTest, WithTheBasePluginEveryQueryGivesItsDefault) {
  // Six empty texts between the brackets, then the number's Lua type: "integer" would read "float"
  // if the height were pushed as a floating-point number.
  EXPECT_EQ(Run("local p = velmor.platform return '[' .. p.GetChannelId() .. p.GetPackageID() .. "
                "p.GetNetworktype() .. p.GetAppVer() .. p.GetDeviceId() .. p.GetXmlData('k') .. "
                "']' .. math.type(p.GetNotchHeight()) .. p.GetNotchHeight()"),
            "[]integer0");
  EXPECT_EQ(Run("velmor.platform.InitApp(1, '{}') return 'ok'"), "ok");
  // The base SDK drops reports.
  EXPECT_EQ(Run("velmor.sdk.GameReport('{}') return 'ok'"), "ok");
}

TEST_F(SectionsTest, QueriesReachThePlatformPluginAndTextsArriveExact) {
  // The factory ignores the platform it is given, so the test behaves the same on every host.
  UFuncMgr::SetPlatformPluginFactory(
      [](engine::RuntimePlatform) { return UFuncPluginsBase::Create<TellingPlugin>(); });
  EXPECT_EQ(Run("return velmor.platform.GetChannelId()"), "渠道 😀");
  EXPECT_EQ(Run("return velmor.platform.GetPackageID() .. velmor.platform.GetNetworktype() .. "
                "velmor.platform.GetAppVer() .. velmor.platform.GetXmlData('键')"),
            "com.velmor.samplewifi1.0.3xml:键");
  // Lua's length operator counts bytes, so 7 proves that the zero byte did not cut the text short.
  EXPECT_EQ(Run("return #velmor.platform.GetDeviceId()"), "7");
  // The sum 44 + 1 prints as "45", not "45.0", because the height is an integer.
  EXPECT_EQ(Run("return velmor.platform.GetNotchHeight() + 1"), "45");
  // The first call sends ready JSON text, which must arrive unchanged; the second sends a table,
  // which becomes JSON on the way. The -1 checks that negative codes keep their sign.
  Run("velmor.platform.InitApp(7, '{\"a\":1}') velmor.platform.InitApp(-1, {b = 'x'})");
  EXPECT_EQ(TellingPlugin::initApps(), (std::vector<std::string>{"7 {\"a\":1}", "-1 {\"b\":\"x\"}"}));
}

TEST_F(SectionsTest, ReportsReachTheSdkAsTextOrAsATablesJson) {
  AotSdkMgr::SetPlatformSdkFactory(
      [](engine::RuntimePlatform) { return std::make_unique<RecordingSdk>(); });
  // One report as text and one as a table, so both argument forms are covered.
  Run("velmor.sdk.GameReport('{\"event\":\"first\"}') "
      "velmor.sdk.GameReport({event = 'second', n = 2})");
  EXPECT_EQ(RecordingSdk::reports(),
            (std::vector<std::string>{R"({"event":"first"})", R"({"event":"second","n":2})"}));
}

TEST_F(SectionsTest, BadArgumentsAndHostFailuresAreLuaErrors) {
  struct Case {
    std::string call;
    std::string message;
  };
  // InitApp(1) has no second argument, which is not a table and so is read as a text, hence
  // "string expected". GameReport(5) shows that a number is not turned into a text.
  const std::vector<Case> cases = {
      {"velmor.platform.GetXmlData()", "bad argument #1 to 'GetXmlData' (string expected"},
      {"velmor.platform.InitApp('x', '{}')", "bad argument #1 to 'InitApp'"},
      {"velmor.platform.InitApp(1)", "bad argument #2 to 'InitApp' (string expected"},
      {"velmor.sdk.GameReport(5)", "bad argument #1 to 'GameReport' (string expected"},
  };
  for (const Case& c : cases) {
    const std::string got = Pcall(c.call);
    EXPECT_EQ(got.rfind("false ", 0), 0u) << c.call << " -> " << got;
    EXPECT_NE(got.find(c.message), std::string::npos) << c.call << " -> " << got;
  }
}

TEST_F(SectionsTest, APluginThatCannotStartFailsTheFirstQueryOnly) {
  // The return type is written out because a lambda that only throws would otherwise be deduced as
  // returning void.
  UFuncMgr::SetPlatformPluginFactory(
      [](engine::RuntimePlatform) -> std::unique_ptr<UFuncPluginsBase> {
        throw std::runtime_error("the Java bridge cannot be reached");
      });
  const std::string first = Pcall("return velmor.platform.GetChannelId()");
  // Compared as a whole, so the exception's message must arrive with no script position in front.
  EXPECT_EQ(first, "false the Java bridge cannot be reached");
  // The second query succeeds with the default empty channel id, although the factory set above
  // would throw on any call.
  EXPECT_EQ(Pcall("return '[' .. velmor.platform.GetChannelId() .. ']'"), "true []");
}

}  // namespace
}  // namespace velmor::host
