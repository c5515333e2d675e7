#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/player/ByteMeter.h"

namespace velmor::player {
namespace {

namespace fs = std::filesystem;

TEST(ByteMeterTest, CountsOnlyWhatArrivesAndNeverGoesBack) {
  std::string tmpl = (fs::temp_directory_path() / "velmor-meter-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "old.bundle") << std::string(1000, 'o');  // there before the meter

  ByteMeter meter({(dir / "missing").string(), dir.string()}, 10000);
  EXPECT_EQ(meter.MeasureNow(), 0);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "a.part") << std::string(300, 'a');
  EXPECT_EQ(meter.MeasureNow(), 300);
  // A verified part renamed into place changes nothing; a removed file does not count back.
  fs::rename(dir / "sub" / "a.part", dir / "sub" / "a.bundle");
  fs::remove(dir / "old.bundle");
  EXPECT_EQ(meter.MeasureNow(), 300);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmor::player
