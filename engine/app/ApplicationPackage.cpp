/*
 * Serves files from a folder or a zip archive through one sorted list of relative names. Open
 * builds that list, then reads and checks the manifest through the same ReadEntry that later reads
 * use, and returns a package only when all of it holds. Lookups search the list first, so a name
 * that isn't in it goes no further. Names given by callers must also pass SplitRelative. The list
 * and manifest don't change after Open, so only the archive handle needs the mutex.
 */
#include "engine/app/ApplicationPackage.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/app/FileSystem.h"

namespace velmor::engine {

namespace fs = std::filesystem;

namespace {

// Entries bigger than this are refused rather than read into memory.
constexpr zip_uint64_t MAX_ENTRY_BYTES = zip_uint64_t{1} << 30;

// The match is exact and in lower case: "json" counts as text, "JSON" and an empty extension
// don't.
bool IsTextExtension(std::string_view ext) {
  for (const char* e : {"txt", "json", "bytes", "xml", "csv", "yaml", "yml", "html", "htm", "md"})
    if (ext == e) return true;
  return false;
}

// Splits "a/b/c" into plain components; false for absolute paths, "." / ".." / empty parts.
bool SplitRelative(std::string_view path, std::vector<std::string_view>& parts) {
  // The parts are views into path, so they are valid only as long as its characters are.
  // "scenes/Launcher" gives "scenes" and "Launcher"; "a/" is refused for its empty last part.
  // After a false return parts may hold the components before the bad one.
  parts.clear();
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!FileSystem::IsPlainFileName(part)) return false;
    parts.push_back(part);
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Cuts at the last dot only: "a.tar.gz" gives "a.tar". A leading dot doesn't count, so ".hidden"
// stays whole. Extension must follow the same rule, or the two halves no longer fit together.
std::string_view Stem(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return (dot == std::string_view::npos || dot == 0) ? fileName : fileName.substr(0, dot);
}

std::string_view Extension(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return (dot == std::string_view::npos || dot == 0) ? std::string_view{}
                                                     : fileName.substr(dot + 1);
}

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string before zip_error_fini, which frees what the text may point to.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

// Owns the open archive. zip_discard closes it without writing anything back, which suits a
// read-only handle.
struct ApplicationPackage::Zip {
  zip_t* archive = nullptr;
  ~Zip() {
    if (archive != nullptr) zip_discard(archive);
  }
};

// Defined here and not in the header because unique_ptr needs the complete Zip type to destroy it.
ApplicationPackage::~ApplicationPackage() = default;

std::shared_ptr<ApplicationPackage> ApplicationPackage::Open(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::exists(path, ec))
    throw PackageError(PackageError::Kind::Missing, "application package not found: " + path);

  // The constructor is private, so make_shared can't reach it. If a later check throws, the
  // pointer frees the half-built package and with it the open archive. The stored path is
  // absolute, so later reads don't depend on the working directory.
  std::shared_ptr<ApplicationPackage> package(new ApplicationPackage());
  package->path_ = fs::absolute(path, ec).lexically_normal().string();
  // lexically_normal keeps a trailing slash, which would double up when "/" and an entry name are
  // appended.
  if (package->path_.size() > 1 && package->path_.back() == '/') package->path_.pop_back();

  if (fs::is_directory(path, ec)) {
    package->files_ = FileSystem::ListFiles(package->path_, true);
  } else if (fs::is_regular_file(path, ec)) {
    int code = 0;
    zip_t* archive = zip_open(package->path_.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
      throw PackageError(PackageError::Kind::NotAPackage,
                         "not an application package (not a folder or zip archive): " + path +
                             ": " + ZipErrorText(code));
    }
    package->zip_ = std::make_unique<Zip>();
    package->zip_->archive = archive;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (name == nullptr) continue;
      std::string entry = name;
      if (entry.empty() || entry.back() == '/') continue;  // folder entries
      package->files_.push_back(std::move(entry));
    }
    // An archive lists its entries in the order they were stored, but binary_search and
    // lower_bound need them sorted. The folder branch relies on ListFiles for that order.
    std::sort(package->files_.begin(), package->files_.end());
  } else {
    throw PackageError(PackageError::Kind::NotAPackage,
                       "not an application package (not a folder or zip archive): " + path);
  }

  // No package.json means this is not a package at all; one that is there but unreadable or wrong
  // is reported as BadManifest below.
  if (!package->HasEntry(MANIFEST_NAME)) {
    throw PackageError(PackageError::Kind::NotAPackage,
                       "not an application package (no package.json): " + path);
  }
  const auto text = package->ReadEntry(MANIFEST_NAME);
  if (!text) {
    throw PackageError(PackageError::Kind::BadManifest, "cannot read package.json of " + path);
  }
  auto manifest = Json::FromJson<PackageManifest>(*text);
  auto bad = [&](const std::string& why) {
    return PackageError(PackageError::Kind::BadManifest,
                        "bad package.json in " + path + ": " + why);
  };
  // Error and nothing must both be ruled out before Value() is taken.
  if (manifest.IsError()) throw bad(manifest.Error());
  if (manifest.IsNothing()) throw bad("empty manifest");
  package->manifest_ = std::move(manifest).Value();
  if (package->manifest_.applicationId.empty()) throw bad("applicationId is missing or empty");
  if (package->manifest_.applicationVersion.empty())
    throw bad("applicationVersion is missing or empty");
  if (!package->manifest_.productData.is_object()) throw bad("productData: expected object");
  // Decodes the keys only to find a broken one now, and turns the invalid_argument into a
  // PackageError that names the package.
  try {
    package->manifest_.settings.CatalogPublicKeyBytes();
    package->manifest_.settings.ReplyPublicKeyBytes();
  } catch (const std::invalid_argument& e) {
    throw bad(std::string("settings.") + e.what());
  }
  return package;
}

std::string ApplicationPackage::PackagedAssetsPath() const {
  if (IsArchive()) return "jar:file://" + path_ + "!/assets";
  return path_ + "/assets";
}

bool ApplicationPackage::HasEntry(const std::string& entry) const {
  return std::binary_search(files_.begin(), files_.end(), entry);
}

std::optional<std::string> ApplicationPackage::ReadEntry(const std::string& entry) const {
  if (!HasEntry(entry)) return std::nullopt;
  if (!IsArchive()) return FileSystem::ReadAllText(path_ + "/" + entry);

  // A libzip handle must not be used from two threads at once, so the lock covers the whole read,
  // up to closing the entry.
  std::lock_guard<std::mutex> lock(mutex_);
  zip_t* archive = zip_->archive;
  zip_stat_t st;
  zip_stat_init(&st);
  // The size is checked before the buffer is allocated. An entry of exactly 1 GiB is still read,
  // one byte more is refused. The limit applies to archives only, as folder reads have returned
  // above.
  if (zip_stat(archive, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > MAX_ENTRY_BYTES)
    return std::nullopt;
  zip_file_t* file = zip_fopen(archive, entry.c_str(), 0);
  if (file == nullptr) return std::nullopt;
  std::string data(static_cast<std::size_t>(st.size), '\0');
  zip_uint64_t done = 0;
  bool ok = true;
  // zip_fread may deliver less than asked for, so it is called until the full size is in. An early
  // end or an error gives nullopt rather than data padded with zeros. An empty entry skips the
  // loop and returns an empty string, which is not the same as nullopt.
  while (done < st.size) {
    const zip_int64_t n = zip_fread(file, data.data() + done, st.size - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<zip_uint64_t>(n);
  }
  zip_fclose(file);
  if (!ok) return std::nullopt;
  return data;
}

std::optional<PackedResource> ApplicationPackage::LoadResource(std::string_view name) const {
  std::vector<std::string_view> parts;
  if (!SplitRelative(name, parts)) return std::nullopt;
  // "scenes/Launcher" searches the folder "resources/scenes/" for the stem "Launcher"; a name
  // without a slash searches "resources/" itself.
  std::string folder = "resources/";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    folder += parts[i];
    folder += '/';
  }
  const std::string_view stem = parts.back();
  // In sorted order all names with the same prefix are neighbours, so the scan starts at the first
  // and stops at the first one without it.
  for (auto it = std::lower_bound(files_.begin(), files_.end(), folder);
       it != files_.end() && it->compare(0, folder.size(), folder) == 0; ++it) {
    const std::string_view fileName = std::string_view(*it).substr(folder.size());
    // Files of subfolders share the prefix and can sort between direct ones, so they are skipped
    // and don't end the scan.
    if (fileName.find('/') != std::string_view::npos) continue;  // deeper folder
    // The wanted name is not cut at its dot: "a.b" finds "a.b.json" but not "a.json". If
    // "cfg.bytes" and "cfg.json" both exist, "cfg" gives the first in order, "cfg.bytes".
    if (Stem(fileName) != stem) continue;
    auto data = ReadEntry(*it);
    // A match that can't be read ends the search; a later file with the same stem is not tried.
    if (!data) return std::nullopt;
    PackedResource resource;
    resource.path = *it;
    resource.data = std::move(*data);
    resource.isText = IsTextExtension(Extension(fileName));
    return resource;
  }
  return std::nullopt;
}

std::optional<std::string> ApplicationPackage::LoadResourceText(std::string_view name) const {
  auto resource = LoadResource(name);
  // A resource that exists but isn't text gives the same nullopt as a missing one.
  if (!resource || !resource->isText) return std::nullopt;
  return std::move(resource->data);
}

std::optional<std::vector<uint8_t>> ApplicationPackage::LoadResourceBytes(
    std::string_view name) const {
  auto resource = LoadResource(name);
  if (!resource) return std::nullopt;
  return resource->Bytes();
}

std::optional<std::string> ApplicationPackage::ReadAssetText(std::string_view relativePath) const {
  std::vector<std::string_view> parts;
  // Split only for the check; the path is then used as given.
  if (!SplitRelative(relativePath, parts)) return std::nullopt;
  return ReadEntry("assets/" + std::string(relativePath));
}

std::optional<std::vector<uint8_t>> ApplicationPackage::ReadAsset(
    std::string_view relativePath) const {
  // ReadAssetText returns the raw bytes whatever the extension, unlike LoadResourceText, so binary
  // assets can go through it.
  auto text = ReadAssetText(relativePath);
  if (!text) return std::nullopt;
  return std::vector<uint8_t>(text->begin(), text->end());
}

bool ApplicationPackage::HasAsset(std::string_view relativePath) const {
  std::vector<std::string_view> parts;
  return SplitRelative(relativePath, parts) && HasEntry("assets/" + std::string(relativePath));
}

std::vector<std::string> ApplicationPackage::AssetFiles() const {
  const std::string prefix = "assets/";
  std::vector<std::string> out;
  // "assets/bundles/a.bundle" comes out as "bundles/a.bundle". Cutting the same prefix from every
  // name keeps the order, so the result is still sorted.
  for (auto it = std::lower_bound(files_.begin(), files_.end(), prefix);
       it != files_.end() && it->compare(0, prefix.size(), prefix) == 0; ++it)
    out.push_back(it->substr(prefix.size()));
  return out;
}

}  // namespace velmor::engine
