/*
 * Builds game content bundles from a JSON layout and a source tree, together with a catalog
 * describing them and settings that point to the catalog. ParseLayout first turns the layout into
 * checked structures with defaults and inherited labels filled in. Build then packs each bundle in
 * memory, names it after its digest, and lists bundles and files in the catalog, whose own digest
 * names the catalog files. Output is written after all of that has succeeded, in an order that
 * puts settings after what they refer to. Problems found in the layout or the sources are thrown
 * as PackError with the place in the layout.
 */
#include "tools/pack/ContentPacker.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <lua5.4/lua.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/content/format/BundleWriter.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/PlainFileName.h"
#include "engine/content/format/Sha256.h"
#include "tools/pack/PackError.h"

namespace velmor::tools::pack {

namespace fs = std::filesystem;
namespace ec = velmor::engine::content;
using nlohmann::json;

namespace {

// Put before a file's path when the layout gives no address: "ui/a.txt" becomes
// "Assets/AssetPackage/ui/a.txt".
constexpr std::string_view DEFAULT_ADDRESS_PREFIX = "Assets/AssetPackage/";
constexpr std::string_view SCENE_SUFFIX = ".scene.json";
// This file and GROUP_RESOURCE receive the same text, the list of packed bundle file names, in two
// different output directories.
constexpr std::string_view GROUP_FILE = "assetbundle.bytes";
constexpr std::string_view GROUP_RESOURCE = "assetbundle.txt";
constexpr std::string_view CODE_SUFFIX = ".dll.bytes";

bool EndsWith(std::string_view text, std::string_view suffix) {
  // The text must be longer than the suffix, so a file named just ".dll.bytes" does not count.
  // Testing the size first also keeps the subtraction below from wrapping around.
  return text.size() > suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A misspelt key ("lables", "pakced") would otherwise be ignored and change the build silently.
void CheckKeys(const json& object, std::initializer_list<std::string_view> known,
               std::string_view where) {
  // Collects every unknown key before throwing, so that one run reports all the misspellings in an
  // object.
  std::vector<std::string> unknown;
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool found = false;
    for (std::string_view k : known) found = found || it.key() == k;
    if (!found) unknown.push_back(fmt::format("\"{}\"", it.key()));
  }
  if (unknown.empty()) return;
  std::vector<std::string> allowed;
  for (std::string_view k : known) allowed.push_back(fmt::format("\"{}\"", k));
  throw PackError(fmt::format("{}: unknown key{} {} (known: {})", where,
                              unknown.size() == 1 ? "" : "s", fmt::join(unknown, ", "),
                              fmt::join(allowed, ", ")));
}

// Compiles a game code file the way the code runtime does (text chunks only, the file's layout
// path as chunk name), so a syntax error fails the build with the file and the line.
void CheckCode(const std::string& path, const std::string& text, std::string_view bundle) {
  // Closes the state on each way out, including the throws below.
  std::unique_ptr<lua_State, decltype(&lua_close)> L(luaL_newstate(), &lua_close);
  if (!L) throw PackError("cannot create a Lua state to check the game code");
  // The leading "=" makes Lua use the rest as the name as it stands; without it, messages would
  // show the path as if it were source text, in the form [string "..."].
  const std::string chunkName = "=" + path;
  const int status =
      luaL_loadbufferx(L.get(), text.data(), text.size(), chunkName.c_str(), "t");
  if (status != LUA_OK) {
    const char* message = lua_tostring(L.get(), -1);
    // The message belongs to the Lua state, so it is formatted into the exception before the state
    // closes.
    throw PackError(fmt::format("bundle \"{}\": game code does not compile: {}", bundle,
                                message ? message : "unknown error"));
  }
}

// One file with its defaults and overrides already applied. Its labels include those of the bundle
// and group and may repeat until Normalise is applied in Build.
struct LayoutFile {
  std::string path;
  std::string address;
  ec::ResourceProvider provider = ec::ResourceProvider::TextAsset;
  std::vector<std::string> labels;
  bool code = false;  // game code: compiled at build time so a syntax error fails the build
};

// The packed flag does not affect how the bundle is built. It decides whether the bundle is copied
// to the packaged directory and named in the group list.
struct LayoutBundle {
  std::string name;
  bool packed = false;
  std::vector<std::string> labels;
  std::vector<LayoutFile> files;
};

// Both orders matter: labels keep their declaration order for Normalise, and a bundle's position
// becomes the index that its files name as their dependency.
struct Layout {
  std::vector<std::string> labels;
  std::vector<LayoutBundle> bundles;
};

std::string ReadFile(const fs::path& path, std::string_view what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError(fmt::format("{} {}: cannot be read", what, path.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  // Tests the input stream, not the string stream: copying an empty file sets the fail bit on the
  // latter, yet an empty source file is valid and gives an empty string.
  if (in.bad()) throw PackError(fmt::format("{} {}: read failed", what, path.string()));
  return ss.str();
}

// Temp file plus rename, so a failed build never leaves a half-written file in place.
void WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) {
    throw PackError(fmt::format("{}: cannot create directory: {}", path.parent_path().string(),
                                error.message()));
  }
  // Placed beside the target so that the rename stays within one directory, where it can replace
  // the old file in a single step.
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, so an error that appears when the last buffered bytes are flushed is
    // caught as well. A failed open also ends in this test, because the stream stays in its failed
    // state.
    out.close();
    if (!out) {
      fs::remove(temp, error);
      throw PackError(fmt::format("{}: cannot be written", temp.string()));
    }
  }
  fs::rename(temp, path, error);
  if (error) {
    fs::remove(temp, error);
    throw PackError(fmt::format("{}: cannot be replaced: {}", path.string(), error.message()));
  }
}

void WriteFileAtomic(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // Views the same bytes as characters without copying them, and so selects the other overload.
  WriteFileAtomic(path,
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Returns an owner's labels as written, repeats included, or none if the member is absent. Only
// labels declared at the top of the layout are accepted, so a misspelt one stops the build.
std::vector<std::string> Labels(const json& owner, std::string_view where,
                                const std::set<std::string>& declared) {
  std::vector<std::string> labels;
  auto it = owner.find("labels");
  if (it == owner.end()) return labels;
  if (!it->is_array()) throw PackError(fmt::format("{}: \"labels\" is not an array", where));
  for (const json& l : *it) {
    if (!l.is_string()) throw PackError(fmt::format("{}: a label is not a string", where));
    const std::string label = l.get<std::string>();
    if (!declared.count(label)) {
      throw PackError(
          fmt::format("{}: unknown label \"{}\" (not in the layout's \"labels\")", where, label));
    }
    labels.push_back(label);
  }
  return labels;
}

// An empty text passes here; callers that need more check it themselves, as ParseLayout does for
// addresses.
std::string TextMember(const json& owner, const char* key, std::string_view where) {
  auto it = owner.find(key);
  if (it == owner.end() || !it->is_string()) {
    throw PackError(fmt::format("{}: \"{}\" missing or not a string", where, key));
  }
  return it->get<std::string>();
}

// Returns a reference into the owner, which must stay alive and unchanged while the array is used.
const json& ArrayMember(const json& owner, const char* key, std::string_view where) {
  auto it = owner.find(key);
  if (it == owner.end() || !it->is_array()) {
    throw PackError(fmt::format("{}: \"{}\" missing or not an array", where, key));
  }
  return *it;
}

// A layout path must stay inside the source tree: relative, '/'-separated plain components.
void CheckSourcePath(const std::string& path, std::string_view where) {
  if (path.empty() || path.front() == '/') {
    throw PackError(fmt::format("{}: path \"{}\" is not relative", where, path));
  }
  std::size_t start = 0;
  // Walks the parts between slashes. For "ui/a.txt" the first pass checks "ui" and moves start to
  // 3; the second finds no further slash, checks "a.txt" and then leaves. The exit test must
  // follow the check, or the last part would go unchecked.
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = std::string_view(path).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!ec::IsPlainFileName(part)) {
      throw PackError(
          fmt::format("{}: path \"{}\" has the part \"{}\", which is not a plain file "
                      "name",
                      where, path, part));
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
}

// Reads the layout and either returns it complete or throws at the first problem. It does not look
// at the source files; Build does that.
Layout ParseLayout(const fs::path& layoutPath) {
  const std::string name = layoutPath.filename().string();
  const std::string text = ReadFile(layoutPath, "layout");
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    throw PackError(fmt::format("layout {}: malformed JSON: {}", name, e.what()));
  }
  if (!j.is_object()) throw PackError(fmt::format("layout {}: expected a JSON object", name));
  CheckKeys(j, {"labels", "groups"}, "layout " + name);

  Layout layout;
  // Used for quick lookup and to detect repeats, while layout.labels keeps the order in which they
  // were written.
  std::set<std::string> declared;
  for (const json& l : ArrayMember(j, "labels", "layout " + name)) {
    if (!l.is_string() || l.get<std::string>().empty()) {
      throw PackError(fmt::format("layout {}: a declared label is not a non-empty string", name));
    }
    if (!declared.insert(l.get<std::string>()).second) {
      throw PackError(
          fmt::format("layout {}: label \"{}\" is declared twice", name, l.get<std::string>()));
    }
    layout.labels.push_back(l.get<std::string>());
  }

  // Kept outside the loop over groups, so bundle names and addresses must be unique across the
  // whole layout and not just within a group.
  std::set<std::string> bundleNames;
  std::map<std::string, std::string> addressOwner;  // address -> bundle
  for (const json& g : ArrayMember(j, "groups", "layout " + name)) {
    if (!g.is_object()) throw PackError(fmt::format("layout {}: a group is not an object", name));
    const std::string groupWhere = fmt::format("layout {}: group", name);
    const std::string groupName = TextMember(g, "name", groupWhere);
    const std::string gWhere = fmt::format("layout {}: group \"{}\"", name, groupName);
    CheckKeys(g, {"name", "labels", "bundles"}, gWhere);
    const std::vector<std::string> groupLabels = Labels(g, gWhere, declared);
    for (const json& b : ArrayMember(g, "bundles", gWhere)) {
      if (!b.is_object()) throw PackError(fmt::format("{}: a bundle is not an object", gWhere));
      LayoutBundle bundle;
      bundle.name = TextMember(b, "name", gWhere + ": bundle");
      const std::string bWhere = fmt::format("layout {}: bundle \"{}\"", name, bundle.name);
      if (!ec::IsPlainFileName(bundle.name)) {
        throw PackError(fmt::format("{}: the name is not a plain file name", bWhere));
      }
      CheckKeys(b, {"name", "packed", "labels", "files"}, bWhere);
      if (!bundleNames.insert(bundle.name).second) {
        throw PackError(fmt::format("{}: duplicate bundle name", bWhere));
      }
      if (auto p = b.find("packed"); p != b.end()) {
        if (!p->is_boolean())
          throw PackError(fmt::format("{}: \"packed\" is not a boolean", bWhere));
        bundle.packed = p->get<bool>();
      }
      // Labels are inherited downwards and added to, never removed. A group with "base", a bundle
      // with "ui" and a file with "base" give that file base, ui, base here, which Normalise later
      // reduces to one of each.
      bundle.labels = groupLabels;
      for (std::string& l : Labels(b, bWhere, declared)) bundle.labels.push_back(std::move(l));
      const json& files = ArrayMember(b, "files", bWhere);
      if (files.empty()) throw PackError(fmt::format("{}: no files", bWhere));
      for (const json& f : files) {
        LayoutFile file;
        if (f.is_string()) {
          file.path = f.get<std::string>();
        } else if (f.is_object()) {
          file.path = TextMember(f, "path", bWhere + ": file");
        } else {
          throw PackError(fmt::format("{}: a file is neither a path nor an object", bWhere));
        }
        const std::string fWhere = fmt::format("{}: file \"{}\"", bWhere, file.path);
        CheckSourcePath(file.path, fWhere);
        // The values set from here on are defaults derived from the path. An object entry may
        // replace the address, provider and code flag below, whereas its labels are added.
        file.address = std::string(DEFAULT_ADDRESS_PREFIX) + file.path;
        const bool isScene = file.path.size() > SCENE_SUFFIX.size() &&
                             file.path.compare(file.path.size() - SCENE_SUFFIX.size(),
                                               SCENE_SUFFIX.size(), SCENE_SUFFIX) == 0;
        file.provider = isScene ? ec::ResourceProvider::Scene : ec::ResourceProvider::TextAsset;
        file.labels = bundle.labels;
        // An explicit "code" wins in both directions: true checks a file with another ending, and
        // false exempts one ending in .dll.bytes.
        file.code = EndsWith(file.path, CODE_SUFFIX);
        if (f.is_object()) {
          CheckKeys(f, {"path", "address", "provider", "labels", "code"}, fWhere);
          if (auto c = f.find("code"); c != f.end()) {
            if (!c->is_boolean())
              throw PackError(fmt::format("{}: \"code\" is not a boolean", fWhere));
            file.code = c->get<bool>();
          }
          if (f.contains("address")) file.address = TextMember(f, "address", fWhere);
          if (f.contains("provider")) {
            const std::string providerName = TextMember(f, "provider", fWhere);
            const auto provider = ec::ProviderFromName(providerName);
            // The bundle provider is kept for the locations that Build creates for the archives
            // themselves.
            if (!provider || *provider == ec::ResourceProvider::Bundle) {
              throw PackError(fmt::format("{}: provider \"{}\" is not \"text\" or \"scene\"",
                                          fWhere, providerName));
            }
            file.provider = *provider;
          }
          for (std::string& l : Labels(f, fWhere, declared)) file.labels.push_back(std::move(l));
        }
        // Tested after the overrides, since the default address cannot be empty but one given in
        // the layout can.
        if (file.address.empty()) throw PackError(fmt::format("{}: empty address", fWhere));
        // Every label was declared before the groups were read, so this finds a clash wherever the
        // label is used.
        if (declared.count(file.address)) {
          throw PackError(fmt::format("{}: address \"{}\" is also a label", fWhere, file.address));
        }
        // If the address is already taken, emplace leaves the earlier entry alone, and it->second
        // names the bundle that holds it.
        auto [it, inserted] = addressOwner.emplace(file.address, bundle.name);
        if (!inserted) {
          throw PackError(fmt::format("{}: duplicate address \"{}\" (also in bundle \"{}\")",
                                      fWhere, file.address, it->second));
        }
        bundle.files.push_back(std::move(file));
      }
      layout.bundles.push_back(std::move(bundle));
    }
  }
  return layout;
}

// Labels in declaration order, each once, whatever order and repetition the layout used.
std::vector<std::string> Normalise(const std::vector<std::string>& labels,
                                   const std::vector<std::string>& declared) {
  std::vector<std::string> out;
  // Going through the declared labels on the outside gives both properties at once: with a, b, c
  // declared, the list c, a, c becomes a, c. The order in which a bundle or file lists its labels
  // therefore does not change the catalog's bytes or its hash.
  for (const std::string& d : declared) {
    for (const std::string& l : labels) {
      if (l == d) {
        out.push_back(d);
        break;
      }
    }
  }
  return out;
}

ec::CatalogSignature::SecretKey ReadSecretKey(const fs::path& path) {
  const auto key = ec::CatalogSignature::ParseSecretKey(ReadFile(path, "sign key"));
  // The key's text is never echoed: it is a secret.
  if (!key) throw PackError(fmt::format("sign key {}: not 128 hex digits", path.string()));
  return *key;
}

}  // namespace

// Everything is checked, packed and serialised in memory before the first write, so a bad layout,
// source file or key leaves the output directories untouched. The price is that all archives are
// held in memory together.
PackResult ContentPacker::Build(const PackOptions& options) {
  const Layout layout = ParseLayout(options.layout);
  std::optional<ec::CatalogSignature::SecretKey> secretKey;
  // Read ahead of the packing, so an unusable key fails the build early. Without a key the build
  // goes on and produces no signature.
  if (options.signKey) secretKey = ReadSecretKey(*options.signKey);

  std::error_code error;
  // The root is resolved in the same way as each file below; otherwise a symbolic link in the
  // root's own path would make its files look as if they were outside.
  const fs::path sourceRoot = fs::weakly_canonical(options.source, error);
  if (error || !fs::is_directory(sourceRoot)) {
    throw PackError(fmt::format("source {}: not a directory", options.source.string()));
  }

  PackResult result;
  ec::CatalogData catalog;
  catalog.labels = layout.labels;
  std::vector<std::vector<std::uint8_t>> archives;
  std::set<std::string> keys;
  for (const LayoutBundle& b : layout.bundles) {
    ec::BundleWriter writer(options.compressionLevel);
    for (const LayoutFile& f : b.files) {
      // CheckSourcePath has looked at the text of the path alone. Resolving it here follows
      // symbolic links as well: with the root /src, a link ui/a to /data/a gives the relative path
      // "../data/a", which is refused.
      const fs::path file = fs::weakly_canonical(sourceRoot / fs::path(f.path), error);
      const auto rel = file.lexically_relative(sourceRoot);
      if (error || rel.empty() || *rel.begin() == "..") {
        throw PackError(fmt::format("bundle \"{}\": source file \"{}\" lies outside the source",
                                    b.name, f.path));
      }
      if (!fs::is_regular_file(file)) {
        throw PackError(fmt::format("bundle \"{}\": source file \"{}\" (address \"{}\") is missing",
                                    b.name, f.path, f.address));
      }
      std::string bytes = ReadFile(file, "source file");
      if (f.code) CheckCode(f.path, bytes, b.name);
      writer.Add(f.address, std::string_view(bytes));
    }
    std::vector<std::uint8_t> archive = writer.Finish();
    const ec::Digest digest = ec::Sha256::Of(archive.data(), archive.size());
    PackedBundle packed{
        b.name, fmt::format("{}_{}.bundle", b.name, ec::Sha256::ToHex(digest).substr(0, 16)),
        archive.size(), b.packed};
    // The layout name alone was checked earlier; this covers the longer name that is really used
    // on disk.
    if (!ec::IsPlainFileName(packed.fileName)) {
      throw PackError(fmt::format("bundle \"{}\": file name \"{}\" is not a plain file name",
                                  b.name, packed.fileName));
    }
    ec::LocationData location;
    location.primaryKey = packed.fileName;
    location.internalId =
        fmt::format("{}/bundles/{}", ec::ContentSettings::CONTENT_ROOT, packed.fileName);
    location.provider = ec::ResourceProvider::Bundle;
    location.labels = Normalise(b.labels, layout.labels);
    // The size and digest are taken before the archive is moved away at the end of this pass.
    location.bundle = ec::BundleOptions{packed.fileName, archive.size(), digest};
    catalog.locations.push_back(std::move(location));
    keys.insert(packed.fileName);
    // Moved last, after the file name has been used. Each pass adds one entry here and one to
    // archives, so the same index refers to the same bundle in both when they are written.
    result.bundles.push_back(std::move(packed));
    archives.push_back(std::move(archive));
  }
  // A separate pass for two reasons: an address can be compared with all the bundle file names
  // once those are known, and the bundles fill the first catalog positions. With two bundles of
  // three files each, locations 0 and 1 are the bundles and 2 to 7 are the files.
  for (std::uint32_t bi = 0; bi < layout.bundles.size(); ++bi) {
    for (const LayoutFile& f : layout.bundles[bi].files) {
      if (keys.count(f.address)) {
        throw PackError(fmt::format("address \"{}\" collides with a bundle file name", f.address));
      }
      ec::LocationData location;
      location.primaryKey = f.address;
      location.internalId = f.address;  // the entry name inside its bundle
      location.provider = f.provider;
      // The index into layout.bundles is also the bundle's position in the catalog, because the
      // first pass added one location per bundle in that order. Adding other locations ahead of
      // them would break this link.
      location.dependencies = {bi};
      location.labels = Normalise(f.labels, layout.labels);
      catalog.locations.push_back(std::move(location));
    }
  }
  // Counts the bundles as well as the files, so eight for two bundles of three files each.
  result.locationCount = catalog.locations.size();

  std::vector<std::uint8_t> catalogBytes;
  try {
    catalogBytes = ec::Catalog::Serialize(catalog);
  } catch (const ec::ContentFormatError& e) {
    // Callers of this tool expect PackError, so a catalog that the format refuses is reported in
    // that form.
    throw PackError(e.what());
  }
  // Taken over the serialised bytes exactly as they are written later. The same digest gives the
  // file names, the hash in the settings and the value that is signed.
  const ec::Digest catalogDigest = ec::Sha256::Of(catalogBytes.data(), catalogBytes.size());
  const std::string hash = ec::Sha256::ToHex(catalogDigest);
  result.catalogHash = hash;
  std::string signatureText;
  if (secretKey) {
    signatureText =
        ec::CatalogSignature::ToFileText(ec::CatalogSignature::Sign(catalogDigest, *secretKey));
  }

  // The two settings files differ only in the root at the front of their ids. The signature id is
  // set only when a signature is also written, so the settings do not point to a missing file.
  auto settingsFor = [&](std::string_view root) {
    ec::ContentSettings s;
    s.catalogId = fmt::format("{}/catalog/{}", root, ec::ContentSettings::CatalogFileName(hash));
    s.catalogHash = hash;
    if (secretKey) {
      s.signatureId =
          fmt::format("{}/catalog/{}", root, ec::ContentSettings::SignatureFileName(hash));
    }
    return s.ToJson();
  };

  // Bundles first, the catalog and its settings last: a server that picks up the new
  // settings file finds everything it names already in place.
  for (std::size_t i = 0; i < archives.size(); ++i) {
    WriteFileAtomic(options.out / "bundles" / result.bundles[i].fileName, archives[i]);
  }
  const fs::path catalogDir = options.out / "catalog";
  // The signature is in place before the catalog it belongs to.
  if (secretKey) {
    WriteFileAtomic(catalogDir / ec::ContentSettings::SignatureFileName(hash), signatureText);
  }
  WriteFileAtomic(catalogDir / ec::ContentSettings::CatalogFileName(hash), catalogBytes);
  WriteFileAtomic(catalogDir / ec::ContentSettings::SettingsFileName(hash),
                  settingsFor(ec::ContentSettings::CONTENT_ROOT));

  // One file name per line in layout order, each with a line end. If no bundle is packed the text
  // is empty, and the list files are still written.
  std::string groupText;
  for (const PackedBundle& b : result.bundles) {
    if (b.packed) groupText += b.fileName + "\n";
  }
  // The packaged copy carries only the packed bundles but the same complete catalog, so it also
  // lists bundles that are not in this directory.
  if (options.packaged) {
    const fs::path& dir = *options.packaged;
    for (std::size_t i = 0; i < archives.size(); ++i) {
      if (result.bundles[i].packed) {
        WriteFileAtomic(dir / "bundles" / result.bundles[i].fileName, archives[i]);
      }
    }
    if (secretKey) {
      WriteFileAtomic(dir / "catalog" / ec::ContentSettings::SignatureFileName(hash),
                      signatureText);
    }
    WriteFileAtomic(dir / "catalog" / ec::ContentSettings::CatalogFileName(hash), catalogBytes);
    // Uses the package root, so the ids for the catalog and signature refer to the copies written
    // just above, not to the ones under options.out.
    WriteFileAtomic(dir / ec::ContentSettings::PACKAGED_FILE_NAME,
                    settingsFor(ec::ContentSettings::PACKAGE_ROOT));
    WriteFileAtomic(dir / GROUP_FILE, groupText);
  }
  // Independent of the packaged copy: either option may be given without the other.
  if (options.resources) WriteFileAtomic(*options.resources / GROUP_RESOURCE, groupText);
  return result;
}

}  // namespace velmor::tools::pack
