/*
 * Turns one map of relative paths to contents into a package on disk. SamplePackage supplies the
 * map, and WriteFolder or WriteZip stores it, so both package forms can be tested against equal
 * contents. TempDir provides the place and deletes it in its destructor, so it must outlive
 * whatever still reads the files.
 */
#pragma once
// Builds small application packages on disk, as a folder or as a zip archive of the same
// files, in a temporary directory that goes away with the fixture.

#include <stdlib.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace velmor::engine::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmor-app-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer; afterwards tmpl holds the real name.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters because an exception
    // leaving a destructor ends the process.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same directory a second time, possibly while the other object was
  // still using it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

using FileMap = std::map<std::string, std::string>;

inline void WriteFile(const std::string& path, const std::string& data) {
  // Creates the parents first, so map keys such as "assets/bundles/a.bundle" need no separate
  // step.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode and the string's stored length keep newlines and NUL bytes unchanged.
  std::ofstream(path, std::ios::binary) << data;
}

inline void WriteFolder(const std::string& root, const FileMap& files) {
  std::filesystem::create_directories(root);
  for (const auto& [name, data] : files) WriteFile(root + "/" + name, data);
}

inline void WriteZip(const std::string& path, const FileMap& files) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, data] : files) {
    // zip_close reads the buffers, so keep them alive until then: copy into malloc'd memory
    // that libzip frees (an empty buffer it never frees: give it none).
    void* copy = data.empty() ? nullptr : malloc(data.size());
    if (copy != nullptr) memcpy(copy, data.data(), data.size());
    // The last argument, 1, hands the buffer over to libzip; 0 goes with the null pointer of an
    // empty file.
    zip_source_t* src = zip_source_buffer(z, copy, data.size(), copy != nullptr ? 1 : 0);
    if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip_file_add failed");
  }
  // libzip writes the archive only on closing, so the file cannot be opened before this succeeds.
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

// Declares no catalogPublicKey, and the override test relies on that.
inline const char* MANIFEST = R"({
  "applicationId": "com.velmor.test",
  "applicationVersion": "1.0.3",
  "productData": {"copyrightHolder": "Velmor", "isbn": "978-7-0000-0000-0"},
  "settings": {"contentHost": "https://cdn.test", "devServerBaseUrl": "http://127.0.0.1:8080/",
               "crashReporterAppId": "crash-1", "logViewerObjectName": "Reporter",
               "httpBodyCap": 1048576}
})";

// Names found under both resources/ and assets/ have different contents, so reading from the wrong
// tree shows. Contents with NUL bytes state their length: "bin\0ary" is 7 bytes, and would shrink
// to 3 without it.
inline FileMap SamplePackage() {
  return {
      {"package.json", MANIFEST},
      {"resources/buildconfig.json", R"({"IsUpdate":true})"},
      {"resources/server.json", R"({"defaults":[]})"},
      {"resources/server.txt", "shadowed by server.json"},
      {"resources/assetbundle.txt", "a\nb\n"},
      {"resources/splash.png", std::string("\x89PNG\r\n\x1a\n\0\1", 10)},
      {"resources/scenes/Launcher.json", R"({"objects":[]})"},
      {"assets/buildconfig.json", R"({"IsUpdate":false})"},
      {"assets/bundles/a.bundle", std::string("bin\0ary", 7)},
      {"assets/splash.png", "png"},
  };
}

}  // namespace velmor::engine::testing
