#pragma once
// The Xg mini-game SDK's scene component: it keeps the game code's callbacks, calls the page
// functions and receives the page's results through its entry points (the page finds it by the
// object name "XgSdkHandler").
//
// Each operation first stores what it keeps (a callback slot), then calls its page function,
// whose records travel as the JSON mapper's text. On builds without a page, most page functions
// are missing (MissingPageFunctionError, not caught here: it passes to the caller, after the
// state was stored); the few with a local behaviour answer at once (DefineLocalPageFunctions).
//
// A slot holds at most one callback: a new request replaces a pending one, which then never
// runs. An entry point fires its slot, if set, and clears it after the call; the share callback
// is never cleared. Main loop only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/page/PageEntryPoints.h"
#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"
#include "host/common/CallbackSlot.h"
#include "host/sdk/minigame/XgInitCallbackResult.h"
#include "host/sdk/minigame/XgJiaQunUrlInfo.h"
#include "host/sdk/minigame/XgMessageInfo.h"
#include "host/sdk/minigame/XgPayData.h"
#include "host/sdk/minigame/XgShareAppMessageOption.h"
#include "host/sdk/minigame/XgShareTimelineOption.h"

namespace velmor::engine::page {
class LocalPageFunctions;
}

namespace velmor::host::XgSdk {

class XgSdkHandler : public engine::Component, public engine::page::PageReceiver {
 public:
  static constexpr const char* OBJECT_NAME = "XgSdkHandler";

  using InitCallback = std::function<void(const XgInitCallbackResult&)>;
  // Hands the page the option to share with; a missing option becomes a default one.
  using ShareResolver = std::function<void(const XgShareAppMessageOption*)>;
  using ShareCallback = std::function<void(const ShareResolver&)>;
  using VoidCallback = std::function<void()>;
  using IntCallback = std::function<void(std::int32_t)>;
  using TextCallback = std::function<void(const std::string&)>;

  // The live handler; when there is none, a new scene object "XgSdkHandler" carrying a new
  // handler (empty slots), kept across scene loads.
  static engine::Ref<XgSdkHandler> Instance();

  void OnDestroy() override;

  // --- Operations ---
  void InitSDK(InitCallback callback);
  void Send(const std::string& key);
  void Auth(const std::string& wxInfo);
  void VideoCount();
  void ShareCount();
  void DeepAuth();
  void ReportUserData();
  void Recharge(std::int32_t money);
  bool IsNew();
  void NewUserFilter(std::int32_t id, const std::string& name);
  void VideoFilter(std::int32_t id, const std::string& name, std::int32_t isFinish);
  void PayFilter(std::int32_t id, const std::string& name, std::int32_t isFinish);
  // A missing param becomes a new default option.
  void OnShareAppMessage(const XgShareAppMessageOption* param, ShareCallback callback);
  void OnShareTimeline(const XgShareTimelineOption* param);
  void ShareAppMessage(const XgShareAppMessageOption* opt);
  // Moves the record's success and fail into the pay slots (the record's fields are empty
  // afterwards), then hands the page the record's JSON.
  void Pay(XgPayData& payData);
  void KeFu(const XgMessageInfo* messageInfo);
  void JiaQun(const XgMessageInfo* messageInfo);
  void openConversation(const XgMessageInfo* messageInfo);
  // Moves the record's success and fail into the group-link slots.
  void JiaQunUrl(XgJiaQunUrlInfo& info);
  void isShowSvipEntrance(IntCallback callback);
  void showSvipPage();
  void showPic();
  void msgSecCheck(const std::string& content, VoidCallback success, TextCallback fail);
  void mediaCheckAsync(const std::string& content, VoidCallback success, TextCallback fail);

  // --- Page entry points ---
  void XgInitCallback(const std::string& result);
  void XgOnShareAppMessageCallback();
  void XgPaySuccCallback();
  void XgPayFailCallback();
  void XgH5PayCallback();
  void XgMidasCallback();
  void XgIsShowSvipEntranceCallback(std::int32_t showType);
  void XgMsgSecCheckSuccessCallback();
  void XgMsgSecCheckFailCallback(const std::string& errMsg);
  void XgMediaCheckAsyncSuccessCallback();
  void XgMediaCheckAsyncFailCallback(const std::string& errMsg);
  void XgJiaQunUrlSuccCallback(const std::string& res);
  void XgJiaQunUrlFailCallback(const std::string& err);

  // The entry points by name, as the page delivers them (PageEntryPoints::Deliver).
  bool ReceivePageCall(std::string_view entry, const engine::page::PageValue& arg) override;

  // The local behaviours of the page functions that have one on builds without a page.
  static void DefineLocalPageFunctions(engine::page::LocalPageFunctions& local);

  // The shared resolver handed to the share callback, created on first use: it hands the page
  // the option's JSON (XgOnShareAppMessageResolve).
  static const ShareResolver& Resolver();

 private:
  static engine::Ref<XgSdkHandler> instance;

  CallbackSlot<const XgInitCallbackResult&> initCallback;
  ShareCallback onShareAppMessageCallback;
  CallbackSlot<> paySuccCallBack;
  CallbackSlot<> payFailCallBack;
  CallbackSlot<> h5PayCallback;
  CallbackSlot<> midasCallback;
  CallbackSlot<std::int32_t> isShowSvipEntranceCallback;
  CallbackSlot<> msgSecCheckSuccessCallback;
  CallbackSlot<const std::string&> msgSecCheckFailCallback;
  CallbackSlot<> mediaCheckAsyncSuccessCallback;
  CallbackSlot<const std::string&> mediaCheckAsyncFailCallback;
  CallbackSlot<const std::string&> jqUrlSuccCallBack;
  CallbackSlot<const std::string&> jqUrlFailCallBack;
};

}  // namespace velmor::host::XgSdk
