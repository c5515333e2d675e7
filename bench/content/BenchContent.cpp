// Initialise, download size and the remapping hook on a catalog of 100,000 locations over
// 10,000 bundles, with digest and signature checks, against parsing the same catalog as JSON
// with nlohmann/json's DOM into the same structures. Prints medians.

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/content/BenchPackage.h"
#include "engine/app/Application.h"
#include "engine/content/format/CatalogJson.h"
#include "engine/content/format/Sha256.h"
#include "engine/content/runtime/ContentSystem.h"

namespace ec = velmor::engine::content;
using velmor::bench::Median;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int BUNDLES = 10'000;
constexpr int LOCATIONS = 100'000;
constexpr int LABELS = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

ec::CatalogData MakeCatalog(std::set<std::string, std::less<>>& packed) {
  ec::CatalogData data;
  for (int l = 0; l < LABELS; ++l) data.labels.push_back(fmt::format("label{:02}", l));
  data.labels.push_back("default");
  for (int b = 0; b < BUNDLES; ++b) {
    ec::LocationData l;
    const ec::Digest digest = ec::Sha256::Of(fmt::format("bundle {}", b));
    l.primaryKey = fmt::format("bundle{:05}_{}.bundle", b, ec::Sha256::ToHex(digest).substr(0, 16));
    l.internalId = "{ContentRoot}/bundles/" + l.primaryKey;
    l.provider = ec::ResourceProvider::Bundle;
    l.labels = {data.labels[b % LABELS]};
    if (b % 100 == 0) l.labels.push_back("default");
    l.bundle = ec::BundleOptions{l.primaryKey, 100'000u + static_cast<std::uint64_t>(b), digest};
    if (b % 10 == 0) packed.insert(l.primaryKey);
    data.locations.push_back(std::move(l));
  }
  for (int a = BUNDLES; a < LOCATIONS; ++a) {
    ec::LocationData l;
    l.primaryKey = fmt::format("Assets/AssetPackage/asset{:06}.bytes", a);
    l.internalId = l.primaryKey;
    l.provider = ec::ResourceProvider::TextAsset;
    l.dependencies = {static_cast<std::uint32_t>(a % BUNDLES)};
    l.labels = {data.labels[a % LABELS]};
    data.locations.push_back(std::move(l));
  }
  return data;
}

}  // namespace

int main() {
  std::set<std::string, std::less<>> packed;
  const ec::CatalogData data = MakeCatalog(packed);
  velmor::bench::BenchPackage package("content", data, "http://127.0.0.1:9", true);
  const std::string assets = velmor::engine::Application::packagedAssetsPath();
  const std::string hash = package.catalogHash;
  const std::string aa = package.DataDir().string() + "/aa/";

  // The host's remapping hook: settings and catalog by key, packed bundles by group file.
  ec::ContentSystem::SetLocationRemapHook([&](const ec::ContentLocation& l) -> std::string {
    if (l.Data() == nullptr && !hash.empty()) {
      if (l.PrimaryKey() == ec::ContentSystem::SETTINGS_KEY) return std::string(l.InternalId());
      if (l.PrimaryKey() == ec::ContentSystem::MAIN_CATALOG_KEY) return std::string(l.InternalId());
    }
    if (l.Data() != nullptr && packed.find(l.PrimaryKey()) != packed.end()) {
      std::string path;
      path.reserve(assets.size() + 9 + l.PrimaryKey().size());
      path.append(assets).append("/bundles/").append(l.PrimaryKey());
      return path;
    }
    return std::string(l.InternalId());
  });

  fmt::print("catalog: {} locations, {} bundles, {:.1f} MiB binary, signed\n", LOCATIONS, BUNDLES,
             static_cast<double>(package.catalogBytes) / (1 << 20));

  std::vector<double> init;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = Clock::now();
    ec::OperationHandle h = ec::ContentSystem::StartInitialize();
    if (h.WaitForCompletion() != ec::OperationStatus::Succeeded) {
      fmt::print("initialise failed: {}\n", h.OperationException());
      return 1;
    }
    init.push_back(Ms(Clock::now() - t0));
  }
  const std::string json = ec::CatalogJson::ToJson(data);
  std::vector<double> dom;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    ec::CatalogData parsed = ec::CatalogJson::Parse(json);
    dom.push_back(Ms(Clock::now() - t0));
    if (parsed.locations.size() != data.locations.size()) return 1;
  }
  fmt::print("initialise (read, SHA-256, Ed25519, validate, index): {:.2f} ms median\n",
             Median(init));
  fmt::print("JSON DOM parse of the same catalog ({:.1f} MiB): {:.2f} ms median, ratio {:.1f}x\n",
             static_cast<double>(json.size()) / (1 << 20), Median(dom), Median(dom) / Median(init));

  std::vector<std::string> labels(data.labels.begin(), data.labels.end());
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
  const double none = sizeMedian(&bytes);
  fmt::print("download size, all {} labels, nothing cached: {:.3f} ms median ({} bytes)\n",
             labels.size(), none, bytes);

  // Half of the bundles cached: the index is built from one listing at initialise.
  const std::string cache = ec::ContentSystem::BundleCachePath();
  std::filesystem::create_directories(cache);
  for (int b = 0; b < BUNDLES; b += 2) {
    std::ofstream(cache + "/" + ec::Sha256::ToHex(ec::Sha256::Of(fmt::format("bundle {}", b))) +
                  ".bundle");
  }
  ec::OperationHandle again = ec::ContentSystem::StartInitialize();
  again.WaitForCompletion();
  const double half = sizeMedian(&bytes);
  fmt::print("download size, all labels, half of {} bundles cached: {:.3f} ms median ({} bytes)\n",
             BUNDLES, half, bytes);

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
    hook.push_back(Ms(Clock::now() - t0) * 1e6 / static_cast<double>(bundles.size()));
  }
  fmt::print("remapping hook: {:.0f} ns per location median ({} locations, checksum {})\n",
             Median(hook), bundles.size(), sink % 10);
  fmt::print("peak RSS: {:.1f} MiB\n", velmor::bench::PeakRssMiB());
  return 0;
}
