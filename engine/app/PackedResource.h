#pragma once
// A resource packed into the application package (under resources/), loaded by name.

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::engine {

struct PackedResource {
  // Path inside the package ("resources/buildconfig.json").
  std::string path;
  // File contents.
  std::string data;
  // A text resource (by its extension: .txt, .json, .bytes, .xml, .csv, .yaml, .yml, .html,
  // .htm, .md); anything else is binary.
  bool isText = false;

  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data.begin(), data.end()); }
};

}  // namespace velmor::engine
