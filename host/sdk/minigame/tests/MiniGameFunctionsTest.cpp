// The mini-game wrappers on a build without a page: which page functions answer at once,
// which fail as missing (after the state was stored), what the page's results do to the
// callback slots, and the JSON texts the page is handed.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/tests/LogCapture.h"
#include "engine/json/Json.h"
#include "engine/log/Log.h"
#include "engine/page/LocalPageFunctions.h"
#include "engine/page/PageEntryPoints.h"
#include "engine/scene/SceneObject.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/sdk/minigame/DYFunc.h"
#include "host/sdk/minigame/WXFunc.h"
#include "host/sdk/minigame/Xg.h"
#include "host/sdk/minigame/XgH5PayData.h"
#include "host/sdk/minigame/XgMidasData.h"

namespace velmor::host::XgSdk {
namespace {

using engine::page::MissingPageFunctionError;
using engine::page::PageEntryPoints;
using engine::page::PageValue;

// One recorded call. The arguments are a copy taken before the call ran, so they can be compared
// even when the call itself threw.
struct PageCall {
  std::string name;
  std::vector<PageValue> args;
};

// The local binding, recording every call the host makes before it runs (or fails).
class RecordingPage : public engine::page::LocalPageFunctions {
 public:
  // Records first and forwards second, because the base call throws for functions that need a
  // page. Recorded afterwards, those calls would never appear in `calls`.
  PageValue Call(std::string_view name, const std::vector<PageValue>& args) override {
    calls.push_back({std::string(name), args});
    return LocalPageFunctions::Call(name, args);
  }
  // Kept in call order for the whole test. A test that repeats a function has to clear the list
  // before it asks CallOf for it again.
  std::vector<PageCall> calls;
};

// Gives each test its own package folder, an application set up as playing, and a recording page
// that the wrappers' calls end up in.
class MiniGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Setup(true);
    engine::page::PageFunctions::Install(page_);
  }
  // Undoes the installation from SetUp, so this test's recording page does not go on serving
  // whatever runs next.
  void TearDown() override { engine::page::PageFunctions::Install(nullptr); }

  // Takes the play state as a parameter because one test calls it a second time with false. It
  // writes the package into the test's folder again and opens it from there.
  void Setup(bool playing) {
    engine::DeviceProfile profile;
    profile.dataDirectory = dir_ / "data";
    profile.isPlaying = playing;
    const std::string package =
        testing::WritePackage(dir_, testing::BasePackage(), testing::PackageForm::Folder);
    engine::Application::Setup(engine::ApplicationPackage::Open(package), profile);
  }

  // The one call of `name` so far (fails the test when there is not exactly one).
  PageCall CallOf(const std::string& name) const {
    // A wrong count is reported without stopping the test. The caller then gets the first match,
    // or an empty PageCall whose args.at(0) throws instead of reading past the end.
    std::vector<PageCall> found;
    for (const PageCall& c : page_->calls) {
      if (c.name == name) found.push_back(c);
    }
    EXPECT_EQ(found.size(), 1u) << name;
    return found.empty() ? PageCall{} : found[0];
  }
  static std::string Text(const PageValue& v) { return engine::page::PageText(v); }
  // Plays the page's part by naming the handler's scene object and an entry point on it. The
  // default argument serves entry points that take no value.
  static bool Deliver(const char* entry, const PageValue& arg = {}) {
    return PageEntryPoints::Deliver("XgSdkHandler", entry, arg);
  }

  testing::TempDir dir_;
  // Shared, since the installed binding and the test both use it: the wrappers call through it
  // while the test reads its `calls`.
  std::shared_ptr<RecordingPage> page_ = std::make_shared<RecordingPage>();
};

// The callback runs twice in all: first for the local empty answer during InitSDK, then for the
// page's own result. Only the second empties the slot.
TEST_F(MiniGameTest, InitSdkAnswersAtOnceWithAnEmptyResultAndStaysPending) {
  std::vector<XgInitCallbackResult> got;
  Xg::InitSDK([&](const XgInitCallbackResult& r) { got.push_back(r); });
  // Answered before InitSDK returned.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].openId, "");
  EXPECT_EQ(got[0].subChannel, "");
  EXPECT_EQ(CallOf("XgInitSdk").args.size(), 0u);
  // The local answer leaves the slot set: the page's result still reaches it, once.
  EXPECT_TRUE(Deliver("XgInitCallback", std::string(R"({"openId":"o-1"})")));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].openId, "o-1");
  EXPECT_EQ(got[1].subChannel, "");  // missing member: its default
  // The "o-1" result used up the callback, so "o-2" finds an empty slot and the count stays at 2.
  Deliver("XgInitCallback", std::string(R"({"openId":"o-2","subChannel":"s"})"));
  EXPECT_EQ(got.size(), 2u);

  // Without a callback nothing is visible (and nothing fails).
  Xg::InitSDK();
  Deliver("XgInitCallback", std::string("{}"));
  EXPECT_EQ(got.size(), 2u);
}

// Text that cannot be parsed neither runs the callback nor uses it up, so the valid result after
// it still arrives. The unknown member "extra" is ignored.
TEST_F(MiniGameTest, InitCallbackTakesTheFullResultAndKeepsPendingOnUnreadableText) {
  XgSdkHandler& handler = *XgSdkHandler::Instance();
  std::vector<XgInitCallbackResult> got;
  handler.InitSDK([&](const XgInitCallbackResult& r) { got.push_back(r); });
  // Drops the local answer that InitSDK gave at once, so that only the two direct entry point
  // calls below are counted.
  got.clear();
  handler.XgInitCallback("{broken");
  EXPECT_TRUE(got.empty());
  handler.XgInitCallback(R"({"openId":"o","subChannel":"wx-7","extra":1})");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].openId, "o");
  EXPECT_EQ(got[0].subChannel, "wx-7");
}

// One row per checking wrapper: the wrapper itself, the page function it has to reach and the
// entry point that delivers its failure.
struct CheckCase {
  const char* name;
  void (*check)(const std::string&, XgSdkHandler::VoidCallback, XgSdkHandler::TextCallback);
  const char* pageFunction;
  const char* failEntry;
};
// gtest finds this overload through the argument's namespace and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// Joins the recording page fixture with a parameter, so the same test body runs for both rows.
class SecurityCheckTest : public MiniGameTest, public ::testing::WithParamInterface<CheckCase> {};

// The local binding reports success during the call but leaves both callbacks stored. The first
// late failure then uses up the fail slot, so "refused" arrives and "again" does not.
TEST_P(SecurityCheckTest, SucceedsAtOnceAndNeverFails) {
  const CheckCase& c = GetParam();
  int successes = 0;
  std::vector<std::string> failures;
  c.check(
      "t", [&] { ++successes; }, [&](const std::string& e) { failures.push_back(e); });
  EXPECT_EQ(successes, 1);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(Text(CallOf(c.pageFunction).args.at(0)), "t");
  // Both slots stay set: a late page answer of either kind still arrives, once.
  Deliver(c.failEntry, std::string("refused"));
  Deliver(c.failEntry, std::string("again"));
  EXPECT_EQ(failures, std::vector<std::string>{"refused"});
  EXPECT_EQ(successes, 1);
  // Without callbacks nothing happens.
  c.check("t", nullptr, nullptr);
  EXPECT_EQ(successes, 1);
}

// The lambda supplies the last part of each test's name, as in
// Checks/SecurityCheckTest.SucceedsAtOnceAndNeverFails/msgSecCheck. gtest accepts only letters,
// digits and underscores there and needs the names to differ, which binds the `name` field of new
// rows.
INSTANTIATE_TEST_SUITE_P(
    Checks, SecurityCheckTest,
    ::testing::Values(CheckCase{"msgSecCheck", &Xg::SecCheck::msgSecCheck, "XgMsgSecCheck",
                                "XgMsgSecCheckFailCallback"},
                      CheckCase{"mediaCheckAsync", &Xg::SecCheck::mediaCheckAsync,
                                "XgMediaCheckAsync", "XgMediaCheckAsyncFailCallback"}),
    [](const auto& info) { return std::string(info.param.name); });

// The 0 is the local answer given during the call. The page's 2 then uses up the callback, so 3 is
// dropped and the list ends as 0, 2.
TEST_F(MiniGameTest, SuperVipQueryAnswersZeroAndIsNewIsFalse) {
  std::vector<std::int32_t> got;
  Xg::SVip::isShowSvipEntrance([&](std::int32_t v) { got.push_back(v); });
  EXPECT_EQ(got, std::vector<std::int32_t>{0});
  Deliver("XgIsShowSvipEntranceCallback", std::int32_t{2});
  Deliver("XgIsShowSvipEntranceCallback", std::int32_t{3});
  EXPECT_EQ(got, (std::vector<std::int32_t>{0, 2}));
  EXPECT_FALSE(Xg::Dot::IsNew());
}

// Every page-only function fails with the missing-method error naming it, and reaches the page
// with the arguments (records as the mapper's JSON) that the wrapper passes.
TEST_F(MiniGameTest, PageOnlyFunctionsFailNamingTheFunctionWithTheirArguments) {
  // Each record changes only one or two fields, so the expected texts show both that a set value
  // travels and that untouched members are still written with their defaults.
  XgShareAppMessageOption share;
  share.title = "t";
  share.toCurrentGroup = true;
  XgShareTimelineOption timeline;
  timeline.imagePreviewUrl = "p";
  XgMessageInfo card;
  card.showMessageCard = true;
  card.sendMessageTitle = "标题";
  // Holds std::function rather than a plain function pointer because some calls capture the
  // records above by reference. Those records have to live until the loop has run.
  struct Case {
    const char* function;
    std::function<void()> call;
    std::vector<PageValue> args;
  };
  // The texts expected when a wrapper is given no option: a complete record with default members,
  // not an empty or null text.
  const std::string defaultShare =
      R"({"title":"","imageUrl":"","query":"","imageUrlId":"","toCurrentGroup":false,"path":""})";
  const std::string defaultTimeline =
      R"({"title":"","imageUrl":"","imageUrlId":"","imagePreviewUrl":"","imagePreviewUrlId":"",)"
      R"("query":"","path":""})";
  // The rows also pin the default arguments: Auth sends an empty text and Recharge sends 0. Null
  // is not treated alike everywhere: a missing share option is sent as the default record, while
  // JiaQun and openConversation without a card send the text "null".
  const std::vector<Case> cases = {
      {"XgSend", [] { Xg::Dot::Send("k"); }, {std::string("k")}},
      {"XgAuth", [] { Xg::Dot::Auth(); }, {std::string("")}},
      {"XgVideoCount", [] { Xg::Dot::VideoCount(); }, {}},
      {"XgShareCount", [] { Xg::Dot::ShareCount(); }, {}},
      {"XgDeepAuth", [] { Xg::Dot::DeepAuth(); }, {}},
      {"XgReportUserData", [] { Xg::Dot::ReportUserData(); }, {}},
      {"XgRecharge", [] { Xg::Dot::Recharge(); }, {std::int32_t{0}}},
      {"XgNewUserFilter",
       [] { Xg::Dot::NewUserFilter(4, "n"); },
       {std::int32_t{4}, std::string("n")}},
      {"XgVideoFilter",
       [] { Xg::Dot::VideoFilter(5, "v", 1); },
       {std::int32_t{5}, std::string("v"), std::int32_t{1}}},
      {"XgPayFilter",
       [] { Xg::Dot::PayFilter(6, "p", 0); },
       {std::int32_t{6}, std::string("p"), std::int32_t{0}}},
      {"XgOnShareAppMessage",
       [&] { Xg::Dot::OnShareAppMessage(&share); },
       {std::string(
            R"({"title":"t","imageUrl":"","query":"","imageUrlId":"","toCurrentGroup":true,"path":""})"),
        false}},
      {"XgShareAppMessage", [] { Xg::Dot::ShareAppMessage(nullptr); }, {defaultShare}},
      {"XgOnShareTimeline",
       [&] { Xg::Dot::OnShareTimeline(&timeline); },
       {std::string(R"({"title":"","imageUrl":"","imageUrlId":"","imagePreviewUrl":"p",)"
                    R"("imagePreviewUrlId":"","query":"","path":""})")}},
      {"XgKeFu",
       [&] { Xg::KeFu(&card); },
       {std::string(R"({"showMessageCard":true,"sendMessageTitle":"标题","sendMessageImg":""})")}},
      {"XgJiaQun", [] { Xg::JiaQun(); }, {std::string("null")}},
      {"XgShowSvipPage", [] { Xg::SVip::showSvipPage(); }, {}},
      {"XgShowPic", [] { Xg::XgKeFu::showPic(); }, {}},
      {"XgOpenConversation", [] { Xg::XgKeFu::openConversation(); }, {std::string("null")}},
  };
  // Arguments are compared after the catch, which works because the page records a call before it
  // throws. CallOf also demands that each function was reached exactly once, so a function name
  // may appear in only one row.
  for (const Case& c : cases) {
    try {
      c.call();
      // Reports without leaving the loop, so one wrapper that returns normally does not hide the
      // results of the rows after it.
      ADD_FAILURE() << c.function << " did not fail";
    } catch (const MissingPageFunctionError& e) {
      EXPECT_EQ(e.function(), c.function);
      EXPECT_NE(std::string(e.what()).find(c.function), std::string::npos) << e.what();
    }
    EXPECT_EQ(CallOf(c.function).args, c.args) << c.function;
  }
  // A missing timeline option is the default one.
  page_->calls.clear();
  // The loop has already made one XgOnShareTimeline call, and CallOf accepts exactly one, hence
  // the emptied list before this second call.
  EXPECT_THROW(Xg::Dot::OnShareTimeline(nullptr), MissingPageFunctionError);
  EXPECT_EQ(CallOf("XgOnShareTimeline").args, std::vector<PageValue>{defaultTimeline});
}

// The callback is stored before the page function is called, so the exception does not lose it.
// Unlike the init and pay callbacks it is not used up by firing: each delivery runs it until
// another request takes its place.
TEST_F(MiniGameTest, ShareCallbackIsKeptThoughThePageFunctionFailsAndFiresEveryTime) {
  int calls = 0;
  // Keeps the resolver's address after the callback has returned. That works because the handler
  // passes a reference to one shared resolver and not to a temporary.
  const XgSdkHandler::ShareResolver* handed = nullptr;
  EXPECT_THROW(Xg::Dot::OnShareAppMessage(nullptr,
                                          [&](const XgSdkHandler::ShareResolver& resolve) {
                                            ++calls;
                                            handed = &resolve;
                                          }),
               MissingPageFunctionError);
  // A missing option went out as the default one, not as a promise.
  const PageCall sent = CallOf("XgOnShareAppMessage");
  EXPECT_EQ(
      Text(sent.args.at(0)),
      R"({"title":"","imageUrl":"","query":"","imageUrlId":"","toCurrentGroup":false,"path":""})");
  EXPECT_EQ(sent.args.at(1), PageValue(false));

  EXPECT_TRUE(Deliver("XgOnShareAppMessageCallback"));
  EXPECT_TRUE(Deliver("XgOnShareAppMessageCallback"));
  EXPECT_EQ(calls, 2);
  // One shared resolver; it hands the page the option's JSON.
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed, &XgSdkHandler::Resolver());
  XgShareAppMessageOption option;
  option.query = "a=1";
  // Calling the resolver goes straight to the page. The local binding has no such function and
  // throws, but the option's text has been recorded by then.
  EXPECT_THROW((*handed)(&option), MissingPageFunctionError);
  EXPECT_EQ(
      Text(CallOf("XgOnShareAppMessageResolve").args.at(0)),
      R"({"title":"","imageUrl":"","query":"a=1","imageUrlId":"","toCurrentGroup":false,"path":""})");

  // The next request replaces the callback.
  int second = 0;
  EXPECT_THROW(
      Xg::Dot::OnShareAppMessage(nullptr, [&](const XgSdkHandler::ShareResolver&) { ++second; }),
      MissingPageFunctionError);
  // Only the newer callback runs: `calls` stays at 2 while `second` becomes 1.
  Deliver("XgOnShareAppMessageCallback");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(second, 1);
}

// Pay takes the callbacks out of the caller's record, so that record ends up without them and
// would carry none into a second payment unless they are set again.
TEST_F(MiniGameTest, PayMovesTheRecordsCallbacksIntoTheHandlerWhichFireOnceEach) {
  XgPayData pay;
  pay.orderId = "o-9";
  pay.payMoney = 600;
  int succ = 0;
  int fail = 0;
  pay.success = [&] { ++succ; };
  pay.fail = [&] { ++fail; };
  // Returns normally although no page is there: the local binding accepts XgPay but gives no
  // result, so both callbacks wait for a delivery.
  Xg::Pay(pay);
  EXPECT_FALSE(pay.success);
  EXPECT_FALSE(pay.fail);
  // The page gets the data fields only; nothing answers without a page.
  EXPECT_EQ(Text(CallOf("XgPay").args.at(0)),
            R"({"userId":"","orderId":"o-9","payMoney":600,"buyRate":1,"value":1,"exValue":"",)"
            R"("payDesc":""})");
  EXPECT_EQ(succ + fail, 0);

  // The result tells that the entry point was found. The counters below tell whether a callback
  // ran.
  EXPECT_TRUE(Deliver("XgPaySuccCallback"));
  Deliver("XgPaySuccCallback");  // the slot is empty now: nothing
  EXPECT_EQ(succ, 1);
  EXPECT_EQ(fail, 0);
  // Firing one of the pair left the other.
  Deliver("XgPayFailCallback");
  Deliver("XgPayFailCallback");
  EXPECT_EQ(fail, 1);
}

// Success and failure have separate slots. Delivering the failure first does not cancel the
// success, so both arrive in delivery order, and "url2" finds the success slot already used up.
TEST_F(MiniGameTest, JiaQunUrlMovesBothCallbacksAndNeitherFiresUntilThePageAnswers) {
  XgJiaQunUrlInfo info;
  std::vector<std::string> got;
  info.success = [&](const std::string& r) { got.push_back("succ:" + r); };
  info.fail = [&](const std::string& e) { got.push_back("fail:" + e); };
  Xg::JiaQunUrl(info);
  EXPECT_FALSE(info.success);
  EXPECT_FALSE(info.fail);
  EXPECT_EQ(CallOf("XgJiaQunUrl").args.size(), 0u);
  EXPECT_TRUE(got.empty());
  Deliver("XgJiaQunUrlFailCallback", std::string("e"));
  Deliver("XgJiaQunUrlSuccCallback", std::string("url"));
  Deliver("XgJiaQunUrlSuccCallback", std::string("url2"));
  EXPECT_EQ(got, (std::vector<std::string>{"fail:e", "succ:url"}));
}

// Deliver reports whether the object and entry point exist, not whether a callback ran. It is
// false before the handler is created and true afterwards, even with empty slots.
TEST_F(MiniGameTest, WebAndMidasPaymentEntriesFireOnlyWhatSomethingStored) {
  // The page finds no handler before something made one.
  EXPECT_FALSE(Deliver("XgPaySuccCallback"));
  // The first Instance() call creates the handler, which makes it reachable under its object name
  // for the deliveries below.
  ASSERT_TRUE(XgSdkHandler::Instance());
  // No host operation fills these slots: their entry points find them empty.
  EXPECT_TRUE(Deliver("XgH5PayCallback"));
  EXPECT_TRUE(Deliver("XgMidasCallback"));
  // Unknown entry points and objects are refused.
  EXPECT_FALSE(Deliver("XgNoSuchCallback"));
  EXPECT_FALSE(PageEntryPoints::Deliver("NoSuchObject", "XgPaySuccCallback"));
}

// Stored callbacks belong to the handler and go with it when its scene object is destroyed. The
// next Instance() call makes a new handler under the same object name.
TEST_F(MiniGameTest, DestroyedHandlerComesBackWithEmptySlots) {
  int succ = 0;
  XgPayData pay;
  pay.success = [&] { ++succ; };
  Xg::Pay(pay);
  engine::Ref<XgSdkHandler> first = XgSdkHandler::Instance();
  ASSERT_TRUE(first);
  EXPECT_EQ(engine::SceneObject::Find("XgSdkHandler"), first->sceneObject());
  // The frame that follows belongs to the destruction: the Ref is expected to read false only
  // after it has run.
  engine::Destroy(first->sceneObject());
  engine::FrameLoop::Main().RunFrame();
  EXPECT_FALSE(first);

  engine::Ref<XgSdkHandler> second = XgSdkHandler::Instance();
  ASSERT_TRUE(second);
  EXPECT_NE(second.Get(), first.Get());
  // True because the new handler answers to the old name. The payment callback went with the first
  // handler, so succ stays 0.
  EXPECT_TRUE(Deliver("XgPaySuccCallback"));
  EXPECT_EQ(succ, 0);
  EXPECT_EQ(XgSdkHandler::Instance().Get(), second.Get());
}

// The records' JSON texts, as the mapper writes them: members in field order, no callbacks.
TEST_F(MiniGameTest, RecordsTravelAsTheirExactJsonTexts) {
  XgH5PayData h5;
  // Set on purpose, so the exact comparison below would show it if a callback ever got into the
  // text.
  h5.success = [] {};
  XgMidasData midas;
  midas.offerId = "of";
  XgInitCallbackResult init;
  init.subChannel = "c";
  // Apart from the set members these texts pin the defaults, which are not all zero: payMoney,
  // buyRate and value start at 1.
  EXPECT_EQ(engine::Json::ToJson(h5),
            R"({"userId":"","orderId":"","payMoney":1,"value":1,"exValue":"","payDesc":""})");
  EXPECT_EQ(engine::Json::ToJson(midas),
            R"({"userId":"","orderId":"","offerId":"of","payMoney":1,"buyRate":1,"value":1,)"
            R"("exValue":"","payDesc":""})");
  EXPECT_EQ(engine::Json::ToJson(init), R"({"openId":"","subChannel":"c"})");
  EXPECT_EQ(engine::Json::ToJson(XgMessageInfo()),
            R"({"showMessageCard":false,"sendMessageTitle":"","sendMessageImg":""})");
}

// Each wrapper makes exactly one page call, and none of them throws with the local binding. The
// two that return a text give an empty one.
TEST_F(MiniGameTest, WeChatFunctionsDoNothingAndReturnEmptyTexts) {
  engine::Ref<WXFunc> wx = WXFunc::Instance();
  ASSERT_TRUE(wx);
  EXPECT_EQ(engine::SceneObject::Find("WXFunc"), wx->sceneObject());
  EXPECT_EQ(WXFunc::Instance().Get(), wx.Get());
  wx->InitSDK();
  wx->Login();
  wx->Pay("{\"p\":1}");
  wx->AdReport("a");
  wx->GameReport("g");
  EXPECT_EQ(wx->GetJSConf(), "");
  EXPECT_EQ(wx->CallCustom("c"), "");
  // Comparing the whole list checks the order too, and shows that Instance() makes no page call of
  // its own. The function names must match letter for letter, capitals such as those in
  // JB_AdRePort included.
  std::vector<std::string> names;
  for (const PageCall& c : page_->calls) names.push_back(c.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"JB_InitMiniGame", "JB_Login", "JB_StartPay", "JB_AdRePort",
                                      "JB_GameRePort", "JB_Conf", "JB_CallCustom"}));
  EXPECT_EQ(Text(CallOf("JB_StartPay").args.at(0)), "{\"p\":1}");
  EXPECT_EQ(Text(CallOf("JB_CallCustom").args.at(0)), "c");
  // Compared with nullptr directly, unlike the Ref that WXFunc hands out. Repeated calls have to
  // give the same object.
  EXPECT_NE(DYFunc::Instance(), nullptr);
  EXPECT_EQ(DYFunc::Instance(), DYFunc::Instance());
}

// Both Instance() calls return nothing and log one error each, and no "WXFunc" object is left in
// the scene.
TEST_F(MiniGameTest, OutsidePlayModeWeChatAndDouyinRefuseWithTheirError) {
  Setup(false);
  // Starts after the second Setup, so the captured errors are those of the calls below.
  engine::testing::LogCapture errors(engine::LogType::Error);
  EXPECT_FALSE(WXFunc::Instance());
  EXPECT_EQ(DYFunc::Instance(), nullptr);
  // The two lines are equal because DYFunc logs the same text as WXFunc.
  EXPECT_EQ(errors.lines, (std::vector<std::string>{"不支持在非播放模式下调用WX接口",
                                                    "不支持在非播放模式下调用WX接口"}));
  EXPECT_FALSE(engine::SceneObject::Find("WXFunc"));
  // The Xg handler has no such check.
  EXPECT_TRUE(XgSdkHandler::Instance());
}

// The immediate answers come from LocalPageFunctions and not from the wrappers. A page derived
// directly from PageFunctions therefore gives no init result during the call, and `answers` stays
// 0 until one is delivered.
TEST_F(MiniGameTest, WithAnotherBindingNoLocalBehaviourIsAdded) {
  // A page binding of its own (as the browser build installs) answers everything itself.
  struct Page : engine::page::PageFunctions {
    PageValue Call(std::string_view name, const std::vector<PageValue>&) override {
      names.push_back(std::string(name));
      // XgIsNew is the one call here whose result the test reads, so it alone needs a value. The
      // others get an empty one.
      return name == "XgIsNew" ? PageValue(true) : PageValue();
    }
    std::vector<std::string> names;
  };
  auto page = std::make_shared<Page>();
  // Takes the place of the recording page from SetUp. TearDown uninstalls whichever page is
  // current, so nothing has to be restored here.
  engine::page::PageFunctions::Install(page);
  int answers = 0;
  Xg::InitSDK([&](const XgInitCallbackResult&) { ++answers; });
  Xg::Dot::Send("k");
  EXPECT_TRUE(Xg::Dot::IsNew());
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(page->names, (std::vector<std::string>{"XgInitSdk", "XgSend", "XgIsNew"}));
  // An empty JSON object is readable text with its members missing, so it counts as a result and
  // runs the callback, unlike broken text.
  Deliver("XgInitCallback", std::string("{}"));
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace velmor::host::XgSdk
