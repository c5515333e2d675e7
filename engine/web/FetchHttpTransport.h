#pragma once
// The browser build's transport: http(s) requests through the browser's fetch API
// (emscripten_fetch), with the desktop's request and result semantics: the same HttpTransfer
// enforces the body cap and the expected length, writes the temp file or feeds the stream
// sink, and delivers the outcome. Ranges travel as "Range"/"If-Range" headers, the time-out
// is the fetch's own, and an abort closes the fetch. The body arrives whole when the reply
// ends (the browser streams it into memory), then goes through the transfer in one piece.
//
// file:// and package URLs read the module's file system in a step posted to the main loop,
// one file per step. No threads: everything runs on the browser's main thread, and a blocking
// wait for a remote request ends it at once as a ConnectionError saying so.

#include <map>
#include <memory>

#include "engine/http/HttpTransport.h"

struct emscripten_fetch_t;

namespace velmor::engine {
class HttpTransfer;
}

namespace velmor::engine::web {

class FetchHttpTransport : public HttpTransport {
 public:
  FetchHttpTransport();
  ~FetchHttpTransport() override;

  void Start(std::shared_ptr<HttpRequest> request, std::optional<LocalUrl> local,
             std::size_t bodyCap) override;
  void RunNow(std::shared_ptr<HttpRequest> request, const std::optional<LocalUrl>& local,
              std::size_t bodyCap) override;
  bool IsOwnThread() const override { return false; }
  void Wake() override;
  void Shutdown() override;

  // Fetches still running.
  std::size_t Running() const { return running_.size(); }

 private:
  struct Job;
  static void OnSuccess(emscripten_fetch_t* fetch);
  static void OnError(emscripten_fetch_t* fetch);
  void Finish(emscripten_fetch_t* fetch, bool replied);
  void EndAll(const char* why);

  std::map<emscripten_fetch_t*, std::unique_ptr<Job>> running_;
  std::shared_ptr<bool> alive_;
};

}  // namespace velmor::engine::web
