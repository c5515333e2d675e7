#pragma once
// Hostile and broken server behaviour, as data: which requests misbehave and how. A server
// (the loopback TestServer, velmor-devserver) asks the model for each request's fault and
// lets ServeFault answer with it instead of the normal reply.
//
//   FaultModel faults;
//   faults.Add({"/update/bundles/*", Fault::Endless()});          // every bundle, for ever
//   faults.Add({"/version", Fault::Substitute(replyText), 1});     // only the first request
//   server.SetFaults(faults);
//
// The same model reads from a scenario file (FaultModel::FromJson):
//
//   {"faults": [
//     {"path": "/update/bundles/*", "kind": "endless"},
//     {"path": "/update/bundles/*", "kind": "trickle", "rate": 1, "times": 2},
//     {"path": "/update/catalog/settings_H.json", "kind": "substitute", "file": "other/x.json"},
//     {"path": "/update/bg/bg.png", "kind": "oversize", "extra": 1048576},
//     {"path": "/update/bundles/*", "kind": "stall", "after": 100},
//     {"path": "/update/bundles/*", "kind": "short-length", "length": 10},
//     {"path": "/update/bundles/*", "kind": "long-length", "extra": 10},
//     {"path": "/version", "kind": "status", "status": 503},
//     {"path": "/version", "kind": "never-answer"},
//     {"path": "/update/bundles/*", "kind": "reset", "after": 100},
//     {"path": "/update/bundles/*", "kind": "ignore-range"},
//     {"path": "/update/bundles/*", "kind": "etag-change"},
//     {"path": "/update/catalog/*", "kind": "redirect", "location": "file:///etc/passwd"},
//     {"path": "/version", "kind": "big-headers", "size": 65536}
//   ]}
//
// A rule's "path" is an exact request path (no query), or a prefix when it ends in "*".
// "times" limits a rule to the first N requests it matches (absent: all of them); the first
// rule that matches and still applies wins. Substituted bodies have every "{ServerBase}"
// replaced by the serving server's base URL, so a version reply can name it; a redirect's
// "location" also has "{ServerPort}" (the serving port) and "{Path}" (the request's target).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Response;
}

namespace velmor::engine::httptest {

struct Fault {
  enum class Kind {
    // 200 without a Content-Length, the normal body (or filler) repeated until the client
    // hangs up.
    Endless,
    // The normal reply at `bytesPerSecond`.
    Trickle,
    // The normal body followed by `bytes` of filler, announced in the Content-Length.
    Oversize,
    // Another body in place of the resource (before ranges apply): `body`.
    Substitute,
    // The first `bytes` of the normal body, then silence until the client hangs up.
    Stall,
    // Announces and sends only the first `bytes` of the body: a short body that looks whole.
    ShortLength,
    // Announces `bytes` more than the body holds, sends the body and closes the connection.
    LongLength,
    // Answers `status` with `body`.
    Status,
    // Reads the request and sends nothing, until the client hangs up.
    NeverAnswer,
    // The first `bytes` of the normal body, then a TCP reset (SO_LINGER 0) instead of a close.
    Reset,
    // A 200 with the whole resource although a range was asked for (before ranges apply).
    IgnoreRange,
    // The resource under another validator: its ETag changes (so an If-Range for the old one
    // does not match and the whole resource is answered), its bytes stay (before ranges apply).
    EtagChange,
    // Answers `status` (a 3xx) with a Location of `body` ("{ServerBase}", "{ServerPort}" and
    // "{Path}" filled in).
    Redirect,
    // The normal reply with `bytes` of extra headers in its head.
    BigHeaders,
  };

  Kind kind = Kind::Status;
  std::uint64_t bytes = 0;
  std::size_t bytesPerSecond = 0;
  int status = 0;
  std::string body;

  static Fault Of(Kind kind, std::uint64_t bytes = 0) {
    Fault f;
    f.kind = kind;
    f.bytes = bytes;
    return f;
  }
  static Fault Endless() { return Of(Kind::Endless); }
  static Fault Trickle(std::size_t bytesPerSecond) {
    Fault f = Of(Kind::Trickle);
    f.bytesPerSecond = bytesPerSecond;
    return f;
  }
  static Fault Oversize(std::uint64_t extra) { return Of(Kind::Oversize, extra); }
  static Fault Substitute(std::string body) {
    Fault f = Of(Kind::Substitute);
    f.body = std::move(body);
    return f;
  }
  static Fault Stall(std::uint64_t after) { return Of(Kind::Stall, after); }
  static Fault ShortLength(std::uint64_t length) { return Of(Kind::ShortLength, length); }
  static Fault LongLength(std::uint64_t extra) { return Of(Kind::LongLength, extra); }
  static Fault Status(int status, std::string body = {}) {
    Fault f = Of(Kind::Status);
    f.status = status;
    f.body = std::move(body);
    return f;
  }

  static Fault NeverAnswer() { return Of(Kind::NeverAnswer); }
  static Fault Reset(std::uint64_t after) { return Of(Kind::Reset, after); }
  static Fault IgnoreRange() { return Of(Kind::IgnoreRange); }
  static Fault EtagChange() { return Of(Kind::EtagChange); }
  static Fault Redirect(std::string location, int status = 302) {
    Fault f = Of(Kind::Redirect);
    f.status = status;
    f.body = std::move(location);
    return f;
  }
  static Fault BigHeaders(std::uint64_t bytes) { return Of(Kind::BigHeaders, bytes); }

  // Whether the server applies the fault to the resource before ranges and validators, as
  // Substitute, IgnoreRange and EtagChange are (ServeFault then answers the normal reply).
  bool AppliesBeforeRanges() const {
    return kind == Kind::Substitute || kind == Kind::IgnoreRange || kind == Kind::EtagChange;
  }
  // The validator a resource whose ETag is `etag` has under an EtagChange fault.
  static std::string ChangedEtag(const std::string& etag);

  // The scenario-file name of a kind ("endless", "trickle", ...), and back.
  static std::string_view KindName(Kind kind);
  static std::optional<Kind> KindNamed(std::string_view name);
};

struct FaultRule {
  std::string path;
  Fault fault;
  // Applies to the first `times` matching requests; negative: to all.
  int times = -1;
};

// Thread-safe: servers ask it from their worker threads.
class FaultModel {
 public:
  FaultModel() = default;
  FaultModel(const FaultModel& other);
  FaultModel& operator=(const FaultModel& other);

  void Add(FaultRule rule);
  void Clear();
  bool Empty() const;

  // The fault for a request of `path`, counting the request against the rule's `times`.
  std::optional<Fault> Take(const std::string& path);

  // Reads a scenario (see the top of this file). A "file" of a substitute is read relative
  // to `baseDir`. Throws std::invalid_argument naming what is wrong.
  static FaultModel FromJson(std::string_view text, const std::filesystem::path& baseDir = {});
  static FaultModel FromFile(const std::filesystem::path& file);

 private:
  struct Entry {
    FaultRule rule;
    int used = 0;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The reply a server would give without the fault.
struct NormalReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string contentType = "application/octet-stream";
};

struct FaultContext {
  // Replaces "{ServerBase}" in substituted bodies.
  std::string serverBase;
  // The request's target (path and query), for "{Path}" in a redirect.
  std::string target;
  // The connection's socket when the server knows it (ConnectionSocket); -1: unknown, and a
  // reset is then a plain close, a never-answer ends only with the server.
  int socket = -1;
  // Sleeps up to `ms`; false once the server is stopping (the fault then ends its reply).
  std::function<bool(int ms)> pause;
};

// Fills `response` with `fault` applied to `normal`. A Substitute fault is meant to be applied
// to the resource before ranges are (see SubstitutedBody); given here, it answers the whole
// substitute as a 200.
void ServeFault(const Fault& fault, NormalReply normal, httplib::Response& response,
                const FaultContext& context);
// The body a Substitute fault puts in place of the resource.
std::string SubstitutedBody(const Fault& fault, const FaultContext& context);
// `text` with every "{ServerBase}" replaced by `serverBase` (as the version replies of a
// content root name their server).
std::string WithServerBase(std::string text, const std::string& serverBase);
// The socket of the connection a request arrived on (found by its two addresses among this
// process's sockets); -1 when there is none.
int ConnectionSocket(const std::string& remoteAddress, int remotePort, int localPort);

}  // namespace velmor::engine::httptest
