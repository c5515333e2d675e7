#include "engine/content/runtime/BundleDownload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "engine/app/FileSystem.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/content/runtime/PreparedPart.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/http/HttpRequest.h"
#include "engine/log/Log.h"

namespace velmor::engine::content {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The first byte position of "Content-Range: bytes START-END/TOTAL".
std::optional<std::uint64_t> RangeStart(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string_view v = *header;
  const std::size_t p = v.find("bytes");
  if (p == std::string_view::npos) return std::nullopt;
  v.remove_prefix(p + 5);
  while (!v.empty() && (v.front() == ' ' || v.front() == '=')) v.remove_prefix(1);
  std::uint64_t start = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), start);
  if (ec != std::errc() || end == v.data() || end == v.data() + v.size() || *end != '-') {
    return std::nullopt;
  }
  return start;
}

// A failed write of a part, naming the file and errno (a full disk must be told apart from a
// bad network in the log).
std::string WriteFailure(const std::string& path, int error) {
  return fmt::format("cannot write {}: {} (errno {})", path, std::strerror(error), error);
}

}  // namespace

// State shared with the I/O thread. Written only there while the request runs; read on the
// main thread once it has ended.
struct BundleDownload::Sink {
  std::uint64_t size = 0;
  Digest digest{};
  std::uint64_t requestedOffset = 0;
  std::string partPath;
  std::string validatorPath;
  std::string finalPath;
  BundleCommitter* committer = nullptr;
  std::uint64_t ticket = 0;
  // The part file, being created ahead of the reply (a fresh download's first attempt).
  std::shared_ptr<PreparedPart> prepared;

  int fd = -1;
  std::optional<Sha256> hash;
  std::uint64_t base = 0;     // file offset the body starts at
  std::uint64_t written = 0;  // body bytes taken
  std::uint64_t onDisk = 0;   // body bytes written to the file
  std::uint64_t kicked = 0;   // file offset up to which write-back has been started
  std::string validator;      // of this reply; stored once a partial body reaches the file
  bool validatorStored = false;
  bool headSeen = false;
  bool verified = false;
  bool mismatch = false;
  bool restartWithoutRange = false;
  bool overlong = false;
  int writeErrno = 0;  // of a failed write of the part
  std::string failure;
  std::atomic<std::uint64_t> credited{0};
  // Part bytes from before this run that the server let the first attempt resume from.
  std::atomic<std::uint64_t> resumed{0};
  bool firstAttempt = true;
  // A part of this bundle was on disk when the attempt began (and so may its validator be).
  bool hadPart = false;
  // Chunks from the transfer are small; gathering them saves most write calls.
  static constexpr std::size_t BUFFER_BYTES = 1u << 20;
  static constexpr std::uint64_t WRITE_BACK_BYTES = 1u << 20;
  std::vector<char> buffer;

  bool Flush() {
    if (buffer.empty()) return true;
    const bool ok = WriteOut(buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  }

  bool WriteOut(const char* data, std::size_t n) {
    // A part that will hold less than the whole body needs its validator for a resume; one
    // written in a single go never does, which spares small bundles a file of their own.
    if (!validatorStored && base + onDisk + n < size) StoreValidator();
    if (fd < 0 || !WriteAll(fd, data, n)) {
      writeErrno = errno;
      failure = WriteFailure(partPath, writeErrno);
      return false;
    }
    onDisk += n;
    StartWriteBack(false);
    return true;
  }

  // Hands written bytes to the disk now instead of when the kernel gets round to it (often
  // only at the committer's flush), so the disk works while the rest is still arriving and
  // the flush before the rename finds little left to do. Durability still comes from that
  // flush alone.
  void StartWriteBack(bool all) {
#if defined(__linux__)
    const std::uint64_t end = base + onDisk;
    // A small part is left to the committer's one sync of the batch: starting its write-back
    // alone costs a request to the disk per file.
    if (all && end < WRITE_BACK_BYTES) return;
    if (fd >= 0 && end > kicked && (all || end - kicked >= WRITE_BACK_BYTES)) {
      ::sync_file_range(fd, static_cast<off_t>(kicked), static_cast<off_t>(end - kicked),
                        SYNC_FILE_RANGE_WRITE);
      kicked = end;
    }
#else
    (void)all;
#endif
  }

  void StoreValidator() {
    validatorStored = true;
    if (validator.empty()) {
      // No validator for these bytes: none left from earlier ones may describe them.
      ::unlink(validatorPath.c_str());
      return;
    }
    // Advisory only (a torn one fails If-Range and the server sends the whole file), so it
    // gets no flush of its own.
    const int v = ::open(validatorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (v >= 0) {
      WriteAll(v, validator.data(), validator.size());
      ::close(v);
    }
  }

  void CloseFile() {
    Flush();
    std::vector<char>().swap(buffer);  // thousands of finished sinks must hold no memory
    if (fd >= 0) {
      StartWriteBack(true);
      ::close(fd);
    }
    fd = -1;
  }

  bool OpenFresh() {
    CloseFile();
    int error = 0;
    std::optional<int> taken = prepared ? prepared->Take(error) : std::nullopt;
    if (taken) {
      fd = *taken;
      errno = error;
    } else {
      fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
      writeErrno = errno;
      failure = WriteFailure(partPath, writeErrno);
      return false;
    }
    hash.emplace();
    base = 0;
    onDisk = 0;
    kicked = 0;
    return true;
  }

  // Reopens the part for appending and hashes the bytes it already holds, once.
  bool OpenResumed() {
    CloseFile();
    fd = ::open(partPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    hash.emplace();
    std::vector<char> buffer(1 << 20);
    std::uint64_t done = 0;
    while (done < requestedOffset) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), requestedOffset - done));
      const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      hash->Update(buffer.data(), static_cast<std::size_t>(n));
      done += static_cast<std::uint64_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(requestedOffset)) != 0 ||
        ::lseek(fd, static_cast<off_t>(requestedOffset), SEEK_SET) < 0) {
      return false;
    }
    base = requestedOffset;
    onDisk = 0;
    kicked = requestedOffset;
    return true;
  }

  bool OnHead(const HttpResponseHead& head) {
    headSeen = true;
    bool resumed = false;
    if (head.status == 206) {
      const std::optional<std::uint64_t> start = RangeStart(head.Header("Content-Range"));
      if (start && *start == requestedOffset && requestedOffset > 0) {
        if (!OpenResumed()) {
          restartWithoutRange = true;
          return false;
        }
        credited.fetch_add(requestedOffset);
        if (firstAttempt) this->resumed.fetch_add(requestedOffset);
        resumed = true;
      } else if (start && *start == 0) {
        if (!OpenFresh()) return false;
      } else {
        // Not the bytes we asked for: the part can't continue with this body.
        restartWithoutRange = true;
        return false;
      }
    } else {
      if (!OpenFresh()) return false;
    }
    std::optional<std::string> v = head.Header("ETag");
    if (!v) v = head.Header("Last-Modified");
    validator = v.value_or("");
    // A resumed part keeps the validator the server just accepted; a fresh one must not be
    // resumed with the validator of older bytes.
    validatorStored = resumed && !validator.empty();
    // (One is stored before the first bytes of a part that stays partial; only a part that
    // was there before can have one left.)
    if (!validatorStored && hadPart) ::unlink(validatorPath.c_str());
    return true;
  }

  bool OnBody(const char* data, std::size_t n) {
    if (fd < 0) {
      failure = "no part file to write to";
      return false;
    }
    if (base + written + n > size) {
      overlong = true;
      failure = fmt::format("body is longer than the expected {} bytes", size);
      return false;
    }
    if (buffer.capacity() == 0) buffer.reserve(std::min<std::uint64_t>(BUFFER_BYTES, size));
    if (buffer.size() + n > buffer.capacity() && !Flush()) return false;
    if (n >= buffer.capacity()) {
      if (!WriteOut(data, n)) return false;
    } else {
      buffer.insert(buffer.end(), data, data + n);
    }
    hash->Update(data, n);
    written += n;
    credited.fetch_add(n, std::memory_order_relaxed);
    if (base + written == size) return Settle();
    return true;
  }

  // All bytes are in: check them and hand a good part to the committer.
  bool Settle() {
    const Digest got = hash->Final();
    // What the transfer's thread made for the body goes on that thread (the main thread would
    // wait for its allocator to free it).
    hash.reset();
    std::string().swap(validator);
    if (!Flush()) return false;
    CloseFile();
    if (got != digest) {
      mismatch = true;
      ::unlink(partPath.c_str());
      ::unlink(validatorPath.c_str());
      failure = fmt::format("SHA-256 {} does not match the catalog's {}", Sha256::ToHex(got),
                            Sha256::ToHex(digest));
      return false;
    }
    verified = true;
    // The validator goes with the part it was stored for; a part written in one go has none.
    const bool mayHaveValidator = hadPart || validatorStored;
    committer->Add(BundleCommitter::Item{partPath, finalPath,
                                         mayHaveValidator ? validatorPath : std::string(), ticket});
    return true;
  }
};

BundleDownload::BundleDownload(Target target, BundleCommitter& committer, std::uint64_t ticket)
    : target_(std::move(target)), committer_(committer), ticket_(ticket) {}

BundleDownload::~BundleDownload() {
  if (request_ && !request_->IsDone()) request_->Dispose();
}

std::string BundleDownload::PartPath(const std::string& cacheDir, const Digest& digest) {
  return cacheDir + "/" + Sha256::ToHex(digest) + ".part";
}

std::string BundleDownload::CachePath(const std::string& cacheDir, const Digest& digest) {
  return cacheDir + "/" + Sha256::ToHex(digest) + ".bundle";
}

std::uint64_t BundleDownload::Credited() const {
  if (state_ == State::Committing || state_ == State::Done) return target_.size;
  if (!sink_) return std::min(credited_, target_.size);
  return std::min(sink_->credited.load(std::memory_order_relaxed), target_.size);
}

std::uint64_t BundleDownload::Resumed() const {
  if (!sink_) return std::min(resumed_, target_.size);
  return std::min(sink_->resumed.load(std::memory_order_relaxed), target_.size);
}

void BundleDownload::ReleaseTransfer() {
  if (sink_) {
    credited_ = sink_->credited.load();
    resumed_ = sink_->resumed.load();
  }
  // The request may still be finishing (this runs from its completion); it keeps itself.
  if (request_ && !request_->IsDone()) request_->Dispose();
  request_.reset();
  sink_.reset();
}

void BundleDownload::AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

void BundleDownload::AddVerifiedListener(Listener listener) {
  verifiedListeners_.push_back(std::move(listener));
}

void BundleDownload::Verified() {
  auto keep = shared_from_this();
  std::vector<Listener> listeners = std::move(verifiedListeners_);
  verifiedListeners_.clear();
  for (Listener& l : listeners) l(*this);
}

void BundleDownload::Start() {
  if (state_ != State::Idle) return;
  state_ = State::Running;
  Begin(true);
}

void BundleDownload::Begin(bool allowResume) {
  ++attempts_;
  auto sink = std::make_shared<Sink>();
  sink->size = target_.size;
  sink->digest = target_.digest;
  sink->partPath = PartFile();
  sink->validatorPath = sink->partPath + ".etag";
  sink->finalPath = CachePath(*target_.cacheDir, target_.digest);
  sink->committer = &committer_;
  sink->ticket = ticket_;
  // Keep what earlier attempts counted so progress never goes back.
  sink->firstAttempt = attempts_ == 1;
  if (sink_) {
    sink->credited.store(sink_->credited.load());
    sink->resumed.store(sink_->resumed.load());
  }
  sink_ = sink;

  std::string validator;
  struct stat st {};
  // A first download of a bundle that had no part at initialise has none to look for.
  const bool look = ContentState::Get().MayHavePart(target_.bundle, target_.digest) || attempts_ > 1;
  const bool partThere = look && ::stat(sink->partPath.c_str(), &st) == 0;
  sink->hadPart = partThere || attempts_ > 1;
  if (allowResume) {
    if (partThere && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) < target_.size) {
      validator = FileSystem::ReadAllText(sink->validatorPath).value_or("");
      if (!validator.empty()) sink->requestedOffset = static_cast<std::uint64_t>(st.st_size);
    }
  }
  try {
    request_ = HttpClient::Get(target_.url);
    request_->SetExpectedLength(target_.size);
    if (sink->requestedOffset > 0) request_->SetRange(sink->requestedOffset, validator);
    request_->SetStream([sink](const char* data, std::size_t n) { return sink->OnBody(data, n); },
                        [sink](const HttpResponseHead& head) { return sink->OnHead(head); });
    std::weak_ptr<BundleDownload> weak = weak_from_this();
    request_->SetCompleted([weak](HttpRequest& r) {
      if (auto self = weak.lock()) self->OnRequestDone(r);
    });
    if (!sink->hadPart) sink->prepared = committer_.PreparePart(sink->partPath);
    request_->Send();
  } catch (const HttpError& e) {
    request_.reset();
    if (sink->prepared && sink->prepared->Abandon()) ::unlink(sink->partPath.c_str());
    std::string error = fmt::format("Failed to download bundle {} from {}: {}", target_.fileName,
                                    target_.url, e.what());
    FrameLoop::Main().AtNextFrame([weak = weak_from_this(), error] {
      if (auto self = weak.lock()) self->Finish(State::Failed, error);
    });
  }
}

bool BundleDownload::RunRequestBlocking() {
  if (state_ != State::Running || !request_ || request_->IsDone()) return false;
  auto keep = request_;
  HttpClient::RunBlocking(*keep);
  return true;
}

void BundleDownload::OnRequestDone(HttpRequest& request) {
  if (state_ != State::Running) return;
  Sink& sink = *sink_;
  if (sink.verified) {
    // Settled on the last byte; whatever curl said after that, the part is good.
    state_ = State::Committing;
    ReleaseTransfer();
    Verified();
    return;
  }
  sink.CloseFile();
  // A part created ahead of a reply that never came to it is empty: nothing to keep.
  if (sink.prepared && sink.prepared->Abandon()) ::unlink(sink.partPath.c_str());
  if (request.result() == HttpResult::Success && !sink.mismatch &&
      sink.base + sink.written == target_.size) {
    // An empty body never reaches the sink.
    if (!sink.hash) sink.hash.emplace();
    if (sink.Settle()) {
      state_ = State::Committing;
      ReleaseTransfer();
      Verified();
      return;
    }
  }
  // A body that ran past the catalog's size is not the bundle: nothing of it may be resumed.
  const bool overlong =
      sink.overlong || (sink.headSeen && sink.base + request.downloadedBytes() > target_.size) ||
      (request.result() == HttpResult::DataProcessingError &&
       request.responseHead().contentLength >= 0 &&
       sink.base + static_cast<std::uint64_t>(request.responseHead().contentLength) >
           target_.size);
  if (overlong) {
    ::unlink(sink.partPath.c_str());
    ::unlink(sink.validatorPath.c_str());
    std::string why = sink.failure.empty() ? request.error() : sink.failure;
    const std::string error = fmt::format(
        "Failed to download bundle {} from {}: {}; its part was deleted", target_.fileName,
        target_.url, why.empty() ? "body is longer than the expected length" : why);
    Log::Error(error);
    Finish(State::Failed, error);
    return;
  }
  if (request.endedTooSlow() && slowResumes_ < MAX_SLOW_RESUMES) {
    ++slowResumes_;
    Log::WarningF("Bundle {}: {}; resuming ({} of {})", target_.fileName, request.error(),
                  slowResumes_, MAX_SLOW_RESUMES);
    Begin(true);
    return;
  }
  if (sink.mismatch && sink.base > 0 && attempts_ < 3) {
    // The bytes kept from an earlier attempt may be the wrong ones (a server that sent other
    // bytes under the same validator): fetch the whole file once more before giving up.
    Log::Warning(fmt::format("Bundle {} failed verification after a resume ({}); fetching it whole",
                             target_.fileName, sink.failure));
    ::unlink(sink.partPath.c_str());
    ::unlink(sink.validatorPath.c_str());
    Begin(false);
    return;
  }
  if (sink.mismatch) {
    const std::string error = fmt::format("Bundle {} failed verification and was deleted: {}",
                                          target_.fileName, sink.failure);
    Log::Error(error);
    Finish(State::Failed, error);
    return;
  }
  if (sink.restartWithoutRange && attempts_ < 3) {
    ::unlink(sink.partPath.c_str());
    ::unlink(sink.validatorPath.c_str());
    Begin(false);
    return;
  }
  if (sink.writeErrno != 0) ContentState::Get().lastCacheWriteErrno = sink.writeErrno;
  std::string why = sink.failure.empty() ? request.error() : sink.failure;
  if (why.empty()) why = HttpResultName(request.result());
  Finish(State::Failed, fmt::format("Failed to download bundle {} from {}: {}", target_.fileName,
                                    target_.url, why));
}

void BundleDownload::OnCommitted(const BundleCommitter::Outcome& outcome) {
  if (state_ != State::Committing && state_ != State::Running) return;
  if (outcome.ok) {
    Finish(State::Done, {});
  } else {
    ::unlink(PartFile().c_str());
    Finish(State::Failed,
           fmt::format("Failed to store bundle {}: {}", target_.fileName, outcome.error));
  }
}

void BundleDownload::Finish(State state, std::string error) {
  if (state_ == State::Done || state_ == State::Failed) return;
  const bool wasRunning = state_ == State::Running || state_ == State::Idle;
  state_ = state;
  error_ = std::move(error);
  auto keep = shared_from_this();
  ReleaseTransfer();
  ContentState::Get().ForgetDownload(*this);
  if (wasRunning) Verified();
  std::vector<Listener> listeners = std::move(listeners_);
  listeners_.clear();
  for (Listener& l : listeners) l(*this);
}

}  // namespace velmor::engine::content
