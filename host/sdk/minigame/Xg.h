#pragma once
// The Xg mini-game SDK for the game code: a static facade whose every operation takes the live
// XgSdkHandler (creating it when there is none) and calls the handler's operation of the same
// name. What the handler lets pass (a missing page function, say) passes on to the caller.

#include <cstdint>
#include <string>

#include "host/sdk/minigame/XgSdkHandler.h"

namespace velmor::host::XgSdk {

class Xg {
 public:
  static void InitSDK(XgSdkHandler::InitCallback callback = nullptr);
  static void Pay(XgPayData& payData);
  static void KeFu(const XgMessageInfo* messageInfo = nullptr);
  static void JiaQun(const XgMessageInfo* messageInfo = nullptr);
  static void JiaQunUrl(XgJiaQunUrlInfo& info);

  // Reporting and sharing.
  class Dot {
   public:
    static void Send(const std::string& key);
    static void Auth(const std::string& wxInfo = "");
    static void VideoCount();
    static void ShareCount();
    static void DeepAuth();
    static void ReportUserData();
    static void Recharge(std::int32_t money = 0);
    static void OnShareAppMessage(const XgShareAppMessageOption* param,
                                  XgSdkHandler::ShareCallback callback = nullptr);
    static void OnShareTimeline(const XgShareTimelineOption* param);
    static void ShareAppMessage(const XgShareAppMessageOption* opt);
    static void NewUserFilter(std::int32_t id, const std::string& name);
    static void VideoFilter(std::int32_t id, const std::string& name, std::int32_t isFinish);
    static void PayFilter(std::int32_t id, const std::string& name, std::int32_t isFinish);
    static bool IsNew();
  };

  // The super-VIP entrance.
  class SVip {
   public:
    static void isShowSvipEntrance(XgSdkHandler::IntCallback callback = nullptr);
    static void showSvipPage();
  };

  // Content security checks.
  class SecCheck {
   public:
    static void msgSecCheck(const std::string& content,
                            XgSdkHandler::VoidCallback success = nullptr,
                            XgSdkHandler::TextCallback fail = nullptr);
    static void mediaCheckAsync(const std::string& content,
                                XgSdkHandler::VoidCallback success = nullptr,
                                XgSdkHandler::TextCallback fail = nullptr);
  };

  // Customer service.
  class XgKeFu {
   public:
    static void showPic();
    static void openConversation(const XgMessageInfo* messageInfo = nullptr);
  };
};

}  // namespace velmor::host::XgSdk
