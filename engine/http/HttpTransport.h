#pragma once
// How requests travel: the one platform part of HttpClient. HttpClient checks a request, counts
// it as I/O in flight on its main queue and hands it here; the transport runs it and delivers
// its outcome to the request. The desktop's is CurlHttpTransport (curl on an I/O thread, local
// reads on a thread of their own); a platform without threads brings its own through
// HttpClient::SetTransport.

#include <cstddef>
#include <memory>
#include <optional>

#include "engine/http/HttpResponseHead.h"
#include "engine/http/LocalUrl.h"

namespace velmor::engine {

class HttpRequest;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Runs a sent request; `local` is set for file:// and package URLs. Returns at once.
  virtual void Start(std::shared_ptr<HttpRequest> request, std::optional<LocalUrl> local,
                     std::size_t bodyCap) = 0;
  // Runs a request that was not sent to its end on the calling thread. A platform that cannot
  // wait there (a browser's main thread) ends it at once as a ConnectionError saying so.
  virtual void RunNow(std::shared_ptr<HttpRequest> request, const std::optional<LocalUrl>& local,
                      std::size_t bodyCap) = 0;
  // Whether the calling thread is one of the transport's own (a blocking wait there would
  // never end).
  virtual bool IsOwnThread() const = 0;
  // Lets running transfers notice an abort promptly.
  virtual void Wake() = 0;
  // Ends what is running (as ConnectionError); later requests start the transport again.
  virtual void Shutdown() = 0;
  // Takes back the head of a finished request, built by the transport as the reply arrived,
  // once the request holds its own copy. A transport with threads frees it on the thread that
  // made it: a thread freeing another's memory waits for that thread's allocator, and the main
  // thread ends hundreds of requests a frame while the I/O thread allocates for the next ones.
  virtual void Discard(HttpResponseHead head) { (void)head; }
};

// The platform's transport, made on the client's first use unless one was set.
std::unique_ptr<HttpTransport> MakeDefaultHttpTransport();

}  // namespace velmor::engine
