/*
 * Runs PrefsStore and the Prefs facade against real files in a temporary directory made for each
 * test. The fixture collects error log lines, so a test can check that a normal path stayed silent
 * or that a fallback was reported. Many tests close a store by ending a block and then open the
 * same path again, which shows what reached the disk. The damage tests write bad bytes to the file
 * while no store has it open.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "engine/prefs/PrefsStore.h"

namespace fs = std::filesystem;
using velmor::engine::Log;
using velmor::engine::LogType;
using velmor::engine::Prefs;
using velmor::engine::PrefsStore;

namespace {

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmor-prefs-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl holds the real directory name only after
    // this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = (dir_ / PrefsStore::FILE_NAME).string();
    Log::SetConsole(Log::Console::None);
    // The hook captures this, so TearDown has to remove it before the fixture is destroyed.
    hook_ = Log::AddHook([this](const std::string& text, const std::string&, LogType type) {
      if (type == LogType::Error) errors_.push_back(text);
    });
  }
  void TearDown() override {
    Log::RemoveHook(hook_);
    // Resets the facade's static state for the next test and releases its file before the
    // directory is deleted.
    Prefs::Close();
    fs::remove_all(dir_);
  }
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
  std::string file_;
  std::vector<std::string> errors_;
  Log::HookId hook_ = 0;
};

TEST_F(PrefsTest, ValuesSurviveAReopen) {
  {
    PrefsStore store(file_);
    EXPECT_TRUE(store.SetInt("iEnterGame_1.0.3", 1));
    EXPECT_TRUE(store.SetString("iVersion", "1.0.3"));
    // The non-ASCII characters and the separators check that text comes back byte for byte.
    EXPECT_TRUE(store.SetString("groub_lables", "a;b;温馨"));
  }
  PrefsStore store(file_);
  EXPECT_FALSE(store.IsInMemory());
  EXPECT_EQ(store.GetInt("iEnterGame_1.0.3"), 1);
  EXPECT_EQ(store.GetString("iVersion"), "1.0.3");
  EXPECT_EQ(store.GetString("groub_lables"), "a;b;温馨");
  EXPECT_EQ(store.GetInt("missing", -4), -4);
  EXPECT_EQ(store.GetString("missing", "dflt"), "dflt");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PrefsTest, WalWithFullSyncIsInForceOnEveryOpen) {
  // The first round creates the file and the second opens an existing one; the sync level would be
  // lost in the second if it were set only at creation.
  for (int round = 0; round < 2; ++round) {
    PrefsStore store(file_);
    EXPECT_EQ(store.JournalMode(), "wal");
    EXPECT_EQ(store.SynchronousLevel(), 2);  // FULL
    store.SetInt("k", round);
  }
}

TEST_F(PrefsTest, AKeyHoldsOneKind) {
  PrefsStore store(file_);
  store.SetInt("k", 5);
  EXPECT_EQ(store.GetString("k", "d"), "d");
  EXPECT_EQ(store.GetInt("k", 9), 5);

  store.SetString("k", "12");
  EXPECT_EQ(store.GetInt("k", 9), 9);  // a text that looks like a number is still a text
  EXPECT_EQ(store.GetString("k"), "12");

  // Storing 0 over a text checks that a real zero is told apart from a missing value: the default
  // 9 must not come back.
  store.SetInt("k", 0);
  EXPECT_EQ(store.GetString("k", "d"), "d");
  EXPECT_EQ(store.GetInt("k", 9), 0);
  EXPECT_TRUE(store.HasKey("k"));
}

TEST_F(PrefsTest, DeleteKeyAndDeleteAll) {
  PrefsStore store(file_);
  store.SetInt("a", 1);
  store.SetString("b", "x");
  store.SetString("c", "");
  EXPECT_TRUE(store.HasKey("c"));  // an empty text is a value
  EXPECT_TRUE(store.DeleteKey("a"));
  // Deleting an absent key succeeds, because the statement completes even though it removes no
  // row.
  EXPECT_TRUE(store.DeleteKey("never-set"));
  EXPECT_FALSE(store.HasKey("a"));
  EXPECT_EQ(store.GetInt("a", 7), 7);
  EXPECT_TRUE(store.HasKey("b"));
  EXPECT_TRUE(store.DeleteAll());
  EXPECT_FALSE(store.HasKey("b"));
  EXPECT_FALSE(store.HasKey("c"));
}

TEST_F(PrefsTest, KeysAndValuesAreDataNotSql) {
  PrefsStore store(file_);
  // If this text were spliced into a statement, its quote would end the literal and the DROP would
  // run; the "safe" key read below shows that the table survived.
  const std::string evil = "x'); DROP TABLE prefs; --";
  store.SetString("safe", "kept");
  store.SetString(evil, evil);
  store.SetInt("it's", 3);
  EXPECT_EQ(store.GetString(evil), evil);
  EXPECT_EQ(store.GetInt("it's"), 3);
  EXPECT_EQ(store.GetString("safe"), "kept");
}

TEST_F(PrefsTest, GarbageFileIsMovedAsideAndAFreshStoreWorks) {
  // These bytes do not begin with a SQLite header, so the file is refused as not being a database,
  // which counts as damage.
  const std::string garbage(5000, '\x5a');
  WriteFile(file_, garbage);
  // A leftover journal beside the bad file must move with it, under the same new name plus "-wal".
  WriteFile(file_ + "-wal", "junk wal");
  {
    PrefsStore store(file_);
    EXPECT_FALSE(store.IsInMemory());
    EXPECT_EQ(store.GetInt("k", 1), 1);
    EXPECT_TRUE(store.SetInt("k", 2));
    ASSERT_FALSE(store.MovedAsidePath().empty());
    EXPECT_EQ(ReadFile(store.MovedAsidePath()), garbage);
    EXPECT_EQ(ReadFile(store.MovedAsidePath() + "-wal"), "junk wal");
    EXPECT_NE(store.MovedAsidePath().find("prefs.sqlite.corrupt-"), std::string::npos);
  }
  ASSERT_FALSE(errors_.empty());
  EXPECT_NE(errors_[0].find(file_), std::string::npos) << errors_[0];
  // The replacement is an ordinary file: it keeps the value 2 and opens without another recovery.
  PrefsStore again(file_);
  EXPECT_EQ(again.GetInt("k"), 2);
  EXPECT_TRUE(again.MovedAsidePath().empty());
}

TEST_F(PrefsTest, CorruptPagesAreDetectedAndReplaced) {
  {
    PrefsStore store(file_);
    // 400 values of 200 bytes come to 80,000 bytes, enough to spread over many pages.
    for (int i = 0; i < 400; ++i) store.SetString("key" + std::to_string(i), std::string(200, 'v'));
  }
  // Closing the store has merged the WAL into the main file, so its size now reflects the rows.
  // The check makes sure there is content behind the first 4096 bytes to overwrite.
  ASSERT_GT(fs::file_size(file_), 8192u);
  // Keep the header (a valid database on its face) and trash the pages behind it.
  {
    std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);
    const std::string junk(fs::file_size(file_) - 4096, '\xa5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  PrefsStore store(file_);
  EXPECT_FALSE(store.IsInMemory());
  EXPECT_FALSE(store.MovedAsidePath().empty());
  // Recovery does not salvage rows: the old keys stay in the file moved aside and the new store
  // starts empty.
  EXPECT_FALSE(store.HasKey("key1"));
  EXPECT_TRUE(store.SetInt("after", 1));
  EXPECT_EQ(store.GetInt("after"), 1);
  EXPECT_FALSE(errors_.empty());
}

TEST_F(PrefsTest, UncreatableFileFallsBackToMemory) {
  // A regular file in the middle of the path makes opening fail without any damage, so nothing is
  // moved aside and the store goes straight to memory.
  WriteFile((dir_ / "blocker").string(), "a file where a directory should be");
  PrefsStore store((dir_ / "blocker" / "prefs.sqlite").string());
  EXPECT_TRUE(store.IsInMemory());
  EXPECT_TRUE(store.SetInt("k", 4));
  EXPECT_EQ(store.GetInt("k"), 4);
  EXPECT_FALSE(errors_.empty());
}

TEST_F(PrefsTest, FacadeOpensTheDataDirectoryStore) {
  // Neither level exists yet, so Open has to create both.
  const fs::path data = dir_ / "data" / "nested";
  ASSERT_TRUE(Prefs::Open(data.string()));
  Prefs::SetInt("languageTypeKey", 4);
  Prefs::SetString("changeBGKey", "bg.png");
  Prefs::Save();
  Prefs::Close();
  EXPECT_TRUE(fs::exists(data / "prefs.sqlite"));
  ASSERT_TRUE(Prefs::Open(data.string()));
  EXPECT_EQ(Prefs::GetInt("languageTypeKey"), 4);
  EXPECT_EQ(Prefs::GetString("changeBGKey"), "bg.png");
  Prefs::DeleteKey("changeBGKey");
  EXPECT_FALSE(Prefs::HasKey("changeBGKey"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(PrefsTest, FacadeBeforeOpenLogsOnceAndActsAsAnEmptyMemoryStore) {
  EXPECT_FALSE(Prefs::IsOpen());
  EXPECT_EQ(Prefs::GetInt("addressableUpdateKey", 1), 1);
  Prefs::SetString("s", "v");
  EXPECT_EQ(Prefs::GetString("s"), "v");
  // Three facade calls have run but only the first logs. The flag behind this lasts for the whole
  // process, so a test that used the facade before Open ahead of this one would use up the
  // message.
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(Prefs::Store().IsInMemory());
  EXPECT_TRUE(Listing().empty());  // nothing written to disk
}

}  // namespace
