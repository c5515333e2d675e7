/*
 * Creates the process-wide holder lazily; the play-mode check comes first, so outside play mode
 * even an existing holder is withheld.
 */
#include "host/sdk/minigame/DYFunc.h"

#include "engine/app/Application.h"
#include "engine/log/Log.h"

namespace velmor::host {

DYFunc* DYFunc::_instance = nullptr;

DYFunc* DYFunc::Instance() {
  if (!engine::Application::isPlaying()) {
    engine::Log::Error("不支持在非播放模式下调用WX接口");
    return nullptr;
  }
  // Lives for the process.
  if (_instance == nullptr) _instance = new DYFunc();
  return _instance;
}

}  // namespace velmor::host
