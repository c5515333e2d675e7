#pragma once
// A loopback version service and content host for development and tests.
//
//   GET /version?key=K   the reply file ROOT/version/K.json, or ROOT/version/default.json
//                        when there is none for K, with every "{ServerBase}" replaced by this
//                        server's base URL (so a reply can name this server's catalog root
//                        although the port is picked at start; --public-url overrides it).
//                        A key that is not one plain
//                        file-name component is refused (400).
//   GET /version.sig?key=K  the signed envelope of that reply (its file name + ".sig"), as is.
//   GET /any/path        the file below ROOT, with Content-Length, ETag and Last-Modified;
//                        single byte ranges (206, 416), If-Range and If-None-Match.
//
// With a fault scenario (--faults FILE), the requests it names get its faults instead of the
// normal reply, counted per path pattern so a scenario can fault chosen attempts only.
//
// Production serves the same root statically (deploy/nginx); nothing here is needed there.
// Requests are served on the server's own threads; every method is thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/http/testing/FaultModel.h"

namespace httplib {
class Server;
struct Request;
}

namespace velmor::tools::devserver {

// One answered request, for the request log.
struct RequestRecord {
  std::string method;
  std::string target;  // path and query as requested
  std::string range;   // the Range header, "" when none
  int status = 0;
  std::int64_t bytes = 0;  // body bytes sent
  double milliseconds = 0;  // from the request's arrival to its last byte
};

struct DevServerOptions {
  // What velmor-pack wrote (update/…) plus the version replies (version/…).
  std::string root;
  // Address to bind; loopback unless told otherwise.
  std::string host = "127.0.0.1";
  // 0 picks a free port.
  int port = 0;
  // Upper bound of the body bytes per second of each response; 0: unlimited. Lets a test keep
  // a download in flight long enough to interrupt it.
  std::int64_t bytesPerSecond = 0;
  // The base URL that replaces "{ServerBase}" in replies: what players reach this server by
  // (a LAN name, a tunnel). Empty: BaseUrl(), the address it listens on.
  std::string publicUrl{};
  // Called once per answered request, on the server's threads.
  std::function<void(const RequestRecord&)> requestLog{};
  // A fault scenario (FaultModel's JSON): the requests it names misbehave as it says. Empty:
  // every request is answered normally.
  std::string faultsFile = {};
  // Requests served at once. Each open connection holds one while it waits for its next
  // request, so this bounds the idle connections that can be open without delaying others.
  int workers = 256;
};

class DevServer {
 public:
  static constexpr const char* SERVER_BASE_PLACEHOLDER = "{ServerBase}";
  static constexpr const char* VERSION_FOLDER = "version";
  static constexpr const char* DEFAULT_REPLY = "default";

  // Throws DevServerError when the root is missing or not a directory, or the fault scenario
  // cannot be read.
  explicit DevServer(DevServerOptions options);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Binds and starts serving on a background thread; returns the port. Throws DevServerError
  // when the address cannot be bound.
  int Start();
  // Stops serving and closes every connection (in-flight responses end early).
  void Stop();
  bool IsRunning() const;

  int Port() const { return port_; }
  // "http://HOST:PORT", without a trailing '/'.
  std::string BaseUrl() const;
  // What "{ServerBase}" becomes: the public URL when one was given, else BaseUrl().
  std::string ReplyBaseUrl() const;
  // One request-log line: "GET /update/x.bundle range=bytes=0-99 206 100 B 1.5 ms".
  static std::string FormatRecord(const RequestRecord& record);
  const std::string& Root() const { return options_.root; }

  // Body bytes sent so far, and requests answered.
  std::int64_t BytesServed() const { return bytesServed_.load(); }
  std::int64_t RequestCount() const { return requests_.load(); }
  void SetBytesPerSecond(std::int64_t bytesPerSecond) { bytesPerSecond_ = bytesPerSecond; }

 private:
  void Route();
  // Answers `res` with the request's fault applied to `normal`; false when it has none.
  bool ServeFaulted(const std::optional<engine::httptest::Fault>& fault,
                    engine::httptest::NormalReply normal, const httplib::Request& req,
                    httplib::Response& res);

  DevServerOptions options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<std::int64_t> bytesServed_{0};
  std::atomic<std::int64_t> requests_{0};
  std::atomic<std::int64_t> bytesPerSecond_{0};
  engine::httptest::FaultModel faults_;
};

}  // namespace velmor::tools::devserver
