/*
 * Splits local URLs into a file path and, for packages, an entry name. Parse cuts the raw text at
 * its separators first, decodes the pieces next and validates them last, so an escaped separator
 * cannot move the cut and an escaped ".." is still rejected.
 */
#include "engine/http/LocalUrl.h"

#include <cctype>

namespace velmor::engine {
namespace {

constexpr std::string_view FILE_SCHEME = "file://";
constexpr std::string_view JAR_SCHEME = "jar:file://";

// Lowers only the text, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes valid %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end stays as written. "%2F" gives 2 *
    // 16 + 15 = 47, a '/'. Output is not decoded again: "%252e" becomes "%2e".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string FilePath(std::string_view rest) {
  // Removes nine of the ten matched characters to keep the slash: "localhost/a" becomes "/a".
  if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
  return Decode(rest);
}

bool IsPlainEntry(const std::string& entry) {
  if (entry.empty()) return false;
  std::size_t start = 0;
  // The <= lets a trailing slash yield an empty last part: for "a/", start reaches 2, equal to the
  // size, and the entry is refused.
  while (start <= entry.size()) {
    std::size_t end = entry.find('/', start);
    if (end == std::string::npos) end = entry.size();
    std::string_view part(entry.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (part.find('\\') != std::string_view::npos) return false;
    // A decoded %00 would end the name early once it is passed on as a C string.
    if (part.find('\0') != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool LocalUrl::IsLocal(std::string_view url) {
  return StartsWithNoCase(url, FILE_SCHEME) || StartsWithNoCase(url, JAR_SCHEME);
}

std::optional<LocalUrl> LocalUrl::Parse(std::string_view url, std::string* error) {
  LocalUrl parsed;
  if (StartsWithNoCase(url, JAR_SCHEME)) {
    std::string_view rest = url.substr(JAR_SCHEME.size());
    // The first "!/" ends the package path, so a path containing one must escape it, as in "%21/".
    std::size_t bang = rest.find("!/");
    if (bang == std::string_view::npos) {
      if (error) *error = "package URL without \"!/\": " + std::string(url);
      return std::nullopt;
    }
    parsed.kind = Kind::Package;
    parsed.path = FilePath(rest.substr(0, bang));
    parsed.entry = Decode(rest.substr(bang + 2));
    if (!IsPlainEntry(parsed.entry)) {
      if (error) *error = "package entry is not a plain relative path: " + std::string(url);
      return std::nullopt;
    }
  } else if (StartsWithNoCase(url, FILE_SCHEME)) {
    parsed.path = FilePath(url.substr(FILE_SCHEME.size()));
  } else {
    if (error) *error = "not a file or package URL: " + std::string(url);
    return std::nullopt;
  }
  if (parsed.path.empty() || parsed.path.find('\0') != std::string::npos) {
    if (error) *error = "URL names no file: " + std::string(url);
    return std::nullopt;
  }
  return parsed;
}

}  // namespace velmor::engine
