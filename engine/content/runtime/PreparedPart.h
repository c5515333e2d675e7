#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace velmor::engine::content {

// A bundle's part file, created ahead of its transfer on a thread that does nothing else
// (BundleCommitter::PreparePart). Creating a file takes the file system's inode allocation
// and the folder's lock, which the transfers' thread would otherwise wait for between
// replies.
//
// Exactly one side creates the file: the opener, or the transfer itself when its reply comes
// before the opener got to the part. The file is created empty (truncated), as a fresh
// download's part always is.
class PreparedPart {
 public:
  explicit PreparedPart(std::string path) : path_(std::move(path)) {}
  ~PreparedPart();  // closes a file nobody took
  PreparedPart(const PreparedPart&) = delete;
  PreparedPart& operator=(const PreparedPart&) = delete;

  // The transfer's thread, when the reply's head is in. The open file (-1 with the open's
  // errno in `error` if it failed); waits while the open is under way. Nothing when the opener
  // has not started on it: it never will, and the caller opens the file itself.
  std::optional<int> Take(int& error);

  // Once the transfer has ended without taking the file (main thread, before any next attempt
  // at the same part). True when the opener created the file, which is then empty and
  // closed; the caller removes it.
  bool Abandon();

  // The opener's thread: creates the file unless the transfer has given up on it.
  void Open();

 private:
  enum class State { Queued, Opening, Ready, Done };
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::Queued;
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace velmor::engine::content
