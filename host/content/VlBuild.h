#pragma once
// The static build locations: the remote roots of the catalog files and the background images,
// and the local catalog folders.
//
// The two roots derive from the package's content download host setting (as the player
// overrides it) when they are first used: HOST + "/update/catalog/" and HOST + "/update/bg/".
// They are writable (the version check replaces catalog_url with the reply's):
//
//   VlBuild::catalog_url() = versionData.catalog_url;
//
// Main loop only.

#include <string>

namespace velmor::host {

class VlBuild {
 public:
  // Name of the packed group file resource and of the packed build record resource.
  static constexpr const char* AssetBundleListFileName = "assetbundle";
  static constexpr const char* buildConfigFileName = "buildconfig";

  // Root address of the remote catalog files, ending in "/".
  static std::string& catalog_url();
  // Root address of the background images, ending in "/".
  static std::string& bg_url();

  static int getVersion() { return 1; }
  static std::string getCatalogURL() { return catalog_url(); }
  // The launcher's catalog folder: the writable data directory + "/aa/".
  static std::string getCatalogPath();
  // The content system's cache of remote catalogs: the writable data directory + "/" + its
  // folder name + "/".
  static std::string getAACatalogPath();

  // HOST + path for the current content download host setting (a trailing "/" of the host is
  // not doubled).
  static std::string DefaultRoot(const char* path);
};

}  // namespace velmor::host
