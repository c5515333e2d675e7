/*
 * Checks that the files of the sample content agree with one another and that its code runs.
 * Sample reads the settings file in the package, takes the catalog hash from it and opens that
 * catalog in the update folder. Asset then follows an address through the catalog to a bundle and
 * returns the extracted bytes. The second test loads three code files that way into one Lua state
 * and calls the entry function.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>
#include <sstream>

#include "SampleContentPaths.h"
#include "engine/content/format/BundleReader.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/ContentSettings.h"

namespace velmor::tools::pack {
namespace {

namespace fs = std::filesystem;
namespace ec = velmor::engine::content;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Members are initialised in the order declared, and that order matters: settings reads from
// packaged, and catalog needs update and the hash in settings.
struct Sample {
  fs::path update = VELMOR_SAMPLE_CONTENT_UPDATE_DIR;
  fs::path packaged = VELMOR_SAMPLE_CONTENT_PACKAGED_DIR;
  ec::ContentSettings settings =
      ec::ContentSettings::Parse(Read(packaged / ec::ContentSettings::PACKAGED_FILE_NAME));
  ec::Catalog catalog = ec::Catalog::FromFile(
      (update / "catalog" / ec::ContentSettings::CatalogFileName(settings.catalogHash)).string());

  std::string Asset(std::string_view address) const {
    const auto location = catalog.Find(address);
    // An unknown address gives an empty string, which the caller has to test for.
    if (location.empty()) return {};
    const auto view = catalog.Location(location[0]);
    // The bundle is found through the asset's first dependency, whose location names it;
    // internalId then picks the asset inside.
    const auto bundle = catalog.Bundle(catalog.Location(view.dependencies[0]).bundle);
    const auto bytes =
        ec::BundleReader::FromFile((update / "bundles" / std::string(bundle.fileName)).string())
            .Extract(view.internalId);
    return {bytes.begin(), bytes.end()};
  }
};

TEST(SampleContentTest, HoldsTheGameSceneCodeFilesAndBothLabels) {
  const Sample s;
  EXPECT_TRUE(fs::exists(s.update / "catalog" /
                         ec::ContentSettings::SettingsFileName(s.settings.catalogHash)));
  EXPECT_TRUE(s.catalog.FindAsset("GameScene", ec::ResourceProvider::Scene));
  for (const char* label : {"default", "extra"}) EXPECT_FALSE(s.catalog.Find(label).empty());

  // Exactly one packed bundle, listed in the group file and present in the package.
  const std::string group = Read(s.packaged / "assetbundle.bytes");
  ASSERT_EQ(std::count(group.begin(), group.end(), '\n'), 1);
  // Drops the closing newline of the line, which is not part of the file name.
  EXPECT_TRUE(fs::exists(s.packaged / "bundles" / group.substr(0, group.size() - 1)));
  EXPECT_EQ(Read(fs::path(VELMOR_SAMPLE_CONTENT_RESOURCES_DIR) / "assetbundle.txt"), group);
}

// The three code files, in load order, run as plain Lua with only the base, string, table and
// math libraries, and the game's entry function names the content version.
TEST(SampleContentTest, CodeFilesRunInOrderAndGreet) {
  const Sample s;
  lua_State* L = luaL_newstate();
  luaL_requiref(L, "_G", luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  // luaL_requiref leaves a copy of the module on the stack, so the four are cleared here.
  lua_settop(L, 0);
  for (const char* file : {"TEngine.Runtime.dll.bytes", "TEngineX.dll.bytes", "Script.dll.bytes"}) {
    SCOPED_TRACE(file);
    const std::string code = s.Asset(std::string("Assets/AssetPackage/dll_update/") + file);
    ASSERT_FALSE(code.empty());
    // Mode "t" accepts source text and refuses precompiled chunks.
    ASSERT_EQ(luaL_loadbufferx(L, code.data(), code.size(), file, "t"), LUA_OK)
        << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK) << lua_tostring(L, -1);
  }
  lua_getglobal(L, "Script");
  lua_getfield(L, -1, "Main");
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), "Hello from Velmor sample, content version 1.0.0");
  lua_close(L);
}

}  // namespace
}  // namespace velmor::tools::pack
