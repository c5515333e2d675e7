#pragma once

#include <string>
#include <string_view>

namespace velmor::engine::content {

// How the runtime reads the ids it resolves (internal).
class ContentIds {
 public:
  // http:// or https:// (case-insensitive): fetched over the network, cached locally.
  static bool IsRemote(std::string_view id);
  // The URL the HTTP client reads `id` from: URLs as they are, a plain path as file://.
  static std::string ToUrl(std::string_view id);
  // The last component of a path or URL ("abc.bundle" of ".../catalog/abc.bundle").
  static std::string_view FileName(std::string_view id);
};

}  // namespace velmor::engine::content
