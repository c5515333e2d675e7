/*
 * Runs an HTTP or HTTPS server on a free loopback port, answering from scripted replies first and
 * from mapped folders otherwise. The constructor starts a listening thread; requests then reach
 * Handle on the library's worker threads, which records them, looks up the reply, takes a fault
 * from the model and passes the result to ServeFault, SendPaced or ServeFile. Replies, folders,
 * the folder rate and the request log share one mutex, held for lookups and not while sending.
 * Waits go through Pause, so setting `stopping_` lets the destructor finish without sitting out
 * long delays.
 */
#include "engine/http/testing/TestServer.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace velmor::engine::httptest {
namespace {

constexpr const char* OCTETS = "application/octet-stream";

// Accepts only a path made of ordinary names: absolute paths, empty segments as in "a//b", "." and
// "..", and backslashes are refused.
bool IsPlainRelative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  std::stringstream parts(rel);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos) {
      return false;
    }
  }
  // getline yields no empty last part for "a/b/", so a trailing slash has to be caught here.
  return rel.back() != '/';
}

// "bytes=N-" or "bytes=N-M" as (first, last or -1); nothing for anything else.
std::optional<std::pair<std::size_t, long long>> ParseRange(const std::string& value) {
  if (value.rfind("bytes=", 0) != 0) return std::nullopt;
  std::string rangeText = value.substr(6);
  std::size_t dash = rangeText.find('-');
  // Suffix ranges such as "bytes=-500" and lists of ranges count as no range, and ServeFile then
  // answers with the whole resource.
  if (dash == std::string::npos || dash == 0 || rangeText.find(',') != std::string::npos) {
    return std::nullopt;
  }
  try {
    std::size_t first = std::stoull(rangeText.substr(0, dash));
    // "bytes=100-" gives (100, -1) and "bytes=0-99" gives (0, 99); -1 stands for an open end.
    long long last = dash + 1 < rangeText.size() ? std::stoll(rangeText.substr(dash + 1)) : -1;
    return std::make_pair(first, last);
  } catch (const std::exception&) {
    // The conversions throw for text without digits and for numbers out of range; such a header is
    // ignored and does not fail the request.
    return std::nullopt;
  }
}

// Header names are compared without regard to case. The sizes must be checked first, because
// std::equal reads as many characters from `b` as `a` has.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A throw-away key and a certificate for 127.0.0.1 signed by itself.
struct SelfSigned {
  SelfSigned() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    if (!key || !cert) throw std::runtime_error("test server: cannot make a certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from the moment it is made and for 24 hours.
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the subject itself, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert, name);
    // The field counts from zero, so 2 means X.509 version 3, the version that allows the
    // extensions below.
    X509_set_version(cert, 2);
    // The address as a client checks it, and fit to be trusted as its own authority.
    const std::pair<int, const char*> extensions[] = {{NID_subject_alt_name, "IP:127.0.0.1"},
                                                      {NID_basic_constraints, "critical,CA:TRUE"}};
    for (const auto& [nid, value] : extensions) {
      if (X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, nullptr, nid, value)) {
        // X509_add_ext stores a copy, so the extension made here still has to be freed.
        X509_add_ext(cert, e, -1);
        X509_EXTENSION_free(e);
      }
    }
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(cert, key, EVP_sha256());
  }
  std::string Pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text must be copied before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
  }
  ~SelfSigned() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

}  // namespace

TestServer::TestServer(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::HttpsUntrusted) {
    // `identity` is freed at the end of this block; the server's SSL context keeps its own
    // references to the key and certificate.
    SelfSigned identity;
    certificatePem_ = identity.Pem();
    server_ = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Idle keep-alive connections each hold a worker, so give plenty.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  server_->set_keep_alive_max_count(1000);
  // Stopping waits for idle keep-alive connections to time out; keep that wait short.
  server_->set_keep_alive_timeout(1);
  // One pattern takes every path, so the routing happens in Handle and replies or folders can be
  // added while the server is running.
  server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  // Binding happens before the thread starts, so the system's choice of port is known and Url
  // works once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // Set before stop(), so that replies waiting in Pause give up and their workers can end. The
  // join then ensures that no handler uses the members while they are destroyed.
  stopping_ = true;
  server_->stop();
  thread_.join();
}

// The path is appended directly to the port, so it should begin with '/'. An empty one gives the
// bare base that Context uses for "{ServerBase}".
std::string TestServer::Url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", scheme_ == Scheme::Http ? "http" : "https", port_,
                     path);
}

// Folders are tried in the order they were added and the first matching prefix decides. A prefix
// needs its final '/': for "/update/a", the prefix "/update/" leaves "a", while "/update" leaves
// "/a", which IsPlainRelative refuses.
void TestServer::ServeFolder(std::string urlPrefix, std::filesystem::path folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.emplace_back(std::move(urlPrefix), std::move(folder));
}

// Replaces an earlier reply for the same path. Requests already being answered work on their own
// copy and are not affected.
void TestServer::SetReply(std::string path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[std::move(path)] = std::move(reply);
}

// Affects files served from folders only; a scripted reply carries its own rate. A rate of 0 sends
// without pacing.
void TestServer::SetFolderRate(std::size_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  folderRate_ = bytesPerSecond;
}

// Counts each GET that reached Handle, including those answered with 404 or a fault.
int TestServer::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = seen_.find(path);
  return it == seen_.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<httplib::Headers> TestServer::RequestHeaders(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = seen_.find(path);
  return it == seen_.end() ? std::vector<httplib::Headers>{} : it->second;
}

// Gives nothing both when the path was never requested and when its latest request lacked the
// header; RequestCount tells the two apart.
std::optional<std::string> TestServer::LastHeader(const std::string& path,
                                                  const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = seen_.find(path);
  if (it == seen_.end() || it->second.empty()) return std::nullopt;
  auto header = it->second.back().find(name);
  if (header == it->second.back().end()) return std::nullopt;
  return header->second;
}

// Built from size and modification time in hexadecimal, so 255 bytes and a time count of 4096 give
// "ff-1000" in quotes. The content is not read.
std::string TestServer::ETagOf(const std::filesystem::path& file) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  auto time = std::filesystem::last_write_time(file, error).time_since_epoch().count();
  return fmt::format("\"{:x}-{:x}\"", size, static_cast<long long>(time));
}

// Sleeps in slices of at most 10 ms so that a stopping server is noticed soon. With 0 ms it does
// not sleep and only reports whether the server is still running.
bool TestServer::Pause(int ms) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        end - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
  }
  return !stopping_;
}

FaultContext TestServer::Context(const httplib::Request& request) const {
  FaultContext context;
  context.serverBase = Url("");
  context.target = request.target.empty() ? request.path : request.target;
  context.socket = ConnectionSocket(request.remote_addr, request.remote_port, request.local_port);
  // The callback refers to this server, which is valid in content providers because the destructor
  // waits for the listening thread before the members go.
  context.pause = [this](int ms) { return Pause(ms); };
  return context;
}

void TestServer::Handle(const httplib::Request& request, httplib::Response& response) {
  // The library would apply Range on its own, even to a full 200; ranges are ours to answer.
  const_cast<httplib::Request&>(request).ranges.clear();
  std::optional<Reply> reply;
  {
    // The lock covers only the log entry and the copy of the reply. It must be released before
    // `hold` runs, as that may block and may itself ask this server for its request counts.
    std::lock_guard<std::mutex> lock(mutex_);
    seen_[request.path].push_back(request.headers);
    auto it = replies_.find(request.path);
    if (it != replies_.end()) reply = it->second;
  }
  // Held before anything of the reply goes out, a faulty one as well.
  if (reply && reply->hold) reply->hold();
  // Taking the fault uses up one of the rule's `times`, even when the path turns out to have
  // neither a reply nor a file.
  const std::optional<Fault> fault = faults_.Take(request.path);
  if (reply && fault) {
    // Only status, headers, body and content type are handed on, so a reply's own pacing, delay,
    // cut and chunking do not apply under a fault.
    NormalReply normal{reply->status, reply->headers, std::move(reply->body)};
    for (const auto& [name, value] : reply->headers) {
      if (SameName(name, "Content-Type")) normal.contentType = value;
    }
    ServeFault(*fault, std::move(normal), response, Context(request));
    return;
  }
  if (reply) {
    response.status = reply->status;
    std::string contentType = OCTETS;
    for (const auto& [name, value] : reply->headers) {
      // The content type goes in with the body; setting it as a header too would send it twice.
      if (SameName(name, "Content-Type")) {
        contentType = value;
      } else {
        response.set_header(name, value);
      }
    }
    if (reply->chunked) {
      auto body = std::make_shared<std::string>(std::move(reply->body));
      response.set_chunked_content_provider(
          contentType, [body](std::size_t offset, httplib::DataSink& sink) {
            // Pieces of up to 4096 bytes: a body of 10000 goes out as 4096, 4096 and 1808, and the
            // last one also ends the stream. An empty body ends it on the first call.
            std::size_t n = std::min<std::size_t>(4096, body->size() - offset);
            if (n > 0 && !sink.write(body->data() + offset, n)) return false;
            if (offset + n >= body->size()) sink.done();
            return true;
          });
      return;
    }
    std::size_t size = reply->body.size();
    // The full size is still announced when the body is cut: 1000 bytes cut after 100 promise
    // 1000, send 100 and close the connection.
    std::size_t cut = reply->cutAfter ? std::min(*reply->cutAfter, size) : size;
    SendPaced(response, std::move(reply->body), size, reply->bytesPerSecond,
              reply->delayBeforeBodyMs, cut, contentType.c_str());
    return;
  }
  if (!ServeFile(request, response, fault)) {
    response.status = 404;
    response.set_content("not found", "text/plain");
  }
}

// Returns false when there is no file to serve, which Handle turns into a 404. A range that cannot
// be met is a finished reply and returns true.
bool TestServer::ServeFile(const httplib::Request& request, httplib::Response& response,
                           const std::optional<Fault>& fault) {
  std::filesystem::path file;
  std::size_t rate = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [prefix, folder] : folders_) {
      if (request.path.rfind(prefix, 0) != 0) continue;
      std::string rel = request.path.substr(prefix.size());
      if (!IsPlainRelative(rel)) return false;
      file = folder / rel;
      break;
    }
    rate = folderRate_;
  }
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string etag = ETagOf(file);
  // The body is swapped before ranges are looked at, so lengths, ranges and ETag all describe the
  // substitute. Its tag depends on the length alone: 18 bytes give "substitute-12" in quotes.
  if (fault && fault->kind == Fault::Kind::Substitute) {
    body = SubstitutedBody(*fault, Context(request));
    etag = fmt::format("\"substitute-{:x}\"", body.size());
  }
  if (fault && fault->kind == Fault::Kind::EtagChange) etag = Fault::ChangedEtag(etag);
  response.set_header("ETag", etag);
  response.set_header("Accept-Ranges", "bytes");

  std::optional<std::pair<std::size_t, long long>> range;
  const bool ignoresRange = fault && fault->kind == Fault::Kind::IgnoreRange;
  if (request.has_header("Range") && !ignoresRange)
    range = ParseRange(request.get_header_value("Range"));
  // Compared with the tag as changed by a fault above, so under EtagChange a resume that sends the
  // old tag gets the whole resource with a 200.
  if (range && request.has_header("If-Range") && request.get_header_value("If-Range") != etag) {
    range.reset();  // the resource changed: the whole of it
  }
  response.status = 200;
  if (range) {
    std::size_t first = range->first;
    // An empty body ends up here for any range, which also keeps `body.size() - 1` below from
    // wrapping around.
    if (first >= body.size()) {
      response.status = 416;
      response.set_header("Content-Range", fmt::format("bytes */{}", body.size()));
      response.set_content("", "text/plain");
      return true;
    }
    std::size_t last = body.size() - 1;
    // An end past the body is pulled back: "bytes=900-2000" of 1000 bytes becomes 900-999, a reply
    // of 100 bytes.
    if (range->second >= 0) last = std::min(last, static_cast<std::size_t>(range->second));
    response.status = 206;
    // Must come before the body is trimmed, since it reports the size of the whole resource.
    response.set_header("Content-Range", fmt::format("bytes {}-{}/{}", first, last, body.size()));
    body = body.substr(first, last - first + 1);
  }
  // The remaining faults act on the reply after the range is cut out, so a stall after 100 bytes
  // counts from the start of the range.
  if (fault && !fault->AppliesBeforeRanges()) {
    NormalReply normal;
    normal.status = response.status;
    for (const auto& [name, value] : response.headers) normal.headers.emplace_back(name, value);
    normal.body = std::move(body);
    ServeFault(*fault, std::move(normal), response, Context(request));
    return true;
  }
  // Read before the call, because the body is moved away in the same argument list.
  std::size_t size = body.size();
  SendPaced(response, std::move(body), size, rate, 0, size, OCTETS);
  return true;
}

void TestServer::SendPaced(httplib::Response& response, std::string body, std::size_t announced,
                           std::size_t bytesPerSecond, int delayMs, std::size_t cutAfter,
                           const char* contentType) {
  // With no rate, delay or cut, the library can send the body by itself with a correct length.
  if (bytesPerSecond == 0 && delayMs == 0 && cutAfter >= announced) {
    response.set_content(std::move(body), contentType);
    return;
  }
  auto shared = std::make_shared<std::string>(std::move(body));
  response.set_content_provider(
      announced, contentType,
      [this, shared, bytesPerSecond, delayMs, cutAfter](std::size_t offset, std::size_t,
                                                        httplib::DataSink& sink) {
        // The library may call the provider more than once; only the call at offset 0 waits.
        if (offset == 0 && delayMs > 0 && !Pause(delayMs)) return false;
        std::size_t chunk = bytesPerSecond > 0 ? std::max<std::size_t>(1, bytesPerSecond / 20)
                                               : std::size_t{64 * 1024};
        std::size_t pos = offset;
        while (pos < cutAfter) {
          // `cutAfter` must not exceed the body's size, as the write reads straight from the
          // buffer; both callers cap it.
          std::size_t n = std::min(chunk, cutAfter - pos);
          if (!sink.write(shared->data() + pos, n)) return false;
          pos += n;
          if (bytesPerSecond > 0 && !Pause(static_cast<int>(n * 1000 / bytesPerSecond))) {
            return false;
          }
          if (stopping_) return false;
        }
        // Returning false before the announced length closes the connection mid-body.
        return pos >= shared->size();
      });
}

}  // namespace velmor::engine::httptest
