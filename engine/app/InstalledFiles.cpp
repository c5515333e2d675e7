/*
 * Builds paths relative to the running executable and returns the caller's fallback path when
 * nothing exists there.
 */
#include "engine/app/InstalledFiles.h"

#include <system_error>

#ifndef VELMOR_INSTALLED_DATA_DIR
#define VELMOR_INSTALLED_DATA_DIR "../share/velmor"
#endif
#ifndef VELMOR_INSTALLED_LIBRARY_DIR
#define VELMOR_INSTALLED_LIBRARY_DIR "../lib/velmor"
#endif

namespace velmor::engine {

namespace fs = std::filesystem;

fs::path InstalledFiles::ProgramDirectory() {
  std::error_code error;
  // This link is provided by Linux; where it cannot be read, the empty result sends Find straight
  // to its fallback.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return {};
  return self.parent_path();
}

std::string InstalledFiles::Find(std::string_view relative, std::string_view built) {
  const fs::path folder = ProgramDirectory();
  if (!folder.empty()) {
    // From /opt/v/bin, "../share/velmor/x" becomes /opt/v/share/velmor/x. The ".." is resolved in
    // the text only, without following symlinks.
    const fs::path candidate = (folder / fs::path(relative)).lexically_normal();
    std::error_code error;
    if (fs::exists(candidate, error)) return candidate.string();
  }
  // The fallback is returned unchecked, so the caller still has to handle a missing file.
  return std::string(built);
}

std::string InstalledFiles::FindData(std::string_view name, std::string_view built) {
  return Find(std::string(VELMOR_INSTALLED_DATA_DIR) + "/" + std::string(name), built);
}

std::string InstalledFiles::FindLibrary(std::string_view name, std::string_view built) {
  return Find(std::string(VELMOR_INSTALLED_LIBRARY_DIR) + "/" + std::string(name), built);
}

}  // namespace velmor::engine
