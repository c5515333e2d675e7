/*
 * Carries one request from its set-up to its outcome, with curl or with a reply fed in by the
 * caller. Easy builds the curl handle, whose callbacks collect the head and pass on body chunks;
 * LocalHead or ReplyHead, followed by LocalBody, lead into the same StartBody and TakeChunk.
 * StartBody checks the announced length and settles where the body goes, and TakeChunk checks the
 * bytes that really arrive. Fail records the first failure and the callbacks then stop the
 * transfer. The Complete methods choose the final result, and Deliver hands it to the request
 * along with the head and any body in memory.
 */
#include "engine/http/HttpTransfer.h"

#include <algorithm>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/http/WebUrl.h"

namespace velmor::engine {
namespace {

// Big receive buffers keep the per-chunk overhead of bundle downloads low.
constexpr long BIG_BUFFER = 256 * 1024;
constexpr long SMALL_BUFFER = 16 * 1024;  // the transfer library's default
// A reply head longer than this is no reply of a content server: the request fails.
constexpr std::size_t MAX_HEAD_BYTES = 32 * 1024;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The scheme of an absolute URL ("http:", "file:", ...), lower-cased; "" when it has none.
std::string SchemeOf(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  return i > 0 && i < url.size() && url[i] == ':' &&
                 std::isalpha(static_cast<unsigned char>(url[0]))
             ? Lower(url.substr(0, i + 1))
             : std::string();
}

// "scheme://host:port" of an absolute URL, with the scheme's default port, read by the same
// parser that checks web addresses; a URL of another scheme keeps only its scheme, so it never
// matches a web origin; "" when it has no scheme.
std::string OriginOf(std::string_view url) {
  const std::optional<WebUrl> web = ParseWebUrl(url);
  if (!web) {
    const std::string scheme = SchemeOf(url);
    return scheme.empty() ? std::string() : scheme + "//";
  }
  std::string port = web->port;
  // Filling in the default port makes an https URL without a port equal to the same one with
  // ":443".
  if (port.empty()) port = web->scheme == "https" ? "443" : "80";
  return web->scheme + "://" + Lower(web->host) + ":" + port;
}

// The origin a redirect's Location leads to from `from` (an absolute URL): a reference
// without a scheme stays on it, "//host/..." keeps only its scheme.
std::string RedirectOrigin(std::string_view from, std::string_view location) {
  if (!SchemeOf(location).empty()) return OriginOf(location);
  // SchemeOf keeps its colon, so "https:" and "//host/x" join into a complete URL.
  if (location.substr(0, 2) == "//") return OriginOf(SchemeOf(from) + std::string(location));
  return OriginOf(from);
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' ||
                         text[end - 1] == '\n')) {
    --end;
  }
  return std::string(text.substr(begin, end - begin));
}

// The first byte position of "bytes N-M/T", or -1.
std::int64_t ContentRangeStart(const std::optional<std::string>& value) {
  if (!value) return -1;
  std::string_view text = *value;
  if (text.substr(0, 6) != "bytes ") return -1;
  text.remove_prefix(6);
  std::int64_t start = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    start = start * 10 + (text[i] - '0');
  }
  return (i > 0 && i < text.size() && text[i] == '-') ? start : -1;
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped. On
    // failure errno is left for the caller's message.
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sorts the curl errors for which no callback recorded a reason: trouble storing or decoding the
// body is a data error, and the rest count as connection errors.
HttpResult KindOf(CURLcode code) {
  switch (code) {
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_OUT_OF_MEMORY:
      return HttpResult::DataProcessingError;
    default:
      return HttpResult::ConnectionError;
  }
}

}  // namespace

HttpTransfer::HttpTransfer(std::shared_ptr<HttpRequest> request, std::size_t bodyCap)
    : request_(std::move(request)), bodyCap_(bodyCap) {
  // Only the initial choice: StartBody turns this on for an error reply, whatever the request
  // asked for.
  toMemory_ = request_->targetPath_.empty() && !request_->sink_;
}

HttpTransfer::~HttpTransfer() {
  // Removes a temp file that was never committed; after a successful CommitFile tempPath_ is empty
  // and nothing is deleted.
  DropTempFile();
  if (easy_) curl_easy_cleanup(easy_);
  if (headerList_) curl_slist_free_all(headerList_);
}

bool HttpTransfer::AbortRequested() const {
  return request_->abortRequested_.load(std::memory_order_relaxed);
}

CURL* HttpTransfer::Easy() {
  // The handle is built once and reused. A null easy_ also tells StartBody that the head did not
  // come from curl.
  if (easy_) return easy_;
  easy_ = curl_easy_init();
  if (!easy_) return nullptr;
  HttpRequest& r = *request_;
  curl_easy_setopt(easy_, CURLOPT_URL, r.url_.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  // Keeps curl from using signals for its time-outs, which would be unsafe with several threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // curl keeps this pointer and not a copy, so the buffer has to live as long as the handle.
  // CompleteCurl reads the message from it.
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
  curl_easy_setopt(easy_, CURLOPT_USERAGENT, "velmor-host");
  // Only web protocols, also after redirects: a server must not be able to point us at a
  // local file.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  // Certificates are always checked; there is deliberately no way to turn this off.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate match the host name, on top of the chain check above.
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
  if (r.timeoutSeconds_ > 0) {
    long ms = static_cast<long>(r.timeoutSeconds_ * 1000.0);
    // curl takes 0 as no time-out, so a setting of 0.0004 s, which truncates to 0 ms, is raised to
    // 1 ms.
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);
  }
  // A big receive buffer for streams, but none bigger than the body it is told to expect
  // (many small transfers in flight must not each hold a big one).
  if (!toMemory_) {
    long buffer = BIG_BUFFER;
    if (r.expectedLength_ > 0 && r.expectedLength_ < buffer) {
      // An expected 100000 bytes gets a buffer of that size, 5000 bytes gets the 16384 minimum,
      // and anything from 262144 up keeps the big one.
      buffer = std::max<long>(static_cast<long>(r.expectedLength_), SMALL_BUFFER);
    }
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, buffer);
  }
  // A trickle keeps a transfer's progress moving for ever; the low-speed limit ends it.
  if (r.lowSpeedBytesPerSecond_ > 0 && r.lowSpeedSeconds_ > 0) {
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(r.lowSpeedBytesPerSecond_));
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.lowSpeedSeconds_));
  }

  for (const auto& [name, value] : r.requestHeaders_) {
    // For curl, "Name;" sends a header with an empty value, while "Name:" would remove the header
    // instead.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList_ = curl_slist_append(headerList_, line.c_str());
  }
  // An offset of 0 asks for the whole resource, so neither Range nor If-Range is sent, even if a
  // validator was given.
  if (r.rangeOffset_ > 0) {
    headerList_ =
        curl_slist_append(headerList_, fmt::format("Range: bytes={}-", r.rangeOffset_).c_str());
    if (!r.rangeValidator_.empty()) {
      headerList_ = curl_slist_append(headerList_, ("If-Range: " + r.rangeValidator_).c_str());
    }
  }
  // curl does not copy the list, so it stays in headerList_ until the destructor has cleaned up
  // the handle.
  if (headerList_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeaderLine);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBodyChunk);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  // curl calls the progress callback only with this switched off, and that callback is how an
  // abort request reaches a running transfer.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  return easy_;
}

std::size_t HttpTransfer::OnHeaderLine(char* data, std::size_t size, std::size_t count,
                                       void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  std::string_view line(data, size * count);
  // The count restarts with each status line, so the limit applies to each reply of a redirect
  // chain and not to their sum.
  if (line.substr(0, 5) == "HTTP/") t->headBytes_ = 0;
  t->headBytes_ += line.size();
  if (t->headBytes_ > MAX_HEAD_BYTES) {
    t->Fail(HttpResult::ConnectionError,
            fmt::format("the reply's head is longer than {} bytes", MAX_HEAD_BYTES));
    // Any count other than the one offered makes curl stop with a write error; CompleteCurl then
    // reports the reason kept by Fail.
    return 0;
  }
  if (line.substr(0, 5) == "HTTP/") {
    // A new reply (the first, or the next after a redirect or a 100 Continue).
    t->head_ = HttpResponseHead{};
    t->head_.statusLine = Trim(line);
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      // In "HTTP/1.1 206 Partial Content" the three characters after the first space give 206. The
      // copy supplies the terminator strtol needs.
      t->head_.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    }
  } else {
    // Splitting at the first colon leaves later ones, as in a URL, inside the value. The blank
    // line that ends the head has no colon and is skipped.
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->head_.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
      // A redirect is followed only on the request's own scheme, host and port: a server
      // must not send us to another one.
      if (t->head_.status >= 300 && t->head_.status < 400 &&
          HeaderNamesEqual(t->head_.headers.back().first, "Location") &&
          !t->RedirectStaysOnOrigin(t->head_.headers.back().second)) {
        return 0;
      }
    }
  }
  return size * count;
}

bool HttpTransfer::RedirectStaysOnOrigin(const std::string& location) {
  // Every redirect followed so far stayed on the request's origin, so a relative one
  // resolves against it.
  const std::string from = OriginOf(request_->url_);
  // The scheme is part of the origin, so even a move from http to https on the same host is
  // refused.
  if (!from.empty() && RedirectOrigin(request_->url_, location) == from) return true;
  Fail(HttpResult::ConnectionError, fmt::format("redirect to {} refused: not on {}", location,
                                                from.empty() ? request_->url_ : from));
  return false;
}

std::size_t HttpTransfer::OnBodyChunk(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<HttpTransfer*>(self);
  // The head is complete once body bytes arrive, so the first chunk is the moment to judge it.
  // Complete makes up for a reply without a body.
  if (!t->bodyStarted_ && !t->StartBody()) return 0;
  return t->TakeChunk(data, size * count) ? size * count : 0;
}

int HttpTransfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes curl end with CURLE_ABORTED_BY_CALLBACK, which CompleteCurl turns into
  // "Request aborted".
  return static_cast<HttpTransfer*>(self)->AbortRequested() ? 1 : 0;
}

bool HttpTransfer::StartBody() {
  // Set before anything can fail, so that neither a later chunk nor Complete runs the head
  // callback a second time.
  bodyStarted_ = true;
  HttpRequest& r = *request_;
  if (easy_) {
    long status = 0;
    if (curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0) {
      head_.status = status;
    }
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
      head_.contentLength = length;
    }
  }
  r.total_.store(head_.contentLength, std::memory_order_relaxed);

  bool errorReply = head_.status >= 400;
  // Done before the callback and the checks, so an error reply goes to neither file nor sink. The
  // expected length and the request's own cap are skipped for it; bodyCap_ still holds.
  if (errorReply) toMemory_ = true;

  if (r.headCallback_) {
    bool keepGoing = false;
    try {
      keepGoing = r.headCallback_(head_);
    } catch (const std::exception& e) {
      return Fail(HttpResult::DataProcessingError,
                  std::string("the stream's head callback failed: ") + e.what());
    }
    if (!keepGoing) {
      return Fail(HttpResult::DataProcessingError, "aborted by the stream's head callback");
    }
  }

  if (!errorReply && r.expectedLength_ >= 0) {
    std::int64_t start = 0;
    if (head_.status == 206) {
      start = ContentRangeStart(head_.Header("Content-Range"));
      if (start < 0) start = static_cast<std::int64_t>(r.rangeOffset_);
    }
    // With 1000 bytes expected, a 206 starting at 400 may carry 600, while a 200 starts at 0 and
    // may carry 1000. A start at or past the end leaves 0.
    allowed_ = r.expectedLength_ > start ? r.expectedLength_ - start : 0;
    if (head_.contentLength > allowed_) {
      return Fail(HttpResult::DataProcessingError,
                  fmt::format("reply of {} bytes is longer than the expected {} bytes",
                              head_.contentLength, allowed_));
    }
  }

  // An unknown length of -1 passes this and the neighbouring checks; TakeChunk then catches an
  // excess as it arrives.
  if (!errorReply && r.maxBodyBytes_ >= 0 && head_.contentLength > r.maxBodyBytes_) {
    return Fail(HttpResult::DataProcessingError,
                fmt::format("body of {} bytes exceeds the cap of {} bytes", head_.contentLength,
                            r.maxBodyBytes_));
  }

  if (toMemory_) {
    if (head_.contentLength > static_cast<std::int64_t>(bodyCap_)) {
      return Fail(HttpResult::DataProcessingError,
                  fmt::format("body of {} bytes exceeds the cap of {} bytes", head_.contentLength,
                              bodyCap_));
    }
    // The cap check above bounds this allocation, which otherwise would follow whatever length the
    // server announced.
    if (head_.contentLength > 0) body_.reserve(static_cast<std::size_t>(head_.contentLength));
    return true;
  }

  if (!r.targetPath_.empty()) {
    std::filesystem::path target(r.targetPath_);
    std::filesystem::path dir = target.parent_path();
    // For "a/b.zip" the pattern is "a/.b.zip.XXXXXX.tmp". Staying in the target's folder keeps the
    // later rename within one file system.
    std::string pattern = (dir.empty() ? std::string(".") : dir.string()) + "/." +
                          target.filename().string() + ".XXXXXX.tmp";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkstemps replaces the six X in place, hence the writable buffer; 4 is the length of the
    // ".tmp" suffix that it must leave alone.
    fd_ = ::mkstemps(buffer.data(), 4);
    if (fd_ < 0) {
      return Fail(HttpResult::DataProcessingError,
                  fmt::format("cannot create a temp file beside {}: {}", r.targetPath_,
                              std::strerror(errno)));
    }
    // The buffer now holds the real name. mkstemps creates the file for its owner alone, so the
    // mode is widened next.
    tempPath_ = buffer.data();
    ::fchmod(fd_, 0644);
  }
  return true;
}

bool HttpTransfer::TakeChunk(const char* bytes, std::size_t size) {
  if (failed_) return false;
  HttpRequest& r = *request_;
  received_ += size;
  r.received_.store(received_, std::memory_order_relaxed);
  // With 600 allowed and 590 received, a chunk of 20 makes 610 and fails before any of it is
  // stored. A negative allowed_ means no limit.
  if (allowed_ >= 0 && received_ > static_cast<std::uint64_t>(allowed_)) {
    return Fail(HttpResult::DataProcessingError,
                fmt::format("body is longer than the expected {} bytes", allowed_));
  }
  // The status test lets an error reply's text through up to bodyCap_, even when the request's own
  // cap is smaller.
  if (r.maxBodyBytes_ >= 0 && head_.status < 400 &&
      received_ > static_cast<std::uint64_t>(r.maxBodyBytes_)) {
    return Fail(HttpResult::DataProcessingError,
                fmt::format("body exceeds the cap of {} bytes", r.maxBodyBytes_));
  }
  if (toMemory_) {
    if (body_.size() + size > bodyCap_) {
      return Fail(HttpResult::DataProcessingError,
                  fmt::format("body exceeds the cap of {} bytes", bodyCap_));
    }
    body_.append(bytes, size);
    return true;
  }
  if (fd_ >= 0) {
    if (!WriteAll(fd_, bytes, size)) {
      // Saved first because building the message could change errno.
      const int error = errno;
      return Fail(HttpResult::DataProcessingError, fmt::format("cannot write {}: {} (errno {})",
                                                               tempPath_, std::strerror(error),
                                                               error));
    }
    return true;
  }
  bool keepGoing = false;
  try {
    // Reached when the body goes to neither memory nor a file, which the constructor's choice of
    // toMemory_ allows only if a sink was set.
    keepGoing = r.sink_(bytes, size);
  } catch (const std::exception& e) {
    return Fail(HttpResult::DataProcessingError,
                std::string("the stream's sink failed: ") + e.what());
  }
  if (!keepGoing) return Fail(HttpResult::DataProcessingError, "aborted by the stream's sink");
  return true;
}

bool HttpTransfer::Fail(HttpResult result, std::string error) {
  // The first failure wins, so a follow-up error cannot hide the cause. The constant false lets
  // callers fail and return in one statement.
  if (!failed_) {
    failed_ = true;
    failure_ = result;
    failureText_ = std::move(error);
  }
  return false;
}

bool HttpTransfer::CommitFile() {
  if (fd_ < 0) return true;
  int fd = fd_;
  // Ownership passes to the local fd, so DropTempFile cannot close the same number again after it
  // may have been reused.
  fd_ = -1;
  // The data is flushed before the rename; otherwise a crash could leave the target's name on an
  // incomplete file.
  bool synced = ::fsync(fd) == 0;
  // close may overwrite errno, so the flush's error is kept for the message.
  int syncErrno = errno;
  bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    Fail(HttpResult::DataProcessingError,
         fmt::format("cannot flush {}: {}", tempPath_, std::strerror(synced ? errno : syncErrno)));
    return false;
  }
  // Replaces an existing target in one step. On failure tempPath_ stays set, so that Deliver
  // removes the temp file.
  if (::rename(tempPath_.c_str(), request_->targetPath_.c_str()) != 0) {
    Fail(HttpResult::DataProcessingError, fmt::format("cannot move the download into {}: {}",
                                                      request_->targetPath_, std::strerror(errno)));
    return false;
  }
  // The temp name no longer exists, and clearing it tells DropTempFile that there is nothing to
  // delete.
  tempPath_.clear();
  // Make the rename itself durable.
  std::filesystem::path dir = std::filesystem::path(request_->targetPath_).parent_path();
  int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void HttpTransfer::DropTempFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

void HttpTransfer::CompleteCurl(CURLcode code) {
  if (code == CURLE_OK) {
    Complete(HttpResult::Success, {});
    return;
  }
  // Comes before the look at curl's code, because a callback that refused data shows up there
  // merely as a general write error.
  if (failed_) {
    Deliver(failure_, failureText_);
  } else if (code == CURLE_ABORTED_BY_CALLBACK && AbortRequested()) {
    Deliver(HttpResult::ConnectionError, "Request aborted");
  } else {
    std::string text = errorBuffer_[0] ? std::string(errorBuffer_) : curl_easy_strerror(code);
    HttpRequest& r = *request_;
    // curl uses one code for the overall time-out and the low-speed limit, so the start of its
    // message is what tells them apart.
    if (code == CURLE_OPERATION_TIMEDOUT && r.lowSpeedBytesPerSecond_ > 0 &&
        text.rfind("Operation too slow", 0) == 0) {
      request_->tooSlow_.store(true, std::memory_order_release);
      text = fmt::format("transfer slower than {} bytes/s for {} s ({})", r.lowSpeedBytesPerSecond_,
                         r.lowSpeedSeconds_, text);
    }
    Deliver(KindOf(code), std::move(text));
  }
}

bool HttpTransfer::LocalHead(std::int64_t contentLength) {
  head_.status = 200;
  head_.contentLength = contentLength;
  return StartBody();
}

// Gives the caller the headers Easy would add to its list, including Range and If-Range; a change
// to either place has to be made in both.
HttpHeaders HttpTransfer::RequestHeaders() const {
  const HttpRequest& r = *request_;
  HttpHeaders headers = r.requestHeaders_;
  if (r.rangeOffset_ > 0) {
    headers.emplace_back("Range", fmt::format("bytes={}-", r.rangeOffset_));
    if (!r.rangeValidator_.empty()) headers.emplace_back("If-Range", r.rangeValidator_);
  }
  return headers;
}

double HttpTransfer::TimeoutSeconds() const { return request_->timeoutSeconds_; }

bool HttpTransfer::ReplyHead(HttpResponseHead head) {
  // Without a curl handle StartBody leaves this head's status and length as they are, so both must
  // be filled in beforehand.
  head_ = std::move(head);
  return StartBody();
}

bool HttpTransfer::LocalBody(const char* bytes, std::size_t size) { return TakeChunk(bytes, size); }

void HttpTransfer::Complete(HttpResult result, std::string error) {
  if (result != HttpResult::Success) {
    Deliver(result, std::move(error));
    return;
  }
  // A reply without a body never reached StartBody; running it now still calls the head callback
  // and creates the empty file for a download.
  if (!bodyStarted_) StartBody();
  if (failed_) {
    Deliver(failure_, failureText_);
  } else if (head_.status >= 400) {
    Deliver(HttpResult::ProtocolError, head_.statusLine.empty()
                                           ? fmt::format("HTTP status {}", head_.status)
                                           : head_.statusLine);
  } else if (allowed_ >= 0 && received_ < static_cast<std::uint64_t>(allowed_)) {
    Deliver(HttpResult::DataProcessingError,
            fmt::format("body ended after {} of the expected {} bytes", received_, allowed_));
  } else if (!CommitFile()) {
    Deliver(failure_, failureText_);
  } else {
    Deliver(HttpResult::Success, {});
  }
}

void HttpTransfer::CompleteAborted(std::string error) {
  Deliver(HttpResult::ConnectionError, std::move(error));
}

void HttpTransfer::Deliver(HttpResult result, std::string error) {
  // The temp file goes before the request hears of the failure, so it is already gone when the
  // completion runs.
  if (result != HttpResult::Success) DropTempFile();
  HttpRequest::Outcome outcome;
  outcome.result = result;
  outcome.error = std::move(error);
  outcome.head = std::move(head_);
  if (toMemory_) outcome.body = std::move(body_);
  request_->Deliver(std::move(outcome));
}

}  // namespace velmor::engine
