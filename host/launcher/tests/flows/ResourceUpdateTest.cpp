// The large-download question on its own: the threshold, the network kinds and the text.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/app/DeviceProfile.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneObject.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/launcher/tests/flows/LauncherPeer.h"
#include "velmor/SamplePaths.h"

namespace velmor::host {
namespace {

namespace fs = std::filesystem;
using engine::NetworkReachability;

// One row of the table: a download size and a network kind, with the number the question must
// show, or nullptr when it must stay silent.
struct BigSizeCase {
  const char* name;
  std::int64_t size;
  NetworkReachability network;
  const char* megabytes;  // the number the question shows; nullptr: no question
};

// Each case gets its own temporary data directory and a log hook. The question is observed through
// the log: the hook collects lines and ShownError searches them.
class IsBigSizeTest : public ::testing::TestWithParam<BigSizeCase> {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmor-bigsize-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs the string's own writable buffer;
    // dir_ is taken from it only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    engine::DeviceProfile profile;
    profile.dataDirectory = dir_.string();
    profile.networkReachability = GetParam().network;
    engine::Application::Setup(engine::ApplicationPackage::Open(VELMOR_SAMPLE_PACKAGE_DIR),
                               profile);
    engine::Prefs::Open(dir_.string());
    // The hook captures this and writes to lines_, so TearDown must remove it before the fixture
    // is destroyed.
    hook_ =
        engine::Log::AddHook([this](const std::string& line, const std::string&, engine::LogType) {
          std::lock_guard<std::mutex> lock(mutex_);
          lines_.push_back(line);
        });
  }
  void TearDown() override {
    engine::Log::RemoveHook(hook_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Returns what follows the prefix in the first matching line, or nullopt if no such line was
  // logged.
  std::optional<std::string> ShownError() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string prefix = "UpdateError,pleas check,msg is";
    for (const std::string& line : lines_) {
      // With start position 0, rfind can match only at the beginning, so a line holding the prefix
      // further in is skipped.
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return std::nullopt;
  }

  fs::path dir_;
  engine::Log::HookId hook_ = 0;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Checks the return value and the logged text together, so a silent true or a question logged
// alongside false also fails.
TEST_P(IsBigSizeTest, AsksOnlyOffWifiFrom101MiB) {
  const BigSizeCase& c = GetParam();
  engine::Ref<AddressableUpdater> updater =
      engine::SceneObject::Create("Mgr")->AddComponent<AddressableUpdater>();
  const bool asked = AddressableUpdaterTestPeer::isBigSize(*updater, c.size);
  EXPECT_EQ(asked, c.megabytes != nullptr);
  if (c.megabytes == nullptr) {
    EXPECT_EQ(ShownError(), std::nullopt);
    return;
  }
  EXPECT_EQ(ShownError(), std::string("当前网络为非wifi下，此次更新内容大小为... ") + c.megabytes +
                              "M,是否下载?");
}

// The threshold is 101 * 1048576 = 105906176 bytes, so one byte less asks nothing. The fraction
// case is one byte short of 151 MiB and still shows 150.0. Five GiB is 5120 MiB; cut to 32 bits it
// would be 1 GiB and show 1024.0, so this row guards the 64-bit size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IsBigSizeTest,
    ::testing::Values(
        BigSizeCase{"JustBelowOnCarrier", 105906175, NetworkReachability::CarrierData, nullptr},
        BigSizeCase{"HundredMiBOnCarrier", 104857600, NetworkReachability::CarrierData, nullptr},
        BigSizeCase{"AtThresholdOnCarrier", 105906176, NetworkReachability::CarrierData, "101.0"},
        // Whole megabytes only: the fraction is dropped before the one decimal is shown.
        BigSizeCase{"FractionOnCarrier", 157286400 + 1048575, NetworkReachability::CarrierData,
                    "150.0"},
        BigSizeCase{"AtThresholdWithoutNetwork", 105906176, NetworkReachability::Offline, "101.0"},
        BigSizeCase{"TwoHundredMiBOnWifi", 209715200, NetworkReachability::LocalAreaNetwork,
                    nullptr},
        BigSizeCase{"BeyondFourGiBOnCarrier", std::int64_t{5} << 30,
                    NetworkReachability::CarrierData, "5120.0"}),
    [](const ::testing::TestParamInfo<BigSizeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmor::host
