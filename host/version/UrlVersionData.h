#pragma once
// The root of the version service's reply. Every member may be missing (no value), which the
// version check treats differently from an empty list or record.

#include <optional>
#include <vector>

#include "engine/json/Json.h"
#include "host/version/ApkData.h"
#include "host/version/PackageData.h"
#include "host/version/VersionData.h"

namespace velmor::host {

class UrlVersionData {
 public:
  // The package record used when no channel-specific record matches.
  std::optional<ApkData> apkData;
  // Package records per sales channel.
  std::optional<std::vector<ApkData>> apkDataList;
  std::optional<VersionData> versionData;
  // Catalog hash overrides per application identifier.
  std::optional<std::vector<PackageData>> packageDataList;

  bool operator==(const UrlVersionData&) const = default;
};
VELMOR_JSON_RECORD(UrlVersionData, apkData, apkDataList, versionData, packageDataList)

}  // namespace velmor::host
