/*
 * Checks and prepares requests, then hands them to one process-wide transport. A web URL passes
 * through as it is, a local one is parsed first, and any other is refused with an exception before
 * the request counts as sent. An ordinary send needs the main queue to be set and returns at once;
 * a blocking run waits for a request already under way or performs an unsent one on the calling
 * thread. Settings are read when a request is sent, so changing them leaves earlier requests
 * alone.
 */
#include "engine/http/HttpClient.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/core/MainQueue.h"
#include "engine/http/HttpError.h"
#include "engine/http/HttpTransport.h"
#include "engine/http/LocalUrl.h"

namespace velmor::engine {
namespace {

// The mutex guards the queue, transport and observer; the atomics can be read without it. The
// destructor resets the transport by hand because members die in reverse order, which would
// destroy the observer while transport threads could still be running.
struct ClientState {
  // At process exit: stop the transport before anything it uses goes away.
  ~ClientState() { transport.reset(); }

  // The platform's transport, made on first use unless one was set. Call with the mutex held.
  HttpTransport& Transport() {
    if (!transport) transport = MakeDefaultHttpTransport();
    return *transport;
  }

  std::mutex mutex;
  MainQueue* queue = nullptr;
  std::atomic<std::size_t> bodyCap{HttpClient::DEFAULT_BODY_CAP};
  std::atomic<std::uint32_t> lowSpeedBytesPerSecond{
      HttpClient::DEFAULT_LOW_SPEED_BYTES_PER_SECOND};
  std::atomic<std::uint32_t> lowSpeedSeconds{HttpClient::DEFAULT_LOW_SPEED_SECONDS};
  std::unique_ptr<HttpTransport> transport;
  HttpClient::SendObserver observer;
};

// When this process started, as the file system clock tells it (before any download of ours),
// less the lag of the kernel's coarse file time stamps (a jiffy at most), so a file this
// process writes never looks older.
const std::filesystem::file_time_type PROCESS_START =
    std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(20);

ClientState& State() {
  // Built on the first call, which the language makes safe between threads, and destroyed at
  // process exit.
  static ClientState state;
  return state;
}

bool IsWebUrl(std::string_view url) {
  auto startsWith = [url](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

// The local URL of a file or package request, nothing for http(s); throws for anything else.
std::optional<LocalUrl> Classify(const HttpRequest& request) {
  if (IsWebUrl(request.url())) {
    // The explicit length 4 keeps the NUL in the set; without it the view would end after "\r\n"
    // and miss both NUL and space.
    if (request.url().find_first_of(std::string_view("\r\n\0 ", 4)) != std::string::npos) {
      throw HttpError("invalid URL: " + request.url());
    }
    return std::nullopt;
  }
  if (!LocalUrl::IsLocal(request.url())) {
    throw HttpError("unsupported URL: \"" + request.url() + "\"");
  }
  std::string error;
  std::optional<LocalUrl> parsed = LocalUrl::Parse(request.url(), &error);
  if (!parsed) throw HttpError(error);
  return parsed;
}

// Shares ownership with the caller's pointer, so the request lives on while the transport works
// even if the caller drops it. A request no shared_ptr owns, such as one on the stack, is refused.
std::shared_ptr<HttpRequest> Owned(HttpRequest& request) {
  try {
    return request.shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    throw HttpError("requests are made by HttpClient::Get: " + request.url());
  }
}

}  // namespace

void HttpClient::SetMainQueue(MainQueue& queue) {
  ClientState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.queue = &queue;
}

void HttpClient::SetTransport(std::unique_ptr<HttpTransport> transport) {
  ClientState& state = State();
  std::unique_ptr<HttpTransport> old;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    old = std::move(state.transport);
    state.transport = std::move(transport);
  }
  // Done outside the lock, since ending the old transport can take as long as joining its threads.
  // Passing null is allowed: the next request then makes the platform's default.
  if (old) old->Shutdown();
}

void HttpClient::SetBodyCap(std::size_t bytes) { State().bodyCap.store(bytes); }

std::size_t HttpClient::BodyCap() { return State().bodyCap.load(); }

bool HttpClient::IsDownloadTempName(std::string_view name) {
  constexpr std::string_view SUFFIX = ".tmp";
  // "." + at least one character + "." + six characters + ".tmp"
  if (name.size() < 1 + 1 + 1 + 6 + SUFFIX.size() || name.front() != '.') return false;
  if (name.substr(name.size() - SUFFIX.size()) != SUFFIX) return false;
  // The six characters themselves are not checked, only the dot before them. The shortest match,
  // ".a.123456.tmp", has 13 characters, and 13 - 4 - 7 = 2 is the index of its second dot.
  return name[name.size() - SUFFIX.size() - 7] == '.';
}

int HttpClient::RemoveStaleTempFiles(const std::string& dir) {
  int removed = 0;
  std::error_code ec;
  // Looks at this directory only, not below it. An error opening or reading it ends the loop with
  // the count so far, so a missing directory gives 0; trouble with a single entry just skips that
  // entry.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    if (!IsDownloadTempName(it->path().filename().string())) continue;
    const auto written = it->last_write_time(entryError);
    // A file whose time cannot be read, or equals the process start, is kept.
    if (entryError || written >= PROCESS_START) continue;
    if (std::filesystem::remove(it->path(), entryError)) ++removed;
  }
  return removed;
}

void HttpClient::SetLowSpeedLimit(std::uint32_t bytesPerSecond, std::uint32_t seconds) {
  State().lowSpeedBytesPerSecond.store(bytesPerSecond);
  State().lowSpeedSeconds.store(seconds);
}

std::shared_ptr<HttpRequest> HttpClient::Get(std::string url) {
  return std::make_shared<HttpRequest>(std::move(url));
}

void HttpClient::SetSendObserver(SendObserver observer) {
  ClientState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.observer = std::move(observer);
}

void HttpClient::Start(HttpRequest& request) {
  // This and the URL and ownership checks come before any change to the request, so one that
  // throws has not been marked sent by this call.
  if (request.sent_) throw HttpError("request already sent: " + request.url());
  std::optional<LocalUrl> local = Classify(request);
  std::shared_ptr<HttpRequest> owned = Owned(request);
  ClientState& state = State();
  SendObserver observer;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.queue) {
      throw HttpError("HttpClient has no main queue (HttpClient::SetMainQueue): " +
                      request.url());
    }
    request.sent_ = true;
    // A negative value means the request set no limit of its own. Zero is a real setting, the
    // limit turned off, and must not be replaced by the default.
    if (request.lowSpeedBytesPerSecond_ < 0) {
      request.lowSpeedBytesPerSecond_ = state.lowSpeedBytesPerSecond.load();
      request.lowSpeedSeconds_ = state.lowSpeedSeconds.load();
    }
    request.queue_ = state.queue;
    // Comes before the hand-over, because a worker may finish the transfer before Start returns.
    request.queue_->BeginIo();
    state.Transport().Start(std::move(owned), std::move(local), state.bodyCap.load());
    // Copied here and called after the lock is released, so an observer may itself use the client;
    // SetSendObserver, for one, takes this same mutex.
    observer = state.observer;
  }
  if (observer) observer(request);
}

HttpResult HttpClient::RunBlocking(HttpRequest& request) {
  if (request.IsDone()) return request.result();
  ClientState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // A worker waiting here would hold up the very thread that has to produce the outcome. Only a
    // request already done gets past this check, as it needs no wait.
    if (state.transport && state.transport->IsOwnThread()) {
      throw HttpError("a blocking wait on the HTTP client's own thread would never end: " +
                      request.url());
    }
  }
  if (request.sent_) {
    // The transport is already running it, so this thread waits for the outcome and then finishes
    // the request itself instead of leaving that to the main queue.
    request.WaitForOutcome();
    request.Finish();
    return request.result();
  }

  // Not sent yet: run it right here, so a busy I/O thread cannot hold it up.
  std::optional<LocalUrl> local = Classify(request);
  std::shared_ptr<HttpRequest> owned = Owned(request);
  HttpTransport* transport = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // May be null: unlike Start, a blocking run works without a main queue, which is why BeginIo
    // is conditional below.
    request.queue_ = state.queue;
    transport = &state.Transport();
  }
  request.sent_ = true;
  if (request.lowSpeedBytesPerSecond_ < 0) {
    request.lowSpeedBytesPerSecond_ = state.lowSpeedBytesPerSecond.load();
    request.lowSpeedSeconds_ = state.lowSpeedSeconds.load();
  }
  {
    std::lock_guard<std::mutex> lock(request.outcomeMutex_);
    // Set before the transfer runs, so the mark is in place by the time an outcome is reported.
    request.blockingWaiter_ = true;
  }
  if (request.queue_) request.queue_->BeginIo();
  // Called without the client's mutex, so other threads can send requests during a long transfer.
  transport->RunNow(std::move(owned), local, state.bodyCap.load());
  request.Finish();
  return request.result();
}

void HttpClient::Shutdown() {
  ClientState& state = State();
  HttpTransport* transport = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    transport = state.transport.get();
  }
  // The transport stays installed and is only stopped, so later requests go to the same object.
  // With none made yet there is nothing to stop, and none is created for it.
  if (transport) transport->Shutdown();
}

void HttpClient::Discard(HttpResponseHead head) {
  ClientState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Without a transport the head is simply freed here, when the parameter goes out of scope.
  if (state.transport) state.transport->Discard(std::move(head));
}

void HttpClient::Wake() {
  ClientState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.transport) state.transport->Wake();
}

}  // namespace velmor::engine
