// velmor-pack: builds content (bundles, catalog, settings, packaged copies), writes the version
// reply that selects it, checks a content root before it is published, shows what an update
// downloads, makes signing keys and dumps catalogs.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <string>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogJson.h"
#include "engine/content/format/ContentFormatError.h"
#include "tools/pack/ContentPacker.h"
#include "tools/pack/ContentReview.h"
#include "tools/pack/KeyFiles.h"
#include "tools/pack/PackError.h"
#include "tools/pack/VersionReply.h"
#include "velmor/Version.h"

namespace {

namespace ec = velmor::engine::content;
namespace pk = velmor::tools::pack;

// Usage errors exit with 2, as the other programs do; help exits with 0.
constexpr int USAGE_STATUS = 2;

// Prints one line for each bundle to fetch, one for each bundle dropped, then the totals. The
// bundle total is the sum of downloaded and kept, so 2 to fetch and 5 held reads "download 2 of 7
// bundles"; dropped bundles belong to the old catalog and are not counted.
void PrintDiff(const pk::DiffReport& d) {
  for (const pk::DiffEntry& e : d.download) {
    fmt::print("+ {}  {} ({} bytes)\n", e.fileName, pk::HumanBytes(e.size), e.size);
  }
  for (const pk::DiffEntry& e : d.dropped) fmt::print("- {}  no longer used\n", e.fileName);
  fmt::print("download {} of {} bundles, {} of {} ({} bytes); {} already held\n",
             d.download.size(), d.download.size() + d.kept, pk::HumanBytes(d.downloadBytes),
             pk::HumanBytes(d.newBytes), d.downloadBytes, d.kept);
}

}  // namespace

// Declares every subcommand with its options, parses once, then runs the branch of the subcommand
// that was given. The exit status is 0 on success, 2 for a command line that does not parse, and 1
// when the work itself throws or check finds problems. Results go to standard output and errors to
// standard error.
int main(int argc, char** argv) {
  CLI::App app{"velmor-pack: content builder"};
  app.set_version_flag("--version", velmor::VersionLine("velmor-pack"));
  // Exactly one subcommand has to be given, so the if chain below needs no final else.
  app.require_subcommand(1);

  // CLI11 keeps references to the variables bound to options and fills them during parse, so these
  // must be declared before it and outlive it.
  pk::PackOptions options;
  // Held as plain strings and copied into options only when not empty, so a path that was not
  // given leaves the field at its default.
  std::string packaged, resources, signKey;
  auto* build = app.add_subcommand("build", "build bundles, catalog and settings");
  build->add_option("--source", options.source, "content source directory")->required();
  build->add_option("--layout", options.layout, "layout JSON file")->required();
  build->add_option("--out", options.out, "output directory (served under HOST/update/)")
      ->required();
  build->add_option("--packaged", packaged, "package assets/ directory for packed content");
  build->add_option("--resources", resources, "package resources/ directory (group file)");
  build->add_option("--sign-key", signKey, "hex Ed25519 secret key file to sign the catalog");
  build->add_option("--level", options.compressionLevel, "zstd level")->check(CLI::Range(1, 22));

  std::string publicFile, secretFile;
  bool force = false;
  auto* keygen = app.add_subcommand("keygen", "write a new catalog signing key pair");
  keygen->add_option("--public", publicFile, "public key file (hex)")->required();
  keygen->add_option("--secret", secretFile, "secret key file (hex, owner-only)")->required();
  keygen->add_flag("--force", force, "replace an existing secret key file");

  std::string catalogFile;
  auto* dump = app.add_subcommand("dump", "print a catalog as JSON");
  dump->add_option("catalog", catalogFile, "catalog file")->required();

  pk::ReplyOptions reply;
  auto* replyCmd = app.add_subcommand(
      "reply", "write or update the version reply that selects a catalog of a content root");
  replyCmd->add_option("root", reply.root, "content root (update/ and version/)")->required();
  replyCmd->add_option("--hash", reply.hash, "catalog to select (default: the root's only one)");
  // The delimiter lets one argument carry several names: "hash,dev_hash" becomes two entries. The
  // names themselves are checked later, in VersionReply::Write, so an unknown one exits with 1
  // rather than 2.
  replyCmd->add_option("--members", reply.members,
                       "reply members to set: hash, dev_hash, hash_ios, hash_ios_dev "
                       "(default: all four)")
      ->delimiter(',');
  replyCmd->add_option("--app-version", reply.appVersion,
                       "application version the reply offers (needed for a new reply)");
  replyCmd->add_option("--base-url", reply.baseUrl,
                       "server base URL for catalog_url (default: {ServerBase}, filled in by "
                       "velmor-devserver)");
  replyCmd->add_option("--out", reply.out, "reply file (default: ROOT/version/default.json)");
  replyCmd->add_option("--sign-key", reply.signKey,
                       "hex Ed25519 secret key file: sign the reply (envelope in FILE.sig)");
  // The default shown in the help is read from reply.validDays at this point, so the value in
  // ReplyOptions is the one place to change it.
  replyCmd->add_option("--valid-days", reply.validDays, "days a signed reply stays valid")
      ->check(CLI::Range(1, 3650))
      ->capture_default_str();
  // Typing 0 is the same as leaving the option out, since Write takes 0 as the request for an
  // automatic counter.
  replyCmd->add_option("--counter", reply.counter,
                       "envelope counter (default: above the last one, at least the time)");

  pk::CheckOptions check;
  std::string checkKey;
  auto* checkCmd = app.add_subcommand(
      "check", "verify a content root before publishing (catalogs, bundles, signatures, replies)");
  checkCmd->add_option("root", check.root, "content root (update/ and version/)")->required();
  checkCmd->add_option("--public-key", checkKey,
                       "hex public key file: every catalog must carry a valid signature");

  std::string oldPath, newPath, diffLabel;
  auto* diffCmd =
      app.add_subcommand("diff", "list what a player of OLD downloads to reach NEW");
  diffCmd->add_option("old", oldPath, "catalog file or content root")->required();
  diffCmd->add_option("new", newPath, "catalog file or content root")->required();
  diffCmd->add_option("--label", diffLabel, "only the bundles this label or address needs");

  std::string inspectPath;
  auto* inspectCmd =
      app.add_subcommand("inspect", "show a catalog's labels, bundles and sizes");
  inspectCmd->add_option("catalog", inspectPath, "catalog file or content root")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports help and version requests through the same exception as real errors. exit
    // prints the fitting text and returns 0 for those two; its various nonzero codes, such as the
    // one for a level of 30, are folded into one status.
    const int status = app.exit(e);
    return status == 0 ? 0 : USAGE_STATUS;
  }

  // A separate try from the parsing, so that failures of the work give status 1 and stay distinct
  // from usage errors.
  try {
    if (*build) {
      if (!packaged.empty()) options.packaged = packaged;
      if (!resources.empty()) options.resources = resources;
      if (!signKey.empty()) options.signKey = signKey;
      const pk::PackResult result = pk::ContentPacker::Build(options);
      for (const pk::PackedBundle& b : result.bundles) {
        fmt::print("bundle {} {} bytes{}\n", b.fileName, b.size, b.packed ? " packed" : "");
      }
      fmt::print("locations {}\n", result.locationCount);
      // Keep this the last line of output: the command line test takes the hash from there.
      fmt::print("hash {}\n", result.catalogHash);
    } else if (*keygen) {
      pk::KeyFiles::Generate(publicFile, secretFile, force);
      fmt::print("public key written to {}\n", publicFile);
    } else if (*replyCmd) {
      const pk::ReplyResult r = pk::VersionReply::Write(reply);
      fmt::print("{} {}: {} = {}\n", r.created ? "wrote" : "updated", r.file.string(),
                 fmt::join(r.members, ", "), r.hash);
      // A signed reply has a nonzero counter, as Write replaces 0 by at least the current time; an
      // unsigned one leaves it at 0.
      if (r.counter != 0) {
        fmt::print("signed {}.sig: counter {}, expires {} (Unix time)\n", r.file.string(),
                   r.counter, r.expires);
      }
    } else if (*checkCmd) {
      // Left unset when no key was given, and then signatures are not required of the catalogs.
      if (!checkKey.empty()) check.publicKey = checkKey;
      const pk::CheckReport r = pk::ContentReview::Check(check);
      // Warnings and problems go to standard error, which leaves the one summary line alone on
      // standard output.
      for (const std::string& w : r.warnings) fmt::print(stderr, "warning: {}\n", w);
      for (const std::string& p : r.problems) fmt::print(stderr, "problem: {}\n", p);
      fmt::print("{}: {} catalogs, {} bundles ({}), {} replies checked: {}\n",
                 check.root.string(), r.catalogs, r.bundles, pk::HumanBytes(r.bundleBytes),
                 r.replies,
                 r.Ok() ? "ready to publish" : fmt::format("{} problems", r.problems.size()));
      // Only problems make the status 1; a root with nothing but warnings still counts as ready to
      // publish.
      return r.Ok() ? 0 : 1;
    } else if (*diffCmd) {
      // Both catalogs are loaded before anything is printed, so an unreadable one gives an error
      // and no partial list.
      const ec::Catalog oldCatalog = pk::ContentReview::LoadCatalog(oldPath);
      const ec::Catalog newCatalog = pk::ContentReview::LoadCatalog(newPath);
      // An empty label becomes nullopt, which compares whole catalogs instead of looking up a
      // label with no name.
      PrintDiff(pk::ContentReview::Diff(
          oldCatalog, newCatalog,
          diffLabel.empty() ? std::nullopt : std::optional<std::string>(diffLabel)));
    } else if (*inspectCmd) {
      // Inspect returns strings of its own, so the loop does not depend on the temporary catalog,
      // which may be gone by the time the lines are printed.
      for (const std::string& line :
           pk::ContentReview::Inspect(pk::ContentReview::LoadCatalog(inspectPath))) {
        fmt::print("{}\n", line);
      }
    } else if (*dump) {
      // Unlike inspect and diff, this takes a catalog file only: it does not go through
      // LoadCatalog, so a content root is not resolved to its catalog.
      const ec::Catalog catalog = ec::Catalog::FromFile(catalogFile);
      fmt::print("{}\n", ec::CatalogJson::ToJson(catalog, 2));
    }
  } catch (const pk::PackError& e) {
    fmt::print(stderr, "velmor-pack: error: {}\n", e.what());
    return 1;
  } catch (const ec::ContentFormatError& e) {
    fmt::print(stderr, "velmor-pack: error: {}\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    // Has to stay last, because PackError derives from std::exception too. It catches the rest,
    // for instance a filesystem error from a call made without an error code.
    fmt::print(stderr, "velmor-pack: error: {}\n", e.what());
    return 1;
  }
  return 0;
}
