#pragma once
// The server list of the build: entry number ServerID of `defaults` (counted from 0) is the
// selected server. `servers` is carried for the game code.

#include <vector>

#include "engine/json/Json.h"
#include "host/config/ServerData.h"

namespace velmor::host {

class ServerList {
 public:
  std::vector<ServerData> servers;
  std::vector<ServerData> defaults;
};
VELMOR_JSON_RECORD(ServerList, servers, defaults)

}  // namespace velmor::host
