#pragma once
// file:// and package URLs, taken apart.
//
//   file:///abs/path, file://localhost/abs/path, file://rel/path (read as a relative path:
//   the host builds these by gluing "file://" to a directory, which may be relative)
//   jar:file://PACKAGE!/ENTRY, PACKAGE a folder or a zip archive, ENTRY such as assets/NAME
//
// %XX escapes are decoded. ENTRY must stay inside its package: plain components only (no
// "..", ".", empty components or backslashes).

#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

struct LocalUrl {
  enum class Kind { File, Package };

  Kind kind = Kind::File;
  std::string path;   // the file, or the package folder/archive
  std::string entry;  // Package only: the path inside the package

  // True for URLs this parser handles (file:// and jar:file://), case-insensitive scheme.
  static bool IsLocal(std::string_view url);
  // The parsed URL, or nothing with the reason in *error.
  static std::optional<LocalUrl> Parse(std::string_view url, std::string* error);
};

}  // namespace velmor::engine
