// velmor.platform: the device and channel facts of the platform function plug-in in use.
// The plug-in is picked on the first call (on Android that first call connects to the Java
// bridge, and a bridge that cannot be reached fails that call; later calls get the defaults).

#include <lua5.4/lua.hpp>

#include <string>

#include "host/gamecode/LuaBinding.h"
#include "host/gamecode/Sections.h"
#include "host/platform/UFuncMgr.h"

namespace velmor::host {

namespace {

UFuncPluginsBase& Plugin() { return UFuncMgr::Instance().Func(); }

int PushText(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

template <std::string (UFuncPluginsBase::*Query)()>
int TextQuery(lua_State* L) {
  return Guarded(L, [](lua_State* L) { return PushText(L, (Plugin().*Query)()); });
}

int GetNotchHeight(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    lua_pushinteger(L, Plugin().GetNotchHeight());
    return 1;
  });
}

int GetXmlData(lua_State* L) {
  return Guarded(L, [](lua_State* L) { return PushText(L, Plugin().GetXmlData(ArgString(L, 1))); });
}

// InitApp(hashCode, json): the json as a text, or a table sent as its JSON text.
int InitApp(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    const std::int32_t hashCode = ArgInt32(L, 1);
    const std::string json = lua_istable(L, 2) ? ArgJsonObject(L, 2) : ArgString(L, 2);
    Plugin().InitApp(hashCode, json);
    return 0;
  });
}

}  // namespace

void OpenPlatformSection(lua_State* L) {
  static const luaL_Reg kFunctions[] = {
      {"GetChannelId", TextQuery<&UFuncPluginsBase::GetChannelId>},
      {"GetPackageID", TextQuery<&UFuncPluginsBase::GetPackageID>},
      {"GetNetworktype", TextQuery<&UFuncPluginsBase::GetNetworktype>},
      {"GetAppVer", TextQuery<&UFuncPluginsBase::GetAppVer>},
      {"GetDeviceId", TextQuery<&UFuncPluginsBase::GetDeviceId>},
      {"GetNotchHeight", GetNotchHeight},
      {"GetXmlData", GetXmlData},
      {"InitApp", InitApp},
      {nullptr, nullptr}};
  luaL_setfuncs(L, kFunctions, 0);
}

}  // namespace velmor::host
