#pragma once
// A small parser of web addresses for builds without libcurl (the browser build's ParseWebUrl):
// scheme "://" [userinfo "@"] host [":" port] [path-query-fragment], host a name, an IPv4
// address or a bracketed IPv6 address. It accepts what libcurl's parser accepts for the
// addresses the host deals in; the desktop tests hold the two to the same table.

#include <optional>
#include <string_view>

#include "engine/http/WebUrl.h"

namespace velmor::engine {

std::optional<WebUrl> ParsePlainWebUrl(std::string_view url);

}  // namespace velmor::engine
