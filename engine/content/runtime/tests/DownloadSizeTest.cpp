#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "engine/content/runtime/CatalogFileLoad.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/content/runtime/DownloadSizeOperation.h"
#include "engine/content/runtime/tests/ContentFixture.h"

namespace velmor::engine::content::testing {
namespace {

// The size query walked a few steps a frame over a catalog of a few hundred bundles: bundle
// mNNN holds mNNN_a.bin (label "odd" when NNN is odd) and mNNN_b.bin (label "third" when NNN
// is a multiple of 3), both in the group labelled "many".
class DownloadSizeTest : public ContentFixture {
 protected:
  static constexpr int COUNT = 240;
  static constexpr std::size_t AT_START = 8;
  static constexpr std::size_t PER_FRAME = 50;

  void SetUp() override {
    ContentFixture::SetUp();
    nlohmann::json bundles = nlohmann::json::array();
    for (int i = 0; i < COUNT; ++i) {
      nlohmann::json a = {{"path", Path(i, 'a')}, {"labels", nlohmann::json::array()}};
      nlohmann::json b = {{"path", Path(i, 'b')}, {"labels", nlohmann::json::array()}};
      if (i % 2 == 1) a["labels"].push_back("odd");
      if (i % 3 == 0) b["labels"].push_back("third");
      WriteFile(source_ / Path(i, 'a'), std::string(100 + i, 'a'));
      WriteFile(source_ / Path(i, 'b'), std::string(300 + i, 'b'));
      bundles.push_back({{"name", Name(i)}, {"files", {a, b}}});
    }
    nlohmann::json layout = nlohmann::json::parse(ReadFile(dir_ / "layout.json"));
    for (const char* label : {"many", "odd", "third"}) layout["labels"].push_back(label);
    layout["groups"].push_back({{"name", "many"}, {"labels", {"many"}}, {"bundles", bundles}});
    WriteFile(dir_ / "layout.json", layout.dump());
    Build();
    InstallPackedBundleHook();
    OperationHandle init = ContentSystem::StartInitialize();
    ASSERT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded) << init.OperationException();
  }

  static std::string Name(int i) { return fmt::format("m{:03}", i); }
  static std::string Path(int i, char part) { return fmt::format("many/m{:03}_{}.bin", i, part); }

  template <typename Pred>
  static std::set<std::string> Names(Pred pred) {
    std::set<std::string> names;
    for (int i = 0; i < COUNT; ++i) {
      if (pred(i)) names.insert(Name(i));
    }
    return names;
  }

  // The bytes of the named bundles that are not in `cached`.
  std::int64_t SizeOf(const std::set<std::string>& names, const std::set<std::string>& cached) {
    std::int64_t total = 0;
    for (const std::string& n : names) {
      if (!cached.count(n)) total += static_cast<std::int64_t>(Bundle(n).size);
    }
    return total;
  }

  // Runs a query walked AT_START steps at once and PER_FRAME a frame; its answer, and in
  // `frames` how many frames it took. The share walked never goes back and is 1 at the end.
  std::int64_t Walked(const std::vector<std::string>& keys, int& frames) {
    auto op = DownloadSizeOperation::Start(keys, AT_START, PER_FRAME);
    ContentHandle<std::int64_t> handle(op);
    frames = 0;
    float last = handle.PercentComplete();
    RunUntil([&] {
      const float now = handle.PercentComplete();
      EXPECT_GE(now, last);
      last = now;
      if (handle.IsDone()) return true;
      ++frames;
      return false;
    });
    EXPECT_EQ(handle.Status(), OperationStatus::Succeeded) << handle.OperationException();
    EXPECT_FLOAT_EQ(handle.PercentComplete(), 1.0f);
    const std::int64_t* result = handle.ResultOrNull();
    return result ? *result : -1;
  }
};

// Over several frames the query gives what the synchronous form gives, and what the catalog's
// bundles add up to: shared bundles and repeated keys counted once, unknown keys adding
// nothing, packed and cached bundles left out.
TEST_F(DownloadSizeTest, WalkedOverFramesItGivesTheSynchronousTotal) {
  const std::set<std::string> all = Names([](int) { return true; });
  const std::set<std::string> odd = Names([](int i) { return i % 2 == 1; });
  const std::set<std::string> third = Names([](int i) { return i % 3 == 0; });
  const std::set<std::string> seventh = {Name(7)};
  std::set<std::string> oddOrThird = odd;
  oddOrThird.insert(third.begin(), third.end());
  std::set<std::string> defaultAndThird = third;
  defaultAndThird.insert("first");  // "core" is packed
  struct Case {
    std::vector<std::string> keys;
    const std::set<std::string>& bundles;
    bool spansFrames;  // more steps than a frame's
  };
  const std::set<std::string> none;
  const Case cases[] = {
      {{"many"}, all, true},
      {{"odd", "third"}, oddOrThird, true},  // every sixth bundle is in both
      {{"odd", "no such key", "odd"}, odd, true},
      {{"default", "third"}, defaultAndThird, true},
      {{"Assets/AssetPackage/" + Path(7, 'a'), "many"}, all, true},
      {{"Assets/AssetPackage/" + Path(7, 'b')}, seventh, false},
      {{"no such key"}, none, false},
      {{}, none, false},
  };

  // Then with the "third" bundles cached.
  std::set<std::string> cached;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("round {}, keys {}", round, fmt::join(c.keys, ",")));
      int frames = 0;
      const std::int64_t expected = SizeOf(c.bundles, cached);
      EXPECT_EQ(Walked(c.keys, frames), expected);
      EXPECT_EQ(ContentSystem::GetDownloadSize(c.keys), expected);
      if (c.spansFrames) {
        EXPECT_GT(frames, 2);
      } else {
        EXPECT_LE(frames, 1);
      }
    }
    OperationHandle download = ContentSystem::StartBundleDownload({"third"});
    ASSERT_EQ(Finish(download), OperationStatus::Succeeded) << download.OperationException();
    cached = third;
  }

  // Waiting for it walks what is left at once, to the same answer.
  auto op = DownloadSizeOperation::Start({"many"}, AT_START, PER_FRAME);
  ContentHandle<std::int64_t> waited(op);
  EXPECT_LT(waited.PercentComplete(), 1.0f);
  EXPECT_EQ(waited.WaitForCompletion(), OperationStatus::Succeeded);
  EXPECT_EQ(waited.Result(), SizeOf(all, cached));
}

// A catalog read from its file as used gives its locations a block at a time: the walk
// crosses blocks (the "many" label names more locations than one holds) to the same totals.
TEST_F(DownloadSizeTest, ACatalogReadFromItsFileIsWalkedTheSame) {
  const std::int64_t many = ContentSystem::GetDownloadSize({"many"});
  const std::int64_t oddOrThird = ContentSystem::GetDownloadSize({"odd", "third"});
  struct Limit {
    Limit() { CatalogFileLoad::SetHeldWholeUpTo(0); }
    ~Limit() { CatalogFileLoad::SetHeldWholeUpTo(CatalogFileLoad::HELD_WHOLE_UP_TO); }
  } limit;
  OperationHandle init = ContentSystem::StartInitialize();
  ASSERT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded) << init.OperationException();
  ASSERT_TRUE(ContentState::Get().catalog->catalog().Paged());
  int frames = 0;
  EXPECT_EQ(Walked({"many"}, frames), many);
  EXPECT_EQ(Walked({"odd", "third"}, frames), oddOrThird);
  EXPECT_EQ(ContentSystem::GetDownloadSize({"many"}), many);
}

// With the bounds the system uses, a catalog this small is walked before the call returns:
// the answer is known at once (the launcher goes on in the same frame) and the handle
// completes in the next frame, not inside the call.
TEST_F(DownloadSizeTest, SmallCatalogIsAnsweredWhenTheCallReturns) {
  const std::int64_t expected = ContentSystem::GetDownloadSize({"many", "default"});
  ContentHandle<std::int64_t> size = ContentSystem::QueryDownloadSize({"many", "default"});
  EXPECT_FLOAT_EQ(size.PercentComplete(), 1.0f);
  EXPECT_FALSE(size.IsDone());
  int frames = 0;
  RunUntil([&] { return size.IsDone() || ++frames > 5; });
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(size.Status(), OperationStatus::Succeeded);
  EXPECT_EQ(size.Result(), expected);
}

// A re-initialise with the same catalog leaves a query running to its answer; another catalog
// installed before the answer fails it, saying why; a new query then answers for the new one.
TEST_F(DownloadSizeTest, AnotherCatalogMidWalkFailsTheQuery) {
  const std::int64_t before = ContentSystem::GetDownloadSize({"many"});
  const std::string oldHash = ContentSystem::CatalogHash();
  struct Case {
    const char* name;
    bool newCatalog;
  } cases[] = {{"same catalog", false}, {"another catalog", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentHandle<std::int64_t> size(DownloadSizeOperation::Start({"many"}, AT_START, PER_FRAME));
    int frames = 0;
    RunUntil([&] { return ++frames > 2; });
    ASSERT_LT(size.PercentComplete(), 1.0f);
    if (c.newCatalog) {
      WriteFile(source_ / Path(0, 'a'), std::string(5000, 'z'));  // a new catalog hash
      Build();
    }
    OperationHandle init = ContentSystem::StartInitialize();
    ASSERT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded) << init.OperationException();
    ASSERT_EQ(ContentSystem::CatalogHash() != oldHash, c.newCatalog);
    Finish(size);
    if (!c.newCatalog) {
      EXPECT_EQ(size.Status(), OperationStatus::Succeeded) << size.OperationException();
      EXPECT_EQ(size.Result(), before);
      continue;
    }
    EXPECT_EQ(size.Status(), OperationStatus::Failed);
    EXPECT_EQ(size.OperationException(), DownloadSizeOperation::CATALOG_CHANGED);
    EXPECT_EQ(size.ResultOrNull(), nullptr);
    int walked = 0;
    const std::int64_t after = Walked({"many"}, walked);
    EXPECT_EQ(after, ContentSystem::GetDownloadSize({"many"}));
    EXPECT_EQ(after, SizeOf(Names([](int) { return true; }), {}));
  }
}

}  // namespace
}  // namespace velmor::engine::content::testing
