#pragma once
// The process-wide HTTP client.
//
// Requests travel through the platform's HttpTransport. On the desktop (CurlHttpTransport) one
// I/O thread runs every http(s) transfer through one curl multi handle (so connections are
// reused and concurrent streams cost no threads); one more thread reads file:// and package
// URLs. Completions are posted to the main queue set here. Certificates are always
// verified, and redirects may only lead to http or https.
//
//   HttpClient::SetMainQueue(queue);
//   auto request = HttpClient::Get(url);
//   request->SetTimeout(6);
//   request->Send();             // later: request->IsDone(), result(), text()
//
// The threads start on first use and stop at Shutdown() or at process exit, aborting what is
// still running (those requests end as ConnectionError).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/http/HttpRequest.h"
#include "engine/http/HttpResult.h"

namespace velmor::engine {

class MainQueue;
class HttpTransport;

class HttpClient {
 public:
  static constexpr std::size_t DEFAULT_BODY_CAP = 16u * 1024u * 1024u;

  // Replaces the transport (ending what the old one still runs); the platform's start-up
  // calls it before the first request.
  static void SetTransport(std::unique_ptr<HttpTransport> transport);
  // Completions of requests sent from now on are posted here. The queue must outlive them.
  static void SetMainQueue(MainQueue& queue);
  // The largest body kept in memory; a longer one ends as a DataProcessingError.
  static void SetBodyCap(std::size_t bytes);
  static std::size_t BodyCap();
  // The default low-speed limit of web transfers (HttpRequest::SetLowSpeedLimit): fewer than
  // bytesPerSecond * seconds bytes in `seconds` ends a transfer. Default: 64 bytes/s over 60 s,
  // which a slow but real phone link never trips; 0 bytesPerSecond turns it off.
  static constexpr std::uint32_t DEFAULT_LOW_SPEED_BYTES_PER_SECOND = 64;
  static constexpr std::uint32_t DEFAULT_LOW_SPEED_SECONDS = 60;
  static void SetLowSpeedLimit(std::uint32_t bytesPerSecond, std::uint32_t seconds);

  // Deletes the temp files that file downloads into `dir` left behind (a killed process's)
  // and that are older than this process, so no download of ours is still writing them.
  // Returns how many it deleted.
  static int RemoveStaleTempFiles(const std::string& dir);
  // The temp file name a file download into `target` uses: "." + name + ".XXXXXX.tmp".
  static bool IsDownloadTempName(std::string_view name);

  // A new, unsent GET request.
  static std::shared_ptr<HttpRequest> Get(std::string url);
  // Runs one request to its end on the calling thread (sending it if it was not sent) and
  // returns its result. Throws HttpError when called from the client's own threads.
  static HttpResult RunBlocking(HttpRequest& request);
  // Sees every request right after it was sent, on the sending thread, with its set-up
  // (URL, time-out, target file); empty: none. For tests that check what was asked for.
  using SendObserver = std::function<void(const HttpRequest&)>;
  static void SetSendObserver(SendObserver observer);
  // Stops the I/O threads, aborting running transfers. Later requests start them again.
  static void Shutdown();

 private:
  friend class HttpRequest;
  // Hands a configured request to the thread that serves its URL kind.
  static void Start(HttpRequest& request);
  // Lets the threads notice an abort promptly.
  static void Wake();
  // Hands a finished request's head back to the transport (HttpTransport::Discard).
  static void Discard(HttpResponseHead head);
};

}  // namespace velmor::engine
