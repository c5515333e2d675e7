#pragma once
// The WeChat mini-game page functions, as a scene component. Nothing in the host calls it: it
// is there for the game code. On builds without a page the page functions do nothing and
// return "", so GetJSConf and CallCustom give "" and the rest has no effect.

#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"

namespace velmor::engine::page {
class LocalPageFunctions;
}

namespace velmor::host {

class WXFunc : public engine::Component {
 public:
  // The live component; when there is none, a new scene object "WXFunc" carrying a new one,
  // kept across scene loads. Outside play mode (editor preview) logs the error
  // "不支持在非播放模式下调用WX接口" and returns an empty reference.
  static engine::Ref<WXFunc> Instance();

  void OnDestroy() override;

  // JB_InitMiniGame; its text result is not used.
  void InitSDK();
  // JB_Login.
  void Login();
  // JB_StartPay(jsonStr).
  void Pay(const std::string& jsonStr);
  // JB_AdRePort(jsonstr).
  void AdReport(const std::string& jsonstr);
  // JB_GameRePort(jsonstr).
  void GameReport(const std::string& jsonstr);
  // JB_Conf: the page's text.
  std::string GetJSConf();
  // JB_CallCustom(jsonstr): the page's text.
  std::string CallCustom(const std::string& jsonstr);

  // Without a page, the seven page functions do nothing and return "".
  static void DefineLocalPageFunctions(engine::page::LocalPageFunctions& local);

 private:
  static engine::Ref<WXFunc> instance;
};

}  // namespace velmor::host
