/*
 * Checks the event texts byte for byte, and the path from a tracking call through the log to the
 * SDK. The builder tests call the static functions directly and need no application. The fixture
 * tests set up an application from a temporary package, capture its log and, where the SDK's side
 * matters, install a factory for a stub SDK before the first tracking call. One stub records what
 * it receives and the other throws, so both delivery and failure can be seen from outside.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/log/Log.h"
#include "host/analytics/AotAnalysisMgr.h"
#include "host/analytics/AotAnalysisReportType.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {
namespace {

using engine::Log;
namespace t = velmor::host::testing;

// Ends with the comma that comes before "ext", so an expected text is this header plus a part
// starting at "ext".
constexpr const char* HEADER_CUSTOM =
    R"({"reportType":"custom","level":1,"regTime":1,"serverId":"2","roleId":"0","nickName":"0",)";

// An SDK that keeps what it is handed, as a native SDK would receive it.
struct RecordingSdk : AotBaseSdk {
  // Static because the factory gives the SDK object away in a unique_ptr; the test reads the
  // reports without holding a pointer to it.
  static inline std::vector<std::string> reports;
  void GameReport(const std::string& jsonStr) override { reports.push_back(jsonStr); }
};

// A desktop application (base SDK unless a test installs a factory) and its event log lines.
class AotAnalysisMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::DeviceProfile profile;
    // The data directory lies inside the test's own temporary directory, next to the package
    // written there.
    profile.dataDirectory = dir_ / "data";
    engine::Application::Setup(engine::ApplicationPackage::Open(
                                   t::WritePackage(dir_, t::BasePackage(), t::PackageForm::Folder)),
                               profile);
  }
  // The event lines written so far.
  std::vector<std::string> EventLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : log_.Lines()) {
      // rfind with position 0 can match only at the start, so this is a prefix test. Both log
      // forms of the manager begin with this prefix, and lines from other sources are left out.
      if (line.rfind("事件打点", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  t::TempDir dir_;
  t::LogCapture log_;
};

// One row of the table below; name serves only to identify the row in a failure message.
struct CustomCase {
  const char* name;
  std::string eventId;
  AotAnalysisProperties properties;
  std::string expectedExt;  // everything after the header
};

TEST(AotAnalysisJson, CustomEventsAreBuiltByteForByte) {
  // The literals choose the value kind through the constructors of AotAnalysisValue: 3 is an int32
  // and stays bare, true becomes "True", and std::int64_t{5} takes the integer template and
  // becomes "5". The fractions used, such as 2.5 and -0.125, are exact in binary.
  const std::vector<CustomCase> cases = {
      {"no properties", "e1", {}, R"("ext":{"event_name":"e1","event_properties":{"level":1}}})"},
      {"int and text",
       "e1",
       {{"a", 3}, {"b", "x"}},
       R"("ext":{"event_name":"e1","event_properties":{"a":3,"b":"x","level":1}}})"},
      {"a property named level is kept and level:1 follows",
       "e2",
       {{"level", 7}},
       R"("ext":{"event_name":"e2","event_properties":{"level":7,"level":1}}})"},
      {"value kinds",
       "k",
       {{"i", 3},
        {"f", 2.5f},
        {"d", -0.125},
        {"s", "3"},
        {"t", true},
        {"u", false},
        {"l", std::int64_t{5}},
        {"n", AotAnalysisValue()}},
       R"("ext":{"event_name":"k","event_properties":{"i":3,"f":2.5,"d":-0.125,"s":"3","t":"True","u":"False","l":"5","n":"","level":1}}})"},
      {"no digit grouping, no exponent for ordinary sizes",
       "n",
       {{"big", 1234567}, {"neg", -42}, {"f", 1234.5f}},
       R"("ext":{"event_name":"n","event_properties":{"big":1234567,"neg":-42,"f":1234.5,"level":1}}})"},
      {"escapes in keys, names and values",
       "q\"id",
       {{"k\\", "say \"hi\"\n\ttab\x01"}, {"cn", "热更错误->1"}},
       R"("ext":{"event_name":"q\"id","event_properties":{"k\\":"say \"hi\"\n\ttab\u0001","cn":"热更错误->1","level":1}}})"},
      {"non-finite floats stay valid JSON",
       "nf",
       {{"nan", std::numeric_limits<float>::quiet_NaN()},
        {"inf", -std::numeric_limits<double>::infinity()}},
       R"("ext":{"event_name":"nf","event_properties":{"nan":"NaN","inf":"-Infinity","level":1}}})"},
  };
  for (const CustomCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = AotAnalysisMgr::BuildCustomEventJson(c.eventId, c.properties);
    // EXPECT rather than ASSERT, so the remaining rows still run after a mismatch.
    EXPECT_EQ(text, HEADER_CUSTOM + c.expectedExt);
    // Tests the syntax independently of the expected text. The parser accepts repeated member
    // names, so the row with two "level" members passes too.
    EXPECT_TRUE(nlohmann::json::accept(text));
  }
}

TEST(AotAnalysisJson, SettingAKeyAgainReplacesItInPlace) {
  AotAnalysisProperties properties{{"a", 1}, {"b", 2}};
  // The new value also changes kind, from number to text, yet "a" must stay ahead of "b".
  properties.Set("a", "x");
  EXPECT_EQ(AotAnalysisMgr::BuildCustomEventJson("e", properties),
            std::string(HEADER_CUSTOM) +
                R"("ext":{"event_name":"e","event_properties":{"a":"x","b":2,"level":1}}})");
}

TEST_F(AotAnalysisMgrTest, BaseEventIsLoggedThenHandedToTheSdk) {
  // The factory ignores its platform argument, so the recording SDK is made whatever platform the
  // test runs on.
  AotSdkMgr::SetPlatformSdkFactory(
      [](engine::RuntimePlatform) { return std::make_unique<RecordingSdk>(); });
  AotAnalysisMgr::Instance().TrackOtherBaseEvent(AotAnalysisReportType::start_update);
  const std::string expected =
      R"({"reportType":"start_update","level":1,"regTime":1,"serverId":"2","roleId":"0","nickName":"0"})";
  // ASSERT stops the test here if nothing arrived, since the next line reads element 0.
  ASSERT_EQ(RecordingSdk::reports.size(), 1u);
  EXPECT_EQ(RecordingSdk::reports[0], expected);
  std::vector<std::string> lines = EventLines();
  ASSERT_EQ(lines.size(), 1u);
  // Compares against the same expected string as the report, so the logged and the delivered text
  // must be identical.
  EXPECT_EQ(lines[0],
            "事件打点 TrackOtherBaseEvent typeStr=start_update 参数个数jsonStr=" + expected);
}

TEST_F(AotAnalysisMgrTest, LogEventCarriesTheCallersNameAsAProperty) {
  AotSdkMgr::SetPlatformSdkFactory(
      [](engine::RuntimePlatform) { return std::make_unique<RecordingSdk>(); });
  // The name holds Chinese characters and "->", which must arrive unescaped. It appears as a
  // property, while the event itself is named "log_event".
  AotAnalysisMgr::Instance().LogTrackEvent("热更错误->1", "m");
  const std::string expected =
      std::string(HEADER_CUSTOM) +
      R"("ext":{"event_name":"log_event","event_properties":{"event_name":"热更错误->1","log":"m","level":1}}})";
  ASSERT_EQ(RecordingSdk::reports.size(), 1u);
  EXPECT_EQ(RecordingSdk::reports[0], expected);
  std::vector<std::string> lines = EventLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "事件打点   ID=log_event 参数个数jsonStr=" + expected);
}

TEST_F(AotAnalysisMgrTest, WithoutANativeSdkTheTextIsLoggedAndDropped) {
  // Leaves out the properties argument, which covers the default empty set as well. No factory is
  // installed in this test, so the log is the only place to look.
  AotAnalysisMgr::Instance().TrackEvent("e1");
  std::vector<std::string> lines = EventLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"event_properties\":{\"level\":1}"), std::string::npos);
}

// A failing SDK report passes to the caller, after the line has been written.
struct ThrowingSdk : AotBaseSdk {
  void GameReport(const std::string&) override { throw std::runtime_error("no plug-in object"); }
};

TEST_F(AotAnalysisMgrTest, SdkFailurePassesToTheCallerAfterTheLogLine) {
  AotSdkMgr::SetPlatformSdkFactory(
      [](engine::RuntimePlatform) { return std::make_unique<ThrowingSdk>(); });
  // The exception has to come out of the tracking call itself. The single line found afterwards
  // shows that logging happened before the SDK threw.
  EXPECT_THROW(AotAnalysisMgr::Instance().TrackOtherBaseEvent("update_error"), std::runtime_error);
  EXPECT_EQ(EventLines().size(), 1u);
}

}  // namespace
}  // namespace velmor::host
