#pragma once
// Event names of the analytics texts.

namespace velmor::host {

struct AotAnalysisEvent {
  // The event name of log events (AotAnalysisMgr::LogTrackEvent).
  static constexpr const char* Log = "log_event";
};

}  // namespace velmor::host
