/*
 * Forwards each operation to one page function through MiniGamePage::Call, which first installs
 * the do-nothing versions defined at the end when the local binding lacks them. No request state
 * is kept; the one thing shared is the static reference to the live component.
 */
#include "host/sdk/minigame/WXFunc.h"

#include <vector>

#include "engine/app/Application.h"
#include "engine/log/Log.h"
#include "engine/page/LocalPageFunctions.h"
#include "host/common/ObjectSingleton.h"
#include "host/sdk/minigame/MiniGamePage.h"

namespace velmor::host {

using engine::page::PageText;
using engine::page::PageValue;

engine::Ref<WXFunc> WXFunc::instance;

engine::Ref<WXFunc> WXFunc::Instance() {
  if (!engine::Application::isPlaying()) {
    engine::Log::Error("不支持在非播放模式下调用WX接口");
    return {};
  }
  return ObjectSingleton::GetComponent(instance, "WXFunc");
}

void WXFunc::OnDestroy() {
  // Only the registered component clears the reference, so destroying a duplicate leaves the live
  // one reachable.
  if (instance.Get() == this) instance.Reset();
}

void WXFunc::InitSDK() { MiniGamePage::Call("JB_InitMiniGame"); }

void WXFunc::Login() { MiniGamePage::Call("JB_Login"); }

void WXFunc::Pay(const std::string& jsonStr) {
  MiniGamePage::Call("JB_StartPay", {PageValue(jsonStr)});
}

void WXFunc::AdReport(const std::string& jsonstr) {
  MiniGamePage::Call("JB_AdRePort", {PageValue(jsonstr)});
}

void WXFunc::GameReport(const std::string& jsonstr) {
  MiniGamePage::Call("JB_GameRePort", {PageValue(jsonstr)});
}

std::string WXFunc::GetJSConf() { return PageText(MiniGamePage::Call("JB_Conf")); }

std::string WXFunc::CallCustom(const std::string& jsonstr) {
  return PageText(MiniGamePage::Call("JB_CallCustom", {PageValue(jsonstr)}));
}

void WXFunc::DefineLocalPageFunctions(engine::page::LocalPageFunctions& local) {
  // These spellings must match the names called above letter for letter, odd capitals as in
  // JB_AdRePort included; a name that differs stays undefined on the local binding.
  for (const char* name : {"JB_InitMiniGame", "JB_Login", "JB_StartPay", "JB_AdRePort",
                           "JB_GameRePort", "JB_Conf", "JB_CallCustom"}) {
    local.Define(name, [](const std::vector<PageValue>&) { return PageValue(std::string()); });
  }
}

}  // namespace velmor::host
