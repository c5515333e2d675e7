// Initialise, download size and the remapping hook on a catalog of 100,000 locations over
// 10,000 bundles, with digest and signature checks, against parsing the same catalog as JSON
// with nlohmann/json's DOM into the same structures. Prints medians.
//
// Catalog at scale: initialise at 100,000 and 1,000,000 locations, each measured in a process
// of its own (this program run as `velmor_bench_content --initialise PACKAGE DATA KEY`), so
// its peak memory is that of the content system alone and not of the generator or the JSON
// side. Three runs per size; each run prints the median of its initialisations and of
// SHA-256 over the same file, the floor of a verified start. Both sizes are measured held in
// memory whole, and then read from the file as used (what a catalog larger than
// CatalogFileLoad::HELD_WHOLE_UP_TO gets).

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/content/BenchPackage.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/runtime/CatalogFileLoad.h"
#include "engine/content/format/CatalogJson.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"

namespace ec = velmor::engine::content;
using velmor::bench::Median;
using Clock = std::chrono::steady_clock;

namespace {

// Times the content system on generated catalogs in two stages. For the scale figures, main writes
// a signed package to a temporary folder and runs this same program as a child, which initialises,
// hashes and prints one line of numbers for the parent to parse. The parent then works in its own
// process, timing a JSON parse, the download size before and after half of the bundles are cached,
// and the remapping hook. Order matters there: the hook is set before the first initialise, and
// the cache files are made before the second.
constexpr int BUNDLES = 10'000;
// MakeCatalog derives its bundle count as a tenth of the locations, so BUNDLES must stay LOCATIONS
// / 10; the printed counts and the loop that fills the cache rely on it.
constexpr int LOCATIONS = 100'000;
// Counts the numbered labels only. "default" is added after them, so a catalog has 21 labels,
// while b % LABELS never picks the last one.
constexpr int LABELS = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// `locations` locations over a tenth as many bundles; every tenth bundle is packed.
ec::CatalogData MakeCatalog(std::set<std::string, std::less<>>& packed, int locations = LOCATIONS) {
  // The bundles are part of the total: 100,000 locations become 10,000 bundles and 90,000 assets.
  const int bundles = locations / 10;
  ec::CatalogData data;
  for (int l = 0; l < LABELS; ++l) data.labels.push_back(fmt::format("label{:02}", l));
  data.labels.push_back("default");
  data.locations.reserve(static_cast<std::size_t>(locations));
  for (int b = 0; b < bundles; ++b) {
    ec::LocationData l;
    // Digest of the text "bundle N", not of any bundle content. main computes it again from the
    // same text to name its cached files, so the two must change together.
    const ec::Digest digest = ec::Sha256::Of(fmt::format("bundle {}", b));
    l.primaryKey = fmt::format("bundle{:05}_{}.bundle", b, ec::Sha256::ToHex(digest).substr(0, 16));
    l.internalId = "{ContentRoot}/bundles/" + l.primaryKey;
    l.provider = ec::ResourceProvider::Bundle;
    l.labels = {data.labels[b % LABELS]};
    // Bundle 100, for example, carries both label00 and "default".
    if (b % 100 == 0) l.labels.push_back("default");
    // The size follows from the index, so bundle 7 has 100,007 bytes; the cached files made in
    // main use the same formula.
    l.bundle = ec::BundleOptions{l.primaryKey, 100'000u + static_cast<std::uint64_t>(b), digest};
    if (b % 10 == 0) packed.insert(l.primaryKey);
    data.locations.push_back(std::move(l));
  }
  for (int a = bundles; a < locations; ++a) {
    ec::LocationData l;
    l.primaryKey = fmt::format("Assets/AssetPackage/asset{:06}.bytes", a);
    l.internalId = l.primaryKey;
    l.provider = ec::ResourceProvider::TextAsset;
    // Dependencies are indexes into data.locations. The bundles were pushed first, so a % bundles
    // always lands on one: with 10,000 bundles, asset 10,003 depends on location 3.
    l.dependencies = {static_cast<std::uint32_t>(a % bundles)};
    l.labels = {data.labels[a % LABELS]};
    data.locations.push_back(std::move(l));
  }
  return data;
}

// Min, median and max of the samples.
std::string Spread(std::vector<double> v, const char* format) {
  // Sorts its own copy, leaving the caller's samples in run order. The samples must not be empty,
  // since front() and back() are taken.
  std::sort(v.begin(), v.end());
  return fmt::format("{} / {} / {}", fmt::format(fmt::runtime(format), v.front()),
                     fmt::format(fmt::runtime(format), Median(v)),
                     fmt::format(fmt::runtime(format), v.back()));
}

// A package whose packaged settings name a signed catalog, written for a child process.
struct ScalePackage {
  std::filesystem::path root;
  std::string publicKeyHex;
  std::uint64_t catalogBytes = 0;
};

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // One check covers both a failed open and a failed write, because a stream that did not open
  // stays in a failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Lays out a folder package: the catalog and its signature are named by the catalog's hash, the
// settings point to both, and a minimal manifest goes beside the assets folder.
ScalePackage WriteScalePackage(const std::filesystem::path& root, int locations) {
  std::vector<std::uint8_t> bytes;
  {
    // The scope frees the generated locations once they are serialised. The packed set is needed
    // only for the call and is dropped with them.
    std::set<std::string, std::less<>> packed;
    bytes = ec::Catalog::Serialize(MakeCatalog(packed, locations));
  }
  ScalePackage p;
  p.root = root;
  p.catalogBytes = bytes.size();
  const ec::Digest digest = ec::Sha256::Of(bytes.data(), bytes.size());
  const std::string hash = ec::Sha256::ToHex(digest);
  const auto assets = root / "pkg" / "assets";
  WriteFile(assets / "catalog" / (hash + ".bundle"), bytes.data(), bytes.size());
  ec::CatalogSignature::PublicKey pub{};
  ec::CatalogSignature::SecretKey sec{};
  // The key pair is new for each package, so the public half has to travel to the child on its
  // command line. The secret half is not written to disk.
  ec::CatalogSignature::GenerateKeyPair(pub, sec);
  p.publicKeyHex = ec::CatalogSignature::ToHex(pub.data(), pub.size());
  // The signature covers the SHA-256 digest, not the catalog bytes themselves.
  const std::string sig = ec::CatalogSignature::ToFileText(ec::CatalogSignature::Sign(digest, sec));
  WriteFile(assets / "catalog" / (hash + ".sig"), sig.data(), sig.size());
  ec::ContentSettings settings;
  settings.catalogHash = hash;
  settings.catalogId = fmt::format("{}/catalog/{}.bundle", ec::ContentSettings::PACKAGE_ROOT, hash);
  settings.signatureId = fmt::format("{}/catalog/{}.sig", ec::ContentSettings::PACKAGE_ROOT, hash);
  const std::string json = settings.ToJson();
  WriteFile(assets / ec::ContentSettings::PACKAGED_FILE_NAME, json.data(), json.size());
  const std::string manifest =
      R"({"applicationId":"com.velmor.bench","applicationVersion":"1.0","settings":{}})";
  WriteFile(root / "pkg" / "package.json", manifest.data(), manifest.size());
  return p;
}

constexpr int INITIALISE_REPEATS = 5;

// The child: initialise INITIALISE_REPEATS times, then hash the same catalog file as often.
// Prints "init_ms hash_ms peak_mib before_mib", the peak taken after the first initialisation
// (later ones hold the previous catalog until the new one is installed), `before` the resident
// set just before it (the program, its libraries and the application set up).
int InitialiseMain(const std::string& pkg, const std::string& data, const std::string& key,
                   std::uint64_t heldWholeUpTo) {
  // Set before the first initialise, so that all repeats load the catalog in the same way.
  ec::CatalogFileLoad::SetHeldWholeUpTo(heldWholeUpTo);
  velmor::engine::DeviceProfile profile;
  profile.dataDirectory = data;
  profile.settings.contentHost = "http://127.0.0.1:9";
  profile.settings.catalogPublicKey = key;
  velmor::engine::Application::Setup(velmor::engine::ApplicationPackage::Open(pkg), profile);
  velmor::engine::HttpClient::SetMainQueue(velmor::engine::FrameLoop::Main().Queue());
  std::vector<double> init;
  double peak = 0;
  const double before = velmor::bench::ResidentMiB();
  for (int i = 0; i < INITIALISE_REPEATS; ++i) {
    const auto t0 = Clock::now();
    ec::OperationHandle h = ec::ContentSystem::StartInitialize();
    if (h.WaitForCompletion() != ec::OperationStatus::Succeeded) {
      // Goes to stderr because the parent parses stdout. The exit code 1 then makes RunChild
      // throw.
      fmt::print(stderr, "initialise failed: {}\n", h.OperationException());
      return 1;
    }
    init.push_back(Ms(Clock::now() - t0));
    if (i == 0) peak = velmor::bench::PeakRssMiB();
  }
  // The catalog is named by its hash, which the child is not told, so it is found by extension;
  // the .sig file beside it is passed over.
  std::string file;
  for (const auto& e : std::filesystem::directory_iterator(pkg + "/assets/catalog")) {
    if (e.path().extension() == ".bundle") file = e.path().string();
  }
  // The file is read before the timing starts, so the hash figures leave out disk access.
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<double> hash;
  std::size_t sink = 0;
  for (int i = 0; i < INITIALISE_REPEATS; ++i) {
    const auto t0 = Clock::now();
    // Using one byte of each digest, and printing the sum's parity below, gives the hashing a
    // visible result, so it cannot be optimised away.
    sink += ec::Sha256::Of(bytes.data(), bytes.size())[0];
    hash.push_back(Ms(Clock::now() - t0));
  }
  // RunChild reads these five values by position, so a change to their number or order must be
  // made there too.
  fmt::print("{:.3f} {:.3f} {:.1f} {:.1f} {}\n", Median(init), Median(hash), peak, before,
             sink % 2);
  return 0;
}

struct ScaleRun {
  double initMs = 0, hashMs = 0, peakMiB = 0, beforeMiB = 0;
};

// Every run gets a data folder of its own, cleared before and after, so that nothing stored by one
// run shortens the next.
ScaleRun RunChild(const ScalePackage& p, int run, std::uint64_t heldWholeUpTo) {
  const std::string data = (p.root / fmt::format("data{}", run)).string();
  std::filesystem::remove_all(data);
  // The link gives the path of the running executable whatever directory it was started from;
  // /proc makes this specific to Linux.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      fmt::format("'{}' --initialise '{}' '{}' '{}' {}", self, (p.root / "pkg").string(), data,
                  p.publicKeyHex, heldWholeUpTo);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot start " + self);
  ScaleRun r;
  int sink = 0;
  const int got = std::fscanf(pipe, "%lf %lf %lf %lf %d", &r.initMs, &r.hashMs, &r.peakMiB,
                              &r.beforeMiB, &sink);
  // pclose stands first in the condition, so the pipe is closed and the child waited for even when
  // fewer than five values were read.
  if (::pclose(pipe) != 0 || got != 5) throw std::runtime_error("initialise run failed");
  std::filesystem::remove_all(data);
  return r;
}

// The vectors are parallel: index i is the same run in each of them, which PrintScale relies on
// when it divides or subtracts pairs.
struct ScaleResult {
  int locations = 0;
  bool paged = false;
  std::uint64_t bytes = 0;
  std::vector<double> init, hash, peak, before, perLocationUs;
};

ScaleResult MeasureScale(int locations, bool paged) {
  // The process id in the name keeps two benchmarks running at once out of each other's folders.
  const auto root = std::filesystem::temp_directory_path() /
                    fmt::format("velmor_bench_scale_{}_{}", locations, ::getpid());
  std::filesystem::remove_all(root);
  ScaleResult out;
  out.locations = locations;
  out.paged = paged;
  try {
    const ScalePackage p = WriteScalePackage(root, locations);
    out.bytes = p.catalogBytes;
    for (int run = 0; run < 3; ++run) {
      // A limit of 0 makes the child read the catalog from its file as used; the largest permitted
      // file size makes it hold the catalog whole.
      const ScaleRun r = RunChild(p, run, paged ? 0 : ec::Catalog::MAX_FILE_SIZE);
      out.init.push_back(r.initMs);
      out.hash.push_back(r.hashMs);
      out.peak.push_back(r.peakMiB);
      out.before.push_back(r.beforeMiB);
      // Milliseconds to microseconds, shared over the locations: 50 ms at 100,000 locations is 0.5
      // us each.
      out.perLocationUs.push_back(r.initMs * 1000.0 / locations);
    }
  } catch (...) {
    // The package is removed on failure too, and the exception goes on to the caller.
    std::filesystem::remove_all(root);
    throw;
  }
  std::filesystem::remove_all(root);
  return out;
}

void PrintScale(const ScaleResult& r) {
  fmt::print(
      "catalog at {} locations ({:.1f} MiB binary, signed), {}, 3 runs, min / median / max:\n",
      r.locations, static_cast<double>(r.bytes) / (1 << 20),
      r.paged ? "read from its file as used" : "held in memory");
  fmt::print("  initialise (read, SHA-256, Ed25519, validate, index, install): {} ms\n",
             Spread(r.init, "{:.2f}"));
  fmt::print("  SHA-256 of the catalog file in memory (the floor): {} ms\n",
             Spread(r.hash, "{:.2f}"));
  std::vector<double> ratio;
  // Each ratio pairs the two medians of one child, so the spread is that of the ratio itself and
  // not a ratio of two spreads.
  for (std::size_t i = 0; i < r.init.size(); ++i) ratio.push_back(r.init[i] / r.hash[i]);
  fmt::print("  initialise / SHA-256: {}x\n", Spread(ratio, "{:.2f}"));
  fmt::print("  per location: {} us\n", Spread(r.perLocationUs, "{:.4f}"));
  fmt::print("  peak resident memory of the initialising process: {} MiB\n",
             Spread(r.peak, "{:.1f}"));
  // Subtracted run by run, so each growth figure is measured against the resident set of its own
  // process.
  std::vector<double> grown;
  for (std::size_t i = 0; i < r.peak.size(); ++i) grown.push_back(r.peak[i] - r.before[i]);
  fmt::print("    of which before the first initialise (program, libraries, setup): {} MiB\n",
             Spread(r.before, "{:.1f}"));
  if (r.paged) {
    fmt::print("    added by the initialise (page digests and cache, threads): {} MiB\n",
               Spread(grown, "{:.1f}"));
  } else {
    fmt::print("    added by the initialise (catalog {:.1f} MiB, index, threads): {} MiB\n",
               static_cast<double>(r.bytes) / (1 << 20), Spread(grown, "{:.1f}"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode is tested first, so that a child never starts the measurements below, which would
  // launch further children. Six arguments are the program name, the mode and its four values plus
  // the limit.
  if (argc == 6 && std::string_view(argv[1]) == "--initialise") {
    return InitialiseMain(argv[2], argv[3], argv[4], std::stoull(argv[5]));
  }
  const bool scaleOnly = argc == 2 && std::string_view(argv[1]) == "--scale";
  auto measure = [](bool paged) {
    const ScaleResult small = MeasureScale(LOCATIONS, paged);
    PrintScale(small);
    const ScaleResult large = MeasureScale(10 * LOCATIONS, paged);
    PrintScale(large);
    fmt::print("time per location at {} against {}, {}: {:.2f}x (median)\n", large.locations,
               small.locations, paged ? "read as used" : "held in memory",
               Median(large.perLocationUs) / Median(small.perLocationUs));
    // The smaller result goes back to main, where its median initialise is the yardstick for the
    // JSON parse.
    return small;
  };
  // Keeps the held-in-memory result for that comparison; the result of the paged measurement below
  // is only printed.
  const ScaleResult small = measure(false);
  measure(true);
  if (scaleOnly) return 0;

  std::set<std::string, std::less<>> packed;
  const ec::CatalogData data = MakeCatalog(packed);
  velmor::bench::BenchPackage package("content", data, "http://127.0.0.1:9", true);
  const std::string assets = velmor::engine::Application::packagedAssetsPath();
  const std::string hash = package.catalogHash;
  const std::string aa = package.DataDir().string() + "/aa/";

  // The host's remapping hook: settings and catalog by key, packed bundles by group file.
  ec::ContentSystem::SetLocationRemapHook([&](const ec::ContentLocation& l) -> std::string {
    // Both keys keep their internal id, as does the fall-through at the end, so only packed
    // bundles are redirected. The lambda refers to packed, hash and assets by reference, so they
    // must outlive its use.
    if (l.Data() == nullptr && !hash.empty()) {
      if (l.PrimaryKey() == ec::ContentSystem::SETTINGS_KEY) return std::string(l.InternalId());
      if (l.PrimaryKey() == ec::ContentSystem::MAIN_CATALOG_KEY) return std::string(l.InternalId());
    }
    if (l.Data() != nullptr && packed.find(l.PrimaryKey()) != packed.end()) {
      std::string path;
      // 9 is the length of "/bundles/", so the reserved space fits the finished path exactly and
      // the appends need no further allocation.
      path.reserve(assets.size() + 9 + l.PrimaryKey().size());
      path.append(assets).append("/bundles/").append(l.PrimaryKey());
      return path;
    }
    return std::string(l.InternalId());
  });

  fmt::print("catalog: {} locations, {} bundles, {:.1f} MiB binary, signed\n", LOCATIONS, BUNDLES,
             static_cast<double>(package.catalogBytes) / (1 << 20));

  ec::OperationHandle first = ec::ContentSystem::StartInitialize();
  if (first.WaitForCompletion() != ec::OperationStatus::Succeeded) {
    fmt::print("initialise failed: {}\n", first.OperationException());
    return 1;
  }
  const std::string json = ec::CatalogJson::ToJson(data);
  std::vector<double> dom;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    ec::CatalogData parsed = ec::CatalogJson::Parse(json);
    // The sample is taken while the parsed catalog is still alive, so freeing it is not counted.
    dom.push_back(Ms(Clock::now() - t0));
    // A parse that yields a different number of locations would make the comparison meaningless,
    // so the program stops.
    if (parsed.locations.size() != data.locations.size()) return 1;
  }
  fmt::print(
      "JSON DOM parse of the same catalog ({:.1f} MiB): {:.2f} ms median, {:.1f}x the "
      "median initialise at {} locations\n",
      static_cast<double>(json.size()) / (1 << 20), Median(dom), Median(dom) / Median(small.init),
      LOCATIONS);

  std::vector<std::string> labels(data.labels.begin(), data.labels.end());
  // Returns the median of 51 timed calls and leaves the last computed size in *bytes.
  auto sizeMedian = [&](std::int64_t* bytes) {
    std::vector<double> s;
    for (int i = 0; i < 51; ++i) {
      const auto t0 = Clock::now();
      *bytes = ec::ContentSystem::GetDownloadSize(labels);
      s.push_back(Ms(Clock::now() - t0));
    }
    return Median(s);
  };
  std::int64_t bytes = 0;
  // Has to run before the cache files below are created, as it is the figure for an empty cache.
  const double none = sizeMedian(&bytes);
  fmt::print("download size, all {} labels, nothing cached: {:.3f} ms median ({} bytes)\n",
             labels.size(), none, bytes);

  // Half of the bundles cached: the index is built from one listing at initialise.
  const std::string cache = ec::ContentSystem::BundleCachePath();
  std::filesystem::create_directories(cache);
  // Sparse files of the catalog's sizes: a cached file of another size counts as not cached.
  for (int b = 0; b < BUNDLES; b += 2) {
    // The name is the digest MakeCatalog gave this bundle. Even indexes only, so 5,000 of the
    // 10,000 bundles get a file.
    const std::string path =
        cache + "/" + ec::Sha256::ToHex(ec::Sha256::Of(fmt::format("bundle {}", b))) + ".bundle";
    // The temporary stream creates the file and closes it within the statement, because
    // resize_file needs an existing file. Bundle 4 is then extended to 100,004 bytes.
    std::ofstream{path};
    std::filesystem::resize_file(path, 100'000u + static_cast<std::uint64_t>(b));
  }
  // Without this second initialise the sizes would still be worked out from the listing made
  // before the files existed.
  ec::OperationHandle again = ec::ContentSystem::StartInitialize();
  again.WaitForCompletion();
  const double half = sizeMedian(&bytes);
  fmt::print("download size, all labels, half of {} bundles cached: {:.3f} ms median ({} bytes)\n",
             BUNDLES, half, bytes);

  // Collected ahead of the timing, so the lookups are not counted. Nothing removes duplicates: a
  // location returned for two labels is in the list twice.
  std::vector<ec::ContentLocation> bundles;
  for (const std::string& label : labels) {
    for (const auto& l : ec::ContentSystem::Locate(label)) {
      if (l.Data() != nullptr) bundles.push_back(l);
    }
  }
  std::vector<double> hook;
  std::size_t sink = 0;
  for (int r = 0; r < 15; ++r) {
    const auto t0 = Clock::now();
    for (const auto& l : bundles) sink += ec::ContentSystem::RemapLocation(l).size();
    // Milliseconds times 1e6 gives nanoseconds, shared over the list: a pass of 2 ms over 10,000
    // locations is 200 ns each.
    hook.push_back(Ms(Clock::now() - t0) * 1e6 / static_cast<double>(bundles.size()));
  }
  fmt::print("remapping hook: {:.0f} ns per location median ({} locations, checksum {})\n",
             Median(hook), bundles.size(), sink % 10);
  // This process also built the catalogs and the JSON text, so its peak does not compare with the
  // children's figures above.
  fmt::print("peak RSS: {:.1f} MiB\n", velmor::bench::PeakRssMiB());
  return 0;
}
