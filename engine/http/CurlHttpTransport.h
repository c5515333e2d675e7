#pragma once
// The desktop transport: every http(s) transfer on one I/O thread through one curl multi
// handle, file:// and package URLs on a reading thread. The threads start on first use and
// stop at Shutdown() or when the transport goes away, ending what still runs.

#include <memory>
#include <mutex>

#include "engine/http/HttpTransport.h"

namespace velmor::engine {

class HttpIoThread;
class LocalFileReader;

class CurlHttpTransport : public HttpTransport {
 public:
  CurlHttpTransport();
  ~CurlHttpTransport() override;

  void Start(std::shared_ptr<HttpRequest> request, std::optional<LocalUrl> local,
             std::size_t bodyCap) override;
  void RunNow(std::shared_ptr<HttpRequest> request, const std::optional<LocalUrl>& local,
              std::size_t bodyCap) override;
  bool IsOwnThread() const override;
  void Wake() override;
  void Shutdown() override;
  void Discard(HttpResponseHead head) override;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<HttpIoThread> io_;
  std::unique_ptr<LocalFileReader> local_;
};

}  // namespace velmor::engine
