#pragma once
// The platform function plug-in of iOS: the channel id comes from the native host's
// getChannelId; every other query keeps the base plug-in's default.

#include <string>

#include "host/platform/UFuncPluginsBase.h"

namespace velmor::host {

class UFuncPluginsIOS : public UFuncPluginsBase {
 public:
  std::string GetChannelId() override;
};

}  // namespace velmor::host
