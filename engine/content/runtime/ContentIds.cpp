/*
 * Tells remote ids from local ones by their scheme prefix, builds the URL an id is read from, and
 * cuts an id down to its last component.
 */
#include "engine/content/runtime/ContentIds.h"

#include <cctype>

namespace velmor::engine::content {

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool ContentIds::IsRemote(std::string_view id) {
  return StartsWithNoCase(id, "http://") || StartsWithNoCase(id, "https://");
}

std::string ContentIds::ToUrl(std::string_view id) {
  if (IsRemote(id) || StartsWithNoCase(id, "file://") || StartsWithNoCase(id, "jar:")) {
    return std::string(id);
  }
  // The local reader decodes %XX, so the characters it would misread are escaped.
  std::string url = "file://";
  for (char c : id) {
    switch (c) {
      case '%':
        url += "%25";
        break;
      case '#':
        url += "%23";
        break;
      case '?':
        url += "%3F";
        break;
      default:
        url += c;
    }
  }
  return url;
}

std::string_view ContentIds::FileName(std::string_view id) {
  // The result is a view into `id`, and is empty when `id` ends in a separator: "a.zip!b.txt"
  // gives "b.txt", "dir/" gives "".
  const std::size_t cut = id.find_last_of("/!\\");
  return cut == std::string_view::npos ? id : id.substr(cut + 1);
}

}  // namespace velmor::engine::content
