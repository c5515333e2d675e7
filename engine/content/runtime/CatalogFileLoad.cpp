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
#include "engine/content/format/CatalogPages.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/runtime/ContentIds.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/LocalUrl.h"

namespace velmor::engine::content {

namespace {

// Small enough that a chunk read by the thread that hashes it is still in its cache when it
// is hashed, and that the digest starts soon after the first read; large enough that the
// reads and the hand-overs cost nothing next to the digest.
constexpr std::size_t CHUNK = std::size_t{256} << 10;

// Runs `work` on a thread of its own, or reports false where a thread cannot be started (a
// build without threads, or no resources for one): the caller then does the work itself.
bool Spawn(std::thread& thread, std::function<void()> work) {
  try {
    thread = std::thread(std::move(work));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::atomic<std::uint64_t> heldWholeUpTo{CatalogFileLoad::HELD_WHOLE_UP_TO};

// Reads `length` bytes at `at` into `out`: empty, or why it could not.
std::string PreadAll(int fd, std::uint8_t* out, std::size_t length, std::uint64_t at) {
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, out + got, length - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? std::strerror(errno) : "it got shorter while read";
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::uint64_t CatalogFileLoad::HeldWholeUpTo() { return heldWholeUpTo.load(); }
void CatalogFileLoad::SetHeldWholeUpTo(std::uint64_t bytes) { heldWholeUpTo.store(bytes); }

struct CatalogFileLoad::Shared {
  Request request;
  std::shared_ptr<std::uint8_t> bytes;  // `size` bytes, filled chunk by chunk
  std::uint64_t size = 0;
  std::uint64_t chunks = 0;
  int fd = -1;
  Result result;

  // The chunks are claimed in file order by whichever thread is free (the helpers and the
  // thread that hashes), and land in any order; `filled` marks those that are in.
  std::atomic<std::uint64_t> nextChunk{0};
  std::mutex progressMutex;
  std::condition_variable progressChanged;
  std::vector<bool> filled;
  std::uint64_t filledCount = 0;
  bool paged = false;       // too large to hold: read page by page, by the loading thread
  bool opened = false;      // the file is open and the buffer ready, or
  bool openFailed = false;  // it could not be (result.error says why)
  bool failed = false;      // a read failed: the others stop
  std::string readError;    // the first failure

  // Started beside the thread that loads, not by it: a thread started by one that goes on
  // running at once may wait for a CPU, and this way both are running when the file is open.
  // The first of them validates and indexes the bytes once they are all in.
  std::thread helpers[2];
  bool validating = false;  // helpers[0] runs

  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;

  bool Open();
  // Reads one unclaimed chunk; false when none is left (or a read failed).
  bool ReadOneChunk();
  void ReadChunks();
  // True once every chunk is in, false when a read failed.
  bool WaitAllFilled();
  Digest Hash();
  void Prepare();
  // Validates and indexes the catalog `make` gives, into `result`.
  void PrepareFrom(const std::function<Catalog()>& make);
  void Help(bool validate);
  void Load();
  void LoadPaged();
  // Reads bytes [at, at + length) of the file; false, with readError set, when it cannot.
  bool ReadFully(std::uint8_t* out, std::uint64_t at, std::size_t length);
  void Opened(bool ok);
  void JoinHelpers();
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
  Shared& shared = *load->shared_;
  shared.validating = Spawn(shared.helpers[0], [s = &shared] { s->Help(true); });
  Spawn(shared.helpers[1], [s = &shared] { s->Help(false); });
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

bool CatalogFileLoad::Shared::Open() {
  const std::string& path = request.path;
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = fmt::format("Cannot open file {}: {}", path, std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.error = fmt::format("Cannot open file {}: not a file", path);
    return false;
  }
  size = static_cast<std::uint64_t>(info.st_size);
  if (size > request.maxBytes) {
    result.error = fmt::format("{} is larger than {} bytes", path, request.maxBytes);
    return false;
  }
  if (size > request.heldWholeUpTo) {
    paged = true;  // no buffer and no chunks for the helpers
    return true;
  }
  // Not zeroed first (the reads fill every byte), and on a 2 MiB boundary, so that the
  // kernel may back its whole 2 MiB stretches with huge pages: far fewer faults than one per
  // 4 KiB page. The catalog keeps these bytes for as long as it is in use, so they are the
  // file's size in pages, not rounded up to a huge page (which would be resident in full).
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  constexpr std::size_t PAGE = 4096;
  const std::size_t reserved =
      std::max<std::size_t>(PAGE, (static_cast<std::size_t>(size) + PAGE - 1) & ~(PAGE - 1));
  const std::align_val_t alignment{reserved >= HUGE_PAGE ? HUGE_PAGE : PAGE};
  bytes = std::shared_ptr<std::uint8_t>(
      static_cast<std::uint8_t*>(::operator new (reserved, alignment)),
      [alignment](std::uint8_t* p) { ::operator delete (p, alignment); });
  if (reserved >= HUGE_PAGE) ::madvise(bytes.get(), reserved & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
  chunks = (size + CHUNK - 1) / CHUNK;
  filled.assign(static_cast<std::size_t>(chunks), false);
  return true;
}

bool CatalogFileLoad::Shared::ReadOneChunk() {
  {
    std::lock_guard<std::mutex> lock(progressMutex);
    if (failed) return false;
  }
  const std::uint64_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
  if (c >= chunks) return false;
  const std::uint64_t begin = c * CHUNK;
  const std::uint64_t end = std::min<std::uint64_t>(size, begin + CHUNK);
#ifdef MADV_POPULATE_WRITE
  // Faulting the pages in first, in one call, is faster than taking the faults inside the
  // copy (and harmless where the kernel does not know the advice).
  ::madvise(bytes.get() + begin, static_cast<std::size_t>(end - begin), MADV_POPULATE_WRITE);
#endif
  const std::string error =
      PreadAll(fd, bytes.get() + begin, static_cast<std::size_t>(end - begin), begin);
  {
    std::lock_guard<std::mutex> lock(progressMutex);
    if (!error.empty()) {
      if (!failed) readError = fmt::format("Cannot read file {}: {}", request.path, error);
      failed = true;
    } else {
      filled[static_cast<std::size_t>(c)] = true;
      ++filledCount;
    }
  }
  progressChanged.notify_all();
  return error.empty();
}

void CatalogFileLoad::Shared::ReadChunks() {
  try {
    while (ReadOneChunk()) {
    }
  } catch (const std::exception& e) {
    {
      std::lock_guard<std::mutex> lock(progressMutex);
      if (!failed) readError = fmt::format("Cannot read file {}: {}", request.path, e.what());
      failed = true;
    }
    progressChanged.notify_all();
  }
}

bool CatalogFileLoad::Shared::WaitAllFilled() {
  std::unique_lock<std::mutex> lock(progressMutex);
  progressChanged.wait(lock, [&] { return failed || filledCount == chunks; });
  return !failed;
}

Digest CatalogFileLoad::Shared::Hash() {
  // The chunks in file order. Where the next one is not in yet and some are still unclaimed,
  // this thread reads one itself rather than wait: the digest never waits on a helper that
  // has not started, and a chunk it read itself is hashed while still in its cache.
  Sha256 hash;
  for (std::uint64_t c = 0; c < chunks;) {
    bool ready = false;
    {
      std::lock_guard<std::mutex> lock(progressMutex);
      if (failed) return Digest{};
      ready = filled[static_cast<std::size_t>(c)];
    }
    if (!ready && ReadOneChunk()) continue;
    if (!ready) {
      std::unique_lock<std::mutex> lock(progressMutex);
      progressChanged.wait(lock, [&] { return failed || filled[static_cast<std::size_t>(c)]; });
      if (failed) return Digest{};
    }
    // A filled chunk is written and no longer changes.
    const std::uint64_t begin = c * CHUNK;
    hash.Update(bytes.get() + begin,
                static_cast<std::size_t>(std::min<std::uint64_t>(size, begin + CHUNK) - begin));
    ++c;
  }
  return hash.Final();
}

void CatalogFileLoad::Shared::Prepare() {
  PrepareFrom([&] {
    return Catalog::FromShared(bytes, static_cast<std::size_t>(size), request.name);
  });
}

void CatalogFileLoad::Shared::PrepareFrom(const std::function<Catalog()>& make) {
  // Structure only: every offset and index is checked before use, and the result is used
  // only once the digest and the signature hold.
  try {
    result.catalog =
        std::make_shared<LoadedCatalog>(make(), request.settings, request.expectedHash,
                                        request.contentRoot, request.packageRoot);
  } catch (const ContentFormatError& e) {
    result.formatError = e.what();
  } catch (const std::exception& e) {
    result.formatError = fmt::format("{}: {}", request.name, e.what());
  }
}

void CatalogFileLoad::Shared::Opened(bool ok) {
  {
    std::lock_guard<std::mutex> lock(progressMutex);
    opened = ok;
    openFailed = !ok;
  }
  progressChanged.notify_all();
}

void CatalogFileLoad::Shared::JoinHelpers() {
  for (std::thread& t : helpers) {
    if (t.joinable()) t.join();
  }
}

void CatalogFileLoad::Shared::Help(bool validate) {
  {
    std::unique_lock<std::mutex> lock(progressMutex);
    progressChanged.wait(lock, [&] { return opened || openFailed; });
    if (openFailed || paged) return;
  }
  ReadChunks();
  if (validate && WaitAllFilled()) Prepare();
}

bool CatalogFileLoad::Shared::ReadFully(std::uint8_t* out, std::uint64_t at, std::size_t length) {
  const std::string error = PreadAll(fd, out, length, at);
  if (error.empty()) return true;
  readError = fmt::format("Cannot read file {}: {}", request.path, error);
  failed = true;
  return false;
}

void CatalogFileLoad::Shared::LoadPaged() {
  // One pass: the digest of the file and of each of its pages, from the same bytes.
  static_assert(CHUNK % CatalogPages::PAGE_BYTES == 0);
  Sha256 hash;
  std::vector<Digest> pageDigests(CatalogPages::PageCount(size));
  std::vector<std::uint8_t> chunk(CHUNK);
  for (std::uint64_t at = 0; at < size; at += CHUNK) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - at));
    if (!ReadFully(chunk.data(), at, n)) {
      result.error = readError;
      return;
    }
    hash.Update(chunk.data(), n);
    for (std::size_t p = 0; p < n; p += CatalogPages::PAGE_BYTES) {
      pageDigests[static_cast<std::size_t>((at + p) / CatalogPages::PAGE_BYTES)] =
          Sha256::Of(chunk.data() + p, std::min(CatalogPages::PAGE_BYTES, n - p));
    }
  }
  std::vector<std::uint8_t>().swap(chunk);
  const Digest digest = hash.Final();
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    result.error = fmt::format("Cannot read file {}: {}", request.path, std::strerror(errno));
    return;
  }
  std::shared_ptr<const CatalogPages> pages;
  try {
    pages = std::make_shared<const CatalogPages>(own, size, std::move(pageDigests));
  } catch (...) {
    ::close(own);
    throw;
  }
  PrepareFrom([&] { return Catalog::FromPages(std::move(pages), request.name); });
  result.ok = true;
  result.digest = digest;
}

void CatalogFileLoad::Shared::Load() {
  struct Finish {
    Shared& shared;
    ~Finish() {
      // The helpers share the buffer and the file: both outlive them.
      shared.JoinHelpers();
      if (shared.fd >= 0) ::close(shared.fd);
      shared.fd = -1;
      shared.bytes.reset();
    }
  } finish{*this};
  bool ok = false;
  try {
    ok = Open();
  } catch (const std::exception& e) {
    result.error = fmt::format("Cannot read file {}: {}", request.path, e.what());
  }
  Opened(ok);
  if (!ok) return;
  if (paged) {
    try {
      LoadPaged();
    } catch (const std::exception& e) {
      result = Result{};
      result.error = fmt::format("Cannot read file {}: {}", request.path, e.what());
    }
    return;
  }

  Digest digest{};
  try {
    digest = Hash();
  } catch (const std::exception&) {
    // No digest: the all-zero one names no catalog, so the load is refused as a mismatch.
    digest = Digest{};
  }
  // Whatever is left unread (none when the helpers ran) is read here.
  ReadChunks();
  if (!validating && WaitAllFilled()) Prepare();
  JoinHelpers();
  if (failed) {
    result.error = readError;
    result.catalog.reset();
    result.formatError.clear();
    return;
  }
  result.ok = true;
  result.digest = digest;
}

}  // namespace velmor::engine::content
