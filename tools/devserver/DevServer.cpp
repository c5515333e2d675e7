#include "tools/devserver/DevServer.h"

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/app/FileSystem.h"
#include "tools/devserver/DevServerError.h"

namespace velmor::tools::devserver {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t CHUNK = 64 * 1024;

// What the request log needs to know about the request this thread is answering: the library
// answers each request on one thread, from routing through the streamed body to its logger.
struct RequestProgress {
  Clock::time_point arrived;
  std::int64_t streamed = 0;
};
thread_local RequestProgress currentRequest;

struct FileFacts {
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::time_t mtime = 0;
};

std::optional<FileFacts> StatRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileFacts facts;
  facts.size = static_cast<std::int64_t>(st.st_size);
  facts.mtime = st.st_mtim.tv_sec;
  facts.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return facts;
}

// The same shape nginx uses ("mtime-size" in hex), with the nanoseconds of the mtime so that a
// file rewritten within a second still gets a new validator.
std::string ETagOf(const FileFacts& facts) {
  return fmt::format("\"{:x}-{:x}\"", facts.mtimeNs, facts.size);
}

std::string HttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::string ContentTypeOf(const std::string& path) {
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".png") return "image/png";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  // The browser build's page and module.
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".wasm") return "application/wasm";
  return "application/octet-stream";
}

// The request path as plain components below the root; nullopt for anything that could leave
// it ("..", ".", empty components, backslashes, control characters).
std::optional<std::string> RelativePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t begin = 1;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(begin, end - begin);
    if (!engine::FileSystem::IsPlainFileName(part)) return std::nullopt;
    parts.push_back(std::move(part));
    begin = end + 1;
  }
  std::string joined;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : "/") + p;
  return joined;
}

struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
};

enum class RangeKind { None, Satisfiable, Unsatisfiable };

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range. Several ranges or a malformed header serve
// the whole file, as a server may.
RangeKind ParseRange(const std::string& header, std::int64_t size, ByteRange& out) {
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0) return RangeKind::None;
  const std::string rangeText = header.substr(prefix.size());
  if (rangeText.find(',') != std::string::npos) return RangeKind::None;
  const std::size_t dash = rangeText.find('-');
  if (dash == std::string::npos) return RangeKind::None;
  const std::string a = rangeText.substr(0, dash);
  const std::string b = rangeText.substr(dash + 1);
  auto parse = [](const std::string& s, std::int64_t& v) {
    if (s.empty() || s.size() > 18) return false;
    v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    return true;
  };
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (a.empty()) {
    std::int64_t suffix = 0;
    if (!parse(b, suffix)) return RangeKind::None;
    if (suffix == 0 || size == 0) return RangeKind::Unsatisfiable;
    first = suffix >= size ? 0 : size - suffix;
    last = size - 1;
  } else {
    if (!parse(a, first)) return RangeKind::None;
    if (b.empty()) {
      last = size - 1;
    } else if (!parse(b, last) || last < first) {
      return RangeKind::None;
    }
    if (first >= size) return RangeKind::Unsatisfiable;
    if (last >= size) last = size - 1;
  }
  out.first = first;
  out.last = last;
  return RangeKind::Satisfiable;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Faults whose reply does not depend on the resource (nor on whether there is one).
bool AnswersWithoutTheResource(const engine::httptest::Fault& fault) {
  using Kind = engine::httptest::Fault::Kind;
  return fault.kind == Kind::Status || fault.kind == Kind::Redirect ||
         fault.kind == Kind::NeverAnswer;
}

void SetError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

}  // namespace

DevServer::DevServer(DevServerOptions options) : options_(std::move(options)) {
  std::error_code ec;
  if (options_.root.empty()) throw DevServerError("no content root given (--root DIR)");
  if (!fs::exists(options_.root, ec)) {
    throw DevServerError(fmt::format("content root {} does not exist", options_.root));
  }
  if (!fs::is_directory(options_.root, ec)) {
    throw DevServerError(fmt::format("content root {} is not a directory", options_.root));
  }
  options_.root = fs::canonical(options_.root, ec).string();
  if (ec) throw DevServerError(fmt::format("content root {}: {}", options_.root, ec.message()));
  bytesPerSecond_ = options_.bytesPerSecond;
  if (!options_.faultsFile.empty()) {
    try {
      faults_ = engine::httptest::FaultModel::FromFile(options_.faultsFile);
    } catch (const std::exception& e) {
      throw DevServerError(fmt::format("fault scenario {}: {}", options_.faultsFile, e.what()));
    }
  }
}

DevServer::~DevServer() { Stop(); }

int DevServer::Start() {
  if (server_) return port_;
  server_ = std::make_unique<httplib::Server>();
  const int workers = std::max(1, options_.workers);
  server_->new_task_queue = [workers] {
    return new httplib::ThreadPool(static_cast<std::size_t>(workers));
  };
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(10);
  // Address reuse only: the library's default also sets SO_REUSEPORT, which would let a second
  // server share a port that is in use instead of failing.
  auto listening = std::make_shared<int>(-1);
  server_->set_socket_options([listening](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listening = sock;
  });
  Route();
  int port = options_.port;
  if (port == 0) {
    port = server_->bind_to_any_port(options_.host.c_str());
  } else if (!server_->bind_to_port(options_.host.c_str(), port)) {
    port = -1;
  }
  if (port <= 0) {
    server_.reset();
    throw DevServerError(fmt::format("cannot listen on {}:{} (address in use or not local?)",
                                     options_.host, options_.port));
  }
  port_ = port;
  // The library listens with a backlog of 5: a burst of connections beyond it waits for SYN
  // retries (a second or more each). Listening again on the bound socket raises it.
  if (*listening >= 0) ::listen(*listening, SOMAXCONN);
  httplib::Server* server = server_.get();
  thread_ = std::thread([server] { server->listen_after_bind(); });
  // The library's stop() does nothing until its loop runs, so a Stop() right after Start()
  // would hang on the join: return only once it runs.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (Clock::now() > deadline) {
      server_->stop();
      thread_.detach();
      server_.release();  // its thread may still refer to it
      throw DevServerError(fmt::format("{}:{} did not start serving", options_.host, port_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return port_;
}

void DevServer::Stop() {
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

bool DevServer::IsRunning() const { return server_ != nullptr; }

std::string DevServer::BaseUrl() const {
  const bool v6 = options_.host.find(':') != std::string::npos;
  return v6 ? fmt::format("http://[{}]:{}", options_.host, port_)
            : fmt::format("http://{}:{}", options_.host, port_);
}

std::string DevServer::ReplyBaseUrl() const {
  std::string url = options_.publicUrl.empty() ? BaseUrl() : options_.publicUrl;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string DevServer::FormatRecord(const RequestRecord& r) {
  return fmt::format("{} {} range={} {} {} B {:.1f} ms", r.method, r.target,
                     r.range.empty() ? "-" : r.range, r.status, r.bytes, r.milliseconds);
}

void DevServer::Route() {
  server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    currentRequest = RequestProgress{Clock::now(), 0};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    ++requests_;
    if (!options_.requestLog) return;
    RequestRecord record;
    record.method = req.method;
    record.target = req.target.empty() ? req.path : req.target;
    record.range = req.get_header_value("Range");
    record.status = res.status;
    record.bytes = req.method == "HEAD" ? 0
                   : res.body.empty()   ? currentRequest.streamed
                                        : static_cast<std::int64_t>(res.body.size());
    record.milliseconds =
        std::chrono::duration<double, std::milli>(Clock::now() - currentRequest.arrived).count();
    options_.requestLog(record);
  });

  server_->Get("/version", [this](const httplib::Request& req, httplib::Response& res) {
    const auto fault = faults_.Take(req.path);
    if (fault && AnswersWithoutTheResource(*fault)) {
      ServeFaulted(fault, {}, req, res);
      return;
    }
    if (!req.has_param("key")) return SetError(res, 400, "missing version key (?key=K)");
    const std::string key = req.get_param_value("key");
    if (!engine::FileSystem::IsPlainFileName(key) ||
        !engine::FileSystem::IsPlainFileName(key + ".json")) {
      return SetError(res, 400, "version key is not a plain file name");
    }
    const std::string folder = options_.root + "/" + VERSION_FOLDER + "/";
    std::string path = folder + key + ".json";
    if (!StatRegularFile(path)) path = folder + DEFAULT_REPLY + ".json";
    std::optional<std::string> text = engine::FileSystem::ReadAllText(path);
    if (!StatRegularFile(path) || !text) {
      return SetError(res, 404, fmt::format("no version reply for key {}", key));
    }
    ReplaceAll(*text, SERVER_BASE_PLACEHOLDER, ReplyBaseUrl());
    bytesServed_ += static_cast<std::int64_t>(text->size());
    if (ServeFaulted(fault, {200, {{"Cache-Control", "no-store"}}, *text, "application/json"}, req,
                     res)) {
      return;
    }
    res.set_header("Cache-Control", "no-store");
    // A browser page served from another origin may read the reply: it is public and sent
    // without credentials.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content(*text, "application/json");
  });

  // The signed envelope of the reply /version would answer for the same key: the reply file's
  // name + ".sig", served as it is (it signs the exact reply bytes).
  server_->Get("/version.sig", [this](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("key")) return SetError(res, 400, "missing version key (?key=K)");
    const std::string key = req.get_param_value("key");
    if (!engine::FileSystem::IsPlainFileName(key) ||
        !engine::FileSystem::IsPlainFileName(key + ".json.sig")) {
      return SetError(res, 400, "version key is not a plain file name");
    }
    const std::string folder = options_.root + "/" + VERSION_FOLDER + "/";
    std::string reply = folder + key + ".json";
    if (!StatRegularFile(reply)) reply = folder + DEFAULT_REPLY + ".json";
    const std::optional<std::string> text = engine::FileSystem::ReadAllText(reply + ".sig");
    if (!text) return SetError(res, 404, fmt::format("no signed envelope for key {}", key));
    bytesServed_ += static_cast<std::int64_t>(text->size());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(*text, "application/json");
  });

  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    auto fault = faults_.Take(req.path);
    if (fault && AnswersWithoutTheResource(*fault)) {
      ServeFaulted(fault, {}, req, res);
      return;
    }
    const std::optional<std::string> relative = RelativePath(req.path);
    if (!relative) return SetError(res, 404, "not found");
    const std::string path = options_.root + "/" + *relative;
    const std::optional<FileFacts> facts = StatRegularFile(path);
    if (!facts) return SetError(res, 404, "not found");

    using Kind = engine::httptest::Fault::Kind;
    // Faults of the resource itself: another validator, or ranges not honoured. The reply is
    // then the normal one for that resource.
    const bool changedEtag = fault && fault->kind == Kind::EtagChange;
    const bool ignoresRange = fault && fault->kind == Kind::IgnoreRange;
    if (changedEtag || ignoresRange) fault.reset();
    const std::string etag =
        changedEtag ? engine::httptest::Fault::ChangedEtag(ETagOf(*facts)) : ETagOf(*facts);
    const std::string lastModified = HttpDate(facts->mtime);
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", lastModified);
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "no-cache");
    // Public content, sent without credentials: a page from another origin may read it.
    res.set_header("Access-Control-Allow-Origin", "*");
    if (req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == etag) {
      res.status = 304;
      return;
    }

    // The ranges are ours to apply: the library would slice the body again and has no notion
    // of If-Range, so its parsed copy is cleared (the request object itself is not const).
    const_cast<httplib::Request&>(req).ranges.clear();
    ByteRange range{0, facts->size - 1};
    RangeKind kind = RangeKind::None;
    if (req.has_header("Range") && !ignoresRange) {
      const bool validatorMatches = !req.has_header("If-Range") ||
                                    req.get_header_value("If-Range") == etag ||
                                    req.get_header_value("If-Range") == lastModified;
      if (validatorMatches) kind = ParseRange(req.get_header_value("Range"), facts->size, range);
    }
    if (kind == RangeKind::Unsatisfiable) {
      res.set_header("Content-Range", fmt::format("bytes */{}", facts->size));
      return SetError(res, 416, "range not satisfiable");
    }
    res.status = 200;
    if (kind == RangeKind::Satisfiable) {
      res.status = 206;
      res.set_header("Content-Range",
                     fmt::format("bytes {}-{}/{}", range.first, range.last, facts->size));
    }
    const std::int64_t length = facts->size == 0 ? 0 : range.last - range.first + 1;
    const std::string type = ContentTypeOf(path);
    if (fault) {
      // The fault applies to the reply the request would get, range and validators included.
      engine::httptest::NormalReply normal{res.status, {}, {}, type};
      for (const auto& [name, value] : res.headers) normal.headers.emplace_back(name, value);
      res.headers.clear();
      std::ifstream in(path, std::ios::binary);
      normal.body.resize(static_cast<std::size_t>(length));
      in.seekg(static_cast<std::streamoff>(range.first));
      in.read(normal.body.data(), static_cast<std::streamsize>(length));
      normal.body.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
      bytesServed_ += static_cast<std::int64_t>(normal.body.size());
      ServeFaulted(fault, std::move(normal), req, res);
      return;
    }
    if (length == 0) {
      res.set_content("", type);
      return;
    }
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) return SetError(res, 404, "not found");
    const std::int64_t first = range.first;
    const auto started = std::make_shared<Clock::time_point>(Clock::now());
    res.set_content_provider(
        static_cast<std::size_t>(length), type,
        [this, file, first, started](std::size_t offset, std::size_t remaining,
                                     httplib::DataSink& sink) {
          const std::int64_t rate = bytesPerSecond_.load();
          std::size_t chunk = std::min(remaining, CHUNK);
          if (rate > 0) {
            // A small chunk per write keeps a throttled stream smooth; the sleep paces the bytes
            // already sent against the rate since the response began.
            chunk = std::min(chunk, static_cast<std::size_t>(std::max<std::int64_t>(1, rate / 20)));
            const double due = static_cast<double>(offset) / static_cast<double>(rate);
            const auto wake = *started + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(due));
            while (Clock::now() < wake && server_ && server_->is_running()) {
              std::this_thread::sleep_for(
                  std::min<Clock::duration>(wake - Clock::now(), std::chrono::milliseconds(50)));
            }
            if (!server_ || !server_->is_running()) return false;
          }
          std::vector<char> buffer(chunk);
          file->clear();
          file->seekg(static_cast<std::streamoff>(first + static_cast<std::int64_t>(offset)));
          file->read(buffer.data(), static_cast<std::streamsize>(chunk));
          const std::streamsize got = file->gcount();
          if (got <= 0) return false;
          // Counted before the write, so a client that has the bytes also sees them counted.
          bytesServed_ += got;
          const bool written = sink.write(buffer.data(), static_cast<std::size_t>(got));
          if (written) currentRequest.streamed += got;
          return written;
        });
  });
}

bool DevServer::ServeFaulted(const std::optional<engine::httptest::Fault>& fault,
                             engine::httptest::NormalReply normal, const httplib::Request& req,
                             httplib::Response& res) {
  if (!fault) return false;
  engine::httptest::FaultContext context;
  context.serverBase = BaseUrl();
  context.target = req.target.empty() ? req.path : req.target;
  using Kind = engine::httptest::Fault::Kind;
  if (fault->kind == Kind::NeverAnswer || fault->kind == Kind::Reset) {
    context.socket =
        engine::httptest::ConnectionSocket(req.remote_addr, req.remote_port, req.local_port);
  }
  context.pause = [this](int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (server_ && server_->is_running() && Clock::now() < until) {
      std::this_thread::sleep_for(
          std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
    }
    return server_ && server_->is_running();
  };
  engine::httptest::ServeFault(*fault, std::move(normal), res, context);
  return true;
}

}  // namespace velmor::tools::devserver
