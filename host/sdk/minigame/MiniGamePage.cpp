#include "host/sdk/minigame/MiniGamePage.h"

#include "engine/page/LocalPageFunctions.h"
#include "host/sdk/minigame/WXFunc.h"
#include "host/sdk/minigame/XgSdkHandler.h"

namespace velmor::host {

engine::page::PageFunctions& MiniGamePage::Functions() {
  // Defined on whichever local binding is in use (a test may install a fresh one).
  if (engine::page::LocalPageFunctions* local = engine::page::PageFunctions::Local()) {
    if (!local->IsDefined("XgInitSdk")) {
      WXFunc::DefineLocalPageFunctions(*local);
      XgSdk::XgSdkHandler::DefineLocalPageFunctions(*local);
    }
  }
  return engine::page::PageFunctions::Current();
}

engine::page::PageValue MiniGamePage::Call(std::string_view name,
                                           const std::vector<engine::page::PageValue>& args) {
  return Functions().Call(name, args);
}

}  // namespace velmor::host
