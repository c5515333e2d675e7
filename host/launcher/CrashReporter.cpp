/*
 * Keeps the process's one crash reporter in a function-local static, created on first use, and
 * checks application ids by length and characters alone.
 */
#include "host/launcher/CrashReporter.h"

#include <utility>

#include "host/launcher/LoggingCrashReporter.h"

namespace velmor::host {

namespace {

std::shared_ptr<CrashReporter>& Slot() {
  static std::shared_ptr<CrashReporter> reporter = std::make_shared<LoggingCrashReporter>();
  return reporter;
}

}  // namespace

CrashReporter& CrashReporter::Current() { return *Slot(); }

void CrashReporter::Install(std::shared_ptr<CrashReporter> reporter) {
  // A reference from an earlier Current() dangles once the replaced reporter has no other owner,
  // so fetch it anew after an install.
  Slot() = reporter ? std::move(reporter) : std::make_shared<LoggingCrashReporter>();
}

bool CrashReporter::IsValidAppId(const std::string& appId) {
  if (appId.size() != 10) return false;
  for (char c : appId) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace velmor::host
