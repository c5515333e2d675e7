#pragma once
// The client's I/O thread (internal): every http(s) transfer runs on it through one curl
// multi handle, so connections are reused and concurrent transfers cost no threads.

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/http/HttpTransfer.h"

namespace velmor::engine {

class HttpIoThread {
 public:
  HttpIoThread();
  // Stops: transfers still running end as ConnectionError.
  ~HttpIoThread();
  HttpIoThread(const HttpIoThread&) = delete;
  HttpIoThread& operator=(const HttpIoThread&) = delete;

  void Add(std::unique_ptr<HttpTransfer> transfer);
  // Makes the thread look at aborts now instead of at its next wake-up.
  void Wake();
  bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();
  void Finish(CURL* easy, CURLcode code);

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<HttpTransfer>> incoming_;
  bool stopping_ = false;
  // Set by Wake: some transfer may have been asked to abort.
  std::atomic<bool> checkAborts_{false};
  std::unordered_map<CURL*, std::unique_ptr<HttpTransfer>> active_;
  std::thread thread_;
};

}  // namespace velmor::engine
