#pragma once
// Files a program carries beside itself. Installed, a program in <prefix>/bin finds them under
// <prefix>/share/velmor and <prefix>/lib/velmor (INSTALLED_DATA_DIR and INSTALLED_LIBRARY_DIR,
// relative to the program's own folder); run from the build tree, where nothing is beside it,
// it uses the build tree's copy.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::engine {

class InstalledFiles {
 public:
  // The folder of the running program (its executable's real path); empty when unknown.
  static std::filesystem::path ProgramDirectory();

  // <program folder>/<relative> when that exists, else `built` (the build tree's copy).
  static std::string Find(std::string_view relative, std::string_view built);
  // The same, below the installed data folder or library folder.
  static std::string FindData(std::string_view name, std::string_view built);
  static std::string FindLibrary(std::string_view name, std::string_view built);
};

}  // namespace velmor::engine
