#pragma once
// Why an application package could not be opened.

#include <stdexcept>
#include <string>

namespace velmor::engine {

class PackageError : public std::runtime_error {
 public:
  enum class Kind {
    Missing,      // nothing at the path
    NotAPackage,  // not a folder or zip archive with a package.json
    BadManifest,  // package.json is not valid JSON or misses required members
  };
  PackageError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace velmor::engine
