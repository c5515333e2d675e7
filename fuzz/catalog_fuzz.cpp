// The binary content catalog: loading either refuses the bytes with ContentFormatError or
// gives a catalog every lookup of which stays in bounds, and whose editable form serialises
// back into a catalog with the same contents.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/format/BundleSet.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/ContentFormatError.h"
#include "fuzz/FuzzSupport.h"

using namespace velmor::engine::content;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Catalog catalog;
  try {
    catalog = Catalog::FromBytes(std::vector<std::uint8_t>(data, data + size), "fuzz");
  } catch (const ContentFormatError&) {
    return 0;
  }
  std::size_t touched = 0;
  for (std::uint32_t i = 0; i < catalog.LocationCount(); ++i) {
    const LocationView location = catalog.Location(i);
    touched += location.primaryKey.size() + location.internalId.size();
    for (std::uint32_t d : location.dependencies) {
      velmor::fuzz::Check(d < catalog.LocationCount(), "dependency outside the locations");
    }
    for (std::uint32_t l : location.labels) {
      velmor::fuzz::Check(l < catalog.LabelCount(), "label outside the labels");
    }
    (void)catalog.Find(location.primaryKey);
    (void)catalog.FindAsset(location.primaryKey, location.provider);
    BundleSet set;
    (void)catalog.CollectBundles(location.primaryKey, set);
    (void)catalog.DownloadSize(set);
  }
  for (std::uint32_t i = 0; i < catalog.BundleCount(); ++i) {
    const BundleView bundle = catalog.Bundle(i);
    velmor::fuzz::Check(bundle.location < catalog.LocationCount(), "bundle outside the locations");
    touched += bundle.fileName.size();
  }
  for (std::uint32_t i = 0; i < catalog.LabelCount(); ++i) {
    const std::string label(catalog.Label(i));
    velmor::fuzz::Check(catalog.FindLabel(label).has_value(), "declared label not found");
    BundleSet set;
    (void)catalog.CollectBundles(label, set);
  }
  (void)catalog.Find("no such key");
  const CatalogData editable = catalog.ToData();
  std::vector<std::uint8_t> again;
  try {
    again = Catalog::Serialize(editable);
  } catch (const ContentFormatError&) {
    return 0;  // a loadable file may still hold what the packer would refuse to write
  }
  const Catalog reloaded = Catalog::FromBytes(std::move(again), "reserialised");
  velmor::fuzz::Check(reloaded.ToData() == editable, "serialising changed the catalog");
  velmor::fuzz::Keep(touched);
  return 0;
}
