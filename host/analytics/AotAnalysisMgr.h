#pragma once
// Turns the launcher's analytics events into single-line JSON texts, logs each and hands it to
// the SDK manager's current SDK (which drops it on platforms without a native SDK).
//
// The texts are built by hand, not through a JSON library: member order, the duplicated
// "level" key in event properties and the number format are part of what the native SDK
// receives. Every event starts with the fixed player header
//   {"reportType":TYPE,"level":1,"regTime":1,"serverId":"2","roleId":"0","nickName":"0"
// A base event closes it with "}"; a custom event appends
//   ,"ext":{"event_name":ID,"event_properties":{K:V,...,"level":1}}}
// where every property is followed by a comma and the trailing "level":1 always comes last.
//
// Failures of the SDK's GameReport pass to the caller; the log line is written before.

#include <string>

#include "host/analytics/AotAnalysisProperties.h"

namespace velmor::host {

class AotAnalysisMgr {
 public:
  // Created on first use; unlike the other managers, creation runs no set-up.
  static AotAnalysisMgr& Instance();
  // Does nothing.
  void InitSelf() {}

  // A base event of report type typeStr.
  void TrackOtherBaseEvent(const std::string& typeStr);
  // A custom event; no properties (or none given) writes "event_properties":{"level":1}.
  void TrackEvent(const std::string& eventId,
                  const AotAnalysisProperties& dic = AotAnalysisProperties());
  // A custom event "log_event" with the properties event_name = eventName, log = log.
  void LogTrackEvent(const std::string& eventName, const std::string& log);

  // The texts as the operations above build them (no log line, no delivery).
  static std::string BuildBaseEventJson(const std::string& typeStr);
  static std::string BuildCustomEventJson(const std::string& eventId,
                                          const AotAnalysisProperties& dic);

 private:
  AotAnalysisMgr() = default;
  AotAnalysisMgr(const AotAnalysisMgr&) = delete;
  AotAnalysisMgr& operator=(const AotAnalysisMgr&) = delete;

  static AotAnalysisMgr* _instance;
};

}  // namespace velmor::host
