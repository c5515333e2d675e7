/*
 * Compares header names without regard to case and uses that to look up a reply's headers.
 */
#include "engine/http/HttpResponseHead.h"

#include <cctype>

namespace velmor::engine {

bool HeaderNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because std::tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> HttpResponseHead::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (HeaderNamesEqual(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace velmor::engine
