#pragma once
// Where FileSystem's calls go: the one platform part of the file operations. The desktop's is
// PosixFileSystem; a platform whose files need more (a browser's file system that must be
// synced to its database after writes) puts its own in with FileSystem::SetBackend.
// Same contract as FileSystem's functions of the same names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

class FileSystemBackend {
 public:
  virtual ~FileSystemBackend() = default;

  virtual bool Exists(const std::string& path) = 0;
  virtual bool IsFile(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  virtual std::optional<std::string> ReadAllText(const std::string& path, std::string* error) = 0;
  virtual bool WriteAtomic(const std::string& path, std::string_view data, std::string* error) = 0;
  virtual bool Delete(const std::string& path, std::string* error) = 0;
  virtual bool CreateDirectories(const std::string& path, std::string* error) = 0;
  virtual std::vector<std::string> ListFiles(const std::string& dir, bool recursive) = 0;
};

}  // namespace velmor::engine
