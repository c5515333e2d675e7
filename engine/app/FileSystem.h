#pragma once
// The file operations the host needs, in one place. Failures are results, not exceptions:
// each call returns false / nullopt and, when `error` is given, says why. The calls go to the
// platform's FileSystemBackend (PosixFileSystem unless one was set).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

class FileSystemBackend;

class FileSystem {
 public:
  // Replaces the backend; call it at start-up, before any file operation.
  static void SetBackend(std::unique_ptr<FileSystemBackend> backend);

  // Longest name IsPlainFileName accepts, in bytes (the common file-system limit).
  static constexpr std::size_t MAX_FILE_NAME = 255;

  // One plain file-name component: non-empty, at most MAX_FILE_NAME bytes, not "." or "..",
  // and without '/', '\\', NUL or other control characters. Check every name that comes from
  // outside (a reply, a catalog, a server) with this before it touches the file system.
  static bool IsPlainFileName(std::string_view name);

  static bool Exists(const std::string& path);
  static bool IsFile(const std::string& path);
  static bool IsDirectory(const std::string& path);

  static std::optional<std::vector<uint8_t>> ReadAllBytes(const std::string& path,
                                                          std::string* error = nullptr);
  static std::optional<std::string> ReadAllText(const std::string& path,
                                                std::string* error = nullptr);

  // Replaces the file whole or not at all: writes a temp file beside it, flushes it to disk,
  // renames it over the target and flushes the directory. No temp file is left behind.
  static bool WriteAtomic(const std::string& path, std::string_view data,
                          std::string* error = nullptr);
  static bool WriteAtomic(const std::string& path, const std::vector<uint8_t>& data,
                          std::string* error = nullptr);

  // Deletes a file; true when it is gone afterwards (also when it never existed).
  static bool Delete(const std::string& path, std::string* error = nullptr);
  // Creates the directory and its parents; true when it exists afterwards.
  static bool CreateDirectories(const std::string& path, std::string* error = nullptr);
  // Regular files below `dir`, as sorted paths relative to it with '/' separators.
  static std::vector<std::string> ListFiles(const std::string& dir, bool recursive = true);
};

}  // namespace velmor::engine
