/*
 * Plain data for a timeline share, turned into JSON with its members in the order the record macro
 * lists them, not sorted by name.
 */
#pragma once
// A share to the timeline.

#include <string>

#include "engine/json/Json.h"

namespace velmor::host::XgSdk {

class XgShareTimelineOption {
 public:
  std::string title;
  std::string imageUrl;
  std::string imageUrlId;
  std::string imagePreviewUrl;
  std::string imagePreviewUrlId;
  std::string query;
  std::string path;
};
VELMOR_JSON_RECORD(XgShareTimelineOption, title, imageUrl, imageUrlId, imagePreviewUrl,
                   imagePreviewUrlId, query, path)

}  // namespace velmor::host::XgSdk
