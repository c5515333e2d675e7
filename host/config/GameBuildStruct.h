#pragma once
// The build record ("buildconfig.json"): whether the launcher checks for updates, whether this
// is a release build, which server it talks to, and the audit-mode catalog hash. Members are
// also the JSON member names; a member missing from the file keeps the default below.
// The catalog signature key is deliberately not here: it is a package setting, so a packaged
// build record can never switch signature checks off.

#include <cstdint>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host {

struct GameBuildStruct {
  std::string AppVersion;
  std::string BaseResVersion;
  std::string ResVersion;
  bool IsUpdate = false;
  std::int32_t ServerID = 0;
  bool IsRelLog = false;
  bool IsRel = false;
  std::string auditCode;
  std::string auditVer;

  bool operator==(const GameBuildStruct&) const = default;
};
VELMOR_JSON_RECORD(GameBuildStruct, AppVersion, BaseResVersion, ResVersion, IsUpdate, ServerID,
                   IsRelLog, IsRel, auditCode, auditVer)

}  // namespace velmor::host
