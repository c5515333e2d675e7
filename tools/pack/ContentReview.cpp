/*
 * Checks, compares and lists packed content, working from catalogs that hold bundle sizes and
 * digests. The check walks a hosted tree from each settings file to its catalog, then to the
 * signature and the bundles, and finally looks at the version replies that select catalogs;
 * findings pile up in one report, so a broken catalog does not hide faults in the next. Loading
 * picks one catalog from a file or a root, and the result can be fed to the comparison, which
 * works out what a client holding the old catalog's bundles would download, or to the listing,
 * which turns a catalog into text lines.
 */
#include "tools/pack/ContentReview.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/Sha256.h"
#include "tools/pack/PackError.h"
#include "tools/pack/VersionReply.h"

namespace velmor::tools::pack {

namespace fs = std::filesystem;
namespace ec = velmor::engine::content;
using nlohmann::json;

namespace {

// Binary mode keeps the bytes as they are on disk, which matters because the catalog text read
// here is hashed. An empty file gives an empty string, not nullopt; nullopt means the file could
// not be opened or a read failed.
std::optional<std::string> ReadIfPresent(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// SHA-256 of a file read in pieces (bundles can be large); nothing when it cannot be read.
std::optional<ec::Digest> DigestOfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  ec::Sha256 sha;
  std::vector<char> buffer(std::size_t{1} << 20);
  // The last read usually comes up short and sets the fail bit, so gcount, not the stream state,
  // says how much to hash. A 2.5 MiB file gives pieces of 1, 1 and 0.5 MiB; a file of exactly 1
  // MiB gives a second read of 0 bytes, which is skipped.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) sha.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // End of file sets the eof and fail bits but not the bad bit, so this catches real read errors
  // and keeps the digest of a partly read file from being returned.
  if (in.bad()) return std::nullopt;
  return sha.Final();
}

std::string WithThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come form whole groups of three. For 1234567
    // that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567; the i > 0 test stops 123456
    // from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The path a content-root id names, or nothing when the id lies elsewhere (a URL of another
// host, the package).
std::optional<fs::path> UnderContentRoot(std::string_view id, const fs::path& update) {
  if (id.substr(0, ec::ContentSettings::CONTENT_ROOT.size()) != ec::ContentSettings::CONTENT_ROOT) {
    return std::nullopt;
  }
  // The update folder takes the place of the content root, so an id ending in /bundles/x resolves
  // to the local file update/bundles/x.
  return fs::path(ec::ContentSettings::ExpandId(id, update.string(), ""));
}

// Joins the label names of the bundle's own location with commas, or gives "-" when it has none,
// so the column in the listing is not left blank.
std::string BundleLabels(const ec::Catalog& catalog, const ec::BundleView& bundle) {
  std::vector<std::string> names;
  for (std::uint32_t l : catalog.Location(bundle.location).labels) {
    names.emplace_back(catalog.Label(l));
  }
  return names.empty() ? "-" : fmt::format("{}", fmt::join(names, ","));
}

void CheckReplies(const fs::path& root, const std::vector<std::string>& hashes,
                  CheckReport& report) {
  const fs::path folder = root / "version";
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    report.warnings.push_back(
        "no version replies under version/ (velmor-pack reply writes one)");
    return;
  }
  std::vector<fs::path> files;
  // The error_code overloads keep an unreadable folder from throwing; the loop just ends with the
  // files gathered so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
  }
  // Directory order is unspecified, so sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string name = "version/" + file.filename().string();
    // Counted before reading, so the total includes replies that turn out unreadable or malformed.
    ++report.replies;
    const std::optional<std::string> text = ReadIfPresent(file);
    if (!text) {
      report.problems.push_back(fmt::format("{}: cannot be read", name));
      continue;
    }
    json reply;
    try {
      reply = json::parse(*text);
    } catch (const json::parse_error& e) {
      report.problems.push_back(fmt::format("{}: malformed JSON: {}", name, e.what()));
      continue;
    }
    // The order of these tests matters: indexing a JSON value that is not an object throws, and
    // indexing a missing key on a non-const object would insert a null.
    if (!reply.is_object() || !reply.contains("versionData") ||
        !reply["versionData"].is_object()) {
      report.problems.push_back(fmt::format("{}: no \"versionData\" object", name));
      continue;
    }
    const json& data = reply["versionData"];
    for (const std::string& member : VersionReply::CATALOG_MEMBERS) {
      auto it = data.find(member);
      // A member that is absent, not a string or empty gets the same warning. The type test comes
      // before get, which would throw on another type.
      if (it == data.end() || !it->is_string() || it->get<std::string>().empty()) {
        report.warnings.push_back(fmt::format(
            "{}: \"{}\" is empty: builds that read it cannot start", name, member));
        continue;
      }
      const std::string hash = it->get<std::string>();
      if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) {
        report.problems.push_back(fmt::format(
            "{}: \"{}\" names catalog {}, which is not under update/catalog", name, member, hash));
      }
    }
    auto url = data.find("catalog_url");
    if (url == data.end() || !url->is_string() || url->get<std::string>().empty()) {
      report.problems.push_back(fmt::format("{}: \"catalog_url\" missing or empty", name));
    }
  }
}

}  // namespace

// Divides by 1024 until the value is below 1024 or the unit is TiB, the last in the table, so unit
// never runs past index 3. 1536 gives "1.5 KiB" and 5242880 gives 5120, then "5.0 MiB"; below 1024
// the exact count is shown.
std::string HumanBytes(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, units[unit]);
}

// Content faults go into the report as problems or warnings, while a public key that cannot be
// read or parsed throws PackError. Without an update/catalog folder it returns at once, before the
// key or the replies are looked at.
CheckReport ContentReview::Check(const CheckOptions& options) {
  CheckReport report;
  const fs::path update = options.root / "update";
  std::error_code error;
  if (!fs::is_directory(update / "catalog", error)) {
    report.problems.push_back(fmt::format(
        "{}: no update/catalog folder (not a content root velmor-pack built?)",
        options.root.string()));
    return report;
  }

  std::optional<ec::CatalogSignature::PublicKey> publicKey;
  if (options.publicKey) {
    const std::optional<std::string> text = ReadIfPresent(*options.publicKey);
    if (!text) throw PackError(fmt::format("public key {}: cannot be read",
                                           options.publicKey->string()));
    publicKey = ec::CatalogSignature::ParsePublicKey(*text);
    if (!publicKey) throw PackError(fmt::format("public key {}: not 64 hex digits",
                                                options.publicKey->string()));
  }

  const std::vector<std::string> hashes = VersionReply::CatalogHashes(options.root);
  if (hashes.empty()) report.problems.push_back("no catalog under update/catalog");
  std::map<std::string, bool> bundleChecked;  // file name -> fine; each file is read once
  for (const std::string& hash : hashes) {
    const std::string settingsName = ec::ContentSettings::SettingsFileName(hash);
    const std::string where = "update/catalog/" + settingsName;
    const std::optional<std::string> settingsText = ReadIfPresent(update / "catalog" / settingsName);
    if (!settingsText) {
      report.problems.push_back(fmt::format("{}: cannot be read", where));
      continue;
    }
    ec::ContentSettings settings;
    try {
      settings = ec::ContentSettings::Parse(*settingsText, where);
    } catch (const ec::ContentFormatError& e) {
      report.problems.push_back(e.what());
      continue;
    }
    // The hash in the settings file's name, the one inside it and the digest of the catalog bytes
    // must all agree; this compares the first two, and the digest is compared below.
    if (settings.catalogHash != hash) {
      report.problems.push_back(fmt::format("{}: names catalog hash {}, not the {} of its name",
                                            where, settings.catalogHash, hash));
      continue;
    }
    const std::optional<fs::path> catalogPath = UnderContentRoot(settings.catalogId, update);
    if (!catalogPath) {
      report.warnings.push_back(fmt::format(
          "{}: catalog id \"{}\" is not under the content root; not checked", where,
          settings.catalogId));
      continue;
    }
    std::optional<std::string> catalogText = ReadIfPresent(*catalogPath);
    const std::string catalogName = "update/catalog/" + ec::ContentSettings::CatalogFileName(hash);
    if (!catalogText) {
      report.problems.push_back(fmt::format("{}: missing or unreadable", catalogName));
      continue;
    }
    // Hashing the raw bytes before parsing means a damaged catalog is reported as a hash mismatch
    // and is never parsed.
    const ec::Digest digest = ec::Sha256::Of(*catalogText);
    if (ec::Sha256::ToHex(digest) != hash) {
      report.problems.push_back(fmt::format("{}: SHA-256 is {}, not the hash its name gives",
                                            catalogName, ec::Sha256::ToHex(digest)));
      continue;
    }
    ec::Catalog catalog;
    try {
      catalog = ec::Catalog::FromBytes(
          std::vector<std::uint8_t>(catalogText->begin(), catalogText->end()), catalogName);
    } catch (const ec::ContentFormatError& e) {
      report.problems.push_back(e.what());
      continue;
    }
    // The catalog was built from a copy of these bytes and the digest is already kept, so the text
    // can be freed before the bundles are read.
    catalogText.reset();
    // Counts catalogs that passed the settings, hash and parse steps. Signature or bundle problems
    // found later do not lower it.
    ++report.catalogs;

    // Signature.
    std::optional<std::string> signatureText;
    if (!settings.signatureId.empty()) {
      const std::optional<fs::path> sigPath = UnderContentRoot(settings.signatureId, update);
      if (sigPath) signatureText = ReadIfPresent(*sigPath);
      if (sigPath && !signatureText) {
        report.problems.push_back(
            fmt::format("{}: names signature \"{}\", which is missing", where, settings.signatureId));
      }
    }
    if (publicKey) {
      const ec::SignatureCheck check =
          ec::CatalogSignature::CheckFile(digest, signatureText, *publicKey);
      switch (check) {
        case ec::SignatureCheck::Valid:
          break;
        case ec::SignatureCheck::Invalid:
          report.problems.push_back(fmt::format(
              "{}: signature does not match (another key, or the catalog was changed)",
              catalogName));
          break;
        case ec::SignatureCheck::Malformed:
          report.problems.push_back(
              fmt::format("{}: signature file is not 128 hex digits", catalogName));
          break;
        case ec::SignatureCheck::Missing:
          // A signature file under the content root that could not be read was already reported
          // above, so only a catalog whose settings name no signature is reported here.
          if (settings.signatureId.empty()) {
            report.problems.push_back(
                fmt::format("{}: not signed, but a public key was given", catalogName));
          }
          break;
      }
    } else if (signatureText) {
      report.warnings.push_back(fmt::format(
          "{}: signed; the signature was not verified (pass --public-key)", catalogName));
    }

    // Bundles.
    for (std::uint32_t b = 0; b < catalog.BundleCount(); ++b) {
      const ec::BundleView bundle = catalog.Bundle(b);
      const std::string file(bundle.fileName);
      // Catalogs can share bundles, so a file already seen is skipped; this also keeps it from
      // being counted twice in bundles and bundleBytes.
      if (bundleChecked.count(file)) continue;
      const std::string bundleWhere = "update/bundles/" + file;
      const std::optional<fs::path> path =
          UnderContentRoot(catalog.Location(bundle.location).internalId, update);
      if (!path) {
        report.warnings.push_back(fmt::format("{}: not hosted under the content root; not checked",
                                              file));
        bundleChecked[file] = true;
        continue;
      }
      bool fine = false;
      // On success file_size clears the error code, so a missing bundle does not affect the next
      // one. Comparing sizes first avoids reading and hashing a large file that already differs.
      const std::uint64_t size = fs::file_size(*path, error);
      if (error) {
        report.problems.push_back(fmt::format("{}: missing (catalog {})", bundleWhere, hash));
      } else if (size != bundle.size) {
        report.problems.push_back(fmt::format("{}: {} bytes, the catalog says {}", bundleWhere,
                                              size, bundle.size));
      } else if (const std::optional<ec::Digest> d = DigestOfFile(*path); !d) {
        report.problems.push_back(fmt::format("{}: cannot be read", bundleWhere));
      } else if (*d != *bundle.digest) {
        report.problems.push_back(
            fmt::format("{}: SHA-256 {} does not match the catalog's {}", bundleWhere,
                        ec::Sha256::ToHex(*d), ec::Sha256::ToHex(*bundle.digest)));
      } else {
        fine = true;
        ++report.bundles;
        report.bundleBytes += size;
      }
      bundleChecked[file] = fine;
    }
  }
  // The list holds every hash found, even those whose catalog failed above, so a reply naming a
  // broken catalog does not add a second problem.
  CheckReplies(options.root, hashes, report);
  return report;
}

// A path that is not a directory is loaded as a catalog file. For a root, the "hash" member of
// version/default.json decides if it names a catalog present there; otherwise the root must hold
// exactly one catalog, or PackError is thrown.
ec::Catalog ContentReview::LoadCatalog(const fs::path& fileOrRoot) {
  std::error_code error;
  if (!fs::is_directory(fileOrRoot, error)) return ec::Catalog::FromFile(fileOrRoot.string());
  const std::vector<std::string> hashes = VersionReply::CatalogHashes(fileOrRoot);
  std::string hash;
  if (const std::optional<std::string> text =
          ReadIfPresent(fileOrRoot / "version" / "default.json")) {
    // With exceptions off, malformed JSON gives a discarded value that is not an object, so a bad
    // default reply falls through to the single-catalog rule.
    const json reply = json::parse(*text, nullptr, false);
    if (reply.is_object() && reply.contains("versionData") && reply["versionData"].is_object()) {
      const json& data = reply["versionData"];
      if (auto it = data.find("hash"); it != data.end() && it->is_string() &&
                                       std::find(hashes.begin(), hashes.end(),
                                                 it->get<std::string>()) != hashes.end()) {
        hash = it->get<std::string>();
      }
    }
  }
  if (hash.empty()) {
    // Zero catalogs also fail this test, so front() below always has an element.
    if (hashes.size() != 1) {
      throw PackError(fmt::format(
          "{}: {} catalogs and no default reply selecting one; name a catalog file instead",
          fileOrRoot.string(), hashes.size()));
    }
    hash = hashes.front();
  }
  return ec::Catalog::FromFile(
      (fileOrRoot / "update" / "catalog" / ec::ContentSettings::CatalogFileName(hash)).string());
}

// Matches bundles by digest, not by name. If the old catalog has A (10 bytes) and B (20) and the
// new one has B and C (5), then kept is 1, download lists C, downloadBytes is 5, newBytes is 25
// and dropped lists A. A label narrows the new side to the bundles it needs; an unknown one throws
// PackError.
DiffReport ContentReview::Diff(const ec::Catalog& oldCatalog, const ec::Catalog& newCatalog,
                               const std::optional<std::string>& label) {
  DiffReport report;
  std::vector<ec::Digest> oldDigests;
  for (std::uint32_t b = 0; b < oldCatalog.BundleCount(); ++b) {
    oldDigests.push_back(*oldCatalog.Bundle(b).digest);
  }
  std::sort(oldDigests.begin(), oldDigests.end());
  ec::BundleSet cached(newCatalog.BundleCount());
  newCatalog.MarkCached(oldDigests, cached);

  ec::BundleSet needed(newCatalog.BundleCount());
  if (label) {
    if (!newCatalog.CollectBundles(*label, needed)) {
      throw PackError(fmt::format("the new catalog has no label or address \"{}\"", *label));
    }
  } else {
    for (std::uint32_t b = 0; b < newCatalog.BundleCount(); ++b) needed.Insert(b);
  }
  std::vector<std::uint32_t> members = needed.Members();
  // Sorting by index lists the downloads in the new catalog's bundle order.
  std::sort(members.begin(), members.end());
  // Holds the digests of the whole new catalog, not just the label's bundles, so a bundle the
  // label does not need is not listed as dropped.
  std::set<ec::Digest> newDigests;
  for (std::uint32_t b = 0; b < newCatalog.BundleCount(); ++b) {
    newDigests.insert(*newCatalog.Bundle(b).digest);
  }
  for (std::uint32_t b : members) {
    const ec::BundleView bundle = newCatalog.Bundle(b);
    report.newBytes += bundle.size;
    if (cached.Contains(b)) {
      ++report.kept;
    } else {
      report.download.push_back({std::string(bundle.fileName), bundle.size});
      report.downloadBytes += bundle.size;
    }
  }
  for (std::uint32_t b = 0; b < oldCatalog.BundleCount(); ++b) {
    const ec::BundleView bundle = oldCatalog.Bundle(b);
    if (!newDigests.count(*bundle.digest)) {
      report.dropped.push_back({std::string(bundle.fileName), bundle.size});
    }
  }
  return report;
}

// Returns the lines instead of printing them: the catalog digest, the totals, then one line per
// label and per bundle, both in catalog index order.
std::vector<std::string> ContentReview::Inspect(const ec::Catalog& catalog) {
  std::vector<std::string> lines;
  std::uint64_t total = 0;
  for (std::uint32_t b = 0; b < catalog.BundleCount(); ++b) total += catalog.Bundle(b).size;
  lines.push_back(fmt::format("catalog {}", ec::Sha256::ToHex(catalog.ComputeDigest())));
  lines.push_back(fmt::format("{} locations, {} bundles, {} ({} bytes)", catalog.LocationCount(),
                              catalog.BundleCount(), HumanBytes(total), WithThousands(total)));
  lines.push_back(fmt::format("labels ({}):", catalog.LabelCount()));
  for (std::uint32_t l = 0; l < catalog.LabelCount(); ++l) {
    // Each label starts from an empty set, so a bundle needed by two labels counts in both and the
    // label sizes can add up to more than the catalog total.
    ec::BundleSet needed;
    catalog.CollectBundles(catalog.Label(l), needed);
    lines.push_back(fmt::format("  {}: {} bundle{}, {}", catalog.Label(l), needed.Size(),
                                needed.Size() == 1 ? "" : "s",
                                HumanBytes(catalog.DownloadSize(needed))));
  }
  lines.push_back(fmt::format("bundles ({}):", catalog.BundleCount()));
  for (std::uint32_t b = 0; b < catalog.BundleCount(); ++b) {
    const ec::BundleView bundle = catalog.Bundle(b);
    lines.push_back(fmt::format("  {}  {} ({} bytes)  labels: {}", bundle.fileName,
                                HumanBytes(bundle.size), WithThousands(bundle.size),
                                BundleLabels(catalog, bundle)));
  }
  return lines;
}

}  // namespace velmor::tools::pack
