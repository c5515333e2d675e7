/*
 * Passes the game code's static calls to the live XgSdkHandler, looked up afresh for each call.
 * The facade keeps no state: callbacks are moved on to the handler, while records go by pointer or
 * reference. Pay and JiaQunUrl therefore empty the callback fields of the caller's own object.
 */
#include "host/sdk/minigame/Xg.h"

#include <utility>

namespace velmor::host::XgSdk {

namespace {

// Use the reference for the current call only. A handler can be destroyed, and the next Instance()
// then creates another whose slots are empty, so a stored reference would dangle.
XgSdkHandler& Handler() { return *XgSdkHandler::Instance(); }

}  // namespace

void Xg::InitSDK(XgSdkHandler::InitCallback callback) { Handler().InitSDK(std::move(callback)); }
void Xg::Pay(XgPayData& payData) { Handler().Pay(payData); }
// A null card is passed on as it is; the handler sends the page the JSON of a missing record, not
// of a default card.
void Xg::KeFu(const XgMessageInfo* messageInfo) { Handler().KeFu(messageInfo); }
void Xg::JiaQun(const XgMessageInfo* messageInfo) { Handler().JiaQun(messageInfo); }
void Xg::JiaQunUrl(XgJiaQunUrlInfo& info) { Handler().JiaQunUrl(info); }

void Xg::Dot::Send(const std::string& key) { Handler().Send(key); }
void Xg::Dot::Auth(const std::string& wxInfo) { Handler().Auth(wxInfo); }
void Xg::Dot::VideoCount() { Handler().VideoCount(); }
void Xg::Dot::ShareCount() { Handler().ShareCount(); }
void Xg::Dot::DeepAuth() { Handler().DeepAuth(); }
void Xg::Dot::ReportUserData() { Handler().ReportUserData(); }
void Xg::Dot::Recharge(std::int32_t money) { Handler().Recharge(money); }
void Xg::Dot::OnShareAppMessage(const XgShareAppMessageOption* param,
                                XgSdkHandler::ShareCallback callback) {
  Handler().OnShareAppMessage(param, std::move(callback));
}
void Xg::Dot::OnShareTimeline(const XgShareTimelineOption* param) {
  Handler().OnShareTimeline(param);
}
// Here null means a default option, unlike the message cards of KeFu and JiaQun.
void Xg::Dot::ShareAppMessage(const XgShareAppMessageOption* opt) {
  Handler().ShareAppMessage(opt);
}
void Xg::Dot::NewUserFilter(std::int32_t id, const std::string& name) {
  Handler().NewUserFilter(id, name);
}
void Xg::Dot::VideoFilter(std::int32_t id, const std::string& name, std::int32_t isFinish) {
  Handler().VideoFilter(id, name, isFinish);
}
void Xg::Dot::PayFilter(std::int32_t id, const std::string& name, std::int32_t isFinish) {
  Handler().PayFilter(id, name, isFinish);
}
// The one operation that answers through its return value, so the page function has to produce its
// result within the call.
bool Xg::Dot::IsNew() { return Handler().IsNew(); }

void Xg::SVip::isShowSvipEntrance(XgSdkHandler::IntCallback callback) {
  Handler().isShowSvipEntrance(std::move(callback));
}
void Xg::SVip::showSvipPage() { Handler().showSvipPage(); }

void Xg::SecCheck::msgSecCheck(const std::string& content, XgSdkHandler::VoidCallback success,
                               XgSdkHandler::TextCallback fail) {
  Handler().msgSecCheck(content, std::move(success), std::move(fail));
}
void Xg::SecCheck::mediaCheckAsync(const std::string& content, XgSdkHandler::VoidCallback success,
                                   XgSdkHandler::TextCallback fail) {
  Handler().mediaCheckAsync(content, std::move(success), std::move(fail));
}

void Xg::XgKeFu::showPic() { Handler().showPic(); }
void Xg::XgKeFu::openConversation(const XgMessageInfo* messageInfo) {
  Handler().openConversation(messageInfo);
}

}  // namespace velmor::host::XgSdk
