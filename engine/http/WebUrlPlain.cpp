/*
 * Splits an http or https address into scheme, host, port and path in one pass from left to right,
 * returning nothing at the first part it cannot accept. The authority is cut off first, user
 * information, host and port are then read from it, and what follows becomes the path.
 */
#include "engine/http/WebUrlPlain.h"

#include <cctype>

namespace velmor::engine {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Bytes from 0x80 up pass, so a UTF-8 host name is taken as it stands; nothing is decoded or
// converted.
bool IsHostCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || u >= 0x80;
}

}  // namespace

std::optional<WebUrl> ParsePlainWebUrl(std::string_view url) {
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return std::nullopt;  // spaces and control characters
  }
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  WebUrl out;
  out.scheme = Lower(url.substr(0, colon));
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The last '@' ends the user information, so "a@b@host" leaves "host"; what comes before it is
  // dropped.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    // At least two characters must stand between the brackets: "[::]" closes at index 3 and
    // passes, "[:]" closes at 2 and does not.
    if (close == std::string_view::npos || close < 3) return std::nullopt;
    for (const char c : authority.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
    }
    out.host = std::string(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const std::size_t portColon = authority.find(':');
    const std::string_view host = authority.substr(0, portColon);
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
      if (!IsHostCharacter(c)) return std::nullopt;
    }
    out.host = std::string(host);
    if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
  }
  if (!port.empty()) {
    // Five digits at most keep `value` at 99999 or below, so it cannot overflow before the range
    // check.
    if (port.size() > 5) return std::nullopt;
    long value = 0;
    for (const char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return std::nullopt;
    out.port = std::string(port);
  }
  // The path as sent: from its '/', the query kept, the fragment (never sent) left out.
  std::string_view path = tail.substr(0, tail.find('#'));
  out.path = path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  return out;
}

}  // namespace velmor::engine
