#include "engine/http/HttpClient.h"

#include <atomic>
#include <cctype>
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
  std::unique_ptr<HttpTransport> transport;
};

ClientState& State() {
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
  if (old) old->Shutdown();
}

void HttpClient::SetBodyCap(std::size_t bytes) { State().bodyCap.store(bytes); }

std::size_t HttpClient::BodyCap() { return State().bodyCap.load(); }

std::shared_ptr<HttpRequest> HttpClient::Get(std::string url) {
  return std::make_shared<HttpRequest>(std::move(url));
}

void HttpClient::Start(HttpRequest& request) {
  if (request.sent_) throw HttpError("request already sent: " + request.url());
  std::optional<LocalUrl> local = Classify(request);
  std::shared_ptr<HttpRequest> owned = Owned(request);
  ClientState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.queue) {
    throw HttpError("HttpClient has no main queue (HttpClient::SetMainQueue): " + request.url());
  }
  request.sent_ = true;
  request.queue_ = state.queue;
  request.queue_->BeginIo();
  state.Transport().Start(std::move(owned), std::move(local), state.bodyCap.load());
}

HttpResult HttpClient::RunBlocking(HttpRequest& request) {
  if (request.IsDone()) return request.result();
  ClientState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.transport && state.transport->IsOwnThread()) {
      throw HttpError("a blocking wait on the HTTP client's own thread would never end: " +
                      request.url());
    }
  }
  if (request.sent_) {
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
    request.queue_ = state.queue;
    transport = &state.Transport();
  }
  request.sent_ = true;
  {
    std::lock_guard<std::mutex> lock(request.outcomeMutex_);
    request.blockingWaiter_ = true;
  }
  if (request.queue_) request.queue_->BeginIo();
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
  if (transport) transport->Shutdown();
}

void HttpClient::Wake() {
  ClientState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.transport) state.transport->Wake();
}

}  // namespace velmor::engine
