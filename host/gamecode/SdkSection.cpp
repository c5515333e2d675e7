// velmor.sdk: the native SDK of the platform, through the SDK manager.

#include <lua5.4/lua.hpp>

#include <string>

#include "host/gamecode/LuaBinding.h"
#include "host/gamecode/Sections.h"
#include "host/sdk/AotSdkMgr.h"

namespace velmor::host {

namespace {

// GameReport(json): an analytics text, or a table sent as its JSON text.
int GameReport(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    const std::string json = lua_istable(L, 1) ? ArgJsonObject(L, 1) : ArgString(L, 1);
    AotSdkMgr::Instance().GameReport(json);
    return 0;
  });
}

}  // namespace

void OpenSdkSection(lua_State* L) {
  static const luaL_Reg kFunctions[] = {{"GameReport", GameReport}, {nullptr, nullptr}};
  luaL_setfuncs(L, kFunctions, 0);
}

}  // namespace velmor::host
