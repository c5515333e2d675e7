// An application package in zip form, opened in place as the player opens one: a damaged
// archive is a PackageError, and every file of an archive that opens reads without crashing.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/app/ApplicationPackage.h"
#include "engine/app/PackageError.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::engine::ApplicationPackage;
  using velmor::engine::PackageError;
  static const std::string path = "/tmp/velmor_fuzz_package_" + std::to_string(::getpid()) + ".zip";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    const auto package = ApplicationPackage::Open(path);
    std::size_t total = package->Manifest().applicationId.size();
    for (const std::string& asset : package->AssetFiles()) {
      velmor::fuzz::Check(package->HasAsset(asset), "a listed asset is not there");
      if (const auto bytes = package->ReadAsset(asset)) total += bytes->size();
    }
    for (const char* name : {"buildconfig", "assetbundle", "scenes/Launcher", "../x", ""}) {
      if (const auto resource = package->LoadResourceBytes(name)) total += resource->size();
      if (const auto text = package->LoadResourceText(name)) total += text->size();
    }
    velmor::fuzz::Check(!package->ReadAsset("../package.json").has_value(),
                        "an asset path escaped assets/");
    velmor::fuzz::Keep(total + package->PackagedAssetsPath().size());
  } catch (const PackageError&) {
  }
  std::remove(path.c_str());
  return 0;
}
