#include "host/platform/UFuncMgr.h"

#include <utility>

#include "engine/app/Application.h"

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
  if (!Factory()) return;
  std::unique_ptr<UFuncPluginsBase> platformPlugin = Factory()(engine::Application::platform());
  if (platformPlugin) _curFuncPlugin = std::move(platformPlugin);
}

void UFuncMgr::Release() {
  if (_curFuncPlugin) _curFuncPlugin->Release();
}

}  // namespace velmor::host
