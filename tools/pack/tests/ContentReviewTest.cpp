// velmor-pack's publishing helpers on real content roots: the version reply writer, the
// pre-publish check, the update diff and the catalog listing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/content/format/Catalog.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/ReplySignature.h"
#include "tools/pack/ContentPacker.h"
#include "tools/pack/ContentReview.h"
#include "tools/pack/KeyFiles.h"
#include "tools/pack/PackError.h"
#include "tools/pack/tests/PackCommand.h"
#include "tools/pack/VersionReply.h"

namespace velmor::tools::pack {
namespace {

namespace fs = std::filesystem;
namespace ec = velmor::engine::content;
using nlohmann::json;
using testing::HasSubstr;

// Binary mode hands back the bytes exactly as stored, which the signature and damage tests depend
// on. A file that cannot be opened reads as an empty string, not as an error.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next step can read it back. Missing parent folders are made first, and old text is replaced.
void Write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Three bundles come out of this: "core" and "texts" take the label "default" from their group,
// while "extras" names "extra" itself. The counts expected below (3 bundles, 2 for "default", 1
// for "extra") follow from it, so a change here changes them too.
const char* LAYOUT = R"({
  "labels": ["default", "extra"],
  "groups": [{"name": "base", "labels": ["default"], "bundles": [
    {"name": "core", "files": ["dll_update/Script.dll.bytes"]},
    {"name": "texts", "files": ["texts/a.txt"]}]},
   {"name": "more", "bundles": [
    {"name": "extras", "labels": ["extra"], "files": ["texts/b.txt"]}]}]
})";

// A source tree and a content root built from it, as a game team has them before publishing.
class ContentRootTest : public testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep tests that run side by side in separate processes out of
    // each other's folders.
    dir_ = fs::path(testing::TempDir()) /
           ("review_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    Write(dir_ / "src/dll_update/Script.dll.bytes", "print('hello')\n");
    Write(dir_ / "src/texts/a.txt", "alpha\n");
    Write(dir_ / "src/texts/b.txt", "beta\n");
    Write(dir_ / "layout.json", LAYOUT);
  }
  // A failed test's files stay for a look.
  void TearDown() override {
    if (HasFailure()) return;
    // The error_code overload does not throw on a file it cannot delete, so cleaning up does not
    // fail a test that passed.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Packs the sources as they are at the time of the call and returns the hash that names the
  // catalog file. Building twice into one root after a source change leaves two catalogs side by
  // side, which the reply test uses.
  std::string Build(const fs::path& root, bool sign = false) {
    PackOptions o;
    o.source = dir_ / "src";
    o.layout = dir_ / "layout.json";
    o.out = root / "update";
    if (sign) {
      // The key pair lives in dir_, outside the content root, and is made once per test. A root
      // that is wiped and rebuilt is therefore signed with the same key again.
      if (!fs::exists(dir_ / "key.secret")) {
        KeyFiles::Generate(dir_ / "key.public", dir_ / "key.secret", false);
      }
      o.signKey = dir_ / "key.secret";
    }
    return ContentPacker::Build(o).catalogHash;
  }

  fs::path Root() const { return dir_ / "root"; }

  ReplyOptions Reply() const {
    ReplyOptions r;
    r.root = Root();
    r.appVersion = "1.2.0";
    return r;
  }

  json ReadReply() const { return json::parse(Read(Root() / "version/default.json")); }

  // The bundle file of the catalog `hash` whose name starts with `name`.
  fs::path BundleFile(const std::string& hash, const std::string& name) const {
    const ec::Catalog catalog =
        ec::Catalog::FromFile((Root() / "update/catalog" / (hash + ".bundle")).string());
    for (std::uint32_t b = 0; b < catalog.BundleCount(); ++b) {
      const std::string file(catalog.Bundle(b).fileName);
      // rfind at position 0 is a starts-with test. The added underscore makes the whole bundle
      // name count: "text" would not match a file that starts with "texts_".
      if (file.rfind(name + "_", 0) == 0) return Root() / "update/bundles" / file;
    }
    // FAIL() returns void and cannot be used in a function with a result, so the failure is
    // recorded and the caller goes on with an empty path.
    ADD_FAILURE() << "no bundle " << name;
    return {};
  }

  fs::path dir_;
};

TEST_F(ContentRootTest, ReplySelectsTheBuiltCatalogAndUpdatesOnlyTheMembersNamed) {
  const std::string first = Build(Root());
  // A new reply needs the application version it offers.
  ReplyOptions noVersion = Reply();
  noVersion.appVersion.clear();
  EXPECT_THROW(VersionReply::Write(noVersion), PackError);
  // A refused write must leave no reply behind; otherwise the next call would find one and not
  // count as created.
  EXPECT_FALSE(fs::exists(Root() / "version/default.json"));

  const ReplyResult created = VersionReply::Write(Reply());
  EXPECT_TRUE(created.created);
  EXPECT_EQ(created.hash, first);
  json reply = ReadReply();
  for (const char* m : {"hash", "dev_hash", "hash_ios", "hash_ios_dev"}) {
    EXPECT_EQ(reply["versionData"][m], first) << m;
  }
  EXPECT_EQ(reply["versionData"]["catalog_url"], "{ServerBase}/update/catalog/");
  EXPECT_EQ(reply["apkData"]["version"], "1.2.0");

  // A hand-edited notice survives; a second catalog goes to the iOS members only.
  reply["versionData"]["notice"] = "maintenance at 10:00";
  Write(Root() / "version/default.json", reply.dump(2));
  Write(dir_ / "src/texts/a.txt", "alpha, changed\n");
  const std::string second = Build(Root());
  // Everything below tells the two builds apart by hash, so equal hashes must stop the test here.
  ASSERT_NE(second, first);

  ReplyOptions ambiguous = Reply();
  try {
    // With two catalogs in the folder there is no single one to pick, and the error has to list
    // both so that the user can choose one for --hash.
    VersionReply::Write(ambiguous);
    ADD_FAILURE() << "two catalogs and no --hash accepted";
  } catch (const PackError& e) {
    EXPECT_THAT(e.what(), HasSubstr("2 catalogs"));
    EXPECT_THAT(e.what(), HasSubstr(first));
    EXPECT_THAT(e.what(), HasSubstr(second));
  }

  ReplyOptions ios = Reply();
  ios.hash = second;
  // hash and dev_hash are left out, so they must still hold the first catalog afterwards: the
  // write changes the existing reply and does not start afresh.
  ios.members = {"hash_ios", "hash_ios_dev"};
  ios.appVersion.clear();  // an existing reply keeps its version
  // This address ends in a slash, and the expected catalog_url has one slash before "update", so
  // the join must not double it.
  ios.baseUrl = "https://cdn.example.test/game/";
  EXPECT_FALSE(VersionReply::Write(ios).created);
  reply = ReadReply();
  EXPECT_EQ(reply["versionData"]["hash"], first);
  EXPECT_EQ(reply["versionData"]["dev_hash"], first);
  EXPECT_EQ(reply["versionData"]["hash_ios"], second);
  EXPECT_EQ(reply["versionData"]["hash_ios_dev"], second);
  EXPECT_EQ(reply["versionData"]["notice"], "maintenance at 10:00");
  EXPECT_EQ(reply["versionData"]["catalog_url"], "https://cdn.example.test/game/update/catalog/");
  EXPECT_EQ(reply["apkData"]["version"], "1.2.0");
}

TEST_F(ContentRootTest, ReplyRefusesWhatWouldPointPlayersNowhere) {
  // One valid root serves all cases, so a refusal comes from the case's own change.
  const std::string hash = Build(Root());
  struct Case {
    const char* name;
    std::function<void(ReplyOptions&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"unknown hash", [](ReplyOptions& r) { r.hash = std::string(64, 'a'); },
       "no catalog aaaa"},
      {"unknown member", [](ReplyOptions& r) { r.members = {"hash_android"}; },
       "unknown reply member \"hash_android\""},
      {"base URL without scheme", [](ReplyOptions& r) { r.baseUrl = "cdn.example.test"; },
       "not an http:// or https:// address"},
      {"base URL of another scheme", [](ReplyOptions& r) { r.baseUrl = "ftp://cdn.example.test"; },
       "not an http:// or https:// address"},
      {"no content root", [this](ReplyOptions& r) { r.root = dir_ / "nowhere"; },
       "no catalog under update/catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyOptions r = Reply();
    c.change(r);
    try {
      VersionReply::Write(r);
      ADD_FAILURE() << "accepted";
    } catch (const PackError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_FALSE(fs::exists(Root() / "version/default.json"));
  }
  // The scheme is compared without regard to case. This write succeeds and creates the reply file,
  // so it has to follow the loop, which expects none.
  ReplyOptions upper = Reply();
  upper.baseUrl = "HTTPS://cdn.example.test";
  EXPECT_NO_THROW(VersionReply::Write(upper));
  EXPECT_EQ(ReadReply()["versionData"]["hash"], hash);
}

TEST_F(ContentRootTest, SignedReplyIsTheFinalBodyWithAnEnvelopeOfTheKey) {
  Build(Root());
  KeyFiles::Generate(dir_ / "reply.public", dir_ / "reply.secret", false);
  const auto publicKey = ec::CatalogSignature::ParsePublicKey(Read(dir_ / "reply.public"));
  // publicKey is dereferenced below, so a key that does not parse must end the test here.
  ASSERT_TRUE(publicKey);

  // The bytes served must be the bytes signed: no placeholder may be left to fill in.
  ReplyOptions unnamed = Reply();
  unnamed.signKey = dir_ / "reply.secret";
  EXPECT_THROW(VersionReply::Write(unnamed), PackError);
  EXPECT_FALSE(fs::exists(Root() / "version/default.json.sig"));

  ReplyOptions signedReply = unnamed;
  signedReply.baseUrl = "https://cdn.example.test";
  signedReply.validDays = 7;
  const ReplyResult first = VersionReply::Write(signedReply);
  const std::string body = Read(Root() / "version/default.json");
  EXPECT_EQ(body.find("{ServerBase}"), std::string::npos);
  const std::string envelope = Read(Root() / "version/default.json.sig");
  ec::ReplyEnvelope accepted;
  // expires - 60 is a moment one minute before the end of the seven days, so the check does not
  // depend on how long the test takes.
  EXPECT_EQ(ec::ReplySignature::Check(body, envelope, *publicKey, first.expires - 60, 0, &accepted),
            ec::ReplyCheck::Valid);
  EXPECT_EQ(accepted.counter, first.counter);
  // 7 * 24 * 60 * 60 is 604800 seconds. The expiry lies exactly that far past the counter, so the
  // counter of a first reply is itself a time in seconds.
  EXPECT_EQ(first.expires - static_cast<std::int64_t>(first.counter), 7 * 24 * 60 * 60);

  // Each new reply counts up, even within the same second.
  const ReplyResult second = VersionReply::Write(signedReply);
  EXPECT_EQ(second.counter, first.counter + 1);

  // An unsigned reply written later takes the stale envelope away.
  ReplyOptions plain = Reply();
  // The old envelope covers the old body, and this write puts the placeholder address back in, so
  // the two would no longer match.
  VersionReply::Write(plain);
  EXPECT_FALSE(fs::exists(Root() / "version/default.json.sig"));
}

TEST_F(ContentRootTest, CheckPassesABuiltRootAndNamesEachDamage) {
  const std::string hash = Build(Root(), /*sign=*/true);
  VersionReply::Write(Reply());
  CheckOptions options{Root(), dir_ / "key.public"};
  const CheckReport good = ContentReview::Check(options);
  EXPECT_TRUE(good.Ok()) << testing::PrintToString(good.problems);
  EXPECT_EQ(good.catalogs, 1u);
  EXPECT_EQ(good.bundles, 3u);
  EXPECT_EQ(good.replies, 1u);

  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* problem;
  };
  // Worked out once and used again after the rebuilds in the loop. That holds because the sources
  // do not change, so a rebuild gives the same hash and file name.
  const std::string catalogFile = (Root() / "update/catalog" / (hash + ".bundle")).string();
  const Case cases[] = {
      {"bundle byte changed",
       [&] {
         std::string b = Read(BundleFile(hash, "texts"));
         // Flips one bit in the middle and keeps the length, so a size comparison cannot find it;
         // the contents have to be compared.
         b[b.size() / 2] ^= 0x01;
         Write(BundleFile(hash, "texts"), b);
       },
       "does not match the catalog's"},
      {"bundle cut short",
       [&] {
         std::string b = Read(BundleFile(hash, "core"));
         Write(BundleFile(hash, "core"), b.substr(0, b.size() - 1));
       },
       "the catalog says"},
      {"bundle missing", [&] { fs::remove(BundleFile(hash, "extras")); }, "missing (catalog"},
      {"catalog changed",
       [&] {
         std::string c = Read(catalogFile);
         // The file keeps its name while its contents change, so the hash in the name no longer
         // fits.
         c.back() ^= 0x01;
         Write(catalogFile, c);
       },
       "not the hash its name gives"},
      {"signature of another key",
       [&] {
         KeyFiles::Generate(dir_ / "other.public", dir_ / "other.secret", false);
         // The root stays untouched. The public key that options points to is swapped, so a good
         // signature is checked against the wrong key.
         fs::copy_file(dir_ / "other.public", dir_ / "key.public",
                       fs::copy_options::overwrite_existing);
       },
       "signature does not match"},
      {"reply names a catalog that is not there",
       [&] {
         json r = ReadReply();
         r["versionData"]["dev_hash"] = std::string(64, 'b');
         Write(Root() / "version/default.json", r.dump());
       },
       "\"dev_hash\" names catalog bbbb"},
      {"reply malformed", [&] { Write(Root() / "version/qa.json", "{\"versionData\":"); },
       "version/qa.json: malformed JSON"},
  };
  // Saved before the loop because one case overwrites the file. The secret key is not touched, so
  // Build goes on signing with the pair this belongs to.
  const std::string publicKey = Read(dir_ / "key.public");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Damage must not pile up: the root is wiped, the key restored and everything rebuilt before
    // the next damage is done.
    fs::remove_all(Root());
    Write(dir_ / "key.public", publicKey);
    fs::remove(dir_ / "other.public");
    fs::remove(dir_ / "other.secret");
    Build(Root(), true);
    VersionReply::Write(Reply());
    c.damage();
    const CheckReport report = ContentReview::Check(options);
    EXPECT_FALSE(report.Ok());
    // One damage may raise more than one problem, so it is enough that the expected one is among
    // them.
    EXPECT_THAT(report.problems, testing::Contains(HasSubstr(c.problem)));
  }
}

TEST_F(ContentRootTest, CheckWithAKeyRefusesAnUnsignedRootAndWarnsOfEmptyMembers) {
  Build(Root());
  KeyFiles::Generate(dir_ / "key.public", dir_ / "key.secret", false);
  ReplyOptions android = Reply();
  // Leaves both iOS members without a hash. That is a warning and not a problem, so Ok() is still
  // true below.
  android.members = {"hash", "dev_hash"};
  VersionReply::Write(android);

  const CheckReport unkeyed = ContentReview::Check({Root(), std::nullopt});
  EXPECT_TRUE(unkeyed.Ok()) << testing::PrintToString(unkeyed.problems);
  EXPECT_THAT(unkeyed.warnings, testing::Contains(HasSubstr("\"hash_ios\" is empty")));

  const CheckReport keyed = ContentReview::Check({Root(), dir_ / "key.public"});
  EXPECT_THAT(keyed.problems, testing::Contains(HasSubstr("not signed, but a public key")));

  const CheckReport notRoot = ContentReview::Check({dir_ / "src", std::nullopt});
  EXPECT_THAT(notRoot.problems, testing::Contains(HasSubstr("no update/catalog folder")));
}

TEST_F(ContentRootTest, DiffListsOnlyTheBundlesAPlayerOfTheOldBuildLacks) {
  const fs::path oldRoot = dir_ / "old";
  Build(oldRoot);
  // b.txt is packed in "extras" alone, so "core" and "texts" keep their file names.
  Write(dir_ / "src/texts/b.txt", "beta, second edition\n");
  const std::string newHash = Build(Root());
  const ec::Catalog oldCatalog = ContentReview::LoadCatalog(oldRoot);
  const ec::Catalog newCatalog = ContentReview::LoadCatalog(
      Root() / "update/catalog" / (newHash + ".bundle"));

  const DiffReport all = ContentReview::Diff(oldCatalog, newCatalog);
  ASSERT_EQ(all.download.size(), 1u);
  EXPECT_EQ(all.download[0].fileName, BundleFile(newHash, "extras").filename().string());
  EXPECT_EQ(all.downloadBytes, fs::file_size(BundleFile(newHash, "extras")));
  EXPECT_EQ(all.kept, 2u);
  // The changed bundle counts on both sides: its new file is a download and its old file is
  // dropped.
  ASSERT_EQ(all.dropped.size(), 1u);
  EXPECT_THAT(all.dropped[0].fileName, testing::StartsWith("extras_"));

  // A player who only needs "default" downloads nothing.
  const DiffReport defaults = ContentReview::Diff(oldCatalog, newCatalog, "default");
  EXPECT_TRUE(defaults.download.empty());
  EXPECT_EQ(defaults.kept, 2u);
  // An unknown label is an error, because an empty result would read as nothing to download.
  EXPECT_THROW(ContentReview::Diff(oldCatalog, newCatalog, "nope"), PackError);

  // From nothing, everything is downloaded.
  const DiffReport fresh = ContentReview::Diff(ec::Catalog(), newCatalog);
  EXPECT_EQ(fresh.download.size(), 3u);
  EXPECT_EQ(fresh.downloadBytes, fresh.newBytes);
}

TEST_F(ContentRootTest, InspectListsLabelsAndBundlesWithSizes) {
  const std::string hash = Build(Root());
  const std::vector<std::string> lines =
      ContentReview::Inspect(ContentReview::LoadCatalog(Root()));
  EXPECT_EQ(lines.front(), "catalog " + hash);
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("  default: 2 bundles")));
  // The comma pins the singular: "1 bundles" would not match.
  EXPECT_THAT(lines, testing::Contains(testing::StartsWith("  extra: 1 bundle,")));
  const std::string extras = BundleFile(hash, "extras").filename().string();
  // AllOf ties file name, size and label to one and the same line, so right values on different
  // lines do not pass.
  EXPECT_THAT(lines, testing::Contains(testing::AllOf(
                         HasSubstr(extras),
                         HasSubstr("(" + std::to_string(fs::file_size(Root() / "update/bundles" /
                                                                      extras)) +
                                   " bytes)"),
                         testing::EndsWith("labels: extra"))));
}


TEST_F(ContentRootTest, CommandLineExitStatusesTellUsageProblemsAndSuccessApart) {
  Build(Root());
  const std::string root = Root().string();
  struct Case {
    std::string args;
    int status;
    const char* output;
  };
  // The cases share one root and run in order. The first check sees no reply and still exits 0;
  // the reply command then writes one, and the second check finds the root ready. Status 1 is a
  // refused job, 2 a wrong command line.
  const Case cases[] = {
      {"check " + root, 0, "no version replies under version/"},  // a warning only
      {"reply " + root + " --app-version 1.0.0", 0, "wrote "},
      {"check " + root, 0, "ready to publish"},
      {"diff " + root + " " + root, 0, "download 0 of 3 bundles"},
      {"inspect " + root, 0, "labels (2):"},
      {"check", 2, "root is required"},
      {"reply " + root + " --members hash,nope", 1, "unknown reply member \"nope\""},
      {"frobnicate", 2, ""},
      {"--help", 0, "reply"},
      {"--version", 0, "velmor-pack 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto [status, output] = RunPack(c.args);
    EXPECT_THAT(output, HasSubstr(c.output));
    EXPECT_EQ(status, c.status) << output;
  }
  // Help reads on an 80-column terminal.
  ::setenv("COLUMNS", "80", 1);
  // The child program inherits COLUMNS from this process, so the width set above reaches its help
  // text.
  for (const char* help : {"--help", "reply --help", "build --help", "check --help"}) {
    const auto [status, output] = RunPack(help);
    EXPECT_EQ(status, 0) << help;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      // The usage line names the program as it was started: here by the build's path, which
      // is as long as the checkout's; a user runs it by name.
      const std::string exe = VELMOR_PACK_EXE;
      if (const std::size_t at = line.find(exe); at != std::string::npos) {
        line.replace(at, exe.size(), "velmor-pack");
      }
      EXPECT_LE(line.size(), 80u) << help << ": " << line;
    }
  }
}

}  // namespace
}  // namespace velmor::tools::pack
