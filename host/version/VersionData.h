#pragma once
// The catalog selection and launcher settings of the version reply. A text member missing
// from the reply has no value (which is not the same as ""), a missing integer is 0.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/json/Json.h"

namespace velmor::host {

class VersionData {
 public:
  // Carried; the launcher does not read it.
  std::int32_t version = 0;
  // Catalog hash of Android release and development builds.
  std::optional<std::string> hash;
  std::optional<std::string> dev_hash;
  // Carried; the launcher does not read it.
  std::optional<std::string> notice;
  // Catalog hash of iOS release and development builds.
  std::optional<std::string> hash_ios;
  std::optional<std::string> hash_ios_dev;
  // When not empty, replaces the catalog download root.
  std::optional<std::string> catalog_url;
  // File name of the launcher background below the background root; empty keeps the packaged
  // background.
  std::optional<std::string> changebg;
  // Carried; the launcher does not read them.
  std::optional<std::string> dev_avg_hash;
  std::optional<std::string> avg_hash;
  // Which application identifier is under store review at which version.
  std::optional<std::string> audit_ver;

  bool operator==(const VersionData&) const = default;
};
VELMOR_JSON_RECORD(VersionData, version, hash, dev_hash, notice, hash_ios, hash_ios_dev,
                   catalog_url, changebg, dev_avg_hash, avg_hash, audit_ver)
// Version services in loosely typed languages send "1" for 1 and 35 for "35": take both.
VELMOR_JSON_LOOSE_SCALARS(VersionData)

}  // namespace velmor::host
