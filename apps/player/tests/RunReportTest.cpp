#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/player/RunReport.h"
#include "engine/log/Log.h"

namespace velmor::player {
namespace {

// The phases come from the launcher's own log lines, so a renamed line shows up here.
TEST(RunReportTest, PhasesFollowTheLaunchersLogLines) {
  engine::Log::SetConsole(engine::Log::Console::None);
  RunReport report;
  engine::Log::Info("checkVersion time = 0.5");
  engine::Log::Info("InitializeAsync use 12ms");
  engine::Log::Info("sizeHandlet ----Result size =: 4718592");
  EXPECT_FALSE(report.At(RunReport::DOWNLOAD_DONE));
  engine::Log::Info("UpdateFinish ================ use 800ms");
  engine::Log::Info("checkVersion time = 9");  // a retry does not move the first mark

  for (const char* mark : {RunReport::VERSION_CHECK, RunReport::CONTENT_READY,
                           RunReport::SIZE_KNOWN, RunReport::BUNDLES_DONE,
                           RunReport::DOWNLOAD_DONE}) {
    EXPECT_TRUE(report.At(mark)) << mark;
  }
  EXPECT_LE(*report.At(RunReport::VERSION_CHECK), *report.At(RunReport::DOWNLOAD_DONE));
  // The player looks for the download's end after each frame; a poll that saw it first, in the
  // frame it ended in, counts as that end.
  report.Mark(RunReport::BUNDLES_DONE);
  EXPECT_LE(*report.At(RunReport::BUNDLES_DONE), *report.At(RunReport::DOWNLOAD_DONE));
  EXPECT_EQ(report.DownloadSize(), 4718592);
  EXPECT_FALSE(report.NothingToDownload());

  nlohmann::json j = nlohmann::json::parse(report.ToJson());
  EXPECT_EQ(j["downloadSize"], 4718592);
  EXPECT_TRUE(j["marks"].contains("downloadDone"));
}

TEST(RunReportTest, NothingToDownloadIsNoted) {
  engine::Log::SetConsole(engine::Log::Console::None);
  RunReport report;
  engine::Log::Info("sizeHandlet ----Result size =: 0");
  engine::Log::Info("没有资源需要更新");
  EXPECT_EQ(report.DownloadSize(), 0);
  EXPECT_TRUE(report.NothingToDownload());
}

}  // namespace
}  // namespace velmor::player
