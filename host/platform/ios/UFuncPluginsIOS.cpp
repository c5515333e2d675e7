/*
 * Hands the channel id query to the native host's bridge.
 */
#include "host/platform/ios/UFuncPluginsIOS.h"

#include "host/sdk/ios/IOSUtil.h"

namespace velmor::host {

std::string UFuncPluginsIOS::GetChannelId() { return sdk::ios::IOSUtil::getChannelId(); }

}  // namespace velmor::host
