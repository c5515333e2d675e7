#include "engine/content/runtime/CatalogFileLoad.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/runtime/ContentIds.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/LocalUrl.h"

namespace velmor::engine::content {

namespace {

// Small enough that the digest starts soon after the first read, large enough that the
// reads and the hand-overs cost nothing next to the digest.
constexpr std::size_t CHUNK = std::size_t{1} << 20;

// Runs `work` on a thread of its own, or reports false where threads cannot be started (a
// build without them): the caller then does the work itself.
bool Spawn(std::thread& thread, std::function<void()> work) {
  try {
    thread = std::thread(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

struct CatalogFileLoad::Shared {
  Request request;
  std::shared_ptr<std::uint8_t> bytes;  // `size` bytes, filled by Read
  std::uint64_t size = 0;
  Result result;

  // What the digest follows: the bytes read so far from the start of the file, without a
  // gap, and whether reading has ended. Chunks land out of order; `filled` marks them.
  std::mutex progressMutex;
  std::condition_variable progressChanged;
  std::uint64_t progress = 0;
  bool readEnded = false;
  std::vector<bool> filled;

  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;

  void Read();
  void Load();
  Digest Hash();
  void Filled(std::uint64_t chunk);
  void EndRead();
};

std::optional<std::string> CatalogFileLoad::LocalPath(std::string_view id) {
  if (ContentIds::IsRemote(id)) return std::nullopt;
  const std::string url = ContentIds::ToUrl(id);
  if (!LocalUrl::IsLocal(url)) return std::nullopt;
  std::string error;
  const std::optional<LocalUrl> local = LocalUrl::Parse(url, &error);
  if (!local) return std::nullopt;
  if (local->kind == LocalUrl::Kind::File) return local->path;
  // A package folder holds its entries as files; a zip archive is read by the HTTP client.
  struct stat info {};
  if (::stat(local->path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return local->path + "/" + local->entry;
}

std::shared_ptr<CatalogFileLoad> CatalogFileLoad::Start(Request request, Done done) {
  std::shared_ptr<CatalogFileLoad> load(new CatalogFileLoad());
  load->done_ = std::move(done);
  load->shared_ = std::make_shared<Shared>();
  load->shared_->request = std::move(request);
  std::weak_ptr<CatalogFileLoad> weak = load;
  // Real I/O in flight: a fixed-step clock must not run ahead of it.
  FrameLoop::Main().Queue().BeginIo();
  auto run = [shared = load->shared_, weak] {
    shared->Load();
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->done = true;
    }
    shared->doneChanged.notify_all();
    FrameLoop::Main().Queue().Post([weak] {
      if (auto self = weak.lock()) self->RunBlocking();
    });
    FrameLoop::Main().Queue().EndIo();
  };
  // Without threads the load runs here; it is still delivered from the main loop.
  if (!Spawn(load->reader_, run)) run();
  return load;
}

CatalogFileLoad::~CatalogFileLoad() {
  if (reader_.joinable()) reader_.join();
}

void CatalogFileLoad::RunBlocking() {
  if (finished_) return;
  {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->doneChanged.wait(lock, [&] { return shared_->done; });
  }
  if (reader_.joinable()) reader_.join();
  Deliver();
}

void CatalogFileLoad::Deliver() {
  if (finished_) return;
  finished_ = true;
  Done done = std::move(done_);
  if (done) done(shared_->result);
}

void CatalogFileLoad::Shared::Read() {
  const std::string& path = request.path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = fmt::format("Cannot open file {}: {}", path, std::strerror(errno));
    return;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.error = fmt::format("Cannot open file {}: not a file", path);
    return;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > request.maxBytes) {
    result.error = fmt::format("{} is larger than {} bytes", path, request.maxBytes);
    return;
  }
  // Not zeroed first (the reads fill every byte), and on 2 MiB boundaries, so that the
  // kernel may back it with huge pages: far fewer faults than one per 4 KiB page.
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  const std::size_t reserved = std::max<std::size_t>(
      HUGE_PAGE, (static_cast<std::size_t>(size) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
  bytes = std::shared_ptr<std::uint8_t>(
      static_cast<std::uint8_t*>(::operator new (reserved, std::align_val_t{HUGE_PAGE})),
      [](std::uint8_t* p) { ::operator delete (p, std::align_val_t{HUGE_PAGE}); });
  ::madvise(bytes.get(), reserved, MADV_HUGEPAGE);
  this->size = size;

  // Fresh memory costs a page fault per page on first touch, which makes copying into it
  // slower than the digest; two threads fill it chunk by chunk (pread into disjoint ranges)
  // so the digest, which takes the chunks in order, rarely waits.
  const std::uint64_t chunks = (size + CHUNK - 1) / CHUNK;
  {
    std::lock_guard<std::mutex> lock(progressMutex);
    filled.assign(static_cast<std::size_t>(chunks), false);
  }
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::string readError;
  std::mutex errorMutex;
  auto reader = [&] {
    for (;;) {
      const std::uint64_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks || failed.load(std::memory_order_relaxed)) return;
      const std::uint64_t begin = c * CHUNK;
      const std::uint64_t end = std::min<std::uint64_t>(size, begin + CHUNK);
      std::uint64_t at = begin;
      while (at < end) {
        const ssize_t n = ::pread(fd, bytes.get() + at, static_cast<std::size_t>(end - at),
                                  static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          std::lock_guard<std::mutex> lock(errorMutex);
          if (readError.empty()) {
            readError = n < 0 ? fmt::format("Cannot read file {}: {}", path, std::strerror(errno))
                              : fmt::format("Cannot read file {}: it got shorter while read", path);
          }
          failed.store(true);
          return;
        }
        at += static_cast<std::uint64_t>(n);
      }
      Filled(c);
    }
  };
  std::thread helper;
  const bool helped = Spawn(helper, reader);
  reader();
  if (helped) helper.join();
  if (failed.load()) {
    result.error = readError;
    return;
  }
  result.ok = true;
}

void CatalogFileLoad::Shared::Filled(std::uint64_t chunk) {
  {
    std::lock_guard<std::mutex> lock(progressMutex);
    filled[static_cast<std::size_t>(chunk)] = true;
    std::uint64_t c = progress / CHUNK;
    while (c < filled.size() && filled[static_cast<std::size_t>(c)]) ++c;
    progress = std::min<std::uint64_t>(size, c * CHUNK);
  }
  progressChanged.notify_all();
}

void CatalogFileLoad::Shared::EndRead() {
  {
    std::lock_guard<std::mutex> lock(progressMutex);
    readEnded = true;
  }
  progressChanged.notify_all();
}

Digest CatalogFileLoad::Shared::Hash() {
  try {
    Sha256 hash;
    std::uint64_t done = 0;
    for (;;) {
      std::uint64_t available = 0;
      {
        std::unique_lock<std::mutex> lock(progressMutex);
        progressChanged.wait(lock, [&] { return progress > done || readEnded; });
        available = progress;
        if (available <= done) break;  // ended, and nothing more came
      }
      // The bytes before `progress` are written and no longer change.
      hash.Update(bytes.get() + done, static_cast<std::size_t>(available - done));
      done = available;
    }
    return hash.Final();
  } catch (const std::exception&) {
    // No digest: the all-zero one names no catalog, so the load is refused as a mismatch.
    return Digest{};
  }
}

void CatalogFileLoad::Shared::Load() {
  // The digest follows the reads on a thread of its own. The buffer is set before the first
  // progress is published, and stays alive and unchanged until the thread is joined (the
  // catalog only ever shares it read-only).
  Digest digest{};
  std::thread hasher;
  const bool hashing = Spawn(hasher, [this, &digest] { digest = Hash(); });
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{hasher};

  try {
    Read();
  } catch (const std::exception& e) {
    result.ok = false;
    result.error = fmt::format("Cannot read file {}: {}", request.path, e.what());
  }
  EndRead();
  if (result.ok) {
    try {
      Catalog catalog = Catalog::FromShared(bytes, static_cast<std::size_t>(size), request.name);
      result.catalog = std::make_shared<LoadedCatalog>(std::move(catalog), request.settings,
                                                       request.expectedHash, request.contentRoot,
                                                       request.packageRoot);
    } catch (const ContentFormatError& e) {
      result.formatError = e.what();
    } catch (const std::exception& e) {
      result.formatError = fmt::format("{}: {}", request.name, e.what());
    }
  }
  if (hashing) {
    hasher.join();
  } else {
    digest = Hash();
  }
  result.digest = digest;
  bytes.reset();
}

}  // namespace velmor::engine::content
