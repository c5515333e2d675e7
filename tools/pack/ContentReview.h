#pragma once
// Looking at built content before it is published: `velmor-pack check`, `diff` and `inspect`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/content/format/Catalog.h"

namespace velmor::tools::pack {

struct CheckOptions {
  std::filesystem::path root;  // content root: update/ and version/
  // Hex public key file; when given, every catalog must carry a valid signature.
  std::optional<std::filesystem::path> publicKey;
};

struct CheckReport {
  std::vector<std::string> problems;  // each makes the root unfit to publish
  std::vector<std::string> warnings;  // worth a look, not fatal
  std::size_t catalogs = 0;
  std::size_t bundles = 0;       // bundle files verified (size and digest)
  std::uint64_t bundleBytes = 0;
  std::size_t replies = 0;
  bool Ok() const { return problems.empty(); }
};

struct DiffEntry {
  std::string fileName;
  std::uint64_t size = 0;
};

struct DiffReport {
  std::vector<DiffEntry> download;  // bundles of NEW a player of OLD does not have
  std::vector<DiffEntry> dropped;   // bundles of OLD that NEW no longer uses
  std::size_t kept = 0;             // bundles of NEW the player already has
  std::uint64_t downloadBytes = 0;
  std::uint64_t newBytes = 0;       // all bundles of NEW considered
};

class ContentReview {
 public:
  // Verifies a content root: every settings file against its catalog (name, hash, SHA-256 of the
  // catalog file), every bundle the catalog names against its size and digest, the signatures,
  // and every version reply under version/ (parses, and each catalog hash it names exists).
  static CheckReport Check(const CheckOptions& options);

  // A catalog file, or a content root: the catalog its default reply selects ("hash"), or its
  // only catalog. Throws PackError or ContentFormatError.
  static engine::content::Catalog LoadCatalog(const std::filesystem::path& fileOrRoot);

  // What a player who holds every bundle of `oldCatalog` downloads to reach `newCatalog`
  // (bundles compared by digest); with `label`, only the bundles that label needs in NEW.
  // Throws PackError for a label NEW does not know.
  static DiffReport Diff(const engine::content::Catalog& oldCatalog,
                         const engine::content::Catalog& newCatalog,
                         const std::optional<std::string>& label = std::nullopt);

  // The catalog's labels, bundles (file name, size, labels) and totals as text lines.
  static std::vector<std::string> Inspect(const engine::content::Catalog& catalog);
};

// "3.7 MiB" style sizes for people (exact byte counts are printed beside them where it matters).
std::string HumanBytes(std::uint64_t bytes);

}  // namespace velmor::tools::pack
