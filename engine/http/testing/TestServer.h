#pragma once
// A loopback HTTP server for tests: bound to 127.0.0.1 on a free port, serving on its own
// thread until it is destroyed.
//
//   TestServer server;
//   server.SetReply("/version", TestServer::Reply::Of("{}"));
//   server.ServeFolder("/files/", dir);        // Range, ETag, If-Range
//   http request of server.Url("/version") ...
//   server.RequestCount("/version"), server.LastHeader("/version", "Cache-Control")
//
// Fixed replies win over folders. A path with neither answers 404. A fault model
// (FaultModel.h) makes chosen requests misbehave: server.Faults().Add({"/x/*", Fault::Endless()}).

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/http/testing/FaultModel.h"

namespace velmor::engine::httptest {

class TestServer {
 public:
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Send the body at this rate (0: at once), after this delay (the head goes first).
    std::size_t bytesPerSecond = 0;
    int delayBeforeBodyMs = 0;
    // Announce the whole body's Content-Length but close the connection after this many bytes.
    std::optional<std::size_t> cutAfter;
    // Send the body chunked, without any Content-Length.
    bool chunked = false;
    // Runs on the server's thread before the head is sent: a test that blocks in it holds
    // the reply until it lets it go.
    std::function<void()> hold;

    // Chained set-up: Reply::Of("body").Status(404).Header("ETag", "\"1\"").Rate(1000).
    static Reply Of(std::string body = {}) {
      Reply reply;
      reply.body = std::move(body);
      return reply;
    }
    Reply& Status(int value) { return status = value, *this; }
    Reply& Header(std::string name, std::string value) {
      headers.emplace_back(std::move(name), std::move(value));
      return *this;
    }
    Reply& Rate(std::size_t value) { return bytesPerSecond = value, *this; }
    Reply& Delay(int ms) { return delayBeforeBodyMs = ms, *this; }
    Reply& CutAfter(std::size_t bytes) { return cutAfter = bytes, *this; }
    Reply& Chunked() { return chunked = true, *this; }
    Reply& Hold(std::function<void()> until) { return hold = std::move(until), *this; }
  };

  enum class Scheme {
    Http,
    // TLS with a fresh self-signed certificate that no client trusts: a peer that must be
    // refused.
    HttpsUntrusted,
  };

  explicit TestServer(Scheme scheme = Scheme::Http);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int Port() const { return port_; }
  // A TLS server's certificate in PEM (empty for plain http): a client that adds it to its
  // trusted ones accepts the server.
  const std::string& CertificatePem() const { return certificatePem_; }
  // "http://127.0.0.1:PORT" + path (https for a TLS server).
  std::string Url(std::string_view path) const;

  // Serves the files below `folder` at `urlPrefix` + relative path (a prefix such as "/files/").
  // Replies carry Content-Length and an ETag; "Range: bytes=N-" (or N-M) gets a 206 unless an
  // If-Range names another validator, which gets the whole file as a 200.
  void ServeFolder(std::string urlPrefix, std::filesystem::path folder);
  // The same reply for every GET of exactly `path` (no query).
  void SetReply(std::string path, Reply reply);
  // Slows down folder replies too (0: at once).
  void SetFolderRate(std::size_t bytesPerSecond);

  // The faults applied to the requests from now on (thread-safe; Clear() mends the server).
  FaultModel& Faults() { return faults_; }

  int RequestCount(const std::string& path) const;
  // The headers of every request of `path`, oldest first (names case-insensitive).
  std::vector<httplib::Headers> RequestHeaders(const std::string& path) const;
  // One header of the latest request of `path`.
  std::optional<std::string> LastHeader(const std::string& path, const std::string& name) const;

  // The ETag the server gives a file (as sent, with its quotes).
  static std::string ETagOf(const std::filesystem::path& file);

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);
  bool ServeFile(const httplib::Request& request, httplib::Response& response,
                 const std::optional<Fault>& fault);
  void SendPaced(httplib::Response& response, std::string body, std::size_t announced,
                 std::size_t bytesPerSecond, int delayMs, std::size_t cutAfter,
                 const char* contentType);
  // Sleeps up to `ms`, returning early (false) when the server stops.
  bool Pause(int ms) const;
  FaultContext Context(const httplib::Request& request) const;

  std::unique_ptr<httplib::Server> server_;
  Scheme scheme_;
  std::string certificatePem_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<std::pair<std::string, std::filesystem::path>> folders_;
  std::size_t folderRate_ = 0;
  std::map<std::string, std::vector<httplib::Headers>> seen_;
  FaultModel faults_;
};

}  // namespace velmor::engine::httptest
