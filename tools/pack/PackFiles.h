#pragma once
// File writing shared by velmor-pack's commands.

#include <filesystem>
#include <string_view>

namespace velmor::tools::pack {

// Writes `bytes` to a temp file beside `path` and renames it over `path`, so a failed run never
// leaves a half-written file in place; creates the folder. Throws PackError.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmor::tools::pack
