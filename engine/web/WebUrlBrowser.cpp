// The browser build's ParseWebUrl: it has no libcurl, so the plain parser reads addresses.
#include "engine/http/WebUrl.h"
#include "engine/http/WebUrlPlain.h"

namespace velmor::engine {

std::optional<WebUrl> ParseWebUrl(std::string_view url) { return ParsePlainWebUrl(url); }

}  // namespace velmor::engine
