/*
 * Checks the settings document and the small validators next to it. The tests cover what survives
 * a trip through JSON, which texts Parse refuses and how the error reads, how a leading root in an
 * id is replaced, and which strings count as a plain file name or a catalog hash. The refusal and
 * expansion tests walk tables of cases, so a new rule usually means one more row.
 */
#include <gtest/gtest.h>

#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/PlainFileName.h"

namespace velmor::engine::content {
namespace {

const std::string HASH(64, 'a');

TEST(ContentSettingsTest, RoundTripAndFileNames) {
  ContentSettings s;
  s.catalogId = "{ContentRoot}/catalog/" + HASH + ".bundle";
  s.catalogHash = HASH;
  s.signatureId = "{ContentRoot}/catalog/" + HASH + ".sig";
  const ContentSettings back = ContentSettings::Parse(s.ToJson());
  // Never assigned above, so this checks that the default key survives both directions.
  EXPECT_EQ(back.catalogKey, "ContentCatalog");
  EXPECT_EQ(back.catalogId, s.catalogId);
  EXPECT_EQ(back.catalogHash, HASH);
  EXPECT_EQ(back.signatureId, s.signatureId);
  EXPECT_EQ(ContentSettings::SettingsFileName("abc"), "settings_abc.json");
  EXPECT_EQ(ContentSettings::CatalogFileName("abc"), "abc.bundle");
}

TEST(ContentSettingsTest, BadFilesAreRefused) {
  // Left without braces and without a catalogHash, so a case can append one bad hash and close the
  // object; the error can then only be about the hash.
  const std::string good =
      R"("formatVersion":1,"settingsKey":"RuntimeData","catalogKey":"ContentCatalog","catalogId":"x")";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The future-version text lacks every other field, yet its error must name formatVersion: the
  // version is judged before missing fields are.
  const Case cases[] = {
      {"not JSON", "{\"formatVersion\":", "malformed JSON"},
      {"array", "[]", "malformed JSON"},
      {"future version", R"({"formatVersion":2})", "formatVersion"},
      {"other settings key",
       R"({"formatVersion":1,"settingsKey":"Other","catalogKey":"k","catalogId":"x","catalogHash":")" +
           HASH + "\"}",
       "settingsKey"},
      {"missing catalog id",
       R"({"formatVersion":1,"settingsKey":"RuntimeData","catalogKey":"k","catalogHash":")" + HASH +
           "\"}",
       "catalogId"},
      {"upper-case hash", "{" + good + R"(,"catalogHash":")" + std::string(64, 'A') + "\"}",
       "catalogHash"},
      {"path in the hash", "{" + good + R"(,"catalogHash":"../../etc/passwd"})", "catalogHash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ContentSettings::Parse(c.text, "settings_test.json");
      // Reached only when Parse returns. The failure is non-fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const ContentFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("settings_test.json"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(ContentSettingsTest, ExpandIdReplacesOnlyALeadingRoot) {
  struct Case {
    const char* id;
    const char* expected;
  };
  // The first base ends in a slash and the second does not, yet both results have exactly one
  // slash at the join.
  const Case cases[] = {
      {"{ContentRoot}/bundles/a.bundle", "http://127.0.0.1:8080/update/bundles/a.bundle"},
      {"{PackageRoot}/catalog/h.bundle", "/pkg/assets/catalog/h.bundle"},
      {"Assets/AssetPackage/{ContentRoot}", "Assets/AssetPackage/{ContentRoot}"},
      {"GameScene", "GameScene"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ContentSettings::ExpandId(c.id, "http://127.0.0.1:8080/update/", "/pkg/assets"),
              c.expected);
  }
}

TEST(PlainFileNameTest, OnlySinglePlainComponentsPass) {
  for (const char* ok : {"a.bundle", "settings_abc.json", "core_0123456789abcdef.bundle", "..a"}) {
    EXPECT_TRUE(IsPlainFileName(ok)) << ok;
  }
  // The explicit length 3 keeps the NUL inside the string; built from a plain literal it would end
  // at "a", which is no bad name.
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                          std::string("..\\x"), std::string("c:x"), std::string("a\nb"),
                          std::string("a\0b", 3), std::string(256, 'x')}) {
    EXPECT_FALSE(IsPlainFileName(bad)) << bad;
  }
  EXPECT_TRUE(IsCatalogHash(HASH));
  EXPECT_FALSE(IsCatalogHash(HASH.substr(1)));
  EXPECT_FALSE(IsCatalogHash(std::string(64, 'g')));
}

}  // namespace
}  // namespace velmor::engine::content
