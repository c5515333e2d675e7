#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "engine/app/Application.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/content/runtime/DownloadOperation.h"
#include "engine/content/runtime/tests/ContentFixture.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/http/testing/TestServer.h"

namespace velmor::engine::content::testing {
namespace {

// For a test's length: the real clock at `fps`, `budget` for each frame's posted work whatever
// the last frame's took, and a count of the requests sent.
struct RealClockWithBudget {
  RealClockWithBudget(double fps, std::chrono::microseconds budget) {
    HttpClient::SetSendObserver([this](const HttpRequest&) { ++sent; });
    FrameLoop::Main().UseRealClock(fps);
    FrameLoop::Main().SetPostedWorkBudget(budget, budget, budget);
  }
  ~RealClockWithBudget() {
    FrameLoop::Main().SetPostedWorkBudget(FrameLoop::POSTED_WORK_MIN, FrameLoop::POSTED_WORK_STEP,
                                          FrameLoop::POSTED_WORK_MAX);
    FrameLoop::Main().UseFixedStep(0.02);
    HttpClient::SetSendObserver({});
  }
  RealClockWithBudget(const RealClockWithBudget&) = delete;
  RealClockWithBudget& operator=(const RealClockWithBudget&) = delete;
  std::atomic<int> sent{0};
};

class DownloadTest : public ContentFixture {
 protected:
  void Start() {
    Build();
    InstallPackedBundleHook();
    OperationHandle init = ContentSystem::StartInitialize();
    ASSERT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded) << init.OperationException();
  }
  std::int64_t Size(const std::string& name) {
    return static_cast<std::int64_t>(Bundle(name).size);
  }
  // Initialises again, as the next start of the host does.
  void Restart() {
    OperationHandle init = ContentSystem::StartInitialize();
    ASSERT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded) << init.OperationException();
  }
  // Re-initialises against another server (the ids expand at initialise).
  void SwitchTo(httptest::TestServer& server) {
    ContentSystem::SetContentRoot(server.Url("/update"));
    OperationHandle init = ContentSystem::StartInitialize();
    ASSERT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded) << init.OperationException();
  }
  // Adds the bundle "small" (label "small", address "Assets/AssetPackage/data/small.bin"),
  // whose whole body fits in one write of its part; call before Start().
  void AddSmallBundle() {
    std::mt19937 rng(7);
    std::string bytes(30000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    WriteFile(source_ / "data/small.bin", bytes);
    nlohmann::json layout = nlohmann::json::parse(ReadFile(dir_ / "layout.json"));
    layout["labels"].push_back("small");
    layout["groups"].push_back({{"name", "small"},
                                {"labels", {"small"}},
                                {"bundles", {{{"name", "small"}, {"files", {"data/small.bin"}}}}}});
    WriteFile(dir_ / "layout.json", layout.dump());
  }
  // Adds `count` small bundles "m0000"... (label "many"), one file each,
  // "Assets/AssetPackage/many/m0000.bin"...; call before Start().
  void AddManyBundles(int count) {
    nlohmann::json bundles = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
      const std::string path = fmt::format("many/m{:04}.bin", i);
      WriteFile(source_ / path, std::string(100 + i, static_cast<char>('a' + i % 26)));
      bundles.push_back({{"name", fmt::format("m{:04}", i)}, {"files", {path}}});
    }
    nlohmann::json layout = nlohmann::json::parse(ReadFile(dir_ / "layout.json"));
    layout["labels"].push_back("many");
    layout["groups"].push_back({{"name", "many"}, {"labels", {"many"}}, {"bundles", bundles}});
    WriteFile(dir_ / "layout.json", layout.dump());
  }
  // Each of AddManyBundles(count)'s bundles is in the cache as the server has it, fetched once.
  void ExpectManyLandedOnce(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = fmt::format("m{:04}", i);
      ASSERT_EQ(ReadFile(CachePath(name)), ReadFile(RemoteBundlePath(name))) << name;
      ASSERT_EQ(server_->RequestCount(BundleUrlPath(name)), 1) << name;
    }
  }
  // A server whose reply for `name` stops after `cut` of its bytes.
  std::unique_ptr<httptest::TestServer> CuttingServer(const std::string& name, std::size_t cut) {
    auto server = std::make_unique<httptest::TestServer>();
    server->ServeFolder("/update/", serverRoot_);
    httptest::TestServer::Reply reply;
    reply.body = ReadFile(RemoteBundlePath(name));
    reply.headers = {{"ETag", httptest::TestServer::ETagOf(RemoteBundlePath(name))}};
    reply.cutAfter = cut;
    server->SetReply(BundleUrlPath(name), reply);
    return server;
  }
};

TEST_F(DownloadTest, DownloadSizeCountsWhatIsNeitherCachedNorPacked) {
  Start();
  const std::int64_t first = Size("first"), second = Size("second"), third = Size("third");
  struct Case {
    std::vector<std::string> keys;
    std::int64_t expected;
  } before[] = {
      {{"default"}, first},  // "core" is packed
      {{"extra"}, second + third}, {{"default", "extra", "default"}, first + second + third},
      {{"GameScene"}, 0},          {{"Assets/AssetPackage/data/second.bin"}, second},
      {{"no such key"}, 0},
  };
  for (const Case& c : before) {
    EXPECT_EQ(ContentSystem::GetDownloadSize(c.keys), c.expected) << c.keys[0];
  }
  OperationHandle half =
      ContentSystem::StartBundleDownload({"Assets/AssetPackage/data/second.bin"});
  ASSERT_EQ(Finish(half), OperationStatus::Succeeded) << half.OperationException();
  EXPECT_EQ(ContentSystem::GetDownloadSize({"extra"}), third);
  EXPECT_EQ(ContentSystem::GetDownloadSize({"default", "extra"}), first + third);

  // A fresh start sees the cache through its one listing.
  OperationHandle again = ContentSystem::StartInitialize();
  ASSERT_EQ(again.WaitForCompletion(), OperationStatus::Succeeded);
  EXPECT_EQ(ContentSystem::GetDownloadSize({"extra"}), third);
}

TEST_F(DownloadTest, DownloadsSeveralBundlesWithSteadyProgress) {
  Start();
  server_->SetFolderRate(2'000'000);  // slow enough to watch the progress move
  std::vector<ContentLocation> locations;
  for (const char* label : {"default", "extra"}) {
    for (const ContentLocation& l : ContentSystem::Locate(label)) locations.push_back(l);
  }
  OperationHandle download = ContentSystem::StartBundleDownload(locations);
  const std::int64_t total = Size("first") + Size("second") + Size("third");
  std::vector<std::int64_t> seen;
  RunUntil([&] {
    const DownloadStatus s = download.GetDownloadStatus();
    seen.push_back(s.DownloadedBytes);
    EXPECT_EQ(s.TotalBytes, total);
    return download.IsDone();
  });
  ASSERT_EQ(download.Status(), OperationStatus::Succeeded) << download.OperationException();
  for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LE(seen[i - 1], seen[i]) << i;
  EXPECT_GT(seen.size(), 3u);
  const DownloadStatus done = download.GetDownloadStatus();
  EXPECT_TRUE(done.IsDone);
  EXPECT_EQ(done.DownloadedBytes, total);
  EXPECT_FLOAT_EQ(done.Percent(), 1.0f);
  for (const char* name : {"first", "second", "third"}) {
    EXPECT_EQ(ReadFile(CachePath(name)), ReadFile(RemoteBundlePath(name))) << name;
    EXPECT_FALSE(fs::exists(CachePath(name, ".part"))) << name;
    EXPECT_FALSE(fs::exists(CachePath(name, ".part.etag"))) << name;
  }
  EXPECT_EQ(server_->RequestCount(BundleUrlPath("core")), 0) << "packed bundles stay local";
  EXPECT_EQ(ContentSystem::GetDownloadSize({"default", "extra"}), 0);

  // Nothing left to fetch: done at once, no requests.
  OperationHandle again = ContentSystem::StartBundleDownload(locations);
  ASSERT_EQ(Finish(again), OperationStatus::Succeeded);
  EXPECT_EQ(again.GetDownloadStatus().TotalBytes, 0);
  EXPECT_EQ(server_->RequestCount(BundleUrlPath("first")), 1);
}

// Asking the hook ahead, a bounded number of bundles a call, leaves the size query nothing to
// ask; a new hook is asked again.
TEST_F(DownloadTest, HookAskedAheadLeavesTheSizeQueryNoCalls) {
  Start();
  const ContentSystem::LocationRemapHook packed = ContentSystem::GetLocationRemapHook();
  int calls = 0;
  auto counting = [&](const ContentLocation& l) {
    ++calls;
    return packed(l);
  };
  ContentSystem::SetLocationRemapHook(counting);
  int rounds = 0;
  while (!ContentSystem::AskHookAhead(1)) ++rounds;
  const int asked = calls;
  EXPECT_GE(asked, 4);  // core, first, second, third: none cached yet
  EXPECT_EQ(rounds, asked - 1);
  EXPECT_TRUE(ContentSystem::AskHookAhead(1));
  EXPECT_EQ(ContentSystem::GetDownloadSize({"default", "extra"}),
            Size("first") + Size("second") + Size("third"));
  EXPECT_EQ(calls, asked);

  ContentSystem::SetLocationRemapHook(counting);
  EXPECT_TRUE(ContentSystem::AskHookAhead());
  EXPECT_EQ(calls, 2 * asked);
}

// The compact list the launcher collects reads back as the locations it was given, in order,
// and downloads what they need, also after a re-initialise has replaced its catalog.
TEST_F(DownloadTest, LocationListReadsBackAndDownloadsWhatItsLocationsNeed) {
  Start();
  ContentLocationList list;
  std::vector<ContentLocation> expected;
  for (const char* label : {"default", "extra", "default"}) {  // repeats stay in the list
    const std::size_t before = list.size();
    const std::size_t added = ContentSystem::Locators()[0]->Locate(label, list);
    EXPECT_EQ(added, list.size() - before);
    for (const ContentLocation& l : ContentSystem::Locate(label)) expected.push_back(l);
  }
  EXPECT_EQ(ContentSystem::Locators()[0]->Locate("no such key", list), 0u);
  list.push_back(ContentSystem::Locate("GameScene")[0]);
  expected.push_back(ContentSystem::Locate("GameScene")[0]);
  list.emplace_back(ContentLocation::Kind::Settings, "own", "file:///nowhere");
  expected.emplace_back(ContentLocation::Kind::Settings, "own", "file:///nowhere");
  list.emplace_back();
  expected.emplace_back();
  ASSERT_EQ(list.size(), expected.size());
  std::size_t i = 0;
  for (const ContentLocation& l : list) {
    SCOPED_TRACE(i);
    EXPECT_EQ(l.PrimaryKey(), expected[i].PrimaryKey());
    EXPECT_EQ(l.InternalId(), expected[i].InternalId());
    EXPECT_EQ(l.ProviderId(), expected[i].ProviderId());
    EXPECT_EQ(l.CatalogIndex(), expected[i].CatalogIndex());
    EXPECT_EQ(l.DependencyCount(), expected[i].DependencyCount());
    EXPECT_EQ(l.Data() != nullptr, expected[i].Data() != nullptr);
    ++i;
  }
  EXPECT_EQ(i, expected.size());
  EXPECT_EQ(list.Others().size(), 2u);  // only the two that are no catalog's

  // A new catalog object: the list's indices are of the old one and go by key.
  Restart();
  OperationHandle download = ContentSystem::StartBundleDownload(list);
  const std::int64_t total = Size("first") + Size("second") + Size("third");
  EXPECT_EQ(download.GetDownloadStatus().TotalBytes, total);
  ASSERT_EQ(Finish(download), OperationStatus::Succeeded) << download.OperationException();
  EXPECT_EQ(download.GetDownloadStatus().DownloadedBytes, total);
  for (const char* name : {"first", "second", "third"}) {
    EXPECT_EQ(ReadFile(CachePath(name)), ReadFile(RemoteBundlePath(name))) << name;
  }
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.IndexedCatalog(), nullptr);
}

// A big part is written as it arrives; a small one in one go at its end, or, when it is cut
// off, with what came of it for the resume just the same.
TEST_F(DownloadTest, InterruptedDownloadResumesWithARange) {
  AddSmallBundle();
  Start();
  for (const std::string name : {"second", "small"}) {
    SCOPED_TRACE(name);
    const std::string address = "Assets/AssetPackage/data/" + name + ".bin";
    const std::size_t cut = static_cast<std::size_t>(Size(name) / 2);
    auto cutting = CuttingServer(name, cut);
    SwitchTo(*cutting);
    OperationHandle broken = ContentSystem::StartBundleDownload({address});
    ASSERT_EQ(Finish(broken), OperationStatus::Failed);
    EXPECT_NE(broken.OperationException().find(Bundle(name).fileName), std::string::npos);
    EXPECT_EQ(broken.GetDownloadStatus().ResumedBytes, 0);
    ASSERT_EQ(fs::file_size(CachePath(name, ".part")), cut);
    EXPECT_FALSE(fs::exists(CachePath(name)));

    SwitchTo(*server_);
    OperationHandle resumed = ContentSystem::StartBundleDownload({address});
    ASSERT_EQ(Finish(resumed), OperationStatus::Succeeded) << resumed.OperationException();
    const auto headers = server_->RequestHeaders(BundleUrlPath(name));
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].find("Range")->second, "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(headers[0].find("If-Range")->second,
              httptest::TestServer::ETagOf(RemoteBundlePath(name)));
    EXPECT_EQ(ReadFile(CachePath(name)), ReadFile(RemoteBundlePath(name)));
    EXPECT_EQ(resumed.GetDownloadStatus().DownloadedBytes, Size(name));
    // The part's bytes were on disk already: resumed, not fetched by this download.
    EXPECT_EQ(resumed.GetDownloadStatus().ResumedBytes, static_cast<std::int64_t>(cut));
    EXPECT_FALSE(fs::exists(CachePath(name, ".part")));
  }
}

TEST_F(DownloadTest, FullReplyToARangeRequestStartsTheFileOver) {
  Start();
  // A part from an older version of the file: its validator no longer matches.
  const std::string good = ReadFile(RemoteBundlePath("third"));
  fs::create_directories(ContentSystem::BundleCachePath());
  WriteFile(CachePath("third", ".part"), std::string(good.size() / 3, 'x'));
  WriteFile(CachePath("third", ".part.etag"), "\"stale\"");
  Restart();  // as left by an earlier run: found by the listing at initialise
  OperationHandle download =
      ContentSystem::StartBundleDownload({"Assets/AssetPackage/data/third.bin"});
  ASSERT_EQ(Finish(download), OperationStatus::Succeeded) << download.OperationException();
  EXPECT_EQ(server_->LastHeader(BundleUrlPath("third"), "If-Range"), "\"stale\"");
  EXPECT_EQ(ReadFile(CachePath("third")), good);
}

TEST_F(DownloadTest, RestartedPartKeepsTheNewValidatorWhenCutAgain) {
  Start();
  // An old part and its stale validator; the server answers with the whole, new file and
  // breaks off halfway. The part left behind must be resumable with the new validator only.
  const std::string good = ReadFile(RemoteBundlePath("third"));
  fs::create_directories(ContentSystem::BundleCachePath());
  WriteFile(CachePath("third", ".part"), std::string(good.size() / 3, 'x'));
  WriteFile(CachePath("third", ".part.etag"), "\"stale\"");
  Restart();  // as left by an earlier run: found by the listing at initialise
  const std::size_t cut = good.size() / 2;
  auto cutting = CuttingServer("third", cut);
  SwitchTo(*cutting);
  OperationHandle broken =
      ContentSystem::StartBundleDownload({"Assets/AssetPackage/data/third.bin"});
  ASSERT_EQ(Finish(broken), OperationStatus::Failed);
  EXPECT_EQ(ReadFile(CachePath("third", ".part")), good.substr(0, cut));
  EXPECT_EQ(ReadFile(CachePath("third", ".part.etag")),
            httptest::TestServer::ETagOf(RemoteBundlePath("third")));

  SwitchTo(*server_);
  OperationHandle resumed =
      ContentSystem::StartBundleDownload({"Assets/AssetPackage/data/third.bin"});
  ASSERT_EQ(Finish(resumed), OperationStatus::Succeeded) << resumed.OperationException();
  EXPECT_EQ(server_->LastHeader(BundleUrlPath("third"), "Range"),
            "bytes=" + std::to_string(cut) + "-");
  EXPECT_EQ(ReadFile(CachePath("third")), good);
  EXPECT_FALSE(fs::exists(CachePath("third", ".part.etag")));
}

// More bundles than the download keeps in flight: every one lands once, the progress adds up
// across the bundles that have ended, and a failure stops new starts but keeps what landed.
TEST_F(DownloadTest, ManySmallBundlesLandOnceEachWithProgressAddingUp) {
  constexpr int COUNT = 600;
  AddManyBundles(COUNT);
  Start();
  std::int64_t total = 0;
  for (int i = 0; i < COUNT; ++i) total += Size(fmt::format("m{:04}", i));
  ASSERT_EQ(ContentSystem::GetDownloadSize({"many"}), total);

  // One of them is refused: the operation fails naming it; the rest that landed stay.
  const std::string bad = fmt::format("m{:04}", COUNT / 2);
  server_->SetReply(BundleUrlPath(bad), httptest::TestServer::Reply::Of("").Status(404));
  OperationHandle first = ContentSystem::StartBundleDownload({"many"});
  ASSERT_EQ(Finish(first), OperationStatus::Failed);
  EXPECT_NE(first.OperationException().find(Bundle(bad).fileName), std::string::npos)
      << first.OperationException();
  const std::int64_t left = ContentSystem::GetDownloadSize({"many"});
  EXPECT_GE(left, Size(bad));
  EXPECT_LT(left, total) << "bundles that landed before the failure stay in the cache";

  server_->SetReply(BundleUrlPath(bad),
                    httptest::TestServer::Reply::Of(ReadFile(RemoteBundlePath(bad))));
  OperationHandle second = ContentSystem::StartBundleDownload({"many"});
  std::int64_t last = 0;
  RunUntil([&] {
    const DownloadStatus s = second.GetDownloadStatus();
    EXPECT_EQ(s.TotalBytes, left);
    EXPECT_GE(s.DownloadedBytes, last);
    last = s.DownloadedBytes;
    return second.IsDone();
  });
  ASSERT_EQ(second.Status(), OperationStatus::Succeeded) << second.OperationException();
  EXPECT_EQ(second.GetDownloadStatus().DownloadedBytes, left);
  EXPECT_EQ(ContentSystem::GetDownloadSize({"many"}), 0);
  for (int i = 0; i < COUNT; ++i) {
    const std::string name = fmt::format("m{:04}", i);
    ASSERT_EQ(ReadFile(CachePath(name)), ReadFile(RemoteBundlePath(name))) << name;
    // The bad one was asked twice, every other one once.
    ASSERT_EQ(server_->RequestCount(BundleUrlPath(name)), name == bad ? 2 : 1) << name;
  }
  for (const auto& entry : fs::directory_iterator(ContentSystem::BundleCachePath())) {
    EXPECT_EQ(entry.path().extension(), ".bundle") << entry.path();
  }
}

// With the real clock and no time at all for posted work, a frame runs one piece of it: the
// landed bundles are applied one a frame, the window of transfers fills a few at a time, the
// progress counts the verified bundles still waiting for their commits, and every bundle
// still lands once.
TEST_F(DownloadTest, WithNoTimeForPostedWorkBundlesLandOneAFrame) {
  constexpr int COUNT = 60;
  AddManyBundles(COUNT);
  Start();
  RealClockWithBudget clock(2000, std::chrono::microseconds(0));
  std::atomic<int>& sent = clock.sent;
  auto address = [](int i) { return fmt::format("Assets/AssetPackage/many/m{:04}.bin", i); };
  std::vector<bool> landed(COUNT, false);
  int landedCount = 0;
  int mostInAFrame = 0;
  int mostSentInAFrame = 0;
  int sentBefore = 0;
  // Verified bundles waiting for their commit count as downloaded.
  const std::int64_t total = ContentSystem::GetDownloadSize({"many"});
  bool allCountedBeforeAllLanded = false;
  OperationHandle download = ContentSystem::StartBundleDownload({"many"});
  RunUntil(
      [&] {
        mostSentInAFrame = std::max(mostSentInAFrame, sent.load() - sentBefore);
        sentBefore = sent.load();
        int now = 0;
        for (int i = 0; i < COUNT; ++i) {
          if (!landed[i] && ContentSystem::GetDownloadSize({address(i)}) == 0) {
            landed[i] = true;
            ++now;
          }
        }
        landedCount += now;
        mostInAFrame = std::max(mostInAFrame, now);
        if (landedCount < COUNT && download.GetDownloadStatus().DownloadedBytes == total) {
          allCountedBeforeAllLanded = true;
        }
        return download.IsDone();
      },
      100000);
  ASSERT_EQ(download.Status(), OperationStatus::Succeeded) << download.OperationException();
  EXPECT_EQ(landedCount, COUNT);
  EXPECT_EQ(mostInAFrame, 1);
  EXPECT_TRUE(allCountedBeforeAllLanded);
  EXPECT_EQ(sent.load(), COUNT);
  // The start's own frame and one piece of posted work.
  EXPECT_LE(mostSentInAFrame, 2 * DownloadOperation::STARTS_PER_PIECE);
  ExpectManyLandedOnce(COUNT);
}

// With ample time for posted work, the transfers the start leaves for posted work all start in
// the next frame, not a few a frame.
TEST_F(DownloadTest, WithTimeForPostedWorkTheWindowFillsInTheNextFrame) {
  constexpr int COUNT = 60;
  AddManyBundles(COUNT);
  Start();
  RealClockWithBudget clock(60, std::chrono::seconds(1));
  std::atomic<int>& sent = clock.sent;
  // The first ones started end only after the frames looked at, so no completion starts more.
  for (int i = 0; i < DownloadOperation::STARTS_PER_PIECE; ++i) {
    const std::string name = fmt::format("m{:04}", i);
    server_->SetReply(BundleUrlPath(name),
                      httptest::TestServer::Reply::Of(ReadFile(RemoteBundlePath(name))).Delay(300));
  }
  OperationHandle download = ContentSystem::StartBundleDownload({"many"});
  std::vector<int> sentByFrame;
  RunUntil([&] {
    sentByFrame.push_back(sent.load());
    return download.IsDone();
  });
  ASSERT_EQ(download.Status(), OperationStatus::Succeeded) << download.OperationException();
  // Frames: the call, the start's own (a few), then the rest at once.
  ASSERT_GE(sentByFrame.size(), 3u);
  EXPECT_EQ(sentByFrame[1], DownloadOperation::STARTS_PER_PIECE);
  EXPECT_EQ(sentByFrame[2], COUNT);
}

// The name of a case of a test run both ways: frames run the download, or a caller waits on it.
std::string WayName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "WaitedOn" : "RunByFrames";
}

// A transfer at the front of the window that is slow to end holds up neither the others nor
// the progress, whether frames run the download or a caller waits on it. The server holds the
// first bundle's reply until the others have landed (seen by the frames, or on disk while the
// caller waits), for ten seconds at most.
class SlowFirstTransferTest : public DownloadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SlowFirstTransferTest, HoldsUpNeitherTheOthersNorTheProgress) {
  const bool waitedOn = GetParam();
  constexpr int COUNT = 40;
  AddManyBundles(COUNT);
  Start();
  const std::string slow = "m0000";
  auto othersLanded = std::make_shared<std::atomic<bool>>(false);
  std::vector<fs::path> others;
  for (int i = 1; i < COUNT; ++i) others.push_back(CachePath(fmt::format("m{:04}", i)));
  server_->SetReply(
      BundleUrlPath(slow),
      httptest::TestServer::Reply::Of(ReadFile(RemoteBundlePath(slow)))
          .Hold([othersLanded, others, waitedOn] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!*othersLanded && std::chrono::steady_clock::now() < until) {
              if (waitedOn && std::all_of(others.begin(), others.end(),
                                          [](const fs::path& p) { return fs::exists(p); })) {
                *othersLanded = true;
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
          }));
  const std::int64_t total = ContentSystem::GetDownloadSize({"many"});
  OperationHandle download = ContentSystem::StartBundleDownload({"many"});
  if (waitedOn) {
    ASSERT_EQ(download.WaitForCompletion(), OperationStatus::Succeeded)
        << download.OperationException();
  } else {
    RunUntil([&] {
      const DownloadStatus s = download.GetDownloadStatus();
      EXPECT_LE(s.DownloadedBytes, total);
      if (!*othersLanded && !download.IsDone() &&
          ContentSystem::GetDownloadSize({"many"}) == Size(slow)) {
        EXPECT_GE(s.DownloadedBytes, total - Size(slow));
        *othersLanded = true;
      }
      return download.IsDone();
    });
    ASSERT_EQ(download.Status(), OperationStatus::Succeeded) << download.OperationException();
  }
  EXPECT_TRUE(*othersLanded) << "the others waited for the slow one";
  EXPECT_EQ(download.GetDownloadStatus().DownloadedBytes, total);
  EXPECT_EQ(ContentSystem::GetDownloadSize({"many"}), 0);
  ExpectManyLandedOnce(COUNT);
}

INSTANTIATE_TEST_SUITE_P(Ways, SlowFirstTransferTest, ::testing::Bool(), WayName);

// A download keeps a bounded number of its bundles between their start and their commit: with
// room for four, no fifth starts before one of them has landed, and every bundle still lands
// once, whether frames run the download or a caller waits on it.
class UnfinishedLimitTest : public DownloadTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    ContentState::Get().unfinishedPerDownload = ContentState::MAX_UNFINISHED_PER_DOWNLOAD;
    HttpClient::SetSendObserver({});
    DownloadTest::TearDown();
  }
};

TEST_P(UnfinishedLimitTest, NoBundleStartsWhileTheLimitWaitsForCommits) {
  const bool waitedOn = GetParam();
  constexpr int COUNT = 30;
  constexpr std::size_t LIMIT = 4;
  AddManyBundles(COUNT);
  Start();
  ContentState::Get().unfinishedPerDownload = LIMIT;
  auto landed = [&] {
    int n = 0;
    for (int i = 0; i < COUNT; ++i) {
      n += fs::exists(CachePath(fmt::format("m{:04}", i))) ? 1 : 0;
    }
    return n;
  };
  // Each request as it is sent, against the bundles in the cache by then (a file renamed in
  // has landed, or is about to: the count errs on the low side).
  int sent = 0;
  int mostAhead = 0;
  HttpClient::SetSendObserver([&](const HttpRequest&) {
    ++sent;
    mostAhead = std::max(mostAhead, sent - landed());
  });
  OperationHandle download = ContentSystem::StartBundleDownload({"many"});
  if (waitedOn) {
    ASSERT_EQ(download.WaitForCompletion(), OperationStatus::Succeeded)
        << download.OperationException();
  } else {
    ASSERT_EQ(Finish(download), OperationStatus::Succeeded) << download.OperationException();
  }
  EXPECT_EQ(sent, COUNT);
  EXPECT_EQ(mostAhead, static_cast<int>(LIMIT));
  EXPECT_EQ(download.GetDownloadStatus().DownloadedBytes, download.GetDownloadStatus().TotalBytes);
  ExpectManyLandedOnce(COUNT);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnfinishedLimitTest, ::testing::Bool(), WayName);

TEST_F(DownloadTest, CorruptedBundleIsRefusedAndDeleted) {
  Start();
  std::string bytes = ReadFile(RemoteBundlePath("first"));
  bytes[bytes.size() - 10] ^= 0x01;
  httptest::TestServer::Reply reply;
  reply.body = bytes;
  server_->SetReply(BundleUrlPath("first"), reply);
  OperationHandle download = ContentSystem::StartBundleDownload({"default"});
  ASSERT_EQ(Finish(download), OperationStatus::Failed);
  EXPECT_NE(download.OperationException().find(Bundle("first").fileName), std::string::npos)
      << download.OperationException();
  EXPECT_NE(download.OperationException().find("verification"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(ContentSystem::BundleCachePath()))
      << "nothing of the bad bundle may stay in the cache";
  EXPECT_EQ(ContentSystem::GetDownloadSize({"default"}), Size("first"));
}

// A part that cannot be written (its name is taken by a folder) fails the download naming the
// file and errno, and the errno is kept for the launcher's full-disk message: a big part and a
// small one alike.
TEST_F(DownloadTest, PartThatCannotBeWrittenFailsWithTheFileAndItsErrno) {
  AddSmallBundle();
  Start();
  for (const std::string name : {"first", "small"}) {
    SCOPED_TRACE(name);
    fs::create_directories(CachePath(name, ".part"));
    OperationHandle download =
        ContentSystem::StartBundleDownload({"Assets/AssetPackage/data/" + name + ".bin"});
    ASSERT_EQ(Finish(download), OperationStatus::Failed);
    EXPECT_NE(
        download.OperationException().find("cannot write " + CachePath(name, ".part").string()),
        std::string::npos)
        << download.OperationException();
    EXPECT_EQ(ContentSystem::LastCacheWriteError(), EISDIR);
    EXPECT_FALSE(fs::exists(CachePath(name)));
  }
}

TEST_F(DownloadTest, UnreachableHostFailsTheDownload) {
  Start();
  ContentSystem::SetContentRoot("http://127.0.0.1:1/update");
  OperationHandle init = ContentSystem::StartInitialize();
  ASSERT_EQ(init.WaitForCompletion(), OperationStatus::Succeeded);
  OperationHandle download = ContentSystem::StartBundleDownload({"extra"});
  EXPECT_EQ(download.WaitForCompletion(), OperationStatus::Failed);
  EXPECT_NE(download.OperationException().find("Failed to download bundle"), std::string::npos);
  // No reply came: the part files made ahead of the replies are gone again.
  for (const auto& entry : fs::directory_iterator(ContentSystem::BundleCachePath())) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

}  // namespace
}  // namespace velmor::engine::content::testing
