/*
 * Tests how the launcher settles on one language and what its text table returns for a language
 * type and a text id. Start puts up the application on a temporary package, opens the preferences
 * and may save a type; the first LanguageMgr::Instance() call then makes its choice from that
 * state. For this reason Start has to come before the manager is touched. Application, Prefs and
 * the manager outlive a single test, so TearDown undoes all three before the folder goes.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "host/ui/LanguageMgr.h"
#include "host/ui/Language_GameCodeCfg.h"

namespace velmor::host {
namespace {

using engine::Application;
using engine::ApplicationPackage;
using engine::DeviceProfile;
using engine::Prefs;

// The four productData values come back inside text 3 for types 1 and 2, so a change here must be
// repeated in the expected strings of TextsAreByteExact.
const char* MANIFEST = R"({
  "applicationId": "com.velmor.langtest",
  "applicationVersion": "1.0.0",
  "productData": {"copyrightHolder": "Velmor Games", "publisher": "Velmor Press",
                  "approvalNumber": "GAPP[2024]001", "isbn": "ISBN 978-7-0000-0000-0"}
})";

// A folder package and a data directory in a temporary folder, with the device's language.
class LanguageFixture : public ::testing::Test {
 protected:
  // mkdtemp writes the real name over the X's in place, so it needs a mutable string, and root_ is
  // taken from it afterwards.
  void SetUp() override {
    engine::Log::SetConsole(engine::Log::Console::None);
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmor-lang-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "pkg");
    // The unnamed stream is closed at the end of the statement, so the manifest is on disk before
    // Start opens the package.
    std::ofstream(root_ / "pkg" / "package.json") << MANIFEST;
  }
  // Without the release, the next test would get the manager with this test's language. IsValid is
  // asked first because Instance() would make a manager just to drop it again.
  void TearDown() override {
    if (LanguageMgr::IsValid()) LanguageMgr::Instance().Release();
    Prefs::Close();
    Application::Reset();
    // With an error code, a failed delete does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Leaving saved out means the key is not written at all, which is a different case from saving
  // 0. The type is stored after Prefs::Open, since it belongs in the store just opened. A failed
  // ASSERT here leaves Start but not the calling test.
  void Start(const std::string& systemLanguage, std::optional<int> saved = std::nullopt) {
    DeviceProfile profile;
    profile.systemLanguage = systemLanguage;
    profile.dataDirectory = (root_ / "data").string();
    Application::Setup(ApplicationPackage::Open((root_ / "pkg").string()), profile);
    ASSERT_TRUE(Prefs::Open(profile.dataDirectory));
    if (saved) Prefs::SetInt(LanguageMgr::LANGUAGE_TYPE_KEY, *saved);
  }

  std::filesystem::path root_;
};

// The name becomes part of the generated test name, so it must be unique and hold only letters,
// digits or underscores.
struct ChoiceCase {
  const char* name;
  std::optional<int> saved;
  const char* systemLanguage;
  int expected;
};

class LanguageChoice : public LanguageFixture, public ::testing::WithParamInterface<ChoiceCase> {};

// The Instance() call here is the first one after Start, so it is the one that chooses.
TEST_P(LanguageChoice, SavedTypeElseSystemLanguage) {
  const ChoiceCase& c = GetParam();
  Start(c.systemLanguage, c.saved);
  EXPECT_EQ(LanguageMgr::Instance().CurLanguageType(), c.expected);
}

// A saved type from 1 to 8 wins over the device. Above 8 the result is 3 and the device is not
// asked: 9 with "zh-Hant" gives 3, not 2. Zero and below count as not saved: -1 with "zh-Hant"
// gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoice,
    ::testing::Values(ChoiceCase{"SystemTraditional", std::nullopt, "zh-Hant-TW", 2},
                      ChoiceCase{"SystemTraditionalByRegion", std::nullopt, "zh-HK", 2},
                      // Only a saved choice selects simplified Chinese.
                      ChoiceCase{"SystemSimplified", std::nullopt, "zh-Hans-CN", 3},
                      ChoiceCase{"SystemPlainChinese", std::nullopt, "zh", 3},
                      ChoiceCase{"SystemJapanese", std::nullopt, "ja-JP", 4},
                      ChoiceCase{"SystemKorean", std::nullopt, "ko", 5},
                      ChoiceCase{"SystemThaiIsEnglish", std::nullopt, "th", 3},
                      ChoiceCase{"SavedSimplifiedBeatsSystem", 1, "ja", 1},
                      ChoiceCase{"SavedLastRow", 8, "zh-Hant", 8},
                      ChoiceCase{"SavedAboveTableIsEnglish", 9, "zh-Hant", 3},
                      ChoiceCase{"SavedZeroIgnored", 0, "ja", 4},
                      ChoiceCase{"SavedNegativeIgnored", -1, "zh-Hant", 2}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Type 4 is saved before the choice and 1 after it; the Japanese texts show that the first value
// still holds.
TEST_F(LanguageFixture, ChosenOnceAndLookupsUseIt) {
  Start("en", 4);
  LanguageMgr& mgr = LanguageMgr::Instance();
  Prefs::SetInt(LanguageMgr::LANGUAGE_TYPE_KEY, 1);  // too late: the choice is made
  EXPECT_EQ(&LanguageMgr::Instance(), &mgr);
  EXPECT_EQ(mgr.GetLanguageByCodeDefine(6), "確認");
  EXPECT_EQ(mgr.GetLanguageByCodeDefine(7), "やさしいリマインダー");
  // The manager never writes the preference.
  EXPECT_EQ(Prefs::GetInt(LanguageMgr::LANGUAGE_TYPE_KEY), 1);
}

// Expected texts spell the look-alike characters as UTF-8 bytes: U+00B7 middle dot C2 B7,
// full-width comma EF BC 8C, parentheses EF BC 88 / EF BC 89, exclamation mark EF BC 81.
struct TextCase {
  // Types count from 1, text ids from 0.
  int type;
  int id;
  std::string text;
};

// The table is asked with an explicit type, so the "en" given to Start does not affect the
// results. Start is still needed, because text 3 carries the package's product data.
TEST_F(LanguageFixture, TextsAreByteExact) {
  Start("en");
  // Placeholders such as {0} are expected unfilled, as the caller formats them. Type 4 ends text 0
  // with three katakana middle dots, E3 83 BB, where types 1 to 3 have four C2 B7 dots.
  const TextCase cases[] = {
      {1, 0, "登录中\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7"},
      {2, 0, "登錄中\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7"},
      {3, 0, "Loading\xC2\xB7\xC2\xB7\xC2\xB7\xC2\xB7"},
      {1, 2,
       "抵制不良游戏\xEF\xBC\x8C拒绝盗版游戏。注意自我保护\xEF\xBC\x8C谨防受骗上当。\r\n"
       "适度游戏益脑\xEF\xBC\x8C沉迷游戏伤身。合理安排时间\xEF\xBC\x8C享受健康生活。"},
      {2, 2,
       "抵制不良遊戲\xEF\xBC\x8C拒絕盜版遊戲。注意自我保護\xEF\xBC\x8C謹防受騙上當。\r\n"
       "適度遊戲益腦\xEF\xBC\x8C沉迷遊戲傷身。合理安排時間\xEF\xBC\x8C享受健康生活。"},
      {1, 3,
       "著作权人:Velmor Games  出版单位:Velmor Press  审批文号:GAPP[2024]001          "
       "出版物号:ISBN 978-7-0000-0000-0"},
      {2, 3,
       "著作權人:Velmor Games  出版單位:Velmor Press  審批文號:GAPP[2024]001          "
       "出版物號:ISBN 978-7-0000-0000-0"},
      {1, 5, "当前网络环境不佳\xEF\xBC\x8C请检查网络后重试\xEF\xBC\x81"},
      {1, 8, "正在努力更新中({0}MB/{1}MB),请稍后...{2}%"},
      {2, 8, "正在努力更新中({0}MB/{1}MB),請稍後...{2}%"},
      {3, 8, "Updating in progress({0}MB/{1}MB). Please wait...{2}%"},
      {4, 8, "更新中\xEF\xBC\x88{0}MB/{1}MB\xEF\xBC\x89。お待ちください... {2}%"},
      {7, 8, "กำลังอัพเดต ({0}MB/{1}MB), โปรดรอสักครู่... {2}%"},
      {4, 0, "読み込み中\xE3\x83\xBB\xE3\x83\xBB\xE3\x83\xBB"},
      {3, 1, ""},
      {5, 2, ""},
      {8, 3, ""},
      {8, 9, "Pembaruan Berhasil..."},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(Language_GameCodeCfg::GetLangageStr(c.type, c.id), c.text)
        << "type " << c.type << " id " << c.id;
  }
}

TEST_F(LanguageFixture, ProgressFormatOfEveryLanguageTakesItsThreeArguments) {
  Start("en");
  // The bound is inclusive because types start at 1.
  for (int type = 1; type <= Language_GameCodeCfg::LANGUAGE_COUNT; ++type) {
    // The pattern is known only at run time, hence fmt::runtime. A placeholder index above 2 would
    // throw and fail the test, and the searches below catch a missing one.
    std::string text = fmt::format(fmt::runtime(Language_GameCodeCfg::GetLangageStr(type, 8)),
                                   "1.50", "10.00", "15.0");
    EXPECT_NE(text.find("1.50"), std::string::npos) << type;
    EXPECT_NE(text.find("10.00"), std::string::npos) << type;
    EXPECT_NE(text.find("15.0%"), std::string::npos) << type;
  }
}

TEST_F(LanguageFixture, OutsideTheTableIsAnIndexError) {
  Start("en");
  // One pair for each edge: id past the last (9), id below 0, type 0, type past the last (8), and
  // a negative type.
  const std::pair<int, int> bad[] = {{3, 10}, {3, -1}, {0, 0}, {9, 0}, {-1, 5}};
  for (const auto& [type, id] : bad) {
    EXPECT_THROW(Language_GameCodeCfg::GetLangageStr(type, id), std::out_of_range)
        << "type " << type << " id " << id;
  }
  // The manager passes the id on with its chosen type, 3 here, so the same bounds apply: 10 throws
  // and 9 is the last text.
  EXPECT_THROW(LanguageMgr::Instance().GetLanguageByCodeDefine(10), std::out_of_range);
  EXPECT_EQ(LanguageMgr::Instance().GetLanguageByCodeDefine(9), "Update successful...");
}

}  // namespace
}  // namespace velmor::host
