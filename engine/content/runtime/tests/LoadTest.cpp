/*
 * Loads assets and scenes from a started content system and compares the results with the source
 * files, the cache folder and the server's request counts. Most tests call Start() first and then
 * finish each load by running frames or with WaitForCompletion. Tests that need a setting or
 * cached files in place before initialisation arrange those first. Damaged files are made by
 * changing bytes while keeping the size, so that only the digest can give them away, or by cutting
 * a file short.
 */
#include <gtest/gtest.h>

#include "engine/content/runtime/CatalogFileLoad.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/content/runtime/tests/ContentFixture.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Task.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine::content::testing {
namespace {

class LoadTest : public ContentFixture {
 protected:
  // A failed ASSERT returns from this function only, which therefore has to return void; the
  // calling test runs on with the failure recorded.
  void Start() {
    Build();
    InstallPackedBundleHook();
    OperationHandle init = ContentSystem::StartInitialize();
    ASSERT_EQ(Finish(init), OperationStatus::Succeeded) << init.OperationException();
  }
};

TEST_F(LoadTest, TextAssetsComeFromPackedAndDownloadedBundles) {
  Start();
  auto code =
      ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/dll_update/Script.dll.bytes");
  ASSERT_EQ(Finish(code), OperationStatus::Succeeded) << code.OperationException();
  EXPECT_EQ(code.Result().text(), "print('hello')\n");
  // Zero requests for "core" show that its bundle was read from the package.
  EXPECT_EQ(server_->RequestCount(BundleUrlPath("core")), 0);

  // Not cached yet: downloaded first, then read.
  auto data = ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/data/first.bin");
  ASSERT_EQ(Finish(data), OperationStatus::Succeeded) << data.OperationException();
  EXPECT_EQ(data.Result().text(), ReadFile(source_ / "data/first.bin"));
  EXPECT_TRUE(fs::exists(CachePath("first")));

  // The synchronous form needs no frames.
  auto again = ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/data/first.bin");
  ASSERT_EQ(again.WaitForCompletion(), OperationStatus::Succeeded);
  EXPECT_EQ(again.Result().bytes, data.Result().bytes);
  // Both results are compared before this call, because the handle is no longer valid after it.
  ContentSystem::Release(again);
  EXPECT_FALSE(again.IsValid());
}

// A catalog too large to hold (here: any) is read from its file as used, and the content
// system answers from it as from one held whole: packed and downloaded assets, scenes by key.
TEST_F(LoadTest, ACatalogReadFromItsFileAsUsedLoadsTheSame) {
  // The limit is static and outlasts the test, so the destructor puts the default back, even when
  // an ASSERT leaves the test early. It has to be set before Start(), which is where the catalog
  // gets loaded.
  struct Limit {
    Limit() { CatalogFileLoad::SetHeldWholeUpTo(0); }
    ~Limit() { CatalogFileLoad::SetHeldWholeUpTo(CatalogFileLoad::HELD_WHOLE_UP_TO); }
  } limit;
  Start();
  ASSERT_TRUE(ContentState::Get().catalog);
  EXPECT_TRUE(ContentState::Get().catalog->catalog().Paged());
  auto code =
      ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/dll_update/Script.dll.bytes");
  ASSERT_EQ(Finish(code), OperationStatus::Succeeded) << code.OperationException();
  EXPECT_EQ(code.Result().text(), "print('hello')\n");
  auto data = ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/data/first.bin");
  ASSERT_EQ(Finish(data), OperationStatus::Succeeded) << data.OperationException();
  EXPECT_EQ(data.Result().text(), ReadFile(source_ / "data/first.bin"));
  EXPECT_TRUE(fs::exists(CachePath("first")));
  // The load above cached "first", the one bundle "default" has to download, so nothing is left to
  // fetch.
  EXPECT_EQ(ContentSystem::GetDownloadSize({"default"}), 0);
  const std::vector<ContentLocation> found = ContentSystem::Locate("GameScene");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].PrimaryKey(), "GameScene");
  ASSERT_EQ(found[0].DependencyCount(), 1u);
  EXPECT_TRUE(found[0].Dependencies()[0].Data());
  // Checked last, so that damage noticed during any of the reads above would show here.
  EXPECT_FALSE(ContentState::Get().catalog->catalog().Damaged());
}

TEST_F(LoadTest, TamperedPackedBundleIsNotHandedOut) {
  Start();
  const fs::path packed = package_ / "assets" / "bundles" / Bundle("core").fileName;
  std::string bytes = ReadFile(packed);
  // One byte near the end changes and the size does not. The file is rewritten after Start(), so
  // the load itself has to find the change.
  bytes[bytes.size() - 3] ^= 0x20;
  WriteFile(packed, bytes);
  auto code =
      ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/dll_update/Script.dll.bytes");
  EXPECT_EQ(code.WaitForCompletion(), OperationStatus::Failed);
  EXPECT_NE(code.OperationException().find("digest"), std::string::npos);
  EXPECT_EQ(code.ResultOrNull(), nullptr);
}

// A cached bundle whose bytes changed on disk (same size: bit rot, or a file changed behind
// our back) is found by the load, deleted and counted as not cached; one of another size
// never counts as cached at all. Either way the next download fetches it again.
TEST_F(LoadTest, RottenCachedBundlesAreDeletedAndFetchedAgain) {
  // Start() is not used here because the bad files must be in the cache before initialisation.
  Build();
  InstallPackedBundleHook();
  std::string rotten = ReadFile(RemoteBundlePath("first"));
  rotten[rotten.size() / 2] ^= 0x40;
  WriteFile(CachePath("first"), rotten);
  WriteFile(CachePath("second"), ReadFile(RemoteBundlePath("second")).substr(0, 100));
  OperationHandle init = ContentSystem::StartInitialize();
  ASSERT_EQ(Finish(init), OperationStatus::Succeeded) << init.OperationException();
  // "second" counts with its full size, not with what is missing beyond the 100 cached bytes;
  // "third" was never cached.
  EXPECT_EQ(ContentSystem::GetDownloadSize({"extra"}),
            static_cast<std::int64_t>(Bundle("second").size + Bundle("third").size));
  EXPECT_EQ(ContentSystem::GetDownloadSize({"default"}), 0);  // not found out before a load

  auto data = ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/data/first.bin");
  // The load that finds the damage fails and does not fetch a new copy by itself; it only clears
  // the way for the next load.
  EXPECT_EQ(Finish(data), OperationStatus::Failed);
  EXPECT_NE(data.OperationException().find("does not match its digest"), std::string::npos)
      << data.OperationException();
  EXPECT_FALSE(fs::exists(CachePath("first")));
  EXPECT_EQ(ContentSystem::GetDownloadSize({"default"}),
            static_cast<std::int64_t>(Bundle("first").size));

  auto again = ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/data/first.bin");
  ASSERT_EQ(Finish(again), OperationStatus::Succeeded) << again.OperationException();
  EXPECT_EQ(again.Result().text(), ReadFile(source_ / "data/first.bin"));
  // One request in all: the failed load asked the server for nothing, and the second load
  // downloaded the bundle once.
  EXPECT_EQ(server_->RequestCount(BundleUrlPath("first")), 1);
  EXPECT_EQ(ReadFile(CachePath("first")), ReadFile(RemoteBundlePath("first")));
}

// The asset is a reference into the load's result, so its text is copied into a string before the
// coroutine ends and its handle goes away. The prefix "raised: " tells an exception from loaded
// text.
Task<std::string> LoadMissing() {
  auto load = ContentSystem::StartAssetLoad<TextAsset>("Assets/AssetPackage/nothing.bytes");
  try {
    const TextAsset& asset = co_await load;
    co_return std::string(asset.text());
  } catch (const OperationError& e) {
    co_return std::string("raised: ") + e.what();
  }
}

TEST_F(LoadTest, AwaitingAFailedLoadRaises) {
  Start();
  Task<std::string> task = LoadMissing();
  ASSERT_TRUE(RunUntil([&] { return task.IsDone(); }));
  // With a start position of 0, rfind can match only at the beginning, so this tests that the text
  // starts with "raised: ".
  EXPECT_EQ(task.Result().rfind("raised: ", 0), 0u) << task.Result();
  EXPECT_NE(task.Result().find("nothing.bytes"), std::string::npos);
}

TEST_F(LoadTest, SceneWithDeferredActivationWaitsForActivate) {
  Start();
  // The false argument holds activation back: the handle completes with the scene loaded but not
  // yet active.
  auto load = ContentSystem::StartSceneLoad("GameScene", LoadSceneMode::Single, false, 100);
  ASSERT_EQ(Finish(load), OperationStatus::Succeeded) << load.OperationException();
  const LoadedScene& instance = load.Result();
  ASSERT_TRUE(instance.IsValid());
  // A few frames give a wrongly started activation time to show before the checks below.
  FrameLoop::Main().RunFrames(3);
  EXPECT_FALSE(instance.IsActivated());
  EXPECT_NE(SceneManager::Instance().GetActiveScene().name(), "GameScene");

  auto activation = instance.ActivateAsync();
  ASSERT_TRUE(RunUntil([&] { return activation->IsDone(); }));
  EXPECT_TRUE(instance.IsActivated());
  EXPECT_EQ(SceneManager::Instance().GetActiveScene().name(), "GameScene");
  EXPECT_TRUE(static_cast<bool>(SceneManager::Instance().GetActiveScene().FindRoot("GameRoot")));
}

TEST_F(LoadTest, SceneActivatingOnLoadCompletesWhenActive) {
  Start();
  auto load = ContentSystem::StartSceneLoad("GameScene");
  ASSERT_EQ(Finish(load), OperationStatus::Succeeded) << load.OperationException();
  EXPECT_TRUE(load.Result().IsActivated());
  EXPECT_FLOAT_EQ(load.PercentComplete(), 1.0f);

  // Loading the same key again in Additive mode has to end as Failed on the handle, not as an
  // exception from the call.
  auto additive = ContentSystem::StartSceneLoad("GameScene", LoadSceneMode::Additive);
  EXPECT_EQ(Finish(additive), OperationStatus::Failed);
}

}  // namespace
}  // namespace velmor::engine::content::testing
