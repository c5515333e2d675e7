/*
 * Builds small content trees in temporary folders and checks what the packer writes. The tests
 * share one source tree and one layout: each writes them out, runs a build, and reads the output
 * back through the engine's own readers or as raw bytes. They cover the file set and its naming,
 * equal output for equal input, signing, refused layouts, and the command line program run as a
 * separate command. Folders are recorded as they are made and removed at the end of the run,
 * unless a test failed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#include "engine/content/format/BundleReader.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "tools/pack/ContentPacker.h"
#include "tools/pack/KeyFiles.h"
#include "tools/pack/PackError.h"
#include "tools/pack/tests/PackCommand.h"

namespace velmor::tools::pack {
namespace {

namespace fs = std::filesystem;
namespace ec = velmor::engine::content;

// A missing file reads as empty text instead of failing, so a wrong path shows up as a mismatch in
// the comparison that follows.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Removes the directories TempDir made once the tests are over, unless one failed (its files
// stay for a look).
class TempDirs : public testing::Environment {
 public:
  // A static inside the function is built on first use, so the list exists whenever TempDir asks
  // for it, whatever the order in which globals are set up.
  static std::vector<fs::path>& Made() {
    static std::vector<fs::path> made;
    return made;
  }
  void TearDown() override {
    if (testing::UnitTest::GetInstance()->Failed()) return;
    std::error_code ignored;
    // Joining an empty part gives the path one trailing separator. The climb below does the same
    // to each parent, so the two compare equal whether or not the temporary folder was reported
    // with a separator.
    const fs::path root = (fs::path(testing::TempDir()) / "").lexically_normal();
    for (const fs::path& dir : Made()) {
      // Errors are ignored, as a folder may be listed more than once: the layout test makes the
      // same one for every case.
      fs::remove_all(dir, ignored);
      // A nested name leaves its (now empty) parents.
      for (fs::path up = dir.parent_path();
           (up / "").lexically_normal() != root && up.has_relative_path(); up = up.parent_path()) {
        // remove deletes only an empty folder, so the climb stops at the first parent that still
        // holds something. For "det_b_longer_path/nested" it removes "pack_det_b_longer_path" and
        // then reaches the root of the temporary folder. The test on the relative path ends the
        // loop at the file system's root, whose parent is itself.
        if (!fs::remove(up, ignored)) break;
      }
    }
  }
};
// The variable exists to run the registration before main starts. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may.
[[maybe_unused]] testing::Environment* const tempDirs =
    testing::AddGlobalTestEnvironment(new TempDirs);

// A fresh directory per test case (each case runs in its own process).
fs::path TempDir(const std::string& name) {
  // Only the last part gets the process id, so a name with a slash makes an outer folder without
  // one. Calling this twice with one name in one process empties and reuses the same folder.
  const fs::path dir =
      fs::path(testing::TempDir()) / ("pack_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  TempDirs::Made().push_back(dir);
  return dir;
}

// A map, so the files come in path order whatever the order here. LAYOUT does not use the broken
// script, so it lies unused in the source tree of the good builds and is packed only by the case
// that expects a compile error on its second line.
const std::map<std::string, std::string> SOURCE = {
    {"scenes/GameScene.scene.json", R"({"objects":[]})"},
    {"dll_update/Script.dll.bytes", "print('hello')\n"},
    // Not Lua: what a metadata file or a mistake looks like to the compiler.
    {"dll_update/Broken.dll.bytes", "local greeting =\n= 'hello'\n"},
    {"texts/a.txt", "alpha\n"},
    {"texts/b.txt", "beta\n"},
};

// Three bundles that differ in the ways the tests look at: "core" is the only packed one, "texts"
// gets its label from the group alone, and "extras" has a label of its own plus a file that adds
// "default". Files appear both as plain strings, which take the standard address, and as objects
// with settings of their own.
const char* LAYOUT = R"({
  "labels": ["default", "extra"],
  "groups": [
    {"name": "base", "labels": ["default"], "bundles": [
      {"name": "core", "packed": true, "files": [
        {"path": "scenes/GameScene.scene.json", "address": "GameScene"},
        "dll_update/Script.dll.bytes"]},
      {"name": "texts", "files": ["texts/a.txt"]}]},
    {"name": "more", "bundles": [
      {"name": "extras", "labels": ["extra"], "files": [
        {"path": "texts/b.txt", "labels": ["default"]}]}]}
  ]
})";

// Writes the source tree in the given order of files.
void WriteSource(const fs::path& dir, bool reverse) {
  // Copied out of the map because a map cannot be reordered. Creating the files in the opposite
  // order can change the order in which a directory lists them, which must not show in the output.
  std::vector<std::pair<std::string, std::string>> files(SOURCE.begin(), SOURCE.end());
  if (reverse) std::reverse(files.begin(), files.end());
  for (const auto& [path, text] : files) Write(dir / path, text);
}

// Sets every output folder but no sign key, so builds are unsigned unless a test adds one.
PackOptions Options(const fs::path& root) {
  PackOptions o;
  o.source = root / "src";
  o.layout = root / "layout.json";
  o.out = root / "out";
  o.packaged = root / "packaged";
  o.resources = root / "resources";
  return o;
}

// Maps each file's path relative to dir to its bytes, so trees under different roots can be
// compared with ==. Folders are left out, and an extra or missing file makes the maps differ.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().lexically_relative(dir).string()] = Read(e.path());
  }
  return files;
}

TEST(ContentPackerTest, BuildWritesBundlesCatalogSettingsAndPackagedCopies) {
  const fs::path root = TempDir("build");
  WriteSource(root / "src", false);
  Write(root / "layout.json", LAYOUT);
  const PackResult result = ContentPacker::Build(Options(root));
  const std::string& hash = result.catalogHash;

  // The catalog is named by the SHA-256 of its bytes.
  const fs::path catalogFile = root / "out/catalog" / (hash + ".bundle");
  const ec::Catalog catalog = ec::Catalog::FromFile(catalogFile.string());
  // The digest is computed again from the loaded catalog, so this ties the file's name to its
  // contents and not just to what Build returned.
  EXPECT_EQ(ec::Sha256::ToHex(catalog.ComputeDigest()), hash);

  const auto settings =
      ec::ContentSettings::Parse(Read(root / "out/catalog" / ("settings_" + hash + ".json")));
  EXPECT_EQ(settings.catalogHash, hash);
  EXPECT_EQ(settings.catalogKey, "ContentCatalog");
  // The placeholder is stored as it stands; the packaged settings checked further down name the
  // same catalog under {PackageRoot}.
  EXPECT_EQ(settings.catalogId, "{ContentRoot}/catalog/" + hash + ".bundle");
  EXPECT_EQ(settings.signatureId, "");

  // Every bundle file matches its request options, and its entries are the source files.
  ASSERT_EQ(catalog.BundleCount(), 3u);
  for (std::uint32_t i = 0; i < catalog.BundleCount(); ++i) {
    const ec::BundleView b = catalog.Bundle(i);
    const std::string bytes = Read(root / "out/bundles" / std::string(b.fileName));
    EXPECT_EQ(bytes.size(), b.size);
    EXPECT_EQ(ec::Sha256::Of(bytes), *b.digest);
    // The last 24 characters are an underscore, the first 16 hex digits of the digest and
    // ".bundle": 1 + 16 + 7. Changed contents therefore get a new file name.
    EXPECT_EQ(b.fileName.substr(b.fileName.size() - 24),
              "_" + ec::Sha256::ToHex(*b.digest).substr(0, 16) + ".bundle");
    EXPECT_EQ(catalog.Location(b.location).internalId,
              "{ContentRoot}/bundles/" + std::string(b.fileName));
  }
  const auto scene = catalog.FindAsset("GameScene", ec::ResourceProvider::Scene);
  ASSERT_TRUE(scene);
  // A scene depends on one location, that of its bundle; following it leads from the address to
  // the bundle file that is opened next.
  ASSERT_EQ(scene->dependencies.size(), 1u);
  const ec::BundleView core = catalog.Bundle(catalog.Location(scene->dependencies[0]).bundle);
  const auto coreReader =
      ec::BundleReader::FromFile((root / "out/bundles" / std::string(core.fileName)).string());
  // This file has no address in the layout, so it is found under "Assets/AssetPackage/" plus its
  // path, unlike the scene with its short address.
  const auto code = coreReader.Extract("Assets/AssetPackage/dll_update/Script.dll.bytes");
  EXPECT_EQ(std::string(code.begin(), code.end()), SOURCE.at("dll_update/Script.dll.bytes"));
  EXPECT_TRUE(
      catalog.FindAsset("Assets/AssetPackage/texts/a.txt", ec::ResourceProvider::TextAsset));

  // Labels: group and bundle labels reach every file; file labels add to them.
  ec::BundleSet set;
  catalog.CollectBundles("default", set);
  EXPECT_EQ(set.Size(), 3u);  // b.txt carries "default" through its own labels
  // Emptied so that the next count is for "extra" alone.
  set.Clear();
  catalog.CollectBundles("extra", set);
  ASSERT_EQ(set.Size(), 1u);
  EXPECT_EQ(catalog.Bundle(set.Members()[0]).fileName.substr(0, 7), "extras_");

  // Packaged copies: the packed bundle only, the same catalog, the group file.
  const std::string groupText = std::string(core.fileName) + "\n";
  // The group file lists one packed bundle per line, here just "core", with the same text in both
  // places.
  EXPECT_EQ(Read(root / "packaged/assetbundle.bytes"), groupText);
  EXPECT_EQ(Read(root / "resources/assetbundle.txt"), groupText);
  EXPECT_EQ(Read(root / "packaged/bundles" / std::string(core.fileName)),
            Read(root / "out/bundles" / std::string(core.fileName)));
  // Counts the folder's entries, so an unpacked bundle copied here by mistake fails the test even
  // though "core" is right.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "packaged/bundles"), {}), 1);
  // Both places hold the same catalog bytes, hence the same hash; only the settings files differ
  // in where they point.
  EXPECT_EQ(Read(root / "packaged/catalog" / (hash + ".bundle")), Read(catalogFile));
  const auto packagedSettings =
      ec::ContentSettings::Parse(Read(root / "packaged/content_settings.json"));
  EXPECT_EQ(packagedSettings.catalogId, "{PackageRoot}/catalog/" + hash + ".bundle");
  EXPECT_EQ(packagedSettings.catalogHash, hash);
}

TEST(ContentPackerTest, OutputIsIdenticalForCopiesInOtherFoldersAtOtherTimes) {
  const fs::path a = TempDir("det_a");
  // The second root differs from the first in length and depth, so a source path that leaked into
  // the output would make the trees differ.
  const fs::path b = TempDir("det_b_longer_path/nested");
  WriteSource(a / "src", false);
  WriteSource(b / "src", true);
  Write(a / "layout.json", LAYOUT);
  Write(b / "layout.json", LAYOUT);
  // Different modification times on every file of the second copy.
  for (const auto& e : fs::recursive_directory_iterator(b / "src")) {
    // Moved 30 hours back, so a modification time that found its way into a bundle or the catalog
    // would change its bytes.
    fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(30));
  }
  const PackResult ra = ContentPacker::Build(Options(a));
  const PackResult rb = ContentPacker::Build(Options(b));
  EXPECT_EQ(ra.catalogHash, rb.catalogHash);
  for (const char* part : {"out", "packaged", "resources"}) {
    SCOPED_TRACE(part);
    // Compares names and contents together, which also catches a file written by only one of the
    // two builds.
    EXPECT_EQ(Tree(a / part), Tree(b / part));
  }

  // A changed file changes its bundle's name and the catalog hash, and nothing else's bundle.
  Write(b / "src/texts/a.txt", "alpha, changed\n");
  const PackResult rc = ContentPacker::Build(Options(b));
  EXPECT_NE(rc.catalogHash, ra.catalogHash);
  // The result lists bundles in layout order: index 0 is "core", which does not hold the changed
  // file, and index 1 is "texts", which does.
  EXPECT_EQ(rc.bundles[0].fileName, ra.bundles[0].fileName);
  EXPECT_NE(rc.bundles[1].fileName, ra.bundles[1].fileName);
}

TEST(ContentPackerTest, SignedBuildWritesAVerifiableSignature) {
  const fs::path root = TempDir("sign");
  WriteSource(root / "src", false);
  Write(root / "layout.json", LAYOUT);
  // Makes a real key pair through the same code as the keygen command, so the hex files it writes
  // are also shown to be readable by the signer and the parser.
  KeyFiles::Generate(root / "catalog.pub", root / "catalog.key", false);
  // Masking with perms::all drops special bits such as setuid, so just the owner, group and other
  // bits are compared, and they must be 0600.
  EXPECT_EQ(fs::status(root / "catalog.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // An existing secret key is never overwritten by accident.
  EXPECT_THROW(KeyFiles::Generate(root / "other.pub", root / "catalog.key", false), PackError);

  PackOptions o = Options(root);
  o.signKey = root / "catalog.key";
  const PackResult result = ContentPacker::Build(o);
  const auto publicKey = ec::CatalogSignature::ParsePublicKey(Read(root / "catalog.pub"));
  ASSERT_TRUE(publicKey);
  // The signature is checked against the digest of the file as read back from disk, not the hash
  // Build reported.
  const auto digest = ec::Sha256::Of(Read(root / "out/catalog" / (result.catalogHash + ".bundle")));
  const std::string sig = Read(root / "out/catalog" / (result.catalogHash + ".sig"));
  EXPECT_EQ(ec::CatalogSignature::CheckFile(digest, sig, *publicKey), ec::SignatureCheck::Valid);
  // The packaged catalog is the same file, so it carries the same signature and needs no second
  // signing.
  EXPECT_EQ(Read(root / "packaged/catalog" / (result.catalogHash + ".sig")), sig);
  const auto settings = ec::ContentSettings::Parse(
      Read(root / "out/catalog" / ("settings_" + result.catalogHash + ".json")));
  // With a key the settings name the signature file; the unsigned build above expects this member
  // empty.
  EXPECT_EQ(settings.signatureId, "{ContentRoot}/catalog/" + result.catalogHash + ".sig");

  Write(root / "bad.key", "not a key");
  o.signKey = root / "bad.key";
  // Written out instead of EXPECT_THROW because the text of the error matters too: it must name
  // the key file and must not quote what is in it.
  try {
    ContentPacker::Build(o);
    ADD_FAILURE() << "accepted";
  } catch (const PackError& e) {
    EXPECT_EQ(std::string(e.what()).find("not a key"), std::string::npos);  // never echoed
    EXPECT_NE(std::string(e.what()).find("bad.key"), std::string::npos);
  }
}

// Runs the packer on one faulty layout after another and expects a PackError whose text contains
// the given fragment, so that an author can find the entry to correct. A layout that is accepted
// fails its case, and so does an error with other wording.
TEST(ContentPackerTest, BadLayoutsAreRefusedNamingTheCulprit) {
  struct Case {
    const char* name;
    std::string layout;
    const char* message;
  };
  // Wraps bundle entries in an otherwise valid layout with one group, "g", and by default the
  // single label "default", so the fault under test is the only one. That is why the label "extra"
  // counts as unknown in these cases.
  auto one = [](const std::string& bundles, const std::string& labels = R"(["default"])") {
    return R"({"labels":)" + labels + R"(,"groups":[{"name":"g","bundles":[)" + bundles + "]}]}";
  };
  // Fragments are kept short where the rest of the message belongs to a library, as with the
  // compile errors. Where several keys are misspelt the expected message lists them
  // alphabetically, although the layout gives "pakced" first.
  const Case cases[] = {
      {"malformed JSON", "{\"labels\": [", "malformed JSON"},
      {"no groups", R"({"labels":[]})", "\"groups\" missing"},
      {"missing source file", one(R"({"name":"a","files":["texts/none.txt"]})"),
       "source file \"texts/none.txt\" (address \"Assets/AssetPackage/texts/none.txt\") is "
       "missing"},
      {"duplicate address",
       one(R"({"name":"a","files":["texts/a.txt"]},{"name":"b","files":[{"path":"texts/b.txt","address":"Assets/AssetPackage/texts/a.txt"}]})"),
       "duplicate address \"Assets/AssetPackage/texts/a.txt\" (also in bundle \"a\")"},
      {"unknown label", one(R"({"name":"a","labels":["extra"],"files":["texts/a.txt"]})"),
       "bundle \"a\": unknown label \"extra\""},
      {"unknown file label",
       one(R"({"name":"a","files":[{"path":"texts/a.txt","labels":["nope"]}]})"),
       "file \"texts/a.txt\": unknown label \"nope\""},
      {"duplicate bundle name",
       one(R"({"name":"a","files":["texts/a.txt"]},{"name":"a","files":["texts/b.txt"]})"),
       "bundle \"a\": duplicate bundle name"},
      {"bundle name not plain", one(R"({"name":"../a","files":["texts/a.txt"]})"),
       "bundle \"../a\": the name is not a plain file name"},
      {"path leaving the source", one(R"({"name":"a","files":["../layout.json"]})"),
       "path \"../layout.json\" has the part \"..\""},
      {"absolute path", one(R"({"name":"a","files":["/etc/passwd"]})"), "is not relative"},
      {"label declared twice",
       one(R"({"name":"a","files":["texts/a.txt"]})", R"(["default","default"])"),
       "label \"default\" is declared twice"},
      {"address equal to a label",
       one(R"({"name":"a","files":[{"path":"texts/a.txt","address":"default"}]})"),
       "address \"default\" is also a label"},
      {"bundle provider for a file",
       one(R"({"name":"a","files":[{"path":"texts/a.txt","provider":"bundle"}]})"),
       "provider \"bundle\""},
      {"misspelt top-level key", R"({"labels":[],"groups":[],"lables":["x"]})",
       "layout layout.json: unknown key \"lables\" (known: \"labels\", \"groups\")"},
      {"misspelt group key",
       R"({"labels":["default"],"groups":[{"name":"g","label":["default"],"bundles":[]}]})",
       "group \"g\": unknown key \"label\""},
      {"misspelt bundle keys",
       one(R"({"name":"a","pakced":true,"lables":[],"files":["texts/a.txt"]})"),
       "bundle \"a\": unknown keys \"lables\", \"pakced\""},
      {"misspelt file key",
       one(R"({"name":"a","files":[{"path":"texts/a.txt","adress":"A"}]})"),
       "file \"texts/a.txt\": unknown key \"adress\""},
      {"game code with a syntax error",
       one(R"({"name":"a","files":["dll_update/Broken.dll.bytes"]})"),
       "bundle \"a\": game code does not compile: dll_update/Broken.dll.bytes:2:"},
      {"a text file declared as code",
       one(R"({"name":"a","files":[{"path":"texts/a.txt","code":true}]})"),
       "game code does not compile: texts/a.txt:"},
      {"code flag not a boolean",
       one(R"({"name":"a","files":[{"path":"texts/a.txt","code":"yes"}]})"),
       "\"code\" is not a boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same folder is emptied for each case, so the check after the build cannot be met or
    // spoilt by what an earlier case left.
    const fs::path root = TempDir("bad");
    WriteSource(root / "src", false);
    Write(root / "layout.json", c.layout);
    try {
      ContentPacker::Build(Options(root));
      ADD_FAILURE() << "accepted";
    } catch (const PackError& e) {
      // The full message is printed on a mismatch, since the fragment alone would not show what
      // was said instead.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(root / "out/catalog"));  // nothing half-built is published
  }
}


// Runs the real program, so it covers option parsing, the order of the printed lines and the exit
// status, which calls to ContentPacker::Build do not reach.
TEST(ContentPackerTest, CommandLinePrintsTheHashLastAndFailsWithAMessage) {
  const fs::path root = TempDir("cli");
  WriteSource(root / "src", false);
  Write(root / "layout.json", LAYOUT);
  const std::string common = "build --source " + (root / "src").string() + " --layout " +
                             (root / "layout.json").string() + " --out " + (root / "out").string();
  const auto [code, output] = RunPack(common);
  ASSERT_EQ(code, 0) << output;
  // The output ends in a newline, so the search starts at the character before it and finds the
  // newline that ends the previous line; what follows is the last line with its own newline.
  const auto lastLine = output.substr(output.rfind('\n', output.size() - 2) + 1);
  // "hash " is 5 characters, the digest 64 hex digits and the newline 1, so 70 in all; substr(5,
  // 64) then takes out just the digest.
  ASSERT_EQ(lastLine.size(), 5u + 64u + 1u) << output;
  EXPECT_EQ(lastLine.substr(0, 5), "hash ");
  EXPECT_TRUE(fs::exists(root / "out/catalog" / (lastLine.substr(5, 64) + ".bundle")));

  // The same command runs again over the first build's output, so the catalog from before is still
  // there and only the status and the message are checked.
  Write(root / "layout.json", "{");
  const auto [badCode, badOutput] = RunPack(common);
  EXPECT_NE(badCode, 0);
  // The program writes errors to standard error, so finding the text here relies on RunPack
  // returning that stream with the rest. The message names the layout by file name, without its
  // folder.
  EXPECT_NE(badOutput.find("layout layout.json: malformed JSON"), std::string::npos) << badOutput;
}

}  // namespace
}  // namespace velmor::tools::pack
