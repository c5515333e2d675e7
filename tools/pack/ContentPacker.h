#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmor::tools::pack {

struct PackOptions {
  std::filesystem::path source;  // content source tree; layout paths are relative to it
  std::filesystem::path layout;  // the layout JSON
  std::filesystem::path out;     // what the server hosts under HOST + "/update/"
  std::optional<std::filesystem::path> packaged;   // the package's assets/ directory
  std::optional<std::filesystem::path> resources;  // the package's resources/ directory
  std::optional<std::filesystem::path> signKey;    // hex Ed25519 secret key file
  int compressionLevel = 19;
};

struct PackedBundle {
  std::string name;      // from the layout
  std::string fileName;  // name + "_" + 16 hex digits of the digest + ".bundle"
  std::uint64_t size = 0;
  bool packed = false;
};

struct PackResult {
  std::string catalogHash;
  std::vector<PackedBundle> bundles;  // layout order
  std::size_t locationCount = 0;
};

// Turns a content source tree and its layout into bundles, a catalog named by its hash, the
// settings file, an optional signature and the packaged copies. Output bytes depend only on
// the layout and the source files' contents: never on paths, directory order, time or threads.
//
// Layout JSON:
//   {"labels": ["default", "extra"],
//    "groups": [{"name": "main", "labels": [...],
//                "bundles": [{"name": "code", "packed": true, "labels": [...],
//                             "files": ["dll_update/Script.dll.bytes",
//                                       {"path": "scenes/GameScene.scene.json",
//                                        "address": "GameScene", "provider": "scene",
//                                        "labels": [...]}]}]}]}
// A file's address defaults to "Assets/AssetPackage/" + path; its provider to "scene" for
// "*.scene.json" and "text" otherwise. Labels of a group and of a bundle apply to every file
// in it, and every label must be declared in "labels". A key the layout format does not know is
// an error that names it. Files ending ".dll.bytes" are game code (a file object's "code"
// overrides that): each is compiled as Lua text, and a syntax error fails the build with the
// file and the line.
//
// Output under `out`: catalog/settings_<hash>.json, catalog/<hash>.bundle,
// catalog/<hash>.sig (signed builds), bundles/<file names>. Under `packaged`:
// content_settings.json, catalog/<hash>.bundle (+ .sig), bundles/<packed bundles>,
// assetbundle.bytes (one packed bundle file name per line, LF). Under `resources`:
// assetbundle.txt with the same text. Every file is written to a temp file and renamed.
//
// Remote and packed bundles alike get the id "{ContentRoot}/bundles/<file name>" and are all
// hosted under `out`: the host serves a packed bundle from the package when the package's
// group file lists it, and an older package that lacks it can still download it.
class ContentPacker {
 public:
  // Throws PackError.
  static PackResult Build(const PackOptions& options);
};

}  // namespace velmor::tools::pack
