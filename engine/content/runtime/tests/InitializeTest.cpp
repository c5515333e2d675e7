/*
 * Starts the content system in many ways and checks how each start ends. Each test builds a
 * package and a server folder through the fixture, sets any hook or settings name before
 * StartInitialize, and then lets the returned handle finish. A packaged, a redirected, a cached
 * and a downloaded catalog all end in Succeeded, so the server's request counts are what tell them
 * apart. The failing starts are recognised by the text of the exception and by the logged error
 * lines.
 */
#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/runtime/tests/ContentFixture.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Task.h"

namespace velmor::engine::content::testing {
namespace {

using InitializeTest = ContentFixture;

// The word must have something in front of it: "x: catalog_y" counts, while "catalog_y" does not
// because it is found at 0. Only the first occurrence in a line is looked at, so a line that
// begins with the word is passed over even if the word comes again later.
bool HasCatalogLine(const std::vector<std::string>& errors) {
  for (const std::string& line : errors) {
    const auto at = line.find("catalog_");
    if (at != std::string::npos && at > 0) return true;
  }
  return false;
}

TEST_F(InitializeTest, StartsFromThePackagedCatalogThroughTheHook) {
  Build();
  InstallPackedBundleHook();
  OperationHandle init = ContentSystem::StartInitialize();
  bool called = false;
  init.Completed([&](const OperationHandle& h) {
    called = true;
    EXPECT_EQ(h.Status(), OperationStatus::Succeeded);
  });
  ASSERT_EQ(Finish(init), OperationStatus::Succeeded) << init.OperationException();
  // No frame runs between Finish and this check, so the callback has to be called no later than
  // the moment Finish sees the result.
  EXPECT_TRUE(called);
  EXPECT_EQ(ContentSystem::CatalogHash(), pack_.catalogHash);
  // ASSERT ends the test when fewer than two keys were recorded, which keeps the two index reads
  // below in range.
  ASSERT_GE(hookKeys_.size(), 2u);
  EXPECT_EQ(hookKeys_[0], "RuntimeData");
  EXPECT_EQ(hookKeys_[1], ContentSystem::MAIN_CATALOG_KEY);

  ASSERT_EQ(ContentSystem::Locators().size(), 1u);
  std::vector<ContentLocation> extra;
  ASSERT_TRUE(ContentSystem::Locators()[0]->Locate("extra", extra));
  // The two "extra" bundles and the asset in each of them.
  EXPECT_EQ(extra.size(), 4u);
  const std::vector<ContentLocation> scene = ContentSystem::Locate("GameScene");
  ASSERT_EQ(scene.size(), 1u);
  EXPECT_EQ(scene[0].ProviderId(), "scene");
  // The scene's own location has no bundle data; the bundle is reached through its single
  // dependency, checked next.
  EXPECT_EQ(scene[0].Data(), nullptr);
  ASSERT_EQ(scene[0].DependencyCount(), 1u);
  const ContentLocation core = scene[0].Dependencies()[0];
  ASSERT_NE(core.Data(), nullptr);
  EXPECT_EQ(core.Data()->fileName, Bundle("core").fileName);
  // Remote ids carry the content root of the player's host, not a placeholder.
  EXPECT_EQ(core.InternalId(), server_->Url(BundleUrlPath("core")));
  // A packaged start reads nothing from the server.
  EXPECT_EQ(server_->RequestCount("/update/catalog/" + pack_.catalogHash + ".bundle"), 0);
}

TEST_F(InitializeTest, HookRedirectsSettingsAndCatalogToFetchedFiles) {
  Build();
  // What the launcher does: the catalog files of a hash sit in its own folder, and the
  // packaged ones must not be used.
  const fs::path aa = data_ / "aa";
  const std::string hash = pack_.catalogHash;
  fs::create_directories(aa);
  fs::copy_file(serverRoot_ / "catalog" / ContentSettings::SettingsFileName(hash),
                aa / ContentSettings::SettingsFileName(hash));
  fs::copy_file(serverRoot_ / "catalog" / ContentSettings::CatalogFileName(hash),
                aa / ContentSettings::CatalogFileName(hash));
  // With this file gone, the start cannot succeed by falling back to it, so success depends on the
  // paths the hook returns.
  fs::remove(package_ / "assets" / ContentSettings::PACKAGED_FILE_NAME);
  // The lambda holds aa and hash by reference, so it may be called only while this test body is
  // running.
  ContentSystem::SetLocationRemapHook([&](const ContentLocation& l) {
    // Asking for null Data as well as the key keeps a location that carries bundle data from being
    // redirected, even if it had the same key.
    if (l.Data() == nullptr && l.PrimaryKey() == ContentSystem::SETTINGS_KEY) {
      return (aa / ContentSettings::SettingsFileName(hash)).string();
    }
    if (l.Data() == nullptr && l.PrimaryKey() == ContentSystem::MAIN_CATALOG_KEY) {
      return (aa / ContentSettings::CatalogFileName(hash)).string();
    }
    return std::string(l.InternalId());
  });
  OperationHandle init = ContentSystem::StartInitialize();
  ASSERT_EQ(Finish(init), OperationStatus::Succeeded) << init.OperationException();
  EXPECT_EQ(ContentSystem::CatalogHash(), hash);
  EXPECT_EQ(server_->RequestCount("/update/catalog/" + hash + ".bundle"), 0);

  // The catalog check has nothing remote to ask.
  auto check = ContentSystem::CheckCatalogs();
  ASSERT_EQ(Finish(check), OperationStatus::Succeeded);
  EXPECT_TRUE(check.Result().empty());
}

// Three starts share one cache folder, and the request count goes 1, 1, 2: the catalog is
// downloaded, then reused, then downloaded again once its hash file has been spoiled.
TEST_F(InitializeTest, RemoteCatalogIsCachedByHashAndReused) {
  Build();
  const std::string hash = pack_.catalogHash;
  ContentSystem::SetSettingsFileName(hash);  // a bare hash: the server's settings file
  const std::string catalogPath = "/update/catalog/" + hash + ".bundle";

  OperationHandle first = ContentSystem::StartInitialize();
  ASSERT_EQ(Finish(first), OperationStatus::Succeeded) << first.OperationException();
  EXPECT_EQ(server_->RequestCount(catalogPath), 1);
  const fs::path cache = ContentSystem::CatalogCachePath();
  // The cache holds two files for a hash: ".hash" contains the digest as text, and ".json" the
  // downloaded bytes unchanged, although the server's file ends in ".bundle".
  EXPECT_EQ(ReadFile(cache / (hash + ".hash")), hash);
  EXPECT_EQ(ReadFile(cache / (hash + ".json")),
            ReadFile(serverRoot_ / "catalog" / (hash + ".bundle")));

  OperationHandle second = ContentSystem::StartInitialize();
  ASSERT_EQ(Finish(second), OperationStatus::Succeeded);
  EXPECT_EQ(server_->RequestCount(catalogPath), 1) << "the cached copy should be used";

  // A ".hash" that names another digest makes the cached copy worthless.
  WriteFile(cache / (hash + ".hash"), std::string(64, '0'));
  OperationHandle third = ContentSystem::StartInitialize();
  ASSERT_EQ(Finish(third), OperationStatus::Succeeded);
  EXPECT_EQ(server_->RequestCount(catalogPath), 2);

  // The catalog check needs the server's hash file beside the catalog.
  auto missing = ContentSystem::CheckCatalogs();
  // The server folder has no ".hash" file yet, and the check reports that as a failure instead of
  // as "nothing new".
  EXPECT_EQ(Finish(missing), OperationStatus::Failed);
  // The line break at the end must not count as a difference: the check below still finds the
  // catalog current.
  WriteFile(serverRoot_ / "catalog" / (hash + ".hash"), hash + "\n");
  auto current = ContentSystem::CheckCatalogs();
  ASSERT_EQ(Finish(current), OperationStatus::Succeeded) << current.OperationException();
  EXPECT_TRUE(current.Result().empty());
  WriteFile(serverRoot_ / "catalog" / (hash + ".hash"), std::string(64, 'a'));
  auto newer = ContentSystem::CheckCatalogs();
  ASSERT_EQ(Finish(newer), OperationStatus::Succeeded);
  // The result names the catalog in use that is out of date, not the new hash of 64 'a's.
  EXPECT_EQ(newer.Result(), std::vector<std::string>{hash});
}

TEST_F(InitializeTest, SettingsFetchedForAHashMustNameThatCatalog) {
  Build();
  // The server answers the settings file of hash `asked` with those of another build: a
  // self-consistent pair, but not what was asked for.
  const std::string asked(64, 'c');
  const std::string real = ReadFile(serverRoot_ / "catalog" / ("settings_" + pack_.catalogHash + ".json"));
  WriteFile(serverRoot_ / "catalog" / ("settings_" + asked + ".json"), real);
  ContentSystem::SetSettingsFileName(asked);
  OperationHandle init = ContentSystem::StartInitialize();
  EXPECT_EQ(Finish(init), OperationStatus::Failed);
  EXPECT_NE(init.OperationException().find("digest mismatch"), std::string::npos)
      << init.OperationException();
  EXPECT_NE(init.OperationException().find(asked), std::string::npos);
  // Zero requests show that the mismatch stops the start before any catalog is fetched.
  EXPECT_EQ(server_->RequestCount("/update/catalog/" + pack_.catalogHash + ".bundle"), 0);
  EXPECT_FALSE(ContentSystem::IsInitialized());

  // Asked for by its own hash, the same file is fine.
  ContentSystem::SetSettingsFileName(pack_.catalogHash);
  // A failed start does not block a later one: setting the name again and calling StartInitialize
  // is enough.
  OperationHandle own = ContentSystem::StartInitialize();
  EXPECT_EQ(Finish(own), OperationStatus::Succeeded) << own.OperationException();
}

TEST_F(InitializeTest, CorruptedCatalogIsRefusedWithACatalogLine) {
  Build();
  const fs::path catalog = package_ / "assets" / "catalog" / (pack_.catalogHash + ".bundle");
  std::string bytes = ReadFile(catalog);
  // XOR with a non-zero value is certain to change the byte and leaves the length as it was, so
  // only a check of the contents can notice.
  bytes[bytes.size() / 2] ^= 0x5a;
  WriteFile(catalog, bytes);
  OperationHandle init = ContentSystem::StartInitialize();
  EXPECT_EQ(Finish(init), OperationStatus::Failed);
  EXPECT_NE(init.OperationException().find("digest mismatch"), std::string::npos);
  EXPECT_TRUE(HasCatalogLine(Errors()));
  EXPECT_FALSE(ContentSystem::IsInitialized());
}

// The package carries the same public key in all three cases and only the signing key varies, so
// the outcome depends on the signature alone.
TEST_F(InitializeTest, SignatureRulesWhenThePackageCarriesAKey) {
  CatalogSignature::PublicKey pub{}, otherPub{};
  CatalogSignature::SecretKey sec{}, otherSec{};
  CatalogSignature::GenerateKeyPair(pub, sec);
  CatalogSignature::GenerateKeyPair(otherPub, otherSec);
  const std::string pubHex = CatalogSignature::ToHex(pub.data(), pub.size());
  struct Case {
    const char* name;
    std::string signKey;
    bool ok;
  } cases[] = {
      {"signed with the package's key", CatalogSignature::ToHex(sec.data(), sec.size()), true},
      {"unsigned", "", false},
      {"signed with another key", CatalogSignature::ToHex(otherSec.data(), otherSec.size()), false},
  };
  for (const Case& c : cases) {
    // The checks in this loop are EXPECTs, so a failing case does not stop the later ones; the
    // trace adds the case's name to its failure message.
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the folders and the Application are cleared before Build;
    // files left by the case before could otherwise decide the result.
    fs::remove_all(package_);
    fs::remove_all(serverRoot_);
    Application::Reset();
    Build(pubHex, c.signKey);
    OperationHandle init = ContentSystem::StartInitialize();
    EXPECT_EQ(Finish(init), c.ok ? OperationStatus::Succeeded : OperationStatus::Failed)
        << init.OperationException();
    if (!c.ok) {
      EXPECT_NE(init.OperationException().find("catalog_"), std::string::npos);
      EXPECT_TRUE(HasCatalogLine(Errors()));
    }
  }
}

TEST_F(InitializeTest, WaitForCompletionNeedsNoFrames) {
  Build();
  OperationHandle init = ContentSystem::StartInitialize();
  EXPECT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded) << init.OperationException();
  auto size = ContentSystem::QueryDownloadSize({"default", "extra"});
  EXPECT_EQ(size.WaitForCompletion(), OperationStatus::Succeeded);
  EXPECT_GT(size.Result(), 0);
}

// A failed operation comes out of co_await as an OperationError, which is turned into text here so
// that the test can read it from the task's result. The text "no error" marks an unexpected
// success.
Task<std::string> AwaitInit() {
  OperationHandle init = ContentSystem::StartInitialize();
  try {
    co_await init;
  } catch (const OperationError& e) {
    co_return std::string(e.what());
  }
  co_return std::string("no error");
}

TEST_F(InitializeTest, AwaitingAFailedInitialiseRaises) {
  Build();
  ContentSystem::SetSettingsFileName("missing_settings.json");
  Task<std::string> task = AwaitInit();
  ASSERT_TRUE(RunUntil([&] { return task.IsDone(); }));
  EXPECT_NE(task.Result().find("missing_settings.json"), std::string::npos) << task.Result();
}

TEST_F(InitializeTest, DroppedHandleStillCompletesAndReportsThroughItsCallback) {
  Build();
  InstallPackedBundleHook();
  // Declared outside the block because the callback writes it by reference, possibly after the
  // handle is gone.
  bool succeeded = false;
  {
    OperationHandle init = ContentSystem::StartInitialize();
    init.Completed(
        [&](const OperationHandle& h) { succeeded = h.Status() == OperationStatus::Succeeded; });
  }  // nobody holds the handle any more
  // At most 600 frames are run, so an operation lost together with its handle fails this assertion
  // instead of hanging the test.
  ASSERT_TRUE(FrameLoop::Main().RunUntil([&] { return succeeded; }, 600));
  EXPECT_TRUE(ContentSystem::IsInitialized());
}

}  // namespace
}  // namespace velmor::engine::content::testing
