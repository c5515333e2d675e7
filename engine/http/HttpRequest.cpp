/*
 * Keeps a request's settings until it is sent, then carries its outcome from the transfer's thread
 * to the thread that reads it. The setters, apart from SetCompleted, throw once sent_ is set,
 * while Send and Wait hand the object to HttpClient. Deliver stores the outcome under
 * outcomeMutex_ and either posts Finish or leaves that call to a blocked waiter. Finish moves the
 * outcome into the fields behind the getters, sets done_ and then runs the completion.
 */
#include "engine/http/HttpRequest.h"

#include <exception>
#include <utility>

#include "engine/core/MainQueue.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/log/Log.h"

namespace velmor::engine {
namespace {

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Header text must not be able to smuggle in further header lines.
bool IsSafeValue(std::string_view value) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

HttpRequest::HttpRequest(std::string url) : url_(std::move(url)) {}

HttpRequest::~HttpRequest() = default;

void HttpRequest::SetRequestHeader(std::string name, std::string value) {
  if (sent_) throw HttpError("request already sent: " + url_);
  // Starting from the empty check makes an empty name fail, since the loop below has nothing to
  // reject in it.
  bool validName = !name.empty();
  for (char c : name) validName = validName && IsTokenChar(c);
  if (!validName) throw HttpError("invalid request header name \"" + name + "\"");
  if (!IsSafeValue(value)) throw HttpError("request header " + name + " has a line break");
  for (auto& [key, existing] : requestHeaders_) {
    if (key == name) {
      existing = std::move(value);
      return;
    }
  }
  requestHeaders_.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::SetTimeout(double seconds) {
  if (sent_) throw HttpError("request already sent: " + url_);
  // Negative values and NaN both fail the comparison and become 0, which means no time-out.
  timeoutSeconds_ = seconds > 0 ? seconds : 0;
}

void HttpRequest::SetDownloadFile(std::string targetPath) {
  if (sent_) throw HttpError("request already sent: " + url_);
  // SetStream makes the mirrored check, so the two modes exclude each other whichever is set
  // first.
  if (sink_) throw HttpError("a request goes either to a file or to a stream: " + url_);
  targetPath_ = std::move(targetPath);
}

void HttpRequest::SetStream(BodySink sink, HeadCallback headCallback) {
  if (sent_) throw HttpError("request already sent: " + url_);
  if (!targetPath_.empty())
    throw HttpError("a request goes either to a file or to a stream: " + url_);
  sink_ = std::move(sink);
  headCallback_ = std::move(headCallback);
}

void HttpRequest::SetRange(std::uint64_t offset, std::string validator) {
  if (sent_) throw HttpError("request already sent: " + url_);
  if (!IsSafeValue(validator)) throw HttpError("range validator has a line break");
  rangeOffset_ = offset;
  rangeValidator_ = std::move(validator);
}

void HttpRequest::SetExpectedLength(std::uint64_t length) {
  if (sent_) throw HttpError("request already sent: " + url_);
  expectedLength_ = static_cast<std::int64_t>(length);
}

void HttpRequest::SetMaxBodyBytes(std::uint64_t bytes) {
  if (sent_) throw HttpError("request already sent: " + url_);
  maxBodyBytes_ = static_cast<std::int64_t>(bytes);
}

void HttpRequest::SetLowSpeedLimit(std::uint32_t bytesPerSecond, std::uint32_t seconds) {
  if (sent_) throw HttpError("request already sent: " + url_);
  lowSpeedBytesPerSecond_ = bytesPerSecond;
  lowSpeedSeconds_ = seconds;
}

void HttpRequest::SetCompleted(Completed completed) { completed_ = std::move(completed); }

void HttpRequest::Send() { HttpClient::Start(*this); }

HttpResult HttpRequest::Wait() { return HttpClient::RunBlocking(*this); }

void HttpRequest::Abort() {
  // Past this check only a flag is raised; the transfer notices it on its own thread and ends
  // through Deliver as usual.
  if (!sent_ || IsDone()) return;
  abortRequested_.store(true);
  HttpClient::Wake();
}

void HttpRequest::Dispose() {
  // Set before Abort, so that a Finish caused by the abort already sees it and drops both body and
  // completion.
  disposed_.store(true);
  Abort();
  // Swapping with an empty string releases the buffer, where clear() could keep its capacity.
  std::string().swap(body_);
}

float HttpRequest::downloadProgress() const {
  if (IsDone() && result_ == HttpResult::Success) return 1.0f;
  std::int64_t total = total_.load(std::memory_order_relaxed);
  // Covers an unknown length (-1) and an empty body. Otherwise 50 of 200 bytes gives 0.25, and the
  // result is clamped to 1.
  if (total <= 0) return 0.0f;
  double progress =
      static_cast<double>(received_.load(std::memory_order_relaxed)) / static_cast<double>(total);
  return progress >= 1.0 ? 1.0f : static_cast<float>(progress);
}

void HttpRequest::Deliver(Outcome outcome) {
  MainQueue* queue = queue_;
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(outcomeMutex_);
    outcome_ = std::move(outcome);
    outcomeReady_ = true;
    // Read under the lock WaitForOutcome takes to set the flag, so a waiter is either seen here or
    // finds outcomeReady_ set.
    post = !blockingWaiter_;
  }
  outcomeReadyCv_.notify_all();
  if (queue) {
    // The captured shared_ptr keeps the request alive until Finish has run. Posting comes before
    // EndIo, so the completion is queued by the time the I/O count drops.
    if (post) queue->Post([self = shared_from_this()] { self->Finish(); });
    queue->EndIo();
  }
}

void HttpRequest::WaitForOutcome() {
  std::unique_lock<std::mutex> lock(outcomeMutex_);
  blockingWaiter_ = true;
  outcomeReadyCv_.wait(lock, [this] { return outcomeReady_; });
}

void HttpRequest::Finish() {
  // A waiter that arrives after Deliver has posted can lead to two calls; the exchange lets one
  // through.
  if (finished_.exchange(true)) return;
  Outcome outcome;
  bool posted = false;
  {
    std::lock_guard<std::mutex> lock(outcomeMutex_);
    outcome = std::move(outcome_);
    posted = !blockingWaiter_;
  }
  result_ = outcome.result;
  error_ = std::move(outcome.error);
  if (posted) {
    // The head was built on the transport's thread. This thread keeps a copy of its own and
    // hands the original back to be freed there (HttpTransport::Discard).
    head_ = outcome.head;
    HttpClient::Discard(std::move(outcome.head));
  } else {
    head_ = std::move(outcome.head);
  }
  bool disposed = disposed_.load();
  if (!disposed) body_ = std::move(outcome.body);
  Completed completed = disposed ? Completed{} : std::move(completed_);
  // The release store follows the writes to result_, error_, head_ and body_, so a thread that
  // sees IsDone() true sees them too. It precedes the completion, which therefore finds the
  // request done.
  done_.store(true, std::memory_order_release);
  if (!completed) return;
  try {
    completed(*this);
  } catch (const std::exception& e) {
    Log::Exception("HTTP completion of " + url_ + " failed: " + e.what());
  } catch (...) {
    Log::Exception("HTTP completion of " + url_ + " failed with an unknown exception");
  }
}

}  // namespace velmor::engine
