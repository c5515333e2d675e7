/*
 * Maps event keys to their names and back through one table, which both lookups scan from the
 * front. The names come from the spelling of the enumerators, so a renamed member changes its text
 * as well. A value outside the table still gets a printable name, while an unknown text gives no
 * key.
 */
#include "host/sdk/ios/OCEventKey.h"

namespace velmor::host::sdk::ios {

#define VELMOR_OC_EVENT_KEY(member) \
  { #member, OCEventKey::member }
// A new enumerator needs a row here and a larger bound both here and in the header; a bound above
// the row count leaves null names that the lookups would read.
const OCEventKeyMember OC_EVENT_KEYS[27] = {
    VELMOR_OC_EVENT_KEY(chooseImg),
    VELMOR_OC_EVENT_KEY(ori),
    VELMOR_OC_EVENT_KEY(login),
    VELMOR_OC_EVENT_KEY(logout),
    VELMOR_OC_EVENT_KEY(sdkinitcb),
    VELMOR_OC_EVENT_KEY(auth),
    VELMOR_OC_EVENT_KEY(pay),
    VELMOR_OC_EVENT_KEY(exchange),
    VELMOR_OC_EVENT_KEY(vip),
    VELMOR_OC_EVENT_KEY(loginFail),
    VELMOR_OC_EVENT_KEY(networkcb),
    VELMOR_OC_EVENT_KEY(share),
    VELMOR_OC_EVENT_KEY(adLoadSuc),
    VELMOR_OC_EVENT_KEY(adLoadFail),
    VELMOR_OC_EVENT_KEY(adRewardVerify),
    VELMOR_OC_EVENT_KEY(adClose),
    VELMOR_OC_EVENT_KEY(adPlay),
    VELMOR_OC_EVENT_KEY(adSkip),
    VELMOR_OC_EVENT_KEY(adStartError),
    VELMOR_OC_EVENT_KEY(adClicked),
    VELMOR_OC_EVENT_KEY(adInitSuc),
    VELMOR_OC_EVENT_KEY(adInitFail),
    VELMOR_OC_EVENT_KEY(delAccount),
    VELMOR_OC_EVENT_KEY(sdkBindCB),
    VELMOR_OC_EVENT_KEY(sdkPriceInappCB),
    VELMOR_OC_EVENT_KEY(getquestionnaireCB),
    VELMOR_OC_EVENT_KEY(unreadMessageCB),
};
#undef VELMOR_OC_EVENT_KEY

std::string OCEventKeyName(OCEventKey key) {
  for (const OCEventKeyMember& member : OC_EVENT_KEYS) {
    if (member.key == key) return member.name;
  }
  // The value 4242 gives "4242", a text that ParseOCEventKey does not turn back into a key.
  return std::to_string(static_cast<std::int32_t>(key));
}

std::optional<OCEventKey> ParseOCEventKey(std::string_view name) {
  for (const OCEventKeyMember& member : OC_EVENT_KEYS) {
    if (name == member.name) return member.key;
  }
  return std::nullopt;
}

}  // namespace velmor::host::sdk::ios
