#pragma once
// The native events of the iOS host application, by the values the application sends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::host::sdk::ios {

enum class OCEventKey : std::int32_t {
  chooseImg = 0,
  ori = 1,
  login = 1000,
  logout = 1001,
  sdkinitcb = 1002,
  auth = 1003,
  pay = 1004,
  exchange = 1005,
  vip = 1006,
  loginFail = 1007,
  networkcb = 1008,
  share = 2000,
  adLoadSuc = 2001,
  adLoadFail = 2002,
  adRewardVerify = 2003,
  adClose = 2004,
  adPlay = 2005,
  adSkip = 2006,
  adStartError = 2007,
  adClicked = 2008,
  adInitSuc = 2009,
  adInitFail = 2010,
  delAccount = 3001,
  sdkBindCB = 4001,
  sdkPriceInappCB = 5001,
  getquestionnaireCB = 5002,
  unreadMessageCB = 5003,
};

// The member's name ("networkcb"), or the value in decimal digits when no member has it.
std::string OCEventKeyName(OCEventKey key);
// The member of a name, exactly as written; nullopt for anything else.
std::optional<OCEventKey> ParseOCEventKey(std::string_view name);

// Every member, in value order.
struct OCEventKeyMember {
  const char* name;
  OCEventKey key;
};
extern const OCEventKeyMember OC_EVENT_KEYS[27];

}  // namespace velmor::host::sdk::ios
