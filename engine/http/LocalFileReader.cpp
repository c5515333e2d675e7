/*
 * Reads files and zip entries in chunks and feeds them to an HttpTransfer. Add queues a job, Run
 * takes jobs in order on the worker thread, and Read does the work; ReadNow calls the same Read on
 * the caller's thread. A read announces the length with LocalHead, passes chunks to LocalBody and
 * ends with one Complete call. The queue and the stop flag change under one mutex, while a running
 * read polls the flag without it.
 */
#include "engine/http/LocalFileReader.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmor::engine {
namespace {

// Also bounds how much is read between two checks for an abort or shutdown.
constexpr std::size_t CHUNK = 256 * 1024;
constexpr std::size_t MAX_OPEN_ZIPS = 4;

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// Open archives by path, reopened when the file's size or modification time changes.
class LocalFileReader::ZipCache {
 public:
  ~ZipCache() {
    for (auto& [path, entry] : open_) zip_discard(entry.archive);
  }

  // The open archive, or nullptr with the reason in *error.
  zip_t* Get(const std::string& path, const struct stat& info, std::string* error) {
    auto it = open_.find(path);
    if (it != open_.end()) {
      // The nanosecond part reveals a same-size rewrite within one second, where the file system
      // records it.
      if (it->second.size == info.st_size && it->second.mtime == info.st_mtim.tv_sec &&
          it->second.mtimeNs == info.st_mtim.tv_nsec) {
        return it->second.archive;
      }
      // The stale handle leaves the map before the reopening, so a failed zip_open leaves no entry
      // and the next Get tries again.
      zip_discard(it->second.archive);
      open_.erase(it);
    }
    if (open_.size() >= MAX_OPEN_ZIPS) {
      // Evicts whichever entry the hash map lists first, not the oldest. The handle Get returned
      // earlier may be closed here, so it must not be used after another Get; the worker finishes
      // one read before it starts the next.
      zip_discard(open_.begin()->second.archive);
      open_.erase(open_.begin());
    }
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
      *error = ZipErrorText(code);
      return nullptr;
    }
    open_[path] = Entry{archive, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    return archive;
  }

 private:
  struct Entry {
    zip_t* archive;
    off_t size;
    time_t mtime;
    long mtimeNs;
  };
  std::unordered_map<std::string, Entry> open_;
};

LocalFileReader::LocalFileReader() : zips_(std::make_unique<ZipCache>()) {
  // Started last, since Run uses the mutex, the queue and the cache at once.
  thread_ = std::thread([this] { Run(); });
}

LocalFileReader::~LocalFileReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock although it is atomic: otherwise the worker could find it false, miss the
    // notify and then sleep forever, and join would hang.
    stopping_ = true;
  }
  wake_.notify_all();
  // The worker must be gone before the members are destroyed, as it uses the cache without a lock.
  thread_.join();
}

void LocalFileReader::Add(std::unique_ptr<HttpTransfer> transfer, LocalUrl url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      jobs_.push_back(Job{std::move(transfer), std::move(url)});
    }
  }
  // A queued transfer was moved from and is null here, so a non-null one was refused because the
  // reader is stopping. Its outcome is delivered outside the lock.
  if (transfer) {
    transfer->CompleteAborted("Request aborted: HTTP client shut down");
    return;
  }
  wake_.notify_one();
}

// With an empty queue the worker's wait condition stays false and it sleeps on; a running read
// finds an abort by its own polling.
void LocalFileReader::Wake() { wake_.notify_all(); }

void LocalFileReader::ReadNow(HttpTransfer& transfer, const LocalUrl& url) {
  // Without a cache the read opens and closes its own archive, so the worker's handles stay on the
  // worker thread. Without a stop flag, only the transfer's own abort interrupts it.
  Read(transfer, url, nullptr, nullptr);
}

void LocalFileReader::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Tested before the queue is used, so jobs still waiting at shutdown are aborted rather than
      // read.
      if (stopping_) {
        for (Job& left : jobs_)
          left.transfer->CompleteAborted("Request aborted: HTTP client shut down");
        jobs_.clear();
        return;
      }
      // The job leaves the queue under the lock but is read after its release, so Add never waits
      // for a read.
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Read(*job.transfer, job.url, zips_.get(), &stopping_);
  }
}

void LocalFileReader::Read(HttpTransfer& transfer, const LocalUrl& url, ZipCache* cache,
                           const std::atomic<bool>* stopping) {
  auto interrupted = [&]() -> const char* {
    if (stopping && stopping->load()) return "Request aborted: HTTP client shut down";
    if (transfer.AbortRequested()) return "Request aborted";
    return nullptr;
  };
  std::vector<char> buffer(CHUNK);

  std::string path = url.path;
  struct stat info {};
  if (url.kind == LocalUrl::Kind::Package) {
    if (::stat(url.path.c_str(), &info) != 0) {
      transfer.Complete(HttpResult::ConnectionError,
                        fmt::format("Cannot open package {}: {}", url.path, std::strerror(errno)));
      return;
    }
    if (!S_ISDIR(info.st_mode)) {
      std::string why;
      zip_t* archive = nullptr;
      if (cache) {
        archive = cache->Get(url.path, info, &why);
      } else {
        int code = 0;
        archive = zip_open(url.path.c_str(), ZIP_RDONLY, &code);
        if (!archive) why = ZipErrorText(code);
      }
      if (!archive) {
        transfer.Complete(HttpResult::ConnectionError,
                          fmt::format("Cannot open package {}: {}", url.path, why));
        return;
      }
      // Closes the archive when it is not the cache's.
      struct Closer {
        zip_t* archive;
        bool owned;
        ~Closer() {
          if (owned) zip_discard(archive);
        }
      } closer{archive, cache == nullptr};

      zip_stat_t entryInfo;
      zip_stat_init(&entryInfo);
      if (zip_stat(archive, url.entry.c_str(), 0, &entryInfo) != 0) {
        transfer.Complete(HttpResult::ConnectionError,
                          fmt::format("No entry {} in package {}", url.entry, url.path));
        return;
      }
      zip_file_t* file = zip_fopen_index(archive, entryInfo.index, 0);
      if (!file) {
        transfer.Complete(HttpResult::DataProcessingError,
                          fmt::format("Cannot read entry {} of package {}: {}", url.entry, url.path,
                                      zip_strerror(archive)));
        return;
      }
      // The size counts only when libzip marks it valid; otherwise -1 goes in place of a length.
      std::int64_t length =
          (entryInfo.valid & ZIP_STAT_SIZE) ? static_cast<std::int64_t>(entryInfo.size) : -1;
      if (!transfer.LocalHead(length)) {
        zip_fclose(file);
        // The failure is already recorded in the transfer, so Success here merely ends it and the
        // recorded failure is what gets delivered. The same holds after LocalBody returns false.
        transfer.Complete(HttpResult::Success, {});
        return;
      }
      for (;;) {
        if (const char* why = interrupted()) {
          zip_fclose(file);
          transfer.Complete(HttpResult::ConnectionError, why);
          return;
        }
        zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
          // The text is built before zip_fclose, because the error string belongs to the open
          // entry.
          std::string text = fmt::format("Cannot read entry {} of package {}: {}", url.entry,
                                         url.path, zip_file_strerror(file));
          zip_fclose(file);
          transfer.Complete(HttpResult::DataProcessingError, text);
          return;
        }
        if (n == 0) break;
        if (!transfer.LocalBody(buffer.data(), static_cast<std::size_t>(n))) break;
      }
      zip_fclose(file);
      transfer.Complete(HttpResult::Success, {});
      return;
    }
    // A folder package is read as a plain file: "/data/pack" with entry "assets/a" becomes
    // "/data/pack/assets/a".
    path = url.path + "/" + url.entry;
  }

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    transfer.Complete(HttpResult::ConnectionError,
                      fmt::format("Cannot open file {}: {}", path, std::strerror(errno)));
    return;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } fdCloser{fd};
  // Checks the open descriptor, so the size describes the very file being read even if the path is
  // replaced meanwhile. The type test is needed because a directory can be opened read-only too.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    transfer.Complete(HttpResult::ConnectionError,
                      fmt::format("Cannot open file {}: not a file", path));
    return;
  }
  if (!transfer.LocalHead(static_cast<std::int64_t>(info.st_size))) {
    transfer.Complete(HttpResult::Success, {});
    return;
  }
  for (;;) {
    if (const char* why = interrupted()) {
      transfer.Complete(HttpResult::ConnectionError, why);
      return;
    }
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before it got any data; the retry passes the abort check
      // again.
      if (errno == EINTR) continue;
      transfer.Complete(HttpResult::DataProcessingError,
                        fmt::format("Cannot read file {}: {}", path, std::strerror(errno)));
      return;
    }
    if (n == 0) break;
    if (!transfer.LocalBody(buffer.data(), static_cast<std::size_t>(n))) break;
  }
  transfer.Complete(HttpResult::Success, {});
}

}  // namespace velmor::engine
