#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/format/CatalogData.h"
#include "engine/content/format/CatalogSignature.h"

namespace velmor::bench {

// A throw-away application package whose packaged content settings name `catalog` (written
// beside them and signed when a key is given), with the application set up against it.
struct BenchPackage {
  std::filesystem::path root;  // temp folder, removed by the destructor
  std::string catalogHash;
  std::uint64_t catalogBytes = 0;

  BenchPackage(const std::string& name, const engine::content::CatalogData& catalog,
               const std::string& contentHost, bool sign);
  ~BenchPackage();
  std::filesystem::path DataDir() const { return root / "data"; }
};

// Median of the samples, in the samples' unit.
double Median(std::vector<double> samples);
// Peak resident set of this process, MiB.
double PeakRssMiB();
// Resident set of this process now, MiB.
double ResidentMiB();

}  // namespace velmor::bench
