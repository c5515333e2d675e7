#pragma once
// The one object through which the game code and the version check query device and channel
// facts. On first use it picks the plug-in of the platform kind: UFuncPluginsIOS on iOS, and
// the base plug-in, whose answers are empty or zero, where a platform has no plug-in of its own.
//
// The platform plug-in is built first and only then made current, so a plug-in whose
// construction fails (the Java bridge cannot be reached) passes its failure out of the first
// Instance() while the stored manager keeps the base plug-in.

#include <functional>
#include <memory>

#include "engine/app/RuntimePlatform.h"
#include "host/common/USingleton.h"
#include "host/platform/UFuncPluginsBase.h"

namespace velmor::host {

class UFuncMgr : public USingleton<UFuncMgr> {
 public:
  UFuncMgr() = default;

  // The current plug-in.
  UFuncPluginsBase& Func() { return *_curFuncPlugin; }

  // Releases the current plug-in. The manager keeps its own instance (and the plug-in).
  void Release() override;

  // Builds the plug-in of a platform kind, or returns null to keep the base plug-in. Read once,
  // when the manager is created: the platform plug-ins plug in here (and tests).
  using PlatformPluginFactory =
      std::function<std::unique_ptr<UFuncPluginsBase>(engine::RuntimePlatform)>;
  static void SetPlatformPluginFactory(PlatformPluginFactory factory);

 protected:
  void Init() override;

 private:
  void OnInit();

  std::unique_ptr<UFuncPluginsBase> _curFuncPlugin;
};

}  // namespace velmor::host
