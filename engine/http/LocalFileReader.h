#pragma once
// Reads file:// and package URLs for the client (internal), on a thread of its own so the
// main thread never waits on the disk, or on the calling thread for a blocking wait.
// Open zip packages are kept for the next read (reopened when the archive changes).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/http/HttpTransfer.h"
#include "engine/http/LocalUrl.h"

namespace velmor::engine {

class LocalFileReader {
 public:
  LocalFileReader();
  // Stops: reads still queued or running end as ConnectionError.
  ~LocalFileReader();
  LocalFileReader(const LocalFileReader&) = delete;
  LocalFileReader& operator=(const LocalFileReader&) = delete;

  void Add(std::unique_ptr<HttpTransfer> transfer, LocalUrl url);
  void Wake();
  bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs one read to its end on the calling thread, without the zip cache.
  static void ReadNow(HttpTransfer& transfer, const LocalUrl& url);

 private:
  class ZipCache;
  struct Job {
    std::unique_ptr<HttpTransfer> transfer;
    LocalUrl url;
  };

  void Run();
  static void Read(HttpTransfer& transfer, const LocalUrl& url, ZipCache* cache,
                   const std::atomic<bool>* stopping);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<ZipCache> zips_;
  std::thread thread_;
};

}  // namespace velmor::engine
