// velmor.log: the game code's lines in the engine log, at the level it chooses.

#include <lua5.4/lua.hpp>

#include "engine/log/Log.h"
#include "host/gamecode/LuaBinding.h"
#include "host/gamecode/Sections.h"

namespace velmor::host {

namespace {

int Info(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    engine::Log::Info(ArgString(L, 1));
    return 0;
  });
}

int Warning(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    engine::Log::Warning(ArgString(L, 1));
    return 0;
  });
}

int Error(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    engine::Log::Error(ArgString(L, 1));
    return 0;
  });
}

}  // namespace

void OpenLogSection(lua_State* L) {
  static const luaL_Reg kFunctions[] = {
      {"info", Info}, {"warning", Warning}, {"error", Error}, {nullptr, nullptr}};
  luaL_setfuncs(L, kFunctions, 0);
}

}  // namespace velmor::host
