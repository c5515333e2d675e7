#include "engine/http/HttpIoThread.h"

#include <algorithm>
#include <utility>

#include "engine/http/TrustedCertificates.h"
#include "engine/http/WebUrl.h"

namespace velmor::engine {
namespace {
constexpr int POLL_MS = 500;
}  // namespace

HttpIoThread::HttpIoThread() : multi_(curl_multi_init()) {
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
  // Beyond this, transfers to one host wait for a free connection and reuse it (their
  // time-out runs while they wait).
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, MAX_HOST_CONNECTIONS);
  thread_ = std::thread([this] { Run(); });
}

HttpIoThread::~HttpIoThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

void HttpIoThread::Add(std::shared_ptr<HttpRequest> request, std::size_t bodyCap) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      // Only the first of a batch wakes the thread: it takes them all at once, after the
      // wake-up of the first (many requests started in one frame cost one wake-up, not a
      // system call each).
      wake = incoming_.empty();
      incoming_.push_back(Incoming{std::move(request), bodyCap});
    }
  }
  if (request) {
    HttpTransfer(std::move(request), bodyCap)
        .CompleteAborted("Request aborted: HTTP client shut down");
    return;
  }
  if (wake) curl_multi_wakeup(multi_);
}

void HttpIoThread::Discard(HttpResponseHead head) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stopping_) discarded_.push_back(std::move(head));
}

void HttpIoThread::Wake() {
  checkAborts_.store(true);
  curl_multi_wakeup(multi_);
}

void HttpIoThread::Finish(CURL* easy, CURLcode code) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  std::unique_ptr<HttpTransfer> transfer = std::move(it->second);
  active_.erase(it);
  if (auto o = originOf_.find(easy); o != originOf_.end()) {
    --o->second->active;
    originOf_.erase(o);
  }
  curl_multi_remove_handle(multi_, easy);
  transfer->CompleteCurl(code);
}

void HttpIoThread::Queue(std::unique_ptr<HttpTransfer> transfer) {
  std::string key;
  if (const std::optional<WebUrl> url = ParseWebUrl(transfer->Request().url())) {
    key = url->scheme + "://" + url->host + ":" + url->port;
  }  // else curl refuses it when it is admitted; any queue will do
  origins_[key].waiting.push_back(std::move(transfer));
}

bool HttpIoThread::AnyWaiting() const {
  for (const auto& [_, origin] : origins_) {
    if (!origin.waiting.empty()) return true;
  }
  return false;
}

void HttpIoThread::AdmitWaiting() {
  for (auto& [_, origin] : origins_) {
    while (!origin.waiting.empty() && origin.active < MAX_IN_MULTI_PER_ORIGIN) {
      std::unique_ptr<HttpTransfer> transfer = std::move(origin.waiting.front());
      origin.waiting.pop_front();
      CURL* easy = transfer->Easy();
      if (easy) TrustedCertificates::Apply(easy);
      if (!easy || curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        transfer->CompleteAborted("cannot start the transfer");
        continue;
      }
      ++origin.active;
      originOf_.emplace(easy, &origin);
      active_.emplace(easy, std::move(transfer));
    }
  }
}

void HttpIoThread::Run() {
  // Swapped with the list the other threads fill, so both keep their capacity: handing heads
  // back allocates nothing once the download is under way.
  std::vector<HttpResponseHead> discarded;
  std::vector<Incoming> incoming;
  for (;;) {
    std::vector<std::unique_ptr<HttpTransfer>> added;
    bool stopping = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      incoming.swap(incoming_);
      discarded.swap(discarded_);
      stopping = stopping_;
    }
    discarded.clear();
    added.reserve(incoming.size());
    for (Incoming& in : incoming) {
      added.push_back(std::make_unique<HttpTransfer>(std::move(in.request), in.bodyCap));
    }
    incoming.clear();
    if (stopping) {
      for (auto& [_, origin] : origins_) {
        for (auto& transfer : origin.waiting) {
          transfer->CompleteAborted("Request aborted: HTTP client shut down");
        }
      }
      origins_.clear();
      originOf_.clear();
      for (auto& transfer : added) transfer->CompleteAborted("Request aborted: HTTP client shut down");
      for (auto& [_, transfer] : active_) {
        if (transfer->Easy()) curl_multi_remove_handle(multi_, transfer->Easy());
        transfer->CompleteAborted("Request aborted: HTTP client shut down");
      }
      active_.clear();
      return;
    }
    for (auto& transfer : added) Queue(std::move(transfer));
    // Aborted transfers end now, even when their connection is silent.
    if (checkAborts_.exchange(false)) {
      std::vector<CURL*> aborted;
      for (auto& [easy, transfer] : active_) {
        if (transfer->AbortRequested()) aborted.push_back(easy);
      }
      for (CURL* easy : aborted) Finish(easy, CURLE_ABORTED_BY_CALLBACK);
      for (auto& [_, origin] : origins_) {
        std::deque<std::unique_ptr<HttpTransfer>> still;
        for (auto& transfer : origin.waiting) {
          if (transfer->AbortRequested()) {
            transfer->CompleteAborted("Request aborted");
          } else {
            still.push_back(std::move(transfer));
          }
        }
        origin.waiting.swap(still);
      }
    }
    AdmitWaiting();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    bool ended = false;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE) {
        Finish(message->easy_handle, message->data.result);
        ended = true;
      }
    }
    // The next ones take the freed places before the thread sleeps.
    if (ended && AnyWaiting()) {
      AdmitWaiting();
      continue;
    }
    curl_multi_poll(multi_, nullptr, 0, POLL_MS, nullptr);
  }
}

}  // namespace velmor::engine
