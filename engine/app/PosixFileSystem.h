#pragma once
// The desktop's file operations: POSIX calls and std::filesystem. Atomic writes flush the
// temp file and the directory, so a crash leaves the old file or the new one.

#include "engine/app/FileSystemBackend.h"

namespace velmor::engine {

class PosixFileSystem : public FileSystemBackend {
 public:
  bool Exists(const std::string& path) override;
  bool IsFile(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  std::optional<std::string> ReadAllText(const std::string& path, std::string* error) override;
  bool WriteAtomic(const std::string& path, std::string_view data, std::string* error) override;
  bool Delete(const std::string& path, std::string* error) override;
  bool CreateDirectories(const std::string& path, std::string* error) override;
  std::vector<std::string> ListFiles(const std::string& dir, bool recursive) override;
};

}  // namespace velmor::engine
