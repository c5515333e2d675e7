/*
 * Chooses the plug-in when the manager is initialised and passes Release on to it. The factory
 * sits in a static shared by the setter and OnInit, so setting it later leaves the chosen plug-in
 * unchanged.
 */
#include "host/platform/UFuncMgr.h"

#include <utility>

#include "engine/app/Application.h"
#include "host/platform/ios/UFuncPluginsIOS.h"

namespace velmor::host {

namespace {

UFuncMgr::PlatformPluginFactory& Factory() {
  static UFuncMgr::PlatformPluginFactory factory;
  return factory;
}

}  // namespace

void UFuncMgr::SetPlatformPluginFactory(PlatformPluginFactory factory) {
  Factory() = std::move(factory);
}

void UFuncMgr::Init() { OnInit(); }

void UFuncMgr::OnInit() {
  _curFuncPlugin = UFuncPluginsBase::Create();
  // A factory (tests) replaces the platform's own choice.
  const engine::RuntimePlatform platform = engine::Application::platform();
  std::unique_ptr<UFuncPluginsBase> platformPlugin;
  // A set factory decides alone: if it returns null on iOS, the base plug-in stays and
  // UFuncPluginsIOS is not tried.
  if (Factory()) {
    platformPlugin = Factory()(platform);
  } else if (platform == engine::RuntimePlatform::Ios) {
    platformPlugin = UFuncPluginsBase::Create<UFuncPluginsIOS>();
  }
  if (platformPlugin) _curFuncPlugin = std::move(platformPlugin);
}

void UFuncMgr::Release() {
  if (_curFuncPlugin) _curFuncPlugin->Release();
}

}  // namespace velmor::host
