/*
 * Turns game requests into page function calls and brings the page's answers back to the callbacks
 * kept for them. On the way out, an operation stores its callbacks before it calls the page,
 * because a local page function may answer inside that very call. On the way in, ReceivePageCall
 * matches the entry name, converts the argument where one is used and runs the entry method, which
 * looks up its own callback. The static instance ties the two together: local page functions reach
 * the slots only through it.
 */
#include "host/sdk/minigame/XgSdkHandler.h"

#include <optional>
#include <utility>

#include "engine/json/Json.h"
#include "engine/log/Log.h"
#include "engine/page/LocalPageFunctions.h"
#include "host/common/ObjectSingleton.h"
#include "host/sdk/minigame/MiniGamePage.h"

namespace velmor::host::XgSdk {

using engine::Json;
using engine::Log;
using engine::page::PageValue;

engine::Ref<XgSdkHandler> XgSdkHandler::instance;

namespace {

// The mapper's text of a record, or of a missing one.
template <typename T>
std::string JsonOf(const T* record) {
  // A null pointer is written as an empty optional, so the page function still receives its one
  // text argument.
  return record ? Json::ToJson(*record) : Json::ToJson(std::optional<T>());
}

// A missing share option is replaced by a new default one.
template <typename T>
std::string JsonOrDefault(const T* record) {
  // The conditional yields a T by value, so a given record is copied before it is written and the
  // caller's object stays untouched.
  return Json::ToJson(record ? *record : T());
}

PageValue Text(const std::string& text) { return PageValue(text); }
PageValue Int(std::int32_t value) { return PageValue(value); }

}  // namespace

engine::Ref<XgSdkHandler> XgSdkHandler::Instance() {
  return ObjectSingleton::GetComponent(instance, OBJECT_NAME);
}

void XgSdkHandler::OnDestroy() {
  // The check keeps a second handler's destruction from dropping the reference to the registered
  // one.
  if (instance.Get() == this) instance.Reset();
}

// --- Operations ---

void XgSdkHandler::InitSDK(InitCallback callback) {
  // The slot has to be filled first: the local XgInitSdk runs the callback before Call returns,
  // and a callback set afterwards would miss that answer.
  initCallback.Set(std::move(callback));
  MiniGamePage::Call("XgInitSdk");
}

void XgSdkHandler::Send(const std::string& key) { MiniGamePage::Call("XgSend", {Text(key)}); }

void XgSdkHandler::Auth(const std::string& wxInfo) { MiniGamePage::Call("XgAuth", {Text(wxInfo)}); }

void XgSdkHandler::VideoCount() { MiniGamePage::Call("XgVideoCount"); }

void XgSdkHandler::ShareCount() { MiniGamePage::Call("XgShareCount"); }

void XgSdkHandler::DeepAuth() { MiniGamePage::Call("XgDeepAuth"); }

void XgSdkHandler::ReportUserData() { MiniGamePage::Call("XgReportUserData"); }

void XgSdkHandler::Recharge(std::int32_t money) { MiniGamePage::Call("XgRecharge", {Int(money)}); }

// Answered synchronously, with no slot involved; the local page function returns false, so without
// a page no player counts as new.
bool XgSdkHandler::IsNew() { return engine::page::PageBool(MiniGamePage::Call("XgIsNew")); }

void XgSdkHandler::NewUserFilter(std::int32_t id, const std::string& name) {
  MiniGamePage::Call("XgNewUserFilter", {Int(id), Text(name)});
}

void XgSdkHandler::VideoFilter(std::int32_t id, const std::string& name, std::int32_t isFinish) {
  MiniGamePage::Call("XgVideoFilter", {Int(id), Text(name), Int(isFinish)});
}

void XgSdkHandler::PayFilter(std::int32_t id, const std::string& name, std::int32_t isFinish) {
  MiniGamePage::Call("XgPayFilter", {Int(id), Text(name), Int(isFinish)});
}

void XgSdkHandler::OnShareAppMessage(const XgShareAppMessageOption* param, ShareCallback callback) {
  // Kept as a plain function, not a slot, since the page may ask for share content many times. A
  // later call replaces it, and a null callback switches the answering off. The page function's
  // second argument is false whether or not a callback is given.
  onShareAppMessageCallback = std::move(callback);
  MiniGamePage::Call("XgOnShareAppMessage", {Text(JsonOrDefault(param)), PageValue(false)});
}

void XgSdkHandler::OnShareTimeline(const XgShareTimelineOption* param) {
  MiniGamePage::Call("XgOnShareTimeline", {Text(JsonOrDefault(param))});
}

void XgSdkHandler::ShareAppMessage(const XgShareAppMessageOption* opt) {
  MiniGamePage::Call("XgShareAppMessage", {Text(JsonOrDefault(opt))});
}

void XgSdkHandler::Pay(XgPayData& payData) {
  // std::exchange leaves the record's fields definitely empty, which a plain move does not
  // promise. Both slots are set for each payment, so success and fail of one request replace the
  // earlier pair together.
  paySuccCallBack.Set(std::exchange(payData.success, nullptr));
  payFailCallBack.Set(std::exchange(payData.fail, nullptr));
  MiniGamePage::Call("XgPay", {Text(Json::ToJson(payData))});
}

void XgSdkHandler::KeFu(const XgMessageInfo* messageInfo) {
  MiniGamePage::Call("XgKeFu", {Text(JsonOf(messageInfo))});
}

void XgSdkHandler::JiaQun(const XgMessageInfo* messageInfo) {
  MiniGamePage::Call("XgJiaQun", {Text(JsonOf(messageInfo))});
}

void XgSdkHandler::openConversation(const XgMessageInfo* messageInfo) {
  MiniGamePage::Call("XgOpenConversation", {Text(JsonOf(messageInfo))});
}

void XgSdkHandler::JiaQunUrl(XgJiaQunUrlInfo& info) {
  // The record carries nothing but callbacks, so the page function gets no arguments.
  jqUrlSuccCallBack.Set(std::exchange(info.success, nullptr));
  jqUrlFailCallBack.Set(std::exchange(info.fail, nullptr));
  MiniGamePage::Call("XgJiaQunUrl");
}

void XgSdkHandler::isShowSvipEntrance(IntCallback callback) {
  isShowSvipEntranceCallback.Set(std::move(callback));
  MiniGamePage::Call("XgIsShowSvipEntrance");
}

void XgSdkHandler::showSvipPage() { MiniGamePage::Call("XgShowSvipPage"); }

void XgSdkHandler::showPic() { MiniGamePage::Call("XgShowPic"); }

void XgSdkHandler::msgSecCheck(const std::string& content, VoidCallback success,
                               TextCallback fail) {
  // Success and fail sit in separate slots, and an answer fires just one of them. The other stays
  // set until its own entry point fires it or the next check replaces it.
  msgSecCheckSuccessCallback.Set(std::move(success));
  msgSecCheckFailCallback.Set(std::move(fail));
  MiniGamePage::Call("XgMsgSecCheck", {Text(content)});
}

void XgSdkHandler::mediaCheckAsync(const std::string& content, VoidCallback success,
                                   TextCallback fail) {
  mediaCheckAsyncSuccessCallback.Set(std::move(success));
  mediaCheckAsyncFailCallback.Set(std::move(fail));
  MiniGamePage::Call("XgMediaCheckAsync", {Text(content)});
}

// --- Page entry points ---

void XgSdkHandler::XgInitCallback(const std::string& result) {
  // Tested before decoding, so a result that nobody waits for is neither parsed nor logged.
  if (!initCallback.IsSet()) return;
  engine::JsonResult<XgInitCallbackResult> decoded = Json::FromJson<XgInitCallbackResult>(result);
  if (decoded.IsError()) {
    // The request stays pending: a later, readable result still answers it.
    Log::Error("XgInitCallback: the page's result is not a readable init result: " +
               decoded.Error());
    return;
  }
  // Text that decodes without error can still hold no record; the callback then gets a default
  // result with empty openId and subChannel, and the request counts as answered.
  initCallback.Fire(decoded.HasValue() ? decoded.Value() : XgInitCallbackResult());
}

void XgSdkHandler::XgOnShareAppMessageCallback() {
  if (!onShareAppMessageCallback) return;
  // Runs a copy because the callback may itself call OnShareAppMessage, which would replace the
  // stored function while it is still executing.
  ShareCallback running = onShareAppMessageCallback;
  running(Resolver());
}

void XgSdkHandler::XgPaySuccCallback() { paySuccCallBack.Fire(); }
void XgSdkHandler::XgPayFailCallback() { payFailCallBack.Fire(); }
void XgSdkHandler::XgH5PayCallback() { h5PayCallback.Fire(); }
void XgSdkHandler::XgMidasCallback() { midasCallback.Fire(); }

// With a callback pending, showType 1 runs it with 1 and clears the slot; a second call before a
// new request then finds nothing to run.
void XgSdkHandler::XgIsShowSvipEntranceCallback(std::int32_t showType) {
  isShowSvipEntranceCallback.Fire(showType);
}

void XgSdkHandler::XgMsgSecCheckSuccessCallback() { msgSecCheckSuccessCallback.Fire(); }

void XgSdkHandler::XgMsgSecCheckFailCallback(const std::string& errMsg) {
  msgSecCheckFailCallback.Fire(errMsg);
}

void XgSdkHandler::XgMediaCheckAsyncSuccessCallback() { mediaCheckAsyncSuccessCallback.Fire(); }

void XgSdkHandler::XgMediaCheckAsyncFailCallback(const std::string& errMsg) {
  mediaCheckAsyncFailCallback.Fire(errMsg);
}

void XgSdkHandler::XgJiaQunUrlSuccCallback(const std::string& res) { jqUrlSuccCallBack.Fire(res); }

void XgSdkHandler::XgJiaQunUrlFailCallback(const std::string& err) { jqUrlFailCallBack.Fire(err); }

// Names are compared exactly, including case. True means the entry is known, not that a callback
// ran: "XgPaySuccCallback" with an empty pay slot still returns true, while "xgPaySuccCallback"
// returns false. A new entry point needs a branch here, or the page cannot reach it by name.
bool XgSdkHandler::ReceivePageCall(std::string_view entry, const PageValue& arg) {
  using engine::page::PageInt;
  using engine::page::PageText;
  if (entry == "XgInitCallback") {
    XgInitCallback(PageText(arg));
  } else if (entry == "XgOnShareAppMessageCallback") {
    XgOnShareAppMessageCallback();
  } else if (entry == "XgPaySuccCallback") {
    XgPaySuccCallback();
  } else if (entry == "XgPayFailCallback") {
    XgPayFailCallback();
  } else if (entry == "XgH5PayCallback") {
    XgH5PayCallback();
  } else if (entry == "XgMidasCallback") {
    XgMidasCallback();
  } else if (entry == "XgIsShowSvipEntranceCallback") {
    XgIsShowSvipEntranceCallback(PageInt(arg));
  } else if (entry == "XgMsgSecCheckSuccessCallback") {
    XgMsgSecCheckSuccessCallback();
  } else if (entry == "XgMsgSecCheckFailCallback") {
    XgMsgSecCheckFailCallback(PageText(arg));
  } else if (entry == "XgMediaCheckAsyncSuccessCallback") {
    XgMediaCheckAsyncSuccessCallback();
  } else if (entry == "XgMediaCheckAsyncFailCallback") {
    XgMediaCheckAsyncFailCallback(PageText(arg));
  } else if (entry == "XgJiaQunUrlSuccCallback") {
    XgJiaQunUrlSuccCallback(PageText(arg));
  } else if (entry == "XgJiaQunUrlFailCallback") {
    XgJiaQunUrlFailCallback(PageText(arg));
  } else {
    return false;
  }
  return true;
}

// Built once and shared by all handlers. The lambda captures nothing, so game code may copy the
// resolver and call it later, even after the handler that passed it on is gone.
const XgSdkHandler::ShareResolver& XgSdkHandler::Resolver() {
  static const ShareResolver resolver = [](const XgShareAppMessageOption* option) {
    MiniGamePage::Call("XgOnShareAppMessageResolve", {Text(JsonOrDefault(option))});
  };
  return resolver;
}

// MiniGamePage::Functions takes the presence of "XgInitSdk" as the sign that the whole local set
// is installed. Renaming or dropping that definition would make it define everything again on each
// call.
void XgSdkHandler::DefineLocalPageFunctions(engine::page::LocalPageFunctions& local) {
  // These answer as the page would, at once, and leave the slot set.
  local.Define("XgInitSdk", [](const std::vector<PageValue>&) {
    // The static is read when the function runs, not captured at definition, so a handler created
    // later is answered too; with no live handler the call does nothing.
    if (instance) instance->initCallback.CallKeeping(XgInitCallbackResult());
    return PageValue();
  });
  local.Define("XgIsNew", [](const std::vector<PageValue>&) { return PageValue(false); });
  // Payment and group links never answer without a page.
  local.Define("XgPay", [](const std::vector<PageValue>&) { return PageValue(); });
  local.Define("XgJiaQunUrl", [](const std::vector<PageValue>&) { return PageValue(); });
  local.Define("XgIsShowSvipEntrance", [](const std::vector<PageValue>&) {
    // Without a page the reported show type is 0.
    if (instance) instance->isShowSvipEntranceCallback.CallKeeping(0);
    return PageValue();
  });
  local.Define("XgMsgSecCheck", [](const std::vector<PageValue>&) {
    // The content is not looked at: without a page any text passes, and the fail callback is not
    // run from here.
    if (instance) instance->msgSecCheckSuccessCallback.CallKeeping();
    return PageValue();
  });
  local.Define("XgMediaCheckAsync", [](const std::vector<PageValue>&) {
    // Also passes whatever it is given, before mediaCheckAsync returns; callers must be ready for
    // success to run inside their own call.
    if (instance) instance->mediaCheckAsyncSuccessCallback.CallKeeping();
    return PageValue();
  });
}

}  // namespace velmor::host::XgSdk
