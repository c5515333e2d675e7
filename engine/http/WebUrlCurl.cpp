// ParseWebUrl on libcurl's URL parser: the same reading of the address as the transfer that
// later fetches it.
#include <curl/curl.h>

#include <memory>

#include "engine/http/WebUrl.h"

namespace velmor::engine {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> Part(CURLU* url, CURLUPart what) {
  char* text = nullptr;
  if (curl_url_get(url, what, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::optional<WebUrl> ParseWebUrl(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return std::nullopt;  // spaces and control characters
  }
  // libcurl reads "http:///name" as the host "name"; an empty authority is a mistake here.
  const std::size_t slashes = text.find("://");
  if (slashes == std::string_view::npos || text.substr(slashes + 3, 1) == "/") return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string copy(text);
  // No default scheme, no guessing: "example.com" is not a web address.
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  WebUrl out;
  auto scheme = Part(url.get(), CURLUPART_SCHEME);
  auto host = Part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  for (char& c : *scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (*scheme != "http" && *scheme != "https") return std::nullopt;
  out.scheme = *scheme;
  out.host = *host;
  out.port = Part(url.get(), CURLUPART_PORT).value_or("");
  out.path = Part(url.get(), CURLUPART_PATH).value_or("/");
  if (auto query = Part(url.get(), CURLUPART_QUERY)) out.path += "?" + *query;
  return out;
}

}  // namespace velmor::engine
