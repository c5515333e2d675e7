/*
 * Sends static file calls to one process-wide backend, which starts as a PosixFileSystem made on
 * first use and can be swapped through SetBackend. The byte-vector calls are conversions over the
 * text calls, so a backend implements one form of each. The file-name check looks at the string
 * alone and needs no backend.
 */
#include "engine/app/FileSystem.h"

#include <memory>
#include <utility>

#include "engine/app/PosixFileSystem.h"

namespace velmor::engine {
namespace {

// Returning a reference to the pointer lets SetBackend replace it in place. The swap destroys the
// previous backend, so a reference from Backend() must not be kept across it.
std::unique_ptr<FileSystemBackend>& Slot() {
  static std::unique_ptr<FileSystemBackend> backend = std::make_unique<PosixFileSystem>();
  return backend;
}

FileSystemBackend& Backend() { return *Slot(); }

}  // namespace

void FileSystem::SetBackend(std::unique_ptr<FileSystemBackend> backend) {
  // A null argument keeps the current backend, so Backend() has an object to dereference.
  if (backend) Slot() = std::move(backend);
}

bool FileSystem::IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > MAX_FILE_NAME || name == "." || name == "..") return false;
  for (const char c : name) {
    // Plain char may be signed: the UTF-8 byte 0xE4 would then be negative and count as below
    // 0x20. As unsigned it is 228 and passes.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool FileSystem::Exists(const std::string& path) { return Backend().Exists(path); }

bool FileSystem::IsFile(const std::string& path) { return Backend().IsFile(path); }

bool FileSystem::IsDirectory(const std::string& path) { return Backend().IsDirectory(path); }

std::optional<std::string> FileSystem::ReadAllText(const std::string& path, std::string* error) {
  return Backend().ReadAllText(path, error);
}

std::optional<std::vector<uint8_t>> FileSystem::ReadAllBytes(const std::string& path,
                                                             std::string* error) {
  auto text = ReadAllText(path, error);
  // An empty file gives an empty vector; nullopt means the read failed.
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->begin(), text->end());
}

bool FileSystem::WriteAtomic(const std::string& path, std::string_view data, std::string* error) {
  return Backend().WriteAtomic(path, data, error);
}

bool FileSystem::WriteAtomic(const std::string& path, const std::vector<uint8_t>& data,
                             std::string* error) {
  return WriteAtomic(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

bool FileSystem::Delete(const std::string& path, std::string* error) {
  return Backend().Delete(path, error);
}

bool FileSystem::CreateDirectories(const std::string& path, std::string* error) {
  return Backend().CreateDirectories(path, error);
}

std::vector<std::string> FileSystem::ListFiles(const std::string& dir, bool recursive) {
  return Backend().ListFiles(dir, recursive);
}

}  // namespace velmor::engine
