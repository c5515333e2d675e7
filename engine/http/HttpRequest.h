#pragma once
// One GET request: http://, https://, file:// or a package URL
// (jar:file://PACKAGE!/assets/NAME, PACKAGE a folder or a zip archive).
//
// Made by HttpClient::Get, configured, then Send()-ed. The transfer runs off the main thread;
// its completion is posted to the client's main queue, and IsDone() turns true when that
// completion has run there (which is what tasks and routines wait on). Wait() instead runs
// the request to its end on the calling thread.
//
// The body goes to one of three places:
//   - memory (default): text()/data(), capped by HttpClient::SetBodyCap;
//   - a file (SetDownloadFile): written to a temp file beside the target, flushed and renamed
//     into place only on success; on any failure neither the target nor the temp file is
//     left (an existing target is left as it was);
//   - a stream (SetStream): every chunk handed to a sink on the I/O thread as it arrives.
// A reply with status 400 or above never reaches a file or a sink: its body is kept in memory
// (capped) for error reporting.
//
// A missing local file or package entry ends as ConnectionError (like an unreachable host),
// with responseCode() 0. Local reads that succeed answer 200, and ignore ranges (always the
// whole file), which a resuming caller sees as any server's full reply.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/AsyncOperation.h"
#include "engine/http/HttpResponseHead.h"
#include "engine/http/HttpResult.h"

namespace velmor::engine {

class MainQueue;
class HttpTransfer;

class HttpRequest : public AsyncOperation, public std::enable_shared_from_this<HttpRequest> {
 public:
  using Completed = std::function<void(HttpRequest&)>;
  // Stream callbacks run on the I/O thread. Returning false aborts the request, which then
  // ends as a DataProcessingError.
  using HeadCallback = std::function<bool(const HttpResponseHead&)>;
  using BodySink = std::function<bool(const char* bytes, std::size_t size)>;

  // Use HttpClient::Get.
  explicit HttpRequest(std::string url);
  ~HttpRequest() override;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // --- Set-up, before Send ---
  void SetRequestHeader(std::string name, std::string value);
  // Real seconds for the whole transfer (connecting and any wait for a free connection
  // included), measured by the client; 0 = no time-out. Local reads ignore it.
  void SetTimeout(double seconds);
  void SetDownloadFile(std::string targetPath);
  // headCallback (optional) sees the final reply's status and headers before the first body
  // byte, or at the end for a reply without a body.
  void SetStream(BodySink sink, HeadCallback headCallback = {});
  // Asks for the body from `offset` on ("Range: bytes=N-"); with a validator (ETag or
  // Last-Modified) also sends "If-Range", so a changed resource comes back whole as a 200.
  void SetRange(std::uint64_t offset, std::string validator = {});
  // The full length of the resource. A reply may never carry more than that (a 206 from
  // offset N: more than length - N); more, or less on an otherwise complete body, ends the
  // request as a DataProcessingError.
  void SetExpectedLength(std::uint64_t length);
  // The most body bytes this request takes in any mode (file, stream or memory); a longer
  // body (announced or arriving) ends the request as a DataProcessingError naming the cap.
  void SetMaxBodyBytes(std::uint64_t bytes);
  // Ends the transfer as a ConnectionError when fewer than bytesPerSecond * seconds bytes
  // arrive in `seconds` (0 bytesPerSecond: no limit). Unset: the client's default
  // (HttpClient::SetLowSpeedLimit). Local reads ignore it.
  void SetLowSpeedLimit(std::uint32_t bytesPerSecond, std::uint32_t seconds);
  // Runs once on the main queue (or on the Wait()-ing thread) when the request ends, unless
  // the request was disposed. Exceptions from it are logged and go no further.
  void SetCompleted(Completed completed);

  // Starts the transfer. Throws HttpError when it cannot start (bad URL, unsupported scheme,
  // no main queue set, already sent).
  void Send();
  // Runs the request to its end without the frame loop (sending it first if needed) and
  // returns its result; the completion runs on this thread. Same as HttpClient::RunBlocking.
  HttpResult Wait();
  // Ends a running request as a ConnectionError "Request aborted"; the completion still runs.
  void Abort();
  // Aborts if running, drops the completion and frees the body. The object stays valid.
  void Dispose();

  // --- State (main thread) ---
  bool IsDone() const override { return done_.load(std::memory_order_acquire); }
  const std::string& url() const { return url_; }
  // The set-up as given: seconds of SetTimeout (0: none), the SetDownloadFile target ("").
  double timeout() const { return timeoutSeconds_; }
  const std::string& downloadFile() const { return targetPath_; }
  HttpResult result() const { return result_; }
  // Empty on success; otherwise what went wrong, readable.
  const std::string& error() const { return error_; }
  long responseCode() const { return head_.status; }
  const HttpResponseHead& responseHead() const { return head_; }
  std::optional<std::string> GetResponseHeader(std::string_view name) const {
    return head_.Header(name);
  }
  // 0..1: bytes received / Content-Length of the reply while it is known, 0 while it is not,
  // 1 once done with success. Readable at any time from any thread.
  float downloadProgress() const;
  // True when the transfer was ended by its low-speed limit (a ConnectionError).
  bool endedTooSlow() const { return tooSlow_.load(std::memory_order_acquire); }
  std::uint64_t downloadedBytes() const { return received_.load(std::memory_order_relaxed); }
  // The body kept in memory (empty for file and stream requests that succeeded).
  const std::string& text() const { return body_; }
  std::span<const std::uint8_t> data() const {
    return {reinterpret_cast<const std::uint8_t*>(body_.data()), body_.size()};
  }

 private:
  friend class HttpTransfer;
  friend class HttpClient;

  struct Outcome {
    HttpResult result = HttpResult::InProgress;
    std::string error;
    HttpResponseHead head;
    std::string body;
  };

  // Called by the transfer's thread when the request has ended: stores the outcome, wakes a
  // blocking waiter, posts Finish to the main queue, then ends the I/O count.
  void Deliver(Outcome outcome);
  // Publishes the outcome and runs the completion; only the first call does anything.
  void Finish();
  // Blocks until the transfer has delivered its outcome.
  void WaitForOutcome();

  std::string url_;
  HttpHeaders requestHeaders_;
  double timeoutSeconds_ = 0;
  std::string targetPath_;
  BodySink sink_;
  HeadCallback headCallback_;
  std::uint64_t rangeOffset_ = 0;
  std::string rangeValidator_;
  std::int64_t expectedLength_ = -1;
  std::int64_t maxBodyBytes_ = -1;
  std::int64_t lowSpeedBytesPerSecond_ = -1;  // -1: the client's default
  std::uint32_t lowSpeedSeconds_ = 0;
  Completed completed_;

  MainQueue* queue_ = nullptr;  // where the completion goes; set by Send
  bool sent_ = false;
  std::atomic<bool> abortRequested_{false};
  std::atomic<bool> disposed_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> tooSlow_{false};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<std::int64_t> total_{-1};

  std::mutex outcomeMutex_;
  std::condition_variable outcomeReadyCv_;
  bool outcomeReady_ = false;
  bool blockingWaiter_ = false;  // a blocking wait finishes the request itself
  Outcome outcome_;

  HttpResult result_ = HttpResult::InProgress;
  std::string error_;
  HttpResponseHead head_;
  std::string body_;
};

}  // namespace velmor::engine
