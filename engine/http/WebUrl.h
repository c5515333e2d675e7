#pragma once
// Web addresses: an http:// or https:// URL with a host, read the way the transport that
// fetches it reads it. The scheme is compared without regard to case ("HTTPS://host/" is an
// https address). The desktop build asks libcurl's URL parser (WebUrlCurl.cpp), the browser
// build, which has no libcurl, the plain parser (WebUrlPlain.h). Package-local addresses
// (jar:file://, file://) are LocalUrl's.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

struct WebUrl {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // as written (an IPv6 address keeps its brackets)
  std::string port;    // empty when the URL names none
  std::string path;    // from the first '/' on, query included; "/" when the URL has none
};

// The URL's parts when it is a web address; nullopt for any other scheme, a missing host,
// spaces or control characters, a malformed port, or anything else that does not parse.
std::optional<WebUrl> ParseWebUrl(std::string_view url);
inline bool IsWebUrl(std::string_view url) { return ParseWebUrl(url).has_value(); }

}  // namespace velmor::engine
