#pragma once
// Report types of base events (AotAnalysisMgr::TrackOtherBaseEvent).

namespace velmor::host {

struct AotAnalysisReportType {
  static constexpr const char* start_update = "start_update";
  static constexpr const char* update_complete = "update_complete";
  static constexpr const char* update_error = "update_error";
};

}  // namespace velmor::host
