// velmor.ios: the iOS host application's native functions for the game code, one function per
// wrapper of IOSUtil (same names, arguments and results; on other platforms the wrappers' fixed
// results), checkRecordEvent(key, fn) for the application's events, and OCEventKey, the table
// of event key names and values.
//
// An event's callback always runs on the main loop: the application may deliver on any thread
// (or inside one of the calls above), and the call is queued either way.

#include <lua5.4/lua.hpp>
#include <memory>
#include <optional>
#include <string>

#include "host/gamecode/LuaBinding.h"
#include "host/gamecode/Sections.h"
#include "host/sdk/ios/IOSNativeFunctionList.h"
#include "host/sdk/ios/IOSUtil.h"
#include "host/sdk/ios/OCEventKey.h"

namespace velmor::host {

namespace {

using sdk::ios::IOSUtil;
using sdk::ios::OCEventKey;

void PushText(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
}

// An event key as the game code gives it: a member name ("networkcb") or a whole number.
OCEventKey ArgEventKey(lua_State* L, int index) {
  if (lua_type(L, index) == LUA_TSTRING) {
    const std::string name = ArgString(L, index);
    if (std::optional<OCEventKey> key = sdk::ios::ParseOCEventKey(name)) return *key;
    throw GameCodeArgumentError("bad argument #" + std::to_string(index) +
                                " to 'checkRecordEvent' (no iOS event key is named \"" + name +
                                "\")");
  }
  return static_cast<OCEventKey>(ArgInt32(L, index));
}

int CheckRecordEvent(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    const OCEventKey key = ArgEventKey(L, 1);
    std::shared_ptr<LuaCallback> callback = LuaCallback::FromArg(L, 2);
    IOSUtil::checkRecordEvent(key,
                              [callback](const std::string& param) { callback->Post({param}); });
    return 0;
  });
}

int InitOCCallback(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    IOSUtil::initOCCallback();
    return 0;
  });
}

#define VELMOR_IOS_LUA_REQUEST(name)   \
  int Lua_##name(lua_State* L) {       \
    return Guarded(L, [](lua_State*) { \
      IOSUtil::name();                 \
      return 0;                        \
    });                                \
  }
#define VELMOR_IOS_LUA_TEXT_REQUEST(name, argument) \
  int Lua_##name(lua_State* L) {                    \
    return Guarded(L, [](lua_State* L) {            \
      IOSUtil::name(ArgString(L, 1));               \
      return 0;                                     \
    });                                             \
  }
#define VELMOR_IOS_LUA_TEXT_QUERY(name, fixed) \
  int Lua_##name(lua_State* L) {               \
    return Guarded(L, [](lua_State* L) {       \
      PushText(L, IOSUtil::name());            \
      return 1;                                \
    });                                        \
  }
#define VELMOR_IOS_LUA_TRUTH_QUERY(name)           \
  int Lua_##name(lua_State* L) {                   \
    return Guarded(L, [](lua_State* L) {           \
      lua_pushboolean(L, IOSUtil::name() ? 1 : 0); \
      return 1;                                    \
    });                                            \
  }
VELMOR_IOS_REQUESTS(VELMOR_IOS_LUA_REQUEST)
VELMOR_IOS_TEXT_REQUESTS(VELMOR_IOS_LUA_TEXT_REQUEST)
VELMOR_IOS_TEXT_QUERIES(VELMOR_IOS_LUA_TEXT_QUERY)
VELMOR_IOS_TRUTH_QUERIES(VELMOR_IOS_LUA_TRUTH_QUERY)
#undef VELMOR_IOS_LUA_REQUEST
#undef VELMOR_IOS_LUA_TEXT_REQUEST
#undef VELMOR_IOS_LUA_TEXT_QUERY
#undef VELMOR_IOS_LUA_TRUTH_QUERY

int Lua_chooseImage(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    IOSUtil::chooseImage(ArgBool(L, 1));
    return 0;
  });
}

int Lua_joinQQGroup(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    const std::string uin = ArgString(L, 1);
    const std::string key = ArgString(L, 2);
    lua_pushboolean(L, IOSUtil::joinQQGroup(uin, key) ? 1 : 0);
    return 1;
  });
}

int Lua_getOritation(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    lua_pushinteger(L, IOSUtil::getOritation());
    return 1;
  });
}

}  // namespace

void OpenIosSection(lua_State* L) {
#define VELMOR_IOS_LUA_ENTRY(name, ...) {#name, Lua_##name},
  static const luaL_Reg kFunctions[] = {
      {"checkRecordEvent", CheckRecordEvent},
      {"initOCCallback", InitOCCallback},
      VELMOR_IOS_REQUESTS(VELMOR_IOS_LUA_ENTRY) VELMOR_IOS_TEXT_REQUESTS(VELMOR_IOS_LUA_ENTRY)
          VELMOR_IOS_TEXT_QUERIES(VELMOR_IOS_LUA_ENTRY)
              VELMOR_IOS_TRUTH_QUERIES(VELMOR_IOS_LUA_ENTRY){"chooseImage", Lua_chooseImage},
      {"joinQQGroup", Lua_joinQQGroup},
      {"getOritation", Lua_getOritation},
      {nullptr, nullptr}};
#undef VELMOR_IOS_LUA_ENTRY
  luaL_setfuncs(L, kFunctions, 0);

  lua_createtable(L, 0, static_cast<int>(std::size(sdk::ios::OC_EVENT_KEYS)));
  for (const sdk::ios::OCEventKeyMember& member : sdk::ios::OC_EVENT_KEYS) {
    lua_pushinteger(L, static_cast<lua_Integer>(member.key));
    lua_setfield(L, -2, member.name);
  }
  lua_setfield(L, -2, "OCEventKey");
}

}  // namespace velmor::host
