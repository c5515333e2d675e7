/*
 * Builds a temporary package on disk, sets the application up against it, and supplies the median
 * and memory figures that benches print. The catalog is serialized first because its SHA-256 both
 * names the catalog file and goes into the settings. The settings and the package manifest follow,
 * and the package is opened once they are on disk.
 */
#include "bench/content/BenchPackage.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"

namespace velmor::bench {

namespace fs = std::filesystem;
namespace ec = engine::content;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

BenchPackage::BenchPackage(const std::string& name, const ec::CatalogData& catalog,
                           const std::string& contentHost, bool sign) {
  root = fs::temp_directory_path() / fmt::format("velmor_bench_{}_{}", name, ::getpid());
  // The name is unique only among live processes, so a folder left under a reused pid is cleared
  // first.
  fs::remove_all(root);
  const std::vector<std::uint8_t> bytes = ec::Catalog::Serialize(catalog);
  const ec::Digest digest = ec::Sha256::Of(bytes.data(), bytes.size());
  catalogHash = ec::Sha256::ToHex(digest);
  catalogBytes = bytes.size();
  const fs::path assets = root / "pkg" / "assets";
  Write(assets / "catalog" / (catalogHash + ".bundle"), std::string(bytes.begin(), bytes.end()));
  ec::ContentSettings settings;
  settings.catalogHash = catalogHash;
  settings.catalogId =
      fmt::format("{}/catalog/{}.bundle", ec::ContentSettings::PACKAGE_ROOT, catalogHash);
  std::string publicKeyHex;
  if (sign) {
    ec::CatalogSignature::PublicKey pub{};
    ec::CatalogSignature::SecretKey sec{};
    ec::CatalogSignature::GenerateKeyPair(pub, sec);
    publicKeyHex = ec::CatalogSignature::ToHex(pub.data(), pub.size());
    settings.signatureId =
        fmt::format("{}/catalog/{}.sig", ec::ContentSettings::PACKAGE_ROOT, catalogHash);
    // The signature covers the 32-byte digest, not the catalog bytes.
    Write(assets / "catalog" / (catalogHash + ".sig"),
          ec::CatalogSignature::ToFileText(ec::CatalogSignature::Sign(digest, sec)));
  }
  Write(assets / ec::ContentSettings::PACKAGED_FILE_NAME, settings.ToJson());
  Write(root / "pkg" / "package.json",
        R"({"applicationId":"com.velmor.bench","applicationVersion":"1.0","settings":{}})");
  engine::DeviceProfile profile;
  profile.dataDirectory = DataDir().string();
  profile.settings.contentHost = contentHost;
  if (sign) profile.settings.catalogPublicKey = publicKeyHex;
  engine::Application::Setup(engine::ApplicationPackage::Open((root / "pkg").string()), profile);
  engine::HttpClient::SetMainQueue(engine::FrameLoop::Main().Queue());
}

BenchPackage::~BenchPackage() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(root, ec);
}

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // An even count gives the upper of the two middle samples: {4, 1, 3, 2} sorts to {1, 2, 3, 4}
  // and index 2 yields 3.
  return samples[samples.size() / 2];
}

double PeakRssMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, so one division gives MiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  // The first two fields are total and resident size in pages. An unreadable file gives 0.
  if (!(statm >> pages >> resident)) return 0;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace velmor::bench
