#pragma once
// What the launcher checks before it accepts or keeps a file a server gave it: the catalog
// files of the selected hash, the background image and its name, and how much of a reply goes
// into the log.
//
// The selected hash binds both catalog files: the packer names a build's settings file and
// catalog by the catalog's own digest, so the settings file fetched for H must name catalog
// digest H (under the catalog key and at the address the launcher uses). The content system
// then checks that the catalog hashes to what the settings name, so a self-consistent pair of
// another build, or a signed catalog of another build replayed under H, is refused.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::host {

class CatalogFileCheck {
 public:
  // Why the settings file at `path` is not the settings of catalog `hash`; empty when it is.
  static std::string SettingsProblem(const std::string& path, const std::string& hash);

  // Why `name` (a plain file name from a version reply) may not be the background file in the
  // writable directory `writableDir` (ending in "/"): an entry the launcher owns there (cache
  // and catalog folders, preferences, logs, temp and part files, the package download) or an
  // existing folder. Empty when it may.
  static std::string BackgroundNameProblem(const std::string& name, const std::string& writableDir);
  // Why the file at `path` is not a usable background: larger than `capBytes`, or not a PNG or
  // JPEG of at most `maxSide` pixels a side (judged from its header). Empty when it is.
  static std::string BackgroundFileProblem(const std::string& path, std::int64_t capBytes,
                                           int maxSide);

  // The most of a reply or body that goes into one log line.
  static constexpr std::size_t LOG_EXCERPT_BYTES = 4096;
  // `text` whole when it is short; otherwise its first LOG_EXCERPT_BYTES bytes (cut at a
  // character boundary) followed by "... (N bytes in all)".
  static std::string LogExcerpt(std::string_view text);
};

}  // namespace velmor::host
