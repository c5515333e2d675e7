#pragma once
// An application package: a folder or a zip archive holding
//
//   package.json   the manifest (PackageManifest.h)
//   resources/     packed resources, loaded by name without extension
//   assets/        the packaged read-only asset directory
//
// Opening reads and checks the manifest and indexes the files; reads go to the folder or the
// archive on demand. Thread-safe for reads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/PackageError.h"
#include "engine/app/PackageManifest.h"
#include "engine/app/PackedResource.h"

namespace velmor::engine {

class ApplicationPackage {
 public:
  static constexpr const char* MANIFEST_NAME = "package.json";

  // Opens the folder or zip archive at `path`. Throws PackageError: Missing, NotAPackage,
  // BadManifest (the message names the path and what was wrong).
  static std::shared_ptr<ApplicationPackage> Open(const std::string& path);
  ~ApplicationPackage();
  ApplicationPackage(const ApplicationPackage&) = delete;
  ApplicationPackage& operator=(const ApplicationPackage&) = delete;

  // Absolute path of the folder or archive.
  const std::string& Path() const { return path_; }
  bool IsArchive() const { return zip_ != nullptr; }
  const PackageManifest& Manifest() const { return manifest_; }

  // The packaged asset directory as the HTTP layer reads it: the folder path of a folder
  // package, "jar:file://<archive path>!/assets" for an archive.
  std::string PackagedAssetsPath() const;

  // A packed resource by name without extension ("buildconfig", or "scenes/Launcher" for a
  // subfolder): the first file, in name order, of that folder of resources/ whose name up to
  // its last '.' matches exactly. nullopt when none does or the name is not plain.
  std::optional<PackedResource> LoadResource(std::string_view name) const;
  // The resource's text, only when it is a text resource.
  std::optional<std::string> LoadResourceText(std::string_view name) const;
  std::optional<std::vector<uint8_t>> LoadResourceBytes(std::string_view name) const;

  // An asset file by path relative to assets/ ("bundles/a.bundle"). Paths that are absolute or
  // contain "." / ".." / empty components are refused (nullopt).
  std::optional<std::vector<uint8_t>> ReadAsset(std::string_view relativePath) const;
  std::optional<std::string> ReadAssetText(std::string_view relativePath) const;
  bool HasAsset(std::string_view relativePath) const;
  // Every asset file, relative to assets/, sorted.
  std::vector<std::string> AssetFiles() const;

 private:
  ApplicationPackage() = default;
  std::optional<std::string> ReadEntry(const std::string& entry) const;
  bool HasEntry(const std::string& entry) const;

  std::string path_;
  PackageManifest manifest_;
  // Every file of the package, relative to its root with '/' separators, sorted.
  std::vector<std::string> files_;
  struct Zip;
  std::unique_ptr<Zip> zip_;
  mutable std::mutex mutex_;
};

}  // namespace velmor::engine
