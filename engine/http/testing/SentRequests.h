#pragma once
// Records the set-up of every request the HTTP client sends while it lives, for tests that
// check what was asked for (a time-out, a target file) where the server cannot see it.
//
//   SentRequests sent;
//   ... run the flow ...
//   EXPECT_EQ(sent.TimeoutOf("/version"), 10);

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/http/HttpClient.h"

namespace velmor::engine::httptest {

class SentRequests {
 public:
  struct Sent {
    std::string url;
    double timeout = 0;
    std::string downloadFile;
  };

  SentRequests() {
    HttpClient::SetSendObserver([this](const HttpRequest& request) {
      std::lock_guard<std::mutex> lock(mutex_);
      sent_.push_back({request.url(), request.timeout(), request.downloadFile()});
    });
  }
  ~SentRequests() { HttpClient::SetSendObserver({}); }
  SentRequests(const SentRequests&) = delete;
  SentRequests& operator=(const SentRequests&) = delete;

  std::vector<Sent> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  // The time-out of the latest request whose URL contains `part`; nothing when none was sent.
  std::optional<double> TimeoutOf(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
      if (it->url.find(part) != std::string::npos) return it->timeout;
    }
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace velmor::engine::httptest
