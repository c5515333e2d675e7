/*
 * Builds the global table by walking a fixed array of names and openers: each opener fills a fresh
 * sub-table, stored under its name. Register only hands Install to the code runtime.
 */
#include "host/gamecode/VelmorModule.h"

#include <lua5.4/lua.hpp>

#include "engine/code/CodeRuntime.h"
#include "host/gamecode/Sections.h"

namespace velmor::host {

namespace {

struct Section {
  const char* name;
  void (*open)(lua_State* L);
};

// One entry per sub-table of `velmor`.
const Section kSections[] = {
    {"log", OpenLogSection},
    {"minigame", OpenMiniGameSection},
    {"platform", OpenPlatformSection},
    {"sdk", OpenSdkSection},
    {"ios", OpenIosSection},
};

}  // namespace

void VelmorModule::Register() {
  engine::code::CodeRuntime::AddLibraryInstaller(GLOBAL_NAME, &VelmorModule::Install);
}

void VelmorModule::Install(lua_State* L) {
  lua_createtable(L, 0, static_cast<int>(std::size(kSections)));
  for (const Section& section : kSections) {
    lua_newtable(L);
    section.open(L);
    // Pops the sub-table, so the outer table is on top again; an opener must leave the stack
    // height unchanged.
    lua_setfield(L, -2, section.name);
  }
  lua_setglobal(L, GLOBAL_NAME);
}

}  // namespace velmor::host
