// velmor-pack: builds content (bundles, catalog, settings, packaged copies), makes signing
// keys and dumps catalogs.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <string>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogJson.h"
#include "engine/content/format/ContentFormatError.h"
#include "tools/pack/ContentPacker.h"
#include "tools/pack/KeyFiles.h"
#include "tools/pack/PackError.h"

namespace {

namespace ec = velmor::engine::content;
namespace pk = velmor::tools::pack;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"velmor-pack: content builder"};
  app.require_subcommand(1);

  pk::PackOptions options;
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

  CLI11_PARSE(app, argc, argv);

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
      fmt::print("hash {}\n", result.catalogHash);
    } else if (*keygen) {
      pk::KeyFiles::Generate(publicFile, secretFile, force);
      fmt::print("public key written to {}\n", publicFile);
    } else if (*dump) {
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
    fmt::print(stderr, "velmor-pack: error: {}\n", e.what());
    return 1;
  }
  return 0;
}
