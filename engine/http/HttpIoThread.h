#pragma once
// The client's I/O thread (internal): every http(s) transfer runs on it through one curl
// multi handle, so connections are reused and concurrent transfers cost no threads.

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/http/HttpTransfer.h"

namespace velmor::engine {

class HttpIoThread {
 public:
  // Transfers to one origin (scheme, host and port) in the multi handle at once; the rest
  // wait in order, each origin on its own, so a request to another host never waits behind a
  // long queue of bundles. curl gives every handle it holds its receive buffer and connection
  // state, also while it waits for a connection, so hundreds of queued small downloads would
  // each hold them (a few connections per host are in use, MAX_HOST_CONNECTIONS; a few more
  // each keep them busy).
  static constexpr std::size_t MAX_IN_MULTI_PER_ORIGIN = 32;
  static constexpr long MAX_HOST_CONNECTIONS = 8;

  HttpIoThread();
  // Stops: transfers still running end as ConnectionError.
  ~HttpIoThread();
  HttpIoThread(const HttpIoThread&) = delete;
  HttpIoThread& operator=(const HttpIoThread&) = delete;

  // The transfer of a sent request is made on this thread, which also frees it: the sending
  // (main) thread then never waits for this thread's allocator, nor this one for the main's.
  void Add(std::shared_ptr<HttpRequest> request, std::size_t bodyCap);
  // Makes the thread look at aborts now instead of at its next wake-up.
  void Wake();
  // Frees a finished request's head on this thread, which made it (HttpTransport::Discard),
  // when the thread next wakes; without waking it.
  void Discard(HttpResponseHead head);
  bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run();
  void Finish(CURL* easy, CURLcode code);
  // Puts a new transfer in its origin's queue.
  void Queue(std::unique_ptr<HttpTransfer> transfer);
  // Moves waiting transfers into the multi handle while their origin has room.
  void AdmitWaiting();
  bool AnyWaiting() const;

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  struct Incoming {
    std::shared_ptr<HttpRequest> request;
    std::size_t bodyCap = 0;
  };
  std::vector<Incoming> incoming_;
  std::vector<HttpResponseHead> discarded_;
  bool stopping_ = false;
  // Set by Wake: some transfer may have been asked to abort.
  std::atomic<bool> checkAborts_{false};
  // The rest is the I/O thread's own.
  struct Origin {
    std::deque<std::unique_ptr<HttpTransfer>> waiting;
    std::size_t active = 0;  // in the multi handle
  };
  std::unordered_map<CURL*, std::unique_ptr<HttpTransfer>> active_;
  std::unordered_map<std::string, Origin> origins_;  // few: the hosts this process talks to
  std::unordered_map<CURL*, Origin*> originOf_;      // of the active transfers
  std::thread thread_;
};

}  // namespace velmor::engine
