#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/runtime/BundleCommitter.h"
#include "engine/content/runtime/PreparedPart.h"
#include "engine/core/BackgroundThread.h"

#include <unistd.h>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace velmor::engine::content {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A cache folder with verified parts to commit, and a committer whose batches are counted.
class BundleCommitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velmor_commit_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Spacing of an hour: only CommitNow, WaitIdle or the committer's end start a batch that
  // follows another.
  std::unique_ptr<BundleCommitter> Make(BundleCommitter::Clock::duration spacing = 1h) {
    return std::make_unique<BundleCommitter>(
        dir_.string(), [this] { ++batches_; }, nullptr, spacing);
  }
  BundleCommitter::Item Part(int i) {
    const fs::path part = dir_ / ("b" + std::to_string(i) + ".part");
    std::ofstream(part, std::ios::binary) << "bundle " << i;
    return {part.string(), (dir_ / ("b" + std::to_string(i))).string(), "",
            static_cast<std::uint64_t>(i)};
  }
  bool Committed(int i) const { return fs::exists(dir_ / ("b" + std::to_string(i))); }
  // Waits (up to 10 s) for `count` batches in all.
  bool WaitForBatches(int count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (batches_ < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(1ms);
    }
    return batches_ >= count;
  }

  fs::path dir_;
  std::atomic<int> batches_{0};
};

// A lone part is committed at once; the parts that follow a batch wait for more to join them
// until they are told nothing else is coming, and then go as one batch.
TEST_F(BundleCommitterTest, PartsThatFollowABatchAreCommittedTogetherWhenToldTo) {
  auto committer = Make();
  committer->Add(Part(0));
  ASSERT_TRUE(WaitForBatches(1)) << "a lone part was not committed without being told to";
  EXPECT_TRUE(Committed(0));
  for (int i = 1; i <= 5; ++i) committer->Add(Part(i));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(batches_, 1) << "a part right after a batch did not wait for the spacing";
  EXPECT_FALSE(Committed(1));
  committer->CommitNow();
  ASSERT_TRUE(WaitForBatches(2));
  EXPECT_EQ(batches_, 2);
  std::vector<BundleCommitter::Outcome> outcomes = committer->TakeOutcomes();
  ASSERT_EQ(outcomes.size(), 6u);
  for (int i = 0; i <= 5; ++i) {
    EXPECT_TRUE(outcomes[static_cast<std::size_t>(i)].ok) << i;
    EXPECT_TRUE(Committed(i)) << i;
  }
}

// A wait for the queued parts, and the committer's end, do not sit out the spacing; a part
// whose spacing has passed needs neither.
TEST_F(BundleCommitterTest, WaitIdleStopAndAnElapsedSpacingEachCommitTheQueuedParts) {
  {
    auto committer = Make();
    committer->Add(Part(0));
    ASSERT_TRUE(WaitForBatches(1));
    committer->Add(Part(1));
    auto waited = std::async(std::launch::async, [&] { committer->WaitIdle(); });
    const bool returned = waited.wait_for(10s) == std::future_status::ready;
    if (!returned) committer->CommitNow();  // lets the waiter go before the test ends
    ASSERT_TRUE(returned) << "WaitIdle sat out the spacing";
    EXPECT_TRUE(Committed(1));
    committer->Add(Part(2));
  }
  EXPECT_TRUE(Committed(2)) << "a part queued before the committer's end was not committed";

  batches_ = 0;
  auto committer = Make(1ms);
  committer->Add(Part(3));
  ASSERT_TRUE(WaitForBatches(1));
  committer->Add(Part(4));
  EXPECT_TRUE(WaitForBatches(2)) << "a part was held after its spacing had passed";
  EXPECT_TRUE(Committed(4));
}

// A part file made ahead of its reply is created by exactly one side. Whichever of the opener
// and the transfer comes second must neither create nor truncate it: the transfer may already
// be writing into the file it opened itself.
TEST_F(BundleCommitterTest, PartMadeAheadIsCreatedByWhicheverSideComesFirstOnly) {
  enum class First { Opener, Transfer };
  enum class Then { Take, Abandon };
  struct Case {
    const char* name;
    First first;
    Then then;
    bool fileExists;  // afterwards
  };
  const Case cases[] = {
      {"opened, then taken", First::Opener, Then::Take, true},
      {"opened, then abandoned", First::Opener, Then::Abandon, true},
      {"taken before the opener came", First::Transfer, Then::Take, false},
      {"abandoned before the opener came", First::Transfer, Then::Abandon, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "p.part";
    fs::remove(path);
    PreparedPart part(path.string());
    int error = 0;
    std::optional<int> fd;
    bool created = false;
    if (c.first == First::Opener) part.Open();
    if (c.then == Then::Take) {
      fd = part.Take(error);
    } else {
      created = part.Abandon();
    }
    if (c.first == First::Transfer) part.Open();  // too late: does nothing
    EXPECT_EQ(fs::exists(path), c.fileExists);
    if (c.then == Then::Take) {
      ASSERT_EQ(fd.has_value(), c.first == First::Opener);
      if (fd) {
        ASSERT_GE(*fd, 0);
        ASSERT_EQ(::write(*fd, "abc", 3), 3);
        ::close(*fd);
        EXPECT_EQ(fs::file_size(path), 3u);
      }
    } else {
      EXPECT_EQ(created, c.first == First::Opener) << "an abandoned file to remove";
      if (created) {
        EXPECT_EQ(fs::file_size(path), 0u);
      }
    }
    // Once settled, nothing is handed out again.
    EXPECT_FALSE(part.Take(error).has_value());
    EXPECT_FALSE(part.Abandon());
  }
}

// The committer's opener creates the file on its own thread; one it cannot create hands the
// transfer the open's errno.
TEST_F(BundleCommitterTest, OpenerCreatesPartsAheadAndHandsOnWhyOneCouldNotBe) {
  auto committer = Make();
  const fs::path good = dir_ / "good.part";
  const fs::path taken = dir_ / "folder.part";
  fs::create_directories(taken);
  // In order: once the second file is there, the first part's open has been made.
  std::shared_ptr<PreparedPart> b = committer->PreparePart(taken.string());
  std::shared_ptr<PreparedPart> a = committer->PreparePart(good.string());
  ASSERT_NE(a, nullptr);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(good) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(fs::exists(good)) << "the opener did not create the part";
  int error = 0;
  std::optional<int> fd = a->Take(error);
  ASSERT_TRUE(fd.has_value());
  EXPECT_GE(*fd, 0);
  ::close(*fd);
  std::optional<int> failed = b->Take(error);
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(*failed, -1);
  EXPECT_EQ(error, EISDIR);
}

#if defined(__linux__)
// The nice value of the process's thread of that name, or nothing while there is none.
std::optional<int> NiceOfThreadNamed(const std::string& wanted) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    if (name != wanted) continue;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename())));
  }
  return std::nullopt;
}

// Its flushes must not keep the main loop's thread off a core when a frame is due.
TEST_F(BundleCommitterTest, CommitsOnANamedThreadOfLowerPriority) {
  const int mine = ::getpriority(PRIO_PROCESS, 0);
  auto committer = Make();
  std::optional<int> nice;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!(nice = NiceOfThreadNamed("velmor-commit")) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(nice.has_value()) << "no thread named velmor-commit";
  EXPECT_EQ(*nice, std::min(mine + BACKGROUND_NICE, 19));
}
#endif

}  // namespace
}  // namespace velmor::engine::content
