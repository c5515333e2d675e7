#pragma once
// The iOS host application's native functions, one wrapper each, and the table of callbacks
// through which the application's events come back.
//
// On iOS every wrapper calls the bound native host's function of the same name (see
// velmor/VelmorIosHost.h) and returns its result, copied; a failure (no native host bound)
// passes to the caller. On every other platform the wrappers call nothing and return "" for
// text queries, "XX" for getSdkName, false for truth queries and 3 for getOritation.
//
// Static initialisation, before the first use of anything here: the empty event table, then
// the event sink handed to the application (initOCCallback, so events can arrive from inside
// initOC already), then initOC, then the log line "BaseIOSSdk init!". On iOS with no native
// host bound it fails (IOSNativeHostError) and runs again at the next use.
//
// The event table is synchronised: registrations come from the main loop while events arrive
// on the application's threads. No lock is held while a callback runs, so a callback may
// register callbacks itself. Events reach the table as soon as it exists, without waiting for
// the static initialisation to end.

#include <functional>
#include <memory>
#include <string>

#include "host/sdk/ios/IOSNativeFunctionList.h"
#include "host/sdk/ios/IOSNativeHost.h"
#include "host/sdk/ios/OCEventKey.h"

namespace velmor::host::sdk::ios {

using OCFunc = std::function<void(const std::string& param)>;

// Calling a native function on iOS with no native host bound.
struct IOSNativeHostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class IOSUtil {
 public:
  IOSUtil() = delete;

  // The native host the wrappers call on iOS. Bind it at start-up, before the first use of
  // IOSUtil: the static initialisation hands it the event sink and calls its initOC. Throws
  // IOSNativeHostError once the static initialisation has run.
  static void BindNativeHost(std::shared_ptr<const IOSNativeHost> host);
  // The bound native host, or null.
  static std::shared_ptr<const IOSNativeHost> NativeHost();

  // Registers `func` for `key`, replacing an earlier callback for that key. Logs
  // "checkRecordEvent" directly followed by the key's name.
  static void checkRecordEvent(OCEventKey key, OCFunc func);
  // Delivers a native event to the callback registered for `key`: without one it is ignored
  // and nothing is logged; otherwise "checkTriggerEvent" + the key's name is logged and the
  // callback runs with `param` on the calling thread. The entry stays for later events.
  static void checkTriggerEvent(OCEventKey key, const std::string& param);

  // The wrappers. initOCCallback hands the application the host's event sink again.
  static void initOCCallback();
#define VELMOR_IOS_DECLARE_REQUEST(name) static void name();
#define VELMOR_IOS_DECLARE_TEXT_REQUEST(name, argument) \
  static void name(const std::string& argument);
#define VELMOR_IOS_DECLARE_TEXT_QUERY(name, fixed) static std::string name();
#define VELMOR_IOS_DECLARE_TRUTH_QUERY(name) static bool name();
  VELMOR_IOS_REQUESTS(VELMOR_IOS_DECLARE_REQUEST)
  VELMOR_IOS_TEXT_REQUESTS(VELMOR_IOS_DECLARE_TEXT_REQUEST)
  VELMOR_IOS_TEXT_QUERIES(VELMOR_IOS_DECLARE_TEXT_QUERY)
  VELMOR_IOS_TRUTH_QUERIES(VELMOR_IOS_DECLARE_TRUTH_QUERY)
#undef VELMOR_IOS_DECLARE_REQUEST
#undef VELMOR_IOS_DECLARE_TEXT_REQUEST
#undef VELMOR_IOS_DECLARE_TEXT_QUERY
#undef VELMOR_IOS_DECLARE_TRUTH_QUERY
  static void chooseImage(bool useCrop);
  static bool joinQQGroup(const std::string& uin, const std::string& key);
  static std::int32_t getOritation();

  // The results on platforms other than iOS.
  static constexpr const char* SDK_NAME_ELSEWHERE = "XX";
  static constexpr std::int32_t ORITATION_ELSEWHERE = 3;
};

}  // namespace velmor::host::sdk::ios
