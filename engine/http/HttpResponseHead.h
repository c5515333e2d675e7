#pragma once
// The status and headers of a reply, as handed to a stream's head callback and kept on the
// request once it is done.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor::engine {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Whether two header names are the same name (header names ignore case).
bool HeaderNamesEqual(std::string_view a, std::string_view b);

struct HttpResponseHead {
  long status = 0;                  // 0 until a status line arrived (and for failed local reads)
  std::string statusLine;           // "HTTP/1.1 206 Partial Content"
  HttpHeaders headers;              // in arrival order, of the final reply only (after redirects)
  std::int64_t contentLength = -1;  // -1 when unknown

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> Header(std::string_view name) const;
};

}  // namespace velmor::engine
