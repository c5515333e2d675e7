#pragma once
// One entry of the server list. The launcher reads login_url (the base of the version request);
// the version helper's test mode overwrites api_url; the rest is carried for the game code.

#include <string>

#include "engine/json/Json.h"

namespace velmor::host {

class ServerData {
 public:
  std::string serverKey;
  std::string name;
  std::string login_url;
  std::string order_vertify_url;
  std::string api_url;
  std::string res_url;
  std::string version_url;

  bool operator==(const ServerData&) const = default;
};
VELMOR_JSON_RECORD(ServerData, serverKey, name, login_url, order_vertify_url, api_url, res_url,
                   version_url)

}  // namespace velmor::host
