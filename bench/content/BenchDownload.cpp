// Bundle downloads from a loopback nginx: the content system (streamed, hashed while the bytes
// arrive, flushed before the rename) against `curl --parallel --parallel-max 8` + `sync` and
// `aria2c -x8 -j8` on the same files in the same run. Prints times, throughputs, peak RSS.
//
//   velmor_bench_content_download [count=2000] [KiB each=256] [big MiB=0]
//   (VELMOR_BENCH_NO_ARIA=1: without the aria2c run; VELMOR_BENCH_KEEP=1: files left in
//   $TMPDIR/velmor_bench_dl_<pid> for the caller to delete)

#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/content/BenchPackage.h"
#include "engine/content/format/Sha256.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "tests/support/ChildProcess.h"

namespace fs = std::filesystem;
namespace ec = velmor::engine::content;
using Clock = std::chrono::steady_clock;

namespace {

// VELMOR_BENCH_KEEP=1: the files are left for the caller to delete. Creating many files right
// after many were deleted is several times slower on ext4, so a run that follows another's
// clean-up measures the file system's inode search more than the download.
bool KeepFiles() {
  const char* keep = std::getenv("VELMOR_BENCH_KEEP");
  return keep && std::string(keep) == "1";
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Writes `size` bytes that do not compress, hashing them on the way.
ec::Digest WriteNoise(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> block(1 << 17);
  ec::Sha256 hash;
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t done = 0; done < size;) {
    for (auto& w : block) w = rng();
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size() * 8, size - done));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    hash.Update(block.data(), n);
    done += n;
  }
  return hash.Final();
}

struct Nginx {
  pid_t pid = -1;
  int port = 0;
  Nginx(const fs::path& dir, const fs::path& www) {
    port = velmor::support::FreePort();
    fs::create_directories(dir / "logs");
    // World-readable temp paths, and the user directive when running as root, so the
    // workers can read the files.
    std::ofstream(dir / "nginx.conf") << fmt::format(
        "{}daemon off;\nworker_processes 2;\npid {}/nginx.pid;\nerror_log {}/logs/error.log;\n"
        "events {{ worker_connections 1024; }}\n"
        "http {{ access_log off; sendfile on; tcp_nopush on;\n"
        "  client_body_temp_path {}/cb; proxy_temp_path {}/pt; fastcgi_temp_path {}/ft;\n"
        "  uwsgi_temp_path {}/ut; scgi_temp_path {}/st;\n"
        "  server {{ listen 127.0.0.1:{}; root {}; }} }}\n",
        ::geteuid() == 0 ? "user root;\n" : "", dir.string(), dir.string(), dir.string(),
        dir.string(), dir.string(), dir.string(), dir.string(), port, www.string());
    pid = ::fork();
    if (pid == 0) {
      const std::string prefix = dir.string() + "/";
      const std::string conf = (dir / "nginx.conf").string();
      ::execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e",
               (dir / "logs/error.log").string().c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    for (int i = 0; i < 200 && !velmor::support::Accepts(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Nginx() {
    if (pid > 0) {
      ::kill(pid, SIGQUIT);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

double RunCommand(const std::string& command) {
  const auto t0 = Clock::now();
  const int rc = std::system(command.c_str());
  const double s = Seconds(Clock::now() - t0);
  if (rc != 0) fmt::print("  (command exited with {})\n", rc);
  return s;
}

struct Set {
  std::vector<std::string> names;
  std::uint64_t bytes = 0;
};

void Compare(const std::string& title, const Set& set, const std::string& url, const fs::path& tmp,
             double ours) {
  const double mb = static_cast<double>(set.bytes) / 1e6;
  fmt::print("{}: content system {:.3f} s, {:.0f} MB/s (flushed before rename)\n", title, ours,
             mb / ours);
  const fs::path curlDir = tmp / "curl_out";
  fs::remove_all(curlDir);
  fs::create_directories(curlDir);
  {
    std::ofstream list(tmp / "curl.cfg");
    for (const auto& n : set.names) {
      list << "url = \"" << url << n << "\"\noutput = \"" << (curlDir / n).string() << "\"\n";
    }
  }
  const double curl = RunCommand(fmt::format("curl --parallel --parallel-max 8 -s -K {} 2>/dev/null && sync",
                                             (tmp / "curl.cfg").string()));
  fmt::print("  curl --parallel --parallel-max 8 + sync: {:.3f} s, {:.0f} MB/s; ratio {:.2f}x\n",
             curl, mb / curl, curl / ours);
  if (!KeepFiles()) fs::remove_all(curlDir);
  // VELMOR_BENCH_NO_ARIA=1 leaves the aria2c comparison out (the scale runs, where it takes
  // minutes per case).
  const char* noAria = std::getenv("VELMOR_BENCH_NO_ARIA");
  if ((!noAria || std::string(noAria) != "1") &&
      std::system("command -v aria2c >/dev/null 2>&1") == 0) {
    const fs::path ariaDir = tmp / "aria_out";
    fs::remove_all(ariaDir);
    fs::create_directories(ariaDir);
    {
      std::ofstream list(tmp / "aria.txt");
      for (const auto& n : set.names) list << url << n << "\n";
    }
    const double aria = RunCommand(fmt::format("aria2c -q -x8 -j8 -d {} -i {}", ariaDir.string(),
                                               (tmp / "aria.txt").string()));
    fmt::print("  aria2c -x8 -j8: {:.3f} s, {:.0f} MB/s; ratio {:.2f}x\n", aria, mb / aria,
               aria / ours);
    fs::remove_all(ariaDir);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const std::uint64_t kib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256;
  const std::uint64_t bigMib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
  const fs::path tmp = fs::temp_directory_path() / fmt::format("velmor_bench_dl_{}", ::getpid());
  fs::remove_all(tmp);
  const fs::path www = tmp / "www";
  const fs::path bundles = www / "update" / "bundles";
  fs::create_directories(bundles);
  fs::permissions(tmp, fs::perms::all);

  ec::CatalogData data;
  data.labels = {"small", "big"};
  Set small, big;
  auto add = [&](const std::string& name, std::uint64_t size, const std::string& label, Set& set) {
    const ec::Digest d = WriteNoise(bundles / name, size, data.locations.size() + 1);
    ec::LocationData l;
    l.primaryKey = name;
    l.internalId = "{ContentRoot}/bundles/" + name;
    l.provider = ec::ResourceProvider::Bundle;
    l.labels = {label};
    l.bundle = ec::BundleOptions{name, size, d};
    data.locations.push_back(std::move(l));
    set.names.push_back(name);
    set.bytes += size;
  };
  for (int i = 0; i < count; ++i) add(fmt::format("b{:05}.bundle", i), kib << 10, "small", small);
  if (bigMib > 0) add("big.bundle", bigMib << 20, "big", big);

  // The files just written must not be flushed inside the first timed run.
  ::sync();
  Nginx nginx(tmp / "nginx", www);
  if (!velmor::support::Accepts(nginx.port)) {
    fmt::print("nginx did not start (see {})\n", (tmp / "nginx/logs/error.log").string());
    return 1;
  }
  const std::string host = fmt::format("http://127.0.0.1:{}", nginx.port);
  velmor::bench::BenchPackage package("download", data, host, false);
  ec::OperationHandle init = ec::ContentSystem::StartInitialize();
  if (init.WaitForCompletion() != ec::OperationStatus::Succeeded) {
    fmt::print("initialise failed: {}\n", init.OperationException());
    return 1;
  }
  const std::string url = host + "/update/bundles/";
  auto download = [&](const std::string& label) {
    const auto t0 = Clock::now();
    ec::OperationHandle h = ec::ContentSystem::StartBundleDownload(std::vector<std::string>{label});
    if (std::getenv("VELMOR_BENCH_FRAMES") != nullptr) {
      // Driven by the frame loop, as the launcher does, instead of a synchronous wait.
      velmor::engine::FrameLoop::Main().UseRealClock(1000.0);
      velmor::engine::FrameLoop::Main().RunUntil([&] { return h.IsDone(); }, 100'000'000);
    }
    if (h.WaitForCompletion() != ec::OperationStatus::Succeeded) {
      fmt::print("download failed: {}\n", h.OperationException());
      std::exit(1);
    }
    return Seconds(Clock::now() - t0);
  };
  if (bigMib > 0) {
    const double s = download("big");
    Compare(fmt::format("1 x {} MiB", bigMib), big, url, tmp, s);
    fmt::print("  peak RSS after the big bundle: {:.1f} MiB\n", velmor::bench::PeakRssMiB());
  }
  if (count > 0) {
    const double s = download("small");
    Compare(fmt::format("{} x {} KiB", count, kib), small, url, tmp, s);
  }
  fmt::print("peak RSS of the content system's process: {:.1f} MiB\n", velmor::bench::PeakRssMiB());
  velmor::engine::HttpClient::Shutdown();
  std::error_code ec;
  if (!KeepFiles()) fs::remove_all(tmp, ec);
  return 0;
}
