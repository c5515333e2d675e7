/*
 * Checks how UpdateHelp turns a dotted version into one 32-bit number, how it compares two
 * versions and words download progress, and how UrlVersionData decodes from JSON. The version
 * cases share one scheme: the first four pieces weigh 100^3, 100^2, 100 and 1, and `num` limits
 * how many of them are read. The decoding test stands apart and keeps a missing member distinct
 * from a present one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/json/Json.h"
#include "host/version/UpdateHelp.h"
#include "host/version/UrlVersionData.h"
#include "host/version/VersionFormatError.h"

namespace velmor::host {
namespace {

TEST(VersionNumTest, DottedVersionsGiveTheirNumber) {
  struct Case {
    std::optional<std::string> ver;
    std::int32_t num;
    std::int32_t expected;
  };
  const Case cases[] = {
      {std::nullopt, 3, 0},
      {"", 3, 0},
      {"1.0.9", 3, 1000900},
      {"1.0.10", 3, 1001000},
      {"1.100.0", 3, 2000000},
      {"2.0.0", 3, 2000000},
      {"1.2.3.9", 3, 1020300},
      {"1.2.3.9", 0, 1020309},
      {"1.2", 3, 1020000},
      {"1..2", 3, 1020000},  // empty pieces are dropped
      {".7.", 3, 7000000},
      {"1.2.3", 1, 1000000},
      // 3000 * 100^3 wraps past 2^31 as two's complement.
      {"3000", 3, static_cast<std::int32_t>(3000000000u)},
      {"-1", 3, -1000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateHelp::GetVersionNum(c.ver, c.num), c.expected)
        << c.ver.value_or("<absent>") << " num " << c.num;
  }
}

TEST(VersionNumTest, CompareSaysWhetherTheServiceIsNewer) {
  EXPECT_TRUE(UpdateHelp::VersionCompare("1.0.10", "1.0.9"));
  EXPECT_FALSE(UpdateHelp::VersionCompare("1.0.9", "1.0.10"));
  EXPECT_FALSE(UpdateHelp::VersionCompare("1.2.3.9", "1.2.3"));  // equal over three pieces
  EXPECT_TRUE(UpdateHelp::VersionCompare("1.2.1", "1.2"));
  EXPECT_FALSE(UpdateHelp::VersionCompare(std::nullopt, "1.0.0"));
}

TEST(VersionNumTest, PiecesThatAreNotDecimalNumbersFail) {
  // One bad piece fails the whole version. 99999999999 is all digits but does not fit 32 bits.
  for (const char* ver : {"1.x.0", "1.0 .0", "1.0.0-beta", "1.+.0", "1.99999999999.0", "0x10"}) {
    EXPECT_THROW(UpdateHelp::GetVersionNum(std::string(ver), 3), VersionFormatError) << ver;
  }
  // Only the pieces that count are read.
  EXPECT_EQ(UpdateHelp::GetVersionNum(std::string("1.2.3.x"), 3), 1020300);
}

TEST(VersionNumTest, PackageProgressHasOneDecimal) {
  // 45.67 is rounded to one decimal, not cut.
  EXPECT_EQ(UpdateHelp::DownApkProgressText(0.4567f), "正在下载新的安装包... 45.7%");
  EXPECT_EQ(UpdateHelp::DownApkProgressText(0.0f), "正在下载新的安装包... 0.0%");
  EXPECT_EQ(UpdateHelp::DownApkProgressText(1.0f), "正在下载新的安装包... 100.0%");
}

// Absent and "" are different answers of the service.
TEST(VersionRecordsTest, MissingMembersHaveNoValue) {
  auto reply = engine::Json::FromJson<UrlVersionData>(
      R"({"apkData":{"version":"1.0.1","is_force":1},
          "versionData":{"hash":"","dev_hash":"d1","version":7},
          "packageDataList":[{"package":"p"}]})");
  ASSERT_TRUE(reply.HasValue()) << reply.Error();
  const UrlVersionData& data = reply.Value();
  EXPECT_FALSE(data.apkDataList.has_value());
  ASSERT_TRUE(data.apkData.has_value());
  EXPECT_EQ(data.apkData->is_force, 1);
  EXPECT_FALSE(data.apkData->url.has_value());
  ASSERT_TRUE(data.versionData.has_value());
  EXPECT_EQ(data.versionData->hash, std::optional<std::string>(""));
  EXPECT_FALSE(data.versionData->changebg.has_value());
  EXPECT_EQ(data.versionData->version, 7);
  EXPECT_FALSE((*data.packageDataList)[0].hash.has_value());

  // A text stands for an integer member only as an optional minus and digits, so the dot refuses
  // the whole reply.
  EXPECT_TRUE(
      engine::Json::FromJson<UrlVersionData>(R"({"versionData":{"version":"7.0"}})").IsError());
}

}  // namespace
}  // namespace velmor::host
