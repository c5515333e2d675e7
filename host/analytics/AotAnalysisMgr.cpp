/*
 * Builds each event text by appending to one string, then logs it and hands the same string to the
 * SDK. Base and custom events both start from Header, which leaves the JSON object open for the
 * builder to close. Property values are written according to their kind, and strings and keys pass
 * through one escaping routine. The builders touch no shared state; the only state is the lazily
 * created instance.
 */
#include "host/analytics/AotAnalysisMgr.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/log/Log.h"
#include "host/analytics/AotAnalysisEvent.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {

using engine::Log;

// Null until the first Instance() call. Nothing here deletes the object, so references to it stay
// valid.
AotAnalysisMgr* AotAnalysisMgr::_instance = nullptr;

namespace {

void AppendJsonString(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, a UTF-8 byte such as 0xE4 would be negative where char is signed and
        // would wrongly count as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;  // UTF-8 passes through unchanged
        }
    }
  }
  out += '"';
}

// Shortest text that reads back to the same value, "." as separator, no grouping, whatever
// the process locale (fmt does not consult it without the L flag). A value that is not finite
// has no JSON number form: it is written as a string, so the text stays valid JSON.
template <typename Real>
void AppendNumber(std::string& out, Real value) {
  if (std::isnan(value)) {
    out += "\"NaN\"";
  } else if (std::isinf(value)) {
    out += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  } else {
    // The value keeps its own type, so 0.1f prints as 0.1; widened to double first, it would print
    // as 0.10000000149011612.
    out += fmt::format("{}", value);
  }
}

void AppendValue(std::string& out, const AotAnalysisValue& value) {
  switch (value.kind()) {
    case AotAnalysisValue::Kind::Int32:
      out += fmt::format("{}", value.int32());
      break;
    case AotAnalysisValue::Kind::Float:
      AppendNumber(out, value.floatValue());
      break;
    case AotAnalysisValue::Kind::Double:
      AppendNumber(out, value.doubleValue());
      break;
    case AotAnalysisValue::Kind::Text:
    // Both kinds are quoted, so a 64-bit 5 is written as "5" while a 32-bit 5 is written as a bare
    // 5.
    case AotAnalysisValue::Kind::Other:
      AppendJsonString(out, value.text());
      break;
    case AotAnalysisValue::Kind::Absent:
      out += "\"\"";
      break;
  }
}

// The player fields are fixed in the host.
std::string Header(const std::string& reportType) {
  // The result has neither a closing brace nor a trailing comma; the caller must add what follows.
  std::string out = "{\"reportType\":";
  AppendJsonString(out, reportType);
  out += ",\"level\":1,\"regTime\":1,\"serverId\":\"2\",\"roleId\":\"0\",\"nickName\":\"0\"";
  return out;
}

void Deliver(const std::string& jsonStr) { AotSdkMgr::Instance().GameReport(jsonStr); }

}  // namespace

AotAnalysisMgr& AotAnalysisMgr::Instance() {
  if (_instance == nullptr) _instance = new AotAnalysisMgr();
  return *_instance;
}

std::string AotAnalysisMgr::BuildBaseEventJson(const std::string& typeStr) {
  return Header(typeStr) + "}";
}

std::string AotAnalysisMgr::BuildCustomEventJson(const std::string& eventId,
                                                 const AotAnalysisProperties& dic) {
  std::string out = Header("custom");
  out += ",\"ext\":{\"event_name\":";
  AppendJsonString(out, eventId);
  out += ",\"event_properties\":{";
  for (const AotAnalysisProperties::Entry& entry : dic) {
    AppendJsonString(out, entry.first);
    out += ':';
    AppendValue(out, entry.second);
    // The comma needs no check for the last entry, because the fixed "level" member always
    // follows. An empty set leaves just {"level":1}.
    out += ',';
  }
  // The three braces close event_properties, ext and the object opened by Header, in that order.
  out += "\"level\":1}}}";
  return out;
}

void AotAnalysisMgr::TrackOtherBaseEvent(const std::string& typeStr) {
  std::string jsonStr = BuildBaseEventJson(typeStr);
  Log::Info("事件打点 TrackOtherBaseEvent typeStr=" + typeStr + " 参数个数jsonStr=" + jsonStr);
  Deliver(jsonStr);
}

void AotAnalysisMgr::TrackEvent(const std::string& eventId, const AotAnalysisProperties& dic) {
  std::string jsonStr = BuildCustomEventJson(eventId, dic);
  Log::Info("事件打点   ID=" + eventId + " 参数个数jsonStr=" + jsonStr);
  Deliver(jsonStr);
}

void AotAnalysisMgr::LogTrackEvent(const std::string& eventName, const std::string& log) {
  AotAnalysisProperties properties;
  // This name goes among the properties; the event_name directly under ext is "log_event".
  properties.Set("event_name", eventName);
  properties.Set("log", log);
  TrackEvent(AotAnalysisEvent::Log, properties);
}

}  // namespace velmor::host
