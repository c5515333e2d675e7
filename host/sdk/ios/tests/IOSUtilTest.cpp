// The iOS wrappers and event table, against the native host stand-in loaded with dlopen.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/Application.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/sdk/ios/IOSNativeHost.h"
#include "host/sdk/ios/IOSUtil.h"
#include "host/sdk/ios/OCEventKey.h"
#include "host/sdk/ios/tests/IosStandIn.h"

namespace velmor::host::sdk::ios {
namespace {

using engine::RuntimePlatform;
using nlohmann::json;
using testing::IosStandIn;
namespace t = velmor::host::testing;

// The platform is not fixed in a SetUp, because each test picks its own through SetUpPlatform
// before its first call to IOSUtil.
class IOSUtilTest : public ::testing::Test {
 protected:
  void SetUpPlatform(RuntimePlatform platform) {
    t::SetUpApplication(t::WritePackage(dir_, t::BasePackage(), t::PackageForm::Folder),
                        dir_ / "data", platform);
  }
  t::TempDir dir_;
  t::LogCapture log_;
};

// --- Other platforms ---

class IOSUtilElsewhereTest : public IOSUtilTest,
                             public ::testing::WithParamInterface<RuntimePlatform> {};

// Away from iOS the wrappers must work with no native host bound. The queries then give constants:
// "XX" for the SDK name, 3 for the orientation, and empty or false for the others checked here.
TEST_P(IOSUtilElsewhereTest, WrappersCallNothingAndGiveTheFixedResults) {
  SetUpPlatform(GetParam());
  EXPECT_EQ(IOSUtil::getSdkName(), "XX");
  EXPECT_EQ(IOSUtil::getOritation(), 3);
  for (const std::string& text :
       {IOSUtil::getAppVer(), IOSUtil::getOs(), IOSUtil::getIDFV(), IOSUtil::getMobileModel(),
        IOSUtil::getSysVer(), IOSUtil::getCarrier(), IOSUtil::getNetworktype(),
        IOSUtil::getChannelId(), IOSUtil::getPackageID()}) {
    EXPECT_EQ(text, "");
  }
  EXPECT_FALSE(IOSUtil::getIsWeChatInstall());
  EXPECT_FALSE(IOSUtil::isSDKInited());
  EXPECT_FALSE(IOSUtil::joinQQGroup("1", "k"));
  // Requests go nowhere and fail nothing.
  IOSUtil::initOC();
  IOSUtil::initOCCallback();
  IOSUtil::login();
  IOSUtil::setRoleInfo("{}");
  IOSUtil::chooseImage(true);
  // Even the explicit initOC and initOCCallback calls above leave no host behind on these
  // platforms.
  EXPECT_EQ(IOSUtil::NativeHost(), nullptr);
  // The static initialisation still runs and logs here, once for the whole series of calls,
  // although it has no application to talk to.
  EXPECT_EQ(log_.Count("BaseIOSSdk init!"), 1);
}

INSTANTIATE_TEST_SUITE_P(Platforms, IOSUtilElsewhereTest,
                         ::testing::Values(RuntimePlatform::Android, RuntimePlatform::WebGl,
                                           RuntimePlatform::WindowsEditor,
                                           RuntimePlatform::Desktop),
                         [](const auto& info) {
                           // The platform's name becomes the suffix of the test name, so a failure
                           // tells which platform it was. GoogleTest needs these suffixes to be
                           // unique and free of spaces and punctuation.
                           return std::string(engine::RuntimePlatformName(info.param));
                         });

// --- The event table ---

TEST_F(IOSUtilTest, EventsReachTheRegisteredCallbackWhichStaysAndCanBeReplaced) {
  // The event table does not depend on iOS, so a desktop platform lets it be tested without a
  // native host.
  SetUpPlatform(RuntimePlatform::Desktop);
  std::vector<std::string> got;
  // Nothing registered: ignored, and not a line in the log.
  IOSUtil::checkTriggerEvent(OCEventKey::pay, "early");
  EXPECT_FALSE(log_.HasContaining(engine::LogType::Log, "checkTriggerEvent"));

  IOSUtil::checkRecordEvent(OCEventKey::pay, [&got](const std::string& p) { got.push_back(p); });
  EXPECT_TRUE(log_.Has("checkRecordEventpay"));
  IOSUtil::checkTriggerEvent(OCEventKey::pay, "one");
  IOSUtil::checkTriggerEvent(OCEventKey::pay, "two");
  // Both texts arrive in order through a single registration: a delivery does not remove the
  // callback.
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(log_.Count("checkTriggerEventpay"), 2);

  // A second registration for a key replaces the first. If both stayed, "three" would be recorded
  // twice and the size below would be 4 instead of 3.
  IOSUtil::checkRecordEvent(OCEventKey::pay,
                            [&got](const std::string& p) { got.push_back("new " + p); });
  IOSUtil::checkTriggerEvent(OCEventKey::pay, "three");
  EXPECT_EQ(got.back(), "new three");
  EXPECT_EQ(got.size(), 3u);

  // A value without a member is named by its digits.
  IOSUtil::checkRecordEvent(static_cast<OCEventKey>(4242), [&got](const std::string&) {});
  // 4242 has no enumerator, yet the table takes it as a key like any other; the log lines fall
  // back to its digits through OCEventKeyName.
  IOSUtil::checkTriggerEvent(static_cast<OCEventKey>(4242), "");
  EXPECT_TRUE(log_.Has("checkRecordEvent4242"));
  EXPECT_TRUE(log_.Has("checkTriggerEvent4242"));
  // Another key's event does not reach pay's callback.
  IOSUtil::checkTriggerEvent(OCEventKey::share, "x");
  // Still 3: the 4242 callback records nothing, and the share event has no callback of its own and
  // must not fall through to pay's.
  EXPECT_EQ(got.size(), 3u);
}

// The numbers are written out because the application sends raw integers. Renumbering an
// enumerator would compile without complaint but send events to the wrong callback.
TEST_F(IOSUtilTest, EveryMemberHasItsValueAndName) {
  const std::pair<OCEventKey, std::int32_t> values[] = {
      {OCEventKey::chooseImg, 0},          {OCEventKey::ori, 1},
      {OCEventKey::login, 1000},           {OCEventKey::sdkinitcb, 1002},
      {OCEventKey::networkcb, 1008},       {OCEventKey::share, 2000},
      {OCEventKey::adInitFail, 2010},      {OCEventKey::delAccount, 3001},
      {OCEventKey::sdkBindCB, 4001},       {OCEventKey::sdkPriceInappCB, 5001},
      {OCEventKey::unreadMessageCB, 5003},
  };
  for (const auto& [key, value] : values) EXPECT_EQ(static_cast<std::int32_t>(key), value);
  EXPECT_EQ(std::size(OC_EVENT_KEYS), 27u);
  for (const OCEventKeyMember& member : OC_EVENT_KEYS) {
    // The round trip also catches a repeated row: both lookups return the first match, so a second
    // row with the same key under another name would get the first row's name back.
    EXPECT_EQ(OCEventKeyName(member.key), member.name);
    EXPECT_EQ(ParseOCEventKey(member.name), member.key);
  }
  // The lookup is case-sensitive: "networkcb" is a member, and this spelling is not.
  EXPECT_EQ(ParseOCEventKey("NetworkCB"), std::nullopt);
}

TEST_F(IOSUtilTest, ACallbackMayRegisterFromInsideItself) {
  SetUpPlatform(RuntimePlatform::Desktop);
  int calls = 0;
  // The outer callback replaces itself while it is running. The table must therefore not hold a
  // plain lock during the call, and the running function must survive the loss of its own entry.
  IOSUtil::checkRecordEvent(OCEventKey::login, [&calls](const std::string&) {
    ++calls;
    IOSUtil::checkRecordEvent(OCEventKey::login, [&calls](const std::string&) { calls += 10; });
  });
  IOSUtil::checkTriggerEvent(OCEventKey::login, "");
  IOSUtil::checkTriggerEvent(OCEventKey::login, "");
  // The first event runs the outer callback and adds 1, the second runs its replacement and adds
  // 10, which makes 11. A result of 2 would mean that the replacement was never used.
  EXPECT_EQ(calls, 11);
}

// Events from a native thread while the main loop registers: every event reaches one of the
// callbacks that were registered for its key, none is lost or doubled.
TEST_F(IOSUtilTest, EventsOnANativeThreadRaceRegistrationsSafely) {
  SetUpPlatform(RuntimePlatform::Desktop);
  std::atomic<int> delivered{0};
  auto count = [&delivered](const std::string&) { delivered.fetch_add(1); };
  // Registered before the thread starts, because an event without a callback is ignored and the
  // total would then fall short.
  IOSUtil::checkRecordEvent(OCEventKey::adPlay, count);
  constexpr int EVENTS = 2000;
  std::thread native([] {
    for (int i = 0; i < EVENTS; ++i) IOSUtil::checkTriggerEvent(OCEventKey::adPlay, "p");
  });
  for (int i = 0; i < 500; ++i) {
    // The same counter is registered again each time, so an event adds exactly one whether it
    // meets the old callback or the new one.
    IOSUtil::checkRecordEvent(OCEventKey::adPlay, count);
    // The keys 6000 to 6499 are new to the table, so it grows while the other thread is looking up
    // adPlay; replacing an existing entry alone would not exercise that.
    IOSUtil::checkRecordEvent(static_cast<OCEventKey>(6000 + i), count);
  }
  native.join();
  // The count is read after the join, when no event can still be under way. Less than 2000 means a
  // lost event, more means a doubled one.
  EXPECT_EQ(delivered.load(), EVENTS);
}

// --- On iOS, through the stand-in ---

TEST_F(IOSUtilTest, OnIosEveryWrapperCallsTheNativeFunctionWithItsArgumentsAndResult) {
  SetUpPlatform(RuntimePlatform::Ios);
  // The answers differ from the fixed results of the other platforms, for example 4 against 3 for
  // getOritation, so a wrapper that skipped the native call would be noticed. Delivery is set to
  // never to keep events out of the recorded calls.
  IosStandIn standIn(dir_.path(), {{"delivery", "never"},
                                   {"answers",
                                    {{"getChannelId", "ch-ios"},
                                     {"getSdkName", "StandIn"},
                                     {"getOritation", 4},
                                     {"isSDKInited", true},
                                     {"getIsWeChatInstall", true},
                                     {"joinQQGroup", true},
                                     {"getSysVer", "17.4 \xe4\xb8\xad"}}}});
  // Texts cross byte for byte: quotes, backslashes, control characters and UTF-8.
  const std::string info = "{\"a\":\"\\\"\xe4\xb8\xad\xf0\x9f\x98\x80\",\"tab\":\"\t\"}";
  // This is the first use of IOSUtil in the test, so the static initialisation runs before login
  // itself and puts two calls ahead of it in the record.
  IOSUtil::login();
  IOSUtil::logout();
  IOSUtil::vipWithCustomerMehtod();
  IOSUtil::enterCommunity();
  IOSUtil::accountDelete();
  IOSUtil::initSDK();
  IOSUtil::AccountManagerView();
  IOSUtil::showRPA();
  IOSUtil::unreadMessage();
  IOSUtil::wechatShare(info);
  IOSUtil::switchAccount("s");
  IOSUtil::setRoleInfo(info);
  IOSUtil::pay("p");
  IOSUtil::shareImage("si");
  IOSUtil::shareContent("sc");
  IOSUtil::initApp("ia");
  IOSUtil::showAd("sa");
  IOSUtil::loadAd("la");
  IOSUtil::enterGame("eg");
  IOSUtil::adReport("ar");
  IOSUtil::shareToDouyinWithType("sd");
  IOSUtil::shareTothirdPlatform("st");
  IOSUtil::shareMsgToWechatWithContent("sm");
  IOSUtil::shareImageToWechatWithImageData("sw");
  IOSUtil::shareLinkToWechatWithLink("sl");
  IOSUtil::exchangeGameProp("ex");
  IOSUtil::BindPlatform("bp");
  IOSUtil::entryCustomerSmallProgramWithOrgId("ec");
  IOSUtil::QueryLocalPriceInapp("qp");
  IOSUtil::getQuestionnaireData("gq");
  IOSUtil::jumpToAppStoreUpdate("https://apps.example/x");
  IOSUtil::saveImageToGallery("/tmp/a.png");
  IOSUtil::chooseImage(true);
  IOSUtil::chooseImage(false);
  // An explicit call hands the sink over again, which is why initOCCallback appears a second time
  // in the expected list, after the two chooseImage entries.
  IOSUtil::initOCCallback();
  EXPECT_EQ(IOSUtil::getChannelId(), "ch-ios");
  EXPECT_EQ(IOSUtil::getSdkName(), "StandIn");
  EXPECT_EQ(IOSUtil::getSysVer(), "17.4 \xe4\xb8\xad");
  EXPECT_EQ(IOSUtil::getAppVer(), "1.0.0");
  EXPECT_EQ(IOSUtil::getOritation(), 4);
  EXPECT_TRUE(IOSUtil::isSDKInited());
  EXPECT_TRUE(IOSUtil::getIsWeChatInstall());
  EXPECT_TRUE(IOSUtil::joinQQGroup("12345", "k\xe4\xb8\xad"));

  // The list follows the order of the calls above. A wrapper added to this test needs its entry at
  // the same position.
  const std::vector<std::string> expected = {"initOCCallback",
                                             "initOC",  // the static initialisation, on first use
                                             "login",
                                             "logout",
                                             "vipWithCustomerMehtod",
                                             "enterCommunity",
                                             "accountDelete",
                                             "initSDK",
                                             "AccountManagerView",
                                             "showRPA",
                                             "unreadMessage",
                                             "wechatShare",
                                             "switchAccount",
                                             "setRoleInfo",
                                             "pay",
                                             "shareImage",
                                             "shareContent",
                                             "initApp",
                                             "showAd",
                                             "loadAd",
                                             "enterGame",
                                             "adReport",
                                             "shareToDouyinWithType",
                                             "shareTothirdPlatform",
                                             "shareMsgToWechatWithContent",
                                             "shareImageToWechatWithImageData",
                                             "shareLinkToWechatWithLink",
                                             "exchangeGameProp",
                                             "BindPlatform",
                                             "entryCustomerSmallProgramWithOrgId",
                                             "QueryLocalPriceInapp",
                                             "getQuestionnaireData",
                                             "jumpToAppStoreUpdate",
                                             "saveImageToGallery",
                                             "chooseImage",
                                             "chooseImage",
                                             "initOCCallback",
                                             "getChannelId",
                                             "getSdkName",
                                             "getSysVer",
                                             "getAppVer",
                                             "getOritation",
                                             "isSDKInited",
                                             "getIsWeChatInstall",
                                             "joinQQGroup"};
  // Comparing the whole list finds a wrapper wired to the wrong native function, and also a call
  // that is missing, repeated or out of order.
  EXPECT_EQ(standIn.CallNames(), expected);
  EXPECT_EQ(standIn.Calls("setRoleInfo").at(0)["args"], json::array({info}));
  EXPECT_EQ(standIn.Calls("wechatShare").at(0)["args"], json::array({info}));
  EXPECT_EQ(standIn.Calls("jumpToAppStoreUpdate").at(0)["args"],
            json::array({"https://apps.example/x"}));
  EXPECT_EQ(standIn.Calls("chooseImage").at(0)["args"], json::array({"true"}));
  EXPECT_EQ(standIn.Calls("chooseImage").at(1)["args"], json::array({"false"}));
  // Two different texts show that uin and key are not swapped on the way.
  EXPECT_EQ(standIn.Calls("joinQQGroup").at(0)["args"], json::array({"12345", "k\xe4\xb8\xad"}));
  EXPECT_EQ(standIn.Calls("initApp").at(0)["args"], json::array({"ia"}));
  EXPECT_EQ(log_.Count("BaseIOSSdk init!"), 1);
}

TEST_F(IOSUtilTest, OnIosTheStaticInitialisationHandsOverTheSinkThenCallsInitOCThenLogs) {
  SetUpPlatform(RuntimePlatform::Ios);
  // "early": the application answers from inside initOC, on the calling thread.
  IosStandIn standIn(dir_.path(), {{"delivery", "early"}, {"event", "login"}, {"param", "inside"}});
  std::vector<std::string> got;
  // The first use runs the static initialisation; an event from inside it finds the table made
  // but no callback yet.
  IOSUtil::checkRecordEvent(OCEventKey::login, [&got](const std::string& p) { got.push_back(p); });
  // The application's event came during the static initialisation, before this callback was
  // stored, and it is not kept for later delivery.
  EXPECT_TRUE(got.empty());
  const std::vector<std::string> first = {"initOCCallback", "initOC"};
  EXPECT_EQ(standIn.CallNames(), first);
  ASSERT_EQ(standIn.Deliveries().size(), 1u);
  EXPECT_EQ(standIn.Deliveries()[0]["thread"], "main");
  // The delivery carries no "dropped" mark: the sink was already in the application's hands when
  // initOC sent the event.
  EXPECT_FALSE(standIn.Deliveries()[0].contains("dropped"));
  const int init = log_.IndexOf("BaseIOSSdk init!");
  // Makes sure that the line exists at all, since a negative index for a missing line would
  // satisfy the comparison below.
  ASSERT_GE(init, 0);
  // The initialisation has to finish before the registration that set it off can go on and log its
  // own line.
  EXPECT_LT(init, log_.IndexOf("checkRecordEventlogin"));
  EXPECT_FALSE(log_.Has("checkTriggerEventlogin"));
  // A later call of initOC asks the application again, and now the callback is there.
  IOSUtil::initOC();
  // The text arrives inside initOC on this same thread, so it can be checked straight away. Only
  // the second event is there; the first stays lost.
  EXPECT_EQ(got, std::vector<std::string>{"inside"});
}

TEST_F(IOSUtilTest, OnIosWithoutANativeHostEveryUseFailsUntilOneIsBound) {
  SetUpPlatform(RuntimePlatform::Ios);
  // On iOS an unbound host is an error and does not give the empty text that the other platforms
  // return.
  EXPECT_THROW(IOSUtil::getChannelId(), IOSNativeHostError);
  // Even recording a callback fails, although it needs no native answer, because any first use
  // must pass through the static initialisation.
  EXPECT_THROW(IOSUtil::checkRecordEvent(OCEventKey::login, [](const std::string&) {}),
               IOSNativeHostError);
  // The line is logged only after the native calls have succeeded, so the two failed attempts
  // leave no trace of it.
  EXPECT_FALSE(log_.Has("BaseIOSSdk init!"));
  // Binding a host after the failures is enough: the next use tries the initialisation again and
  // succeeds, so one early call does not spoil the rest of the process.
  IosStandIn standIn(dir_.path(), {{"delivery", "never"}, {"answers", {{"getChannelId", "c"}}}});
  EXPECT_EQ(IOSUtil::getChannelId(), "c");
  EXPECT_EQ(log_.Count("BaseIOSSdk init!"), 1);
  // Once the application has its sink and initOC, another host would miss both: refused.
  EXPECT_THROW(IOSUtil::BindNativeHost(IOSNativeHost::Bind(standIn.Library())), IOSNativeHostError);
}

// --- Binding a library ---

TEST_F(IOSUtilTest, AMissingFunctionOrLibraryIsAnErrorThatNamesIt) {
  // All functions are resolved when the library is loaded, so a gap shows up at once and not at
  // the first call of the missing function. The message must name both the function and the
  // library.
  try {
    IOSNativeHost::Load(VELMOR_IOS_HOST_LACKING_LIBRARY);
    FAIL() << "bound a library without velmor_ios_getOritation";
  } catch (const engine::NativeLibraryError& e) {
    EXPECT_NE(std::string(e.what()).find("velmor_ios_getOritation"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(VELMOR_IOS_HOST_LACKING_LIBRARY), std::string::npos)
        << e.what();
  }
  const std::string missing = dir_ / "nothing.so";
  const std::string notALibrary = dir_ / "text.so";
  // A file that exists but cannot be loaded is a different failure from a path that does not
  // exist. Both must end in the same error type with the path in its text.
  t::WriteFile(notALibrary, "not a library");
  for (const std::string& path : {missing, notALibrary}) {
    try {
      IOSNativeHost::Load(path);
      FAIL() << path;
    } catch (const engine::NativeLibraryError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
  // The complete library loads through the same path, which shows that the errors above come from
  // the libraries and not from Load itself.
  EXPECT_NO_THROW(IOSNativeHost::Load(VELMOR_IOS_HOST_STANDIN_LIBRARY));
}

TEST_F(IOSUtilTest, TheStandInRefusesABadConfigurationSayingWhy) {
  // Each case breaks one rule: an unknown delivery, a negative delay, zero events, an unknown
  // event name, a number where a text is due, an answer for an unknown function, and an unknown
  // setting. A misspelt setting thus fails loudly instead of leaving a test on defaults.
  const json cases[] = {
      {{"delivery", "sometimes"}},
      {{"delayMs", -1}},
      {{"times", 0}},
      {{"event", "nosuchevent"}},
      {{"answers", {{"getChannelId", 5}}}},
      {{"answers", {{"getNothing", ""}}}},
      {{"colour", "blue"}},
  };
  for (const json& config : cases) {
    try {
      IosStandIn standIn(dir_.path(), config, /*bind=*/false);
      // ADD_FAILURE records the problem and lets the loop go on to the remaining cases, where FAIL
      // would leave the test at the first one.
      ADD_FAILURE() << "took " << config.dump();
    } catch (const std::runtime_error& e) {
      // The fixed words in the message tell a refused configuration from any other runtime_error
      // that the constructor might throw.
      EXPECT_NE(std::string(e.what()).find("stand-in configuration"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace velmor::host::sdk::ios
