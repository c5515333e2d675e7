/*
 * Carries HTTP requests over the browser's fetch. Start hands a local file to the main loop's
 * queue and turns a remote request into a Job, kept in running_ under its fetch until it ends.
 * OnSuccess and OnError both lead to Finish, which delivers the reply or the error; Wake ends the
 * jobs whose abort was requested, and EndAll ends the rest at shutdown. Whichever comes first
 * takes the job out of running_ before completing it.
 */
#include "engine/web/FetchHttpTransport.h"

#include <emscripten/fetch.h>
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/http/HttpRequest.h"
#include "engine/http/HttpTransfer.h"
#include "engine/http/LocalFileReader.h"

namespace velmor::engine::web {

namespace {

// Returns a copy, as the views passed in point into a buffer that lives only as long as HeadOf.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// The reply's head from what the fetch recorded: status, status text and the header lines.
HttpResponseHead HeadOf(emscripten_fetch_t* fetch) {
  HttpResponseHead head;
  head.status = fetch->status;
  // An empty status text would leave a blank at the end, which Trim removes: "HTTP/1.1 200".
  head.statusLine = Trim(fmt::format("HTTP/1.1 {} {}", fetch->status, fetch->statusText));
  const std::size_t length = emscripten_fetch_get_response_headers_length(fetch);
  // One byte more than the headers, for the terminating zero; the resize below cuts it off again.
  std::string text(length + 1, '\0');
  emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
  text.resize(length);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + begin, end - begin);
    // Splits at the first colon, so a value such as "10:30" keeps its own. Lines without a colon
    // are skipped.
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      head.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    begin = end + 1;
  }
  if (const auto declared = head.Header("Content-Length")) {
    head.contentLength = std::strtoll(declared->c_str(), nullptr, 10);
  } else {
    // With no declared length, the number of bytes received stands in.
    head.contentLength = static_cast<std::int64_t>(fetch->numBytes);
  }
  return head;
}

}  // namespace

// One remote request under way. `headers` points into the strings of `headerTexts`, so the texts
// must not change once the pointers are taken. A timeoutSeconds of zero or less sets no limit.
struct FetchHttpTransport::Job {
  std::unique_ptr<HttpTransfer> transfer;
  std::vector<std::string> headerTexts;
  std::vector<const char*> headers;
  std::chrono::steady_clock::time_point started;
  double timeoutSeconds = 0;
  FetchHttpTransport* owner = nullptr;
};

FetchHttpTransport::FetchHttpTransport() : alive_(std::make_shared<bool>(true)) {}

FetchHttpTransport::~FetchHttpTransport() {
  *alive_ = false;
  // The fetches hold a pointer to this transport as their userData, so none may stay open after
  // it. After a Shutdown with no later Start there is nothing left to end.
  EndAll("the HTTP client shut down");
}

void FetchHttpTransport::Start(std::shared_ptr<HttpRequest> request, std::optional<LocalUrl> local,
                               std::size_t bodyCap) {
  auto transfer = std::make_unique<HttpTransfer>(request, bodyCap);
  if (local) {
    // One file per step on the main loop; the read of the module's memory file system is quick.
    auto shared = std::make_shared<std::unique_ptr<HttpTransfer>>(std::move(transfer));
    FrameLoop::Main().Queue().Post([shared, url = std::move(*local)] {
      HttpTransfer& t = **shared;
      if (t.AbortRequested()) {
        t.CompleteAborted("Request aborted");
      } else {
        LocalFileReader::ReadNow(t, url);
      }
    });
    return;
  }

  auto job = std::make_unique<Job>();
  job->owner = this;
  job->started = std::chrono::steady_clock::now();
  // Still valid when `transfer` is moved into the job below: the pointer moves, the object stays
  // where it is.
  HttpRequest& r = transfer->Request();
  job->timeoutSeconds = transfer->TimeoutSeconds();
  for (const auto& [name, value] : transfer->RequestHeaders()) {
    job->headerTexts.push_back(name);
    job->headerTexts.push_back(value);
  }
  // Taken only when all the texts are in, since a growing vector moves its strings and would leave
  // the pointers dangling. Names and values alternate and a null ends the list: one header makes
  // two texts and three pointers.
  for (const std::string& text : job->headerTexts) job->headers.push_back(text.c_str());
  job->headers.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.requestHeaders = job->headers.data();
  if (job->timeoutSeconds > 0) {
    const double ms = job->timeoutSeconds * 1000.0;
    // Zero would mean no time limit, so a tiny limit such as 0.0004 s, which would be cut to 0 ms,
    // is raised to 1.
    attr.timeoutMSecs = ms < 1 ? 1 : static_cast<unsigned long>(ms);
  }
  attr.onsuccess = &FetchHttpTransport::OnSuccess;
  attr.onerror = &FetchHttpTransport::OnError;
  attr.userData = this;
  job->transfer = std::move(transfer);
  const std::string url = r.url();
  emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
  if (fetch == nullptr) {
    job->transfer->CompleteAborted("cannot start the fetch of " + url);
    return;
  }
  running_.emplace(fetch, std::move(job));
}

void FetchHttpTransport::RunNow(std::shared_ptr<HttpRequest> request,
                                const std::optional<LocalUrl>& local, std::size_t bodyCap) {
  HttpTransfer transfer(std::move(request), bodyCap);
  if (local) {
    LocalFileReader::ReadNow(transfer, *local);
    return;
  }
  // Remote replies arrive through callbacks on this same thread, so waiting for one here would
  // keep it from ever coming. The request is completed at once with an error instead.
  transfer.CompleteAborted(
      "a blocking wait for a remote request cannot run on the browser's main thread: " +
      transfer.Request().url());
}

void FetchHttpTransport::OnSuccess(emscripten_fetch_t* fetch) {
  static_cast<FetchHttpTransport*>(fetch->userData)->Finish(fetch, true);
}

void FetchHttpTransport::OnError(emscripten_fetch_t* fetch) {
  // A reply with an error status still has a head and a body; status 0 means no reply came.
  static_cast<FetchHttpTransport*>(fetch->userData)->Finish(fetch, fetch->status != 0);
}

void FetchHttpTransport::Finish(emscripten_fetch_t* fetch, bool replied) {
  const auto it = running_.find(fetch);
  if (it == running_.end()) {
    emscripten_fetch_close(fetch);
    return;
  }
  std::unique_ptr<Job> job = std::move(it->second);
  running_.erase(it);
  HttpTransfer& t = *job->transfer;
  // Tested before the reply, so a request whose abort was asked for ends as aborted even when its
  // answer has arrived.
  if (t.AbortRequested()) {
    t.CompleteAborted("Request aborted");
  } else if (replied) {
    if (t.ReplyHead(HeadOf(fetch)) && fetch->numBytes > 0) {
      t.LocalBody(fetch->data, static_cast<std::size_t>(fetch->numBytes));
    }
    // A 404 ends as Success too: the result says that a reply came, and the status is in the head.
    // If ReplyHead returns false the body is not passed on.
    t.Complete(HttpResult::Success, {});
  } else {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - job->started).count();
    // A time-out also arrives as status 0, so it is told from other failures by the clock, with
    // 0.05 s of slack: for a limit of 10 s, a failure after 9.96 s counts as a time-out, one after
    // 9.9 s as a failed connection.
    if (job->timeoutSeconds > 0 && elapsed + 0.05 >= job->timeoutSeconds) {
      t.Complete(HttpResult::ConnectionError,
                 fmt::format("Timeout was reached after {:.1f} s", job->timeoutSeconds));
    } else {
      t.Complete(HttpResult::ConnectionError,
                 fmt::format("Couldn't connect to server: {} (after {:.0f} ms, time-out {} s)",
                             t.Request().url(), elapsed * 1000, job->timeoutSeconds));
    }
  }
  // Closed last, because the head and the body above are read from the fetch, and closing it frees
  // them.
  emscripten_fetch_close(fetch);
}

void FetchHttpTransport::Wake() {
  // Collected first and ended afterwards, since erasing an entry inside the loop over running_
  // would break its iterator.
  std::vector<emscripten_fetch_t*> aborted;
  for (const auto& [fetch, job] : running_) {
    if (job->transfer->AbortRequested()) aborted.push_back(fetch);
  }
  for (emscripten_fetch_t* fetch : aborted) {
    std::unique_ptr<Job> job = std::move(running_[fetch]);
    running_.erase(fetch);
    emscripten_fetch_close(fetch);
    job->transfer->CompleteAborted("Request aborted");
  }
}

void FetchHttpTransport::Shutdown() { EndAll("the HTTP client shut down"); }

void FetchHttpTransport::EndAll(const char* why) {
  // The map is emptied before any job completes, so a request started in response goes into the
  // new map and cannot disturb this loop.
  std::map<emscripten_fetch_t*, std::unique_ptr<Job>> jobs = std::exchange(running_, {});
  for (auto& [fetch, job] : jobs) {
    emscripten_fetch_close(fetch);
    job->transfer->CompleteAborted(why);
  }
}

}  // namespace velmor::engine::web

namespace velmor::engine {
// The browser build's default transport (the desktop's is in CurlHttpTransport.cpp).
std::unique_ptr<HttpTransport> MakeDefaultHttpTransport() {
  return std::make_unique<web::FetchHttpTransport>();
}
}  // namespace velmor::engine
