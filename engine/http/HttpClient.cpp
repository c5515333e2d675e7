#include "engine/http/HttpClient.h"

#include <curl/curl.h>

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
#include "engine/http/HttpIoThread.h"
#include "engine/http/HttpTransfer.h"
#include "engine/http/LocalFileReader.h"
#include "engine/http/LocalUrl.h"

namespace velmor::engine {
namespace {

struct ClientState {
  ClientState() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  // At process exit: stop the threads before anything they use goes away.
  ~ClientState() {
    local.reset();
    io.reset();
  }

  std::mutex mutex;
  MainQueue* queue = nullptr;
  std::atomic<std::size_t> bodyCap{HttpClient::DEFAULT_BODY_CAP};
  std::atomic<std::uint32_t> lowSpeedBytesPerSecond{
      HttpClient::DEFAULT_LOW_SPEED_BYTES_PER_SECOND};
  std::atomic<std::uint32_t> lowSpeedSeconds{HttpClient::DEFAULT_LOW_SPEED_SECONDS};
  std::unique_ptr<HttpIoThread> io;
  std::unique_ptr<LocalFileReader> local;
  HttpClient::SendObserver observer;
};

// When this process started, as the file system clock tells it (before any download of ours),
// less the lag of the kernel's coarse file time stamps (a jiffy at most), so a file this
// process writes never looks older.
const std::filesystem::file_time_type PROCESS_START =
    std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(20);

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

void HttpClient::SetBodyCap(std::size_t bytes) { State().bodyCap.store(bytes); }

std::size_t HttpClient::BodyCap() { return State().bodyCap.load(); }

bool HttpClient::IsDownloadTempName(std::string_view name) {
  constexpr std::string_view SUFFIX = ".tmp";
  // "." + at least one character + "." + six characters + ".tmp"
  if (name.size() < 1 + 1 + 1 + 6 + SUFFIX.size() || name.front() != '.') return false;
  if (name.substr(name.size() - SUFFIX.size()) != SUFFIX) return false;
  return name[name.size() - SUFFIX.size() - 7] == '.';
}

int HttpClient::RemoveStaleTempFiles(const std::string& dir) {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    if (!IsDownloadTempName(it->path().filename().string())) continue;
    const auto written = it->last_write_time(entryError);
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
    if (request.lowSpeedBytesPerSecond_ < 0) {
      request.lowSpeedBytesPerSecond_ = state.lowSpeedBytesPerSecond.load();
      request.lowSpeedSeconds_ = state.lowSpeedSeconds.load();
    }
    request.queue_ = state.queue;
    request.queue_->BeginIo();
    auto transfer = std::make_unique<HttpTransfer>(std::move(owned), state.bodyCap.load());
    if (local) {
      if (!state.local) state.local = std::make_unique<LocalFileReader>();
      state.local->Add(std::move(transfer), std::move(*local));
    } else {
      if (!state.io) state.io = std::make_unique<HttpIoThread>();
      state.io->Add(std::move(transfer));
    }
    observer = state.observer;
  }
  if (observer) observer(request);
}

HttpResult HttpClient::RunBlocking(HttpRequest& request) {
  if (request.IsDone()) return request.result();
  ClientState& state = State();
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if ((state.io && state.io->IsCurrentThread()) ||
        (state.local && state.local->IsCurrentThread())) {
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
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    request.queue_ = state.queue;
  }
  request.sent_ = true;
  if (request.lowSpeedBytesPerSecond_ < 0) {
    request.lowSpeedBytesPerSecond_ = state.lowSpeedBytesPerSecond.load();
    request.lowSpeedSeconds_ = state.lowSpeedSeconds.load();
  }
  {
    std::lock_guard<std::mutex> lock(request.outcomeMutex_);
    request.blockingWaiter_ = true;
  }
  if (request.queue_) request.queue_->BeginIo();
  HttpTransfer transfer(std::move(owned), state.bodyCap.load());
  if (local) {
    LocalFileReader::ReadNow(transfer, *local);
  } else if (CURL* easy = transfer.Easy()) {
    transfer.CompleteCurl(curl_easy_perform(easy));
  } else {
    transfer.CompleteAborted("cannot start the transfer");
  }
  request.Finish();
  return request.result();
}

void HttpClient::Shutdown() {
  ClientState& state = State();
  std::unique_ptr<HttpIoThread> io;
  std::unique_ptr<LocalFileReader> local;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    io = std::move(state.io);
    local = std::move(state.local);
  }
  // Destroying them joins their threads, which end what is still running.
  local.reset();
  io.reset();
}

void HttpClient::Wake() {
  ClientState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.io) state.io->Wake();
  if (state.local) state.local->Wake();
}

}  // namespace velmor::engine
