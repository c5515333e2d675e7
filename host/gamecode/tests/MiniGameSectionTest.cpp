// velmor.minigame from the game code's side: callbacks in the slots, records through the JSON
// mapper, and missing page functions as Lua errors.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/code/CodeRuntime.h"
#include "engine/code/CodeRuntimeError.h"
#include "engine/page/LocalPageFunctions.h"
#include "engine/page/PageEntryPoints.h"
#include "host/config/tests/HostTestPackage.h"
#include "host/gamecode/VelmorModule.h"

namespace velmor::host {
namespace {

using engine::code::CodeRuntime;
using engine::page::PageValue;

// The local binding, keeping the text arguments the host hands the page.
class RecordingPage : public engine::page::LocalPageFunctions {
 public:
  // Writes the call as its name followed by a space and the text of each argument, so an empty
  // text leaves a trailing space. The line is stored before the call is passed on, so calls that
  // then fail as missing are recorded too.
  PageValue Call(std::string_view name, const std::vector<PageValue>& args) override {
    std::string line(name);
    for (const PageValue& a : args) line += " " + engine::page::PageText(a);
    calls.push_back(line);
    return LocalPageFunctions::Call(name, args);
  }
  std::vector<std::string> calls;
};

class MiniGameSectionTest : public ::testing::Test {
 protected:
  // Puts the recording page in place before the Lua state is renewed, so page calls made by the
  // game code in a test land in page_.
  void SetUp() override {
    engine::DeviceProfile profile;
    profile.dataDirectory = dir_ / "data";
    const std::string package =
        testing::WritePackage(dir_, testing::BasePackage(), testing::PackageForm::Folder);
    engine::Application::Setup(engine::ApplicationPackage::Open(package), profile);
    engine::page::PageFunctions::Install(page_);
    CodeRuntime::Reset();
    VelmorModule::Register();
  }
  // Takes this test's page out again, so later tests do not go on recording into it.
  void TearDown() override { engine::page::PageFunctions::Install(nullptr); }

  // Loads the snippet as a new global function T and returns its result as text. Globals survive
  // from one Run to the next within a test, which is how callbacks leave results for later checks.
  std::string Run(const std::string& code) {
    CodeRuntime::Instance().LoadAssembly("t" + std::to_string(++files_),
                                         "function T() " + code + " end");
    return CodeRuntime::Instance().CallFunction("T");
  }
  // Plays the page's part by calling an entry point of the handler object; the default argument
  // serves entries that carry no value.
  static void Deliver(const char* entry, const PageValue& arg = {}) {
    engine::page::PageEntryPoints::Deliver("XgSdkHandler", entry, arg);
  }

  testing::TempDir dir_;
  std::shared_ptr<RecordingPage> page_ = std::make_shared<RecordingPage>();
  int files_ = 0;
};

TEST_F(MiniGameSectionTest, InitSdkAndSecurityCheckAnswerTheGameCodeAtOnce) {
  // The callbacks run during the calls themselves, so the list is already filled in call order
  // when it is joined. The last two calls pass no callbacks and add nothing, which shows that
  // callbacks may be left out.
  EXPECT_EQ(Run(R"(
    local Xg = velmor.minigame.Xg
    local got = {}
    Xg.InitSDK(function(r) got[#got + 1] = 'init[' .. r.openId .. '|' .. r.subChannel .. ']' end)
    Xg.SecCheck.msgSecCheck('hello', function() got[#got + 1] = 'ok' end,
                            function(e) got[#got + 1] = 'fail' .. e end)
    Xg.SVip.isShowSvipEntrance(function(v) got[#got + 1] = 'svip' .. v end)
    got[#got + 1] = tostring(Xg.Dot.IsNew())
    Xg.InitSDK()
    Xg.SecCheck.mediaCheckAsync('m')
    return table.concat(got, ' '))"),
            "init[|] ok svip0 false");
  // The page's later results reach the stored Lua callbacks, once.
  Run("later = {} velmor.minigame.Xg.InitSDK(function(r) later[#later + 1] = r.openId end)");
  Deliver("XgInitCallback", std::string(R"({"openId":"o-7"})"));
  Deliver("XgInitCallback", std::string(R"({"openId":"o-8"})"));
  // The list holds the empty id of the immediate answer and then "o-7", hence the leading comma.
  // The immediate answer therefore leaves the stored callback in place, the first delivery uses it
  // up, and "o-8" finds none.
  EXPECT_EQ(Run("return table.concat(later, ',')"), ",o-7");
  // Also when the request comes from inside a coroutine.
  EXPECT_EQ(Run(R"(
    local seen
    coroutine.wrap(function()
      velmor.minigame.Xg.SecCheck.msgSecCheck('c', function() seen = 'passed' end)
      coroutine.yield()
    end)()
    return seen)"),
            "passed");
}

TEST_F(MiniGameSectionTest, MissingPageFunctionsRaiseLuaErrorsNamingThem) {
  // Pairs a game call with the page function it ends in; the names differ, as with Dot.Send and
  // XgSend.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"velmor.minigame.Xg.Dot.Send('k')", "XgSend"},
      {"velmor.minigame.Xg.Dot.Recharge()", "XgRecharge"},
      {"velmor.minigame.Xg.KeFu({showMessageCard = true})", "XgKeFu"},
      {"velmor.minigame.Xg.XgKeFu.showPic()", "XgShowPic"},
  };
  for (const auto& [call, function] : cases) {
    const std::string got =
        Run("local ok, err = pcall(function() " + call + " end) return tostring(ok) .. ' ' .. err");
    // Searching backwards from position 0 matches only at the start, so this checks that the text
    // begins with "false ".
    EXPECT_EQ(got.rfind("false ", 0), 0u) << got;
    EXPECT_NE(got.find("missing page function " + function), std::string::npos) << got;
  }
  // Bad arguments are refused before anything reaches the page.
  page_->calls.clear();
  const std::string bad =
      Run("local ok, err = pcall(velmor.minigame.Xg.Pay, {payMoney = 'lots'}) return err");
  // The text 'lots' cannot fill the numeric payMoney, and the error names the record type being
  // read.
  EXPECT_NE(bad.find("XgPayData"), std::string::npos) << bad;
  EXPECT_TRUE(page_->calls.empty());
}

TEST_F(MiniGameSectionTest, RecordsReachThePageAsTheMappersJsonAndCallbacksStayBehind) {
  Run(R"(
    pay = {orderId = 'o-1', payMoney = 6, unknown = 'dropped',
           success = function() paid = (paid or 0) + 1 end, fail = function() failed = true end}
    velmor.minigame.Xg.Pay(pay)
    velmor.minigame.Xg.JiaQunUrl({success = function(url) group = url end})
  )");
  // The page gets the mapper's fields in the mapper's order: those the game left out have
  // defaults, such as buyRate 1, while the unknown key and both functions are absent.
  EXPECT_EQ(page_->calls.at(0),
            R"(XgPay {"userId":"","orderId":"o-1","payMoney":6,"buyRate":1,"value":1,)"
            R"("exValue":"","payDesc":""})");
  // This record held nothing but a callback, and the page function is called without arguments.
  EXPECT_EQ(page_->calls.at(1), "XgJiaQunUrl");
  // The handler holds the callbacks now; the game's record does not.
  EXPECT_EQ(Run("return tostring(pay.success) .. tostring(pay.fail) .. pay.orderId"), "nilnilo-1");
  // The success callback is used up by the first delivery, so the second changes nothing and paid
  // stays at 1.
  Deliver("XgPaySuccCallback");
  Deliver("XgPaySuccCallback");
  Deliver("XgJiaQunUrlSuccCallback", std::string("https://group"));
  EXPECT_EQ(Run("return tostring(paid) .. tostring(failed) .. group"), "1nilhttps://group");
  // The fail callback is still stored after the success was delivered, so this entry runs it.
  Deliver("XgPayFailCallback");
  EXPECT_EQ(Run("return tostring(failed)"), "true");
}

TEST_F(MiniGameSectionTest, ShareCallbackGetsAResolverAndIsKeptThoughTheShareFails) {
  // The call raises an error because the page function is missing, but the callback was stored
  // before that. The callback keeps its resolver in a global for the later snippet.
  const std::string failed = Run(R"(
    shares = 0
    local ok, err = pcall(velmor.minigame.Xg.Dot.OnShareAppMessage, {title = 'T'},
                          function(resolve) shares = shares + 1 resolver = resolve end)
    return err)");
  EXPECT_NE(failed.find("XgOnShareAppMessage"), std::string::npos) << failed;
  // The line is there although the call failed, because the page records before it passes the call
  // on. The space at the end comes from a second argument with empty text.
  EXPECT_EQ(page_->calls.at(0),
            R"(XgOnShareAppMessage {"title":"T","imageUrl":"","query":"","imageUrlId":"",)"
            R"("toCurrentGroup":false,"path":""} )");
  // Unlike the pay callbacks, the share callback stays in its slot after a delivery, so two
  // deliveries count two shares.
  Deliver("XgOnShareAppMessageCallback");
  Deliver("XgOnShareAppMessageCallback");
  EXPECT_EQ(Run("return shares"), "2");
  // Calling the resolver sends the game's record to a second page function. That one is missing as
  // well, so the error comes back through pcall, but the recorded line shows the record with its
  // defaults filled in.
  const std::string resolved =
      Run("local ok, err = pcall(resolver, {query = 'q=1'}) return tostring(ok) .. err");
  EXPECT_NE(resolved.find("missing page function XgOnShareAppMessageResolve"), std::string::npos);
  EXPECT_EQ(page_->calls.back(),
            R"(XgOnShareAppMessageResolve {"title":"","imageUrl":"","query":"q=1",)"
            R"("imageUrlId":"","toCurrentGroup":false,"path":""})");
}

TEST_F(MiniGameSectionTest, WeChatFunctionsGiveEmptyTextsAndDouyinIsThere) {
  // The brackets show that both queries give empty texts, while the final "true" comes from the
  // DYFunc instance.
  EXPECT_EQ(Run(R"(
    local wx = velmor.minigame.WXFunc
    wx.InitSDK() wx.Login() wx.Pay('{}') wx.AdReport('a') wx.GameReport('g')
    return '[' .. wx.GetJSConf() .. wx.CallCustom('c') .. ']' ..
           tostring(velmor.minigame.DYFunc.Instance()))"),
            "[]true");
  // Seven matches the WXFunc calls above, five without a result and two queries; asking for the
  // DYFunc instance adds none.
  EXPECT_EQ(page_->calls.size(), 7u);
}

}  // namespace
}  // namespace velmor::host
