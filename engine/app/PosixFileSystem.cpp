/*
 * Implements the file operations with std::filesystem for queries and listings and raw POSIX calls
 * for atomic writes. Filesystem errors are collected in an error_code and turned into false,
 * nullopt or a shorter list, with a message where the caller passed a place for one.
 */
#include "engine/app/PosixFileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velmor::engine {

namespace fs = std::filesystem;

namespace {

void SetError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// Reads errno, so call it before any other call that could change it.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool PosixFileSystem::Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool PosixFileSystem::IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool PosixFileSystem::IsDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::optional<std::string> PosixFileSystem::ReadAllText(const std::string& path,
                                                        std::string* error) {
  std::error_code ec;
  // Directories are turned away here because opening one as a stream can succeed on Linux and fail
  // only on reading.
  if (!fs::is_regular_file(path, ec)) {
    SetError(error, "not a file: " + path);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, ErrnoText("cannot open", path));
    return std::nullopt;
  }
  std::string data;
  const auto size = fs::file_size(path, ec);
  // The size is just a reservation hint. Reading runs to the end of the stream, so a file that
  // reports size 0, as many under /proc do, is still read whole.
  if (!ec) data.reserve(size);
  data.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    SetError(error, ErrnoText("cannot read", path));
    return std::nullopt;
  }
  return data;
}

bool PosixFileSystem::WriteAtomic(const std::string& path, std::string_view data,
                                  std::string* error) {
  // The process id separates processes and the counter separates calls within one: process 812
  // writing save/a.json first uses save/.a.json.tmp-812-0.
  static std::atomic<unsigned> counter{0};
  const fs::path target(path);
  // The temp file shares the target's directory because rename cannot cross file systems. A bare
  // name such as "a.json" has no parent, so "." stands in.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string temp =
      (dir / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
              std::to_string(counter.fetch_add(1))))
          .string();

  // O_EXCL makes the open fail if the temp name already exists, rather than writing into someone
  // else's file.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetError(error, ErrnoText("cannot create", temp));
    return false;
  }
  auto fail = [&](const std::string& what) {
    // The message is built before close and unlink, which may overwrite errno.
    SetError(error, ErrnoText(what, temp));
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  std::size_t written = 0;
  // One write may take only part of the data: if 6 of 10 bytes are accepted, the next call starts
  // at offset 6 with 4 left. Empty data skips the loop and produces an empty file.
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushing has to come before the rename, or a crash could leave the target's name on content
  // that never reached the disk.
  if (::fsync(fd) != 0) return fail("cannot flush");
  if (::close(fd) != 0) {
    // The fail helper is not used here because it would close fd again, and that number may by
    // then belong to another thread's file.
    SetError(error, ErrnoText("cannot close", temp));
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    SetError(error, ErrnoText("cannot rename onto", path));
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself is durable only once the directory is flushed.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place, so failing to open the directory does not change the
  // result.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

bool PosixFileSystem::Delete(const std::string& path, std::string* error) {
  std::error_code ec;
  fs::remove(path, ec);
  // Removing a path that does not exist sets no error, so it counts as success.
  if (ec) {
    SetError(error, "cannot delete " + path + ": " + ec.message());
    return false;
  }
  return true;
}

bool PosixFileSystem::CreateDirectories(const std::string& path, std::string* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (!fs::is_directory(path)) {
    SetError(error, "cannot create directory " + path + ": " + ec.message());
    return false;
  }
  return true;
}

std::vector<std::string> PosixFileSystem::ListFiles(const std::string& dir, bool recursive) {
  std::vector<std::string> files;
  std::error_code ec;
  const fs::path root(dir);
  if (recursive) {
    // A directory that cannot be opened sets ec at once, the loop is skipped and the list stays
    // empty.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec))
        files.push_back(it->path().lexically_relative(root).generic_string());
    }
  } else {
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec)) files.push_back(it->path().filename().generic_string());
    }
  }
  // Directory iteration has no specified order; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace velmor::engine
