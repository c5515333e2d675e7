// velmor.minigame: the mini-game platform functions for the game code.
//
//   velmor.minigame.WXFunc   InitSDK(), Login(), Pay(json), AdReport(json), GameReport(json),
//                            GetJSConf() -> text, CallCustom(json) -> text
//   velmor.minigame.DYFunc   Instance() -> whether the holder is available
//   velmor.minigame.Xg       InitSDK([cb]), Pay(payData), KeFu([info]), JiaQun([info]),
//                            JiaQunUrl(info), and the groups Dot, SVip, SecCheck and XgKeFu
//
// Records are Lua tables. They go through the host's JSON mapper on their way to the page, so
// the page sees the same JSON text whichever side built the record: unknown members are
// dropped, missing ones take the record's defaults, and function fields never travel. Results
// come back as tables made from the mapper's text. Callbacks run on the main loop; a page
// function that this build lacks raises a Lua error naming it.

#include <cstdint>
#include <functional>
#include <lua5.4/lua.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/json/Json.h"
#include "host/gamecode/LuaBinding.h"
#include "host/gamecode/Sections.h"
#include "host/sdk/minigame/DYFunc.h"
#include "host/sdk/minigame/WXFunc.h"
#include "host/sdk/minigame/Xg.h"

namespace velmor::host {

namespace {

using XgSdk::Xg;
using XgSdk::XgSdkHandler;

// A missing argument and an explicit nil count the same. false does not: it goes on to the reader,
// which refuses it.
bool Absent(lua_State* L, int index) { return lua_isnoneornil(L, index); }

// A record from a Lua table, through the JSON mapper.
template <typename T>
T ArgRecord(lua_State* L, int index, const char* record) {
  // The table becomes JSON text and then a T: an argument that is no table fails in the first
  // step, contents the mapper rejects in the second.
  const std::string json = ArgJsonObject(L, index);
  engine::JsonResult<T> decoded = engine::Json::FromJson<T>(json);
  if (decoded.IsError()) {
    throw GameCodeArgumentError("bad argument #" + std::to_string(index) + " (not a usable " +
                                record + ": " + decoded.Error() + ")");
  }
  return decoded.HasValue() ? decoded.Value() : T();
}

// nil or nothing: no record.
template <typename T>
std::optional<T> OptRecord(lua_State* L, int index, const char* record) {
  if (Absent(L, index)) return std::nullopt;
  return ArgRecord<T>(L, index, record);
}

// The pointer aims into the caller's optional, so that optional must be a local that outlives the
// SDK call. No record becomes a null pointer.
template <typename T>
const T* PointerTo(const std::optional<T>& record) {
  return record ? &*record : nullptr;
}

std::string OptString(lua_State* L, int index, const std::string& fallback) {
  return Absent(L, index) ? fallback : ArgString(L, index);
}

// Only an absent argument takes the fallback: Recharge() passes 0, while Recharge("5") raises an
// error.
std::int32_t OptInt32(lua_State* L, int index, std::int32_t fallback) {
  return Absent(L, index) ? fallback : ArgInt32(L, index);
}

// A null result is not an error: VoidOf, TextOf and IntOf turn it into an empty std::function.
std::shared_ptr<LuaCallback> OptCallback(lua_State* L, int index) {
  if (Absent(L, index)) return nullptr;
  return LuaCallback::FromArg(L, index);
}

// The function field `name` of the table at `index`, if it holds one.
std::shared_ptr<LuaCallback> FieldCallback(lua_State* L, int index, const char* name) {
  // The index must be positive, since pushing the name shifts relative ones, and the slot must
  // hold a table, which lua_rawget does not check. Raw access also keeps an __index metamethod
  // from running, and perhaps raising an error, inside these C++ frames.
  lua_pushstring(L, name);
  lua_rawget(L, index);
  std::shared_ptr<LuaCallback> callback;
  // FromArg stores a copy, so the field's value is still on the stack for the pop below. A field
  // of another type is passed over without an error.
  if (lua_type(L, -1) == LUA_TFUNCTION) callback = LuaCallback::FromArg(L, -1);
  lua_pop(L, 1);
  return callback;
}

// Clears the field `name` of the table at `index` (the callbacks a request moved away).
void ClearField(lua_State* L, int index, const char* name) {
  // Needs a positive index to a table, as FieldCallback does. The raw store of nil removes the
  // field without calling a __newindex metamethod.
  lua_pushstring(L, name);
  lua_pushnil(L);
  lua_rawset(L, index);
}

// The returned function shares ownership of the callback, so the Lua function stays registered
// while a copy of it exists. It uses Call, not Post, so whoever invokes it must be on the main
// loop.
std::function<void()> VoidOf(std::shared_ptr<LuaCallback> cb) {
  if (!cb) return nullptr;
  return [cb] { cb->Call({}); };
}

std::function<void(const std::string&)> TextOf(std::shared_ptr<LuaCallback> cb) {
  if (!cb) return nullptr;
  // The text reaches Lua as a plain string, even if it holds JSON; only a LuaValue made by
  // JsonTable is unpacked into a table.
  return [cb](const std::string& text) { cb->Call({LuaValue(text)}); };
}

std::function<void(std::int32_t)> IntOf(std::shared_ptr<LuaCallback> cb) {
  if (!cb) return nullptr;
  return [cb](std::int32_t value) { cb->Call({LuaValue(value)}); };
}

void PushText(lua_State* L, const std::string& text) {
  lua_pushlstring(L, text.data(), text.size());
}

// --- WXFunc ---

WXFunc& Wx() {
  // The instance is looked up at every call, not when the section opens. When there is none,
  // Guarded turns the exception into a Lua error carrying its text.
  engine::Ref<WXFunc> wx = WXFunc::Instance();
  if (!wx) throw std::runtime_error("不支持在非播放模式下调用WX接口");
  return *wx;
}

int WxInitSDK(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Wx().InitSDK();
    return 0;
  });
}
int WxLogin(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Wx().Login();
    return 0;
  });
}
int WxPay(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    // Takes a text and passes it on without the JSON mapper, so a table is refused here, unlike in
    // Xg.Pay. Wx() is evaluated before the argument is read, so a missing instance is reported
    // ahead of a bad argument.
    Wx().Pay(ArgString(L, 1));
    return 0;
  });
}
int WxAdReport(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    Wx().AdReport(ArgString(L, 1));
    return 0;
  });
}
int WxGameReport(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    Wx().GameReport(ArgString(L, 1));
    return 0;
  });
}
int WxGetJSConf(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    PushText(L, Wx().GetJSConf());
    return 1;
  });
}
int WxCallCustom(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    PushText(L, Wx().CallCustom(ArgString(L, 1)));
    return 1;
  });
}

// --- DYFunc ---

int DyInstance(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    lua_pushboolean(L, DYFunc::Instance() != nullptr);
    return 1;
  });
}

// --- Xg ---

int XgInitSDK(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    std::shared_ptr<LuaCallback> cb = OptCallback(L, 1);
    XgSdkHandler::InitCallback callback;
    if (cb) {
      // Each result is encoded by the JSON mapper and unpacked by LuaValue::Push, so the game code
      // receives a table. An error in the Lua function is logged by Call and does not reach the
      // code that invoked the callback.
      callback = [cb](const XgSdk::XgInitCallbackResult& result) {
        cb->Call({LuaValue::JsonTable(engine::Json::ToJson(result))});
      };
    }
    Xg::InitSDK(std::move(callback));
    return 0;
  });
}

int XgPay(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    // ArgRecord must come first: it refuses anything but a table, which FieldCallback relies on,
    // and its JSON step leaves the functions out, so they are fetched separately. If it throws,
    // the game's table has not been changed.
    XgSdk::XgPayData data = ArgRecord<XgSdk::XgPayData>(L, 1, "XgPayData");
    data.success = VoidOf(FieldCallback(L, 1, "success"));
    data.fail = VoidOf(FieldCallback(L, 1, "fail"));
    // The handler keeps the callbacks; the game's record no longer holds them.
    ClearField(L, 1, "success");
    ClearField(L, 1, "fail");
    // By now the table has lost both fields, so passing it to Pay again without setting them anew
    // sends no callbacks.
    Xg::Pay(data);
    return 0;
  });
}

int XgKeFu(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    // KeFu() passes a null pointer, while KeFu({}) passes a record, so the SDK can tell the two
    // apart.
    std::optional<XgSdk::XgMessageInfo> info =
        OptRecord<XgSdk::XgMessageInfo>(L, 1, "XgMessageInfo");
    Xg::KeFu(PointerTo(info));
    return 0;
  });
}

int XgJiaQun(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    std::optional<XgSdk::XgMessageInfo> info =
        OptRecord<XgSdk::XgMessageInfo>(L, 1, "XgMessageInfo");
    Xg::JiaQun(PointerTo(info));
    return 0;
  });
}

int XgJiaQunUrl(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    // No JSON step runs here, because only the two function fields are used, so the table check
    // that ArgJsonObject would make is done by hand before the raw field access. Other members are
    // ignored.
    if (lua_type(L, 1) != LUA_TTABLE) {
      throw GameCodeArgumentError("bad argument #1 to 'JiaQunUrl' (table expected, got " +
                                  std::string(luaL_typename(L, 1)) + ")");
    }
    XgSdk::XgJiaQunUrlInfo info;
    info.success = TextOf(FieldCallback(L, 1, "success"));
    info.fail = TextOf(FieldCallback(L, 1, "fail"));
    ClearField(L, 1, "success");
    ClearField(L, 1, "fail");
    Xg::JiaQunUrl(info);
    return 0;
  });
}

// Xg.Dot

int DotSend(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    Xg::Dot::Send(ArgString(L, 1));
    return 0;
  });
}
int DotAuth(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    Xg::Dot::Auth(OptString(L, 1, ""));
    return 0;
  });
}
int DotVideoCount(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Xg::Dot::VideoCount();
    return 0;
  });
}
int DotShareCount(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Xg::Dot::ShareCount();
    return 0;
  });
}
int DotDeepAuth(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Xg::Dot::DeepAuth();
    return 0;
  });
}
int DotReportUserData(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Xg::Dot::ReportUserData();
    return 0;
  });
}
int DotRecharge(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    Xg::Dot::Recharge(OptInt32(L, 1, 0));
    return 0;
  });
}

// The share option resolver as a Lua function: resolve([option]).
int ShareResolve(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    std::optional<XgSdk::XgShareAppMessageOption> option =
        OptRecord<XgSdk::XgShareAppMessageOption>(L, 1, "XgShareAppMessageOption");
    // The resolver is fetched when the game code calls this function, not when the share callback
    // was registered.
    XgSdkHandler::Resolver()(PointerTo(option));
    return 0;
  });
}

// Calls the game's share callback (upvalue 1) with the resolver. Runs inside the protected
// call of LuaCallback::Call, so a Lua error here unwinds only Lua frames.
int CallWithResolver(lua_State* L) {
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushcfunction(L, ShareResolve);
  // The game's return value is dropped, since lua_call asks for 0 results. The upvalue keeps the
  // game's function alive as long as the closure is registered.
  lua_call(L, 1, 0);
  return 0;
}

int DotOnShareAppMessage(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    std::optional<XgSdk::XgShareAppMessageOption> param =
        OptRecord<XgSdk::XgShareAppMessageOption>(L, 1, "XgShareAppMessageOption");
    XgSdkHandler::ShareCallback callback;
    if (!Absent(L, 2)) {
      // Checked before wrapping, because the closure built below is itself a function and would
      // hide a wrong argument: OnShareAppMessage(nil, 5) has to fail with argument #2 named.
      if (lua_type(L, 2) != LUA_TFUNCTION) LuaCallback::FromArg(L, 2);  // raises its error
      lua_pushvalue(L, 2);
      lua_pushcclosure(L, CallWithResolver, 1);
      // lua_pushcclosure has replaced the pushed copy with the closure, so -1 is the closure.
      // FromArg stores it, and the pop restores the stack height.
      std::shared_ptr<LuaCallback> cb = LuaCallback::FromArg(L, -1);
      lua_pop(L, 1);
      // The resolver given here is not passed on, since ShareResolve asks XgSdkHandler for it when
      // called.
      callback = [cb](const XgSdkHandler::ShareResolver&) { cb->Call({}); };
    }
    Xg::Dot::OnShareAppMessage(PointerTo(param), std::move(callback));
    return 0;
  });
}

int DotOnShareTimeline(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    std::optional<XgSdk::XgShareTimelineOption> param =
        OptRecord<XgSdk::XgShareTimelineOption>(L, 1, "XgShareTimelineOption");
    Xg::Dot::OnShareTimeline(PointerTo(param));
    return 0;
  });
}

int DotShareAppMessage(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    std::optional<XgSdk::XgShareAppMessageOption> opt =
        OptRecord<XgSdk::XgShareAppMessageOption>(L, 1, "XgShareAppMessageOption");
    Xg::Dot::ShareAppMessage(PointerTo(opt));
    return 0;
  });
}

int DotNewUserFilter(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    // C++ does not fix the order in which these arguments are read. The readers push nothing, so
    // the values are the same either way; with two bad arguments, either may be the one reported.
    Xg::Dot::NewUserFilter(ArgInt32(L, 1), ArgString(L, 2));
    return 0;
  });
}
int DotVideoFilter(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    Xg::Dot::VideoFilter(ArgInt32(L, 1), ArgString(L, 2), ArgInt32(L, 3));
    return 0;
  });
}
int DotPayFilter(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    Xg::Dot::PayFilter(ArgInt32(L, 1), ArgString(L, 2), ArgInt32(L, 3));
    return 0;
  });
}
int DotIsNew(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    lua_pushboolean(L, Xg::Dot::IsNew());
    return 1;
  });
}

// Xg.SVip

int SVipIsShowSvipEntrance(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    // The answer comes through the callback as an integer, so Lua gets no return value.
    Xg::SVip::isShowSvipEntrance(IntOf(OptCallback(L, 1)));
    return 0;
  });
}
int SVipShowSvipPage(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Xg::SVip::showSvipPage();
    return 0;
  });
}

// Xg.SecCheck

int SecMsgSecCheck(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    // Reading into locals fixes the order: a bad content throws before a registry slot is taken.
    // If the third argument is wrong, unwinding destroys success, and its callback then queues the
    // release of its slot.
    const std::string content = ArgString(L, 1);
    std::function<void()> success = VoidOf(OptCallback(L, 2));
    std::function<void(const std::string&)> fail = TextOf(OptCallback(L, 3));
    Xg::SecCheck::msgSecCheck(content, std::move(success), std::move(fail));
    return 0;
  });
}
int SecMediaCheckAsync(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    const std::string content = ArgString(L, 1);
    std::function<void()> success = VoidOf(OptCallback(L, 2));
    std::function<void(const std::string&)> fail = TextOf(OptCallback(L, 3));
    Xg::SecCheck::mediaCheckAsync(content, std::move(success), std::move(fail));
    return 0;
  });
}

// Xg.XgKeFu

int KeFuShowPic(lua_State* L) {
  return Guarded(L, [](lua_State*) {
    Xg::XgKeFu::showPic();
    return 0;
  });
}
int KeFuOpenConversation(lua_State* L) {
  return Guarded(L, [](lua_State* L) {
    std::optional<XgSdk::XgMessageInfo> info =
        OptRecord<XgSdk::XgMessageInfo>(L, 1, "XgMessageInfo");
    Xg::XgKeFu::openConversation(PointerTo(info));
    return 0;
  });
}

// Sets a new table of `functions` as field `name` of the table on top of the stack.
void AddGroup(lua_State* L, const char* name, const luaL_Reg* functions) {
  // With the new table on top, the parent sits at -2. lua_setfield pops the new table, so the
  // parent is on top again and calls can follow one another.
  lua_newtable(L);
  luaL_setfuncs(L, functions, 0);
  lua_setfield(L, -2, name);
}

}  // namespace

// Expects the section's table on top of the stack and leaves it there. The names in these arrays
// are what game scripts call, so changing one breaks scripts that use it; the null pair ends each
// array for luaL_setfuncs.
void OpenMiniGameSection(lua_State* L) {
  static const luaL_Reg kWx[] = {{"InitSDK", WxInitSDK},
                                 {"Login", WxLogin},
                                 {"Pay", WxPay},
                                 {"AdReport", WxAdReport},
                                 {"GameReport", WxGameReport},
                                 {"GetJSConf", WxGetJSConf},
                                 {"CallCustom", WxCallCustom},
                                 {nullptr, nullptr}};
  static const luaL_Reg kDy[] = {{"Instance", DyInstance}, {nullptr, nullptr}};
  static const luaL_Reg kXg[] = {{"InitSDK", XgInitSDK},     {"Pay", XgPay},
                                 {"KeFu", XgKeFu},           {"JiaQun", XgJiaQun},
                                 {"JiaQunUrl", XgJiaQunUrl}, {nullptr, nullptr}};
  static const luaL_Reg kDot[] = {{"Send", DotSend},
                                  {"Auth", DotAuth},
                                  {"VideoCount", DotVideoCount},
                                  {"ShareCount", DotShareCount},
                                  {"DeepAuth", DotDeepAuth},
                                  {"ReportUserData", DotReportUserData},
                                  {"Recharge", DotRecharge},
                                  {"OnShareAppMessage", DotOnShareAppMessage},
                                  {"OnShareTimeline", DotOnShareTimeline},
                                  {"ShareAppMessage", DotShareAppMessage},
                                  {"NewUserFilter", DotNewUserFilter},
                                  {"VideoFilter", DotVideoFilter},
                                  {"PayFilter", DotPayFilter},
                                  {"IsNew", DotIsNew},
                                  {nullptr, nullptr}};
  static const luaL_Reg kSVip[] = {{"isShowSvipEntrance", SVipIsShowSvipEntrance},
                                   {"showSvipPage", SVipShowSvipPage},
                                   {nullptr, nullptr}};
  static const luaL_Reg kSecCheck[] = {
      {"msgSecCheck", SecMsgSecCheck}, {"mediaCheckAsync", SecMediaCheckAsync}, {nullptr, nullptr}};
  static const luaL_Reg kKeFu[] = {
      {"showPic", KeFuShowPic}, {"openConversation", KeFuOpenConversation}, {nullptr, nullptr}};

  AddGroup(L, "WXFunc", kWx);
  AddGroup(L, "DYFunc", kDy);
  // Xg holds functions as well as groups, so it is built by hand and stays on top while its groups
  // are added to it. The last lua_setfield then stores it in the section's table.
  lua_newtable(L);
  luaL_setfuncs(L, kXg, 0);
  AddGroup(L, "Dot", kDot);
  AddGroup(L, "SVip", kSVip);
  AddGroup(L, "SecCheck", kSecCheck);
  AddGroup(L, "XgKeFu", kKeFu);
  lua_setfield(L, -2, "Xg");
}

}  // namespace velmor::host
