#pragma once
// The sub-tables of the game code's `velmor` table. Each opener fills the table on top of the
// Lua stack with its functions; it runs inside a protected call while a Lua state is set up.

struct lua_State;

namespace velmor::host {

// velmor.log: info(text), warning(text), error(text) into the engine log.
void OpenLogSection(lua_State* L);

// velmor.minigame: WXFunc, DYFunc and the Xg facade (MiniGameSection.cpp).
void OpenMiniGameSection(lua_State* L);

// velmor.platform: GetChannelId, GetPackageID, GetNetworktype, GetAppVer, GetDeviceId,
// GetNotchHeight, GetXmlData(key), InitApp(hashCode, json) of the platform function plug-in.
void OpenPlatformSection(lua_State* L);

// velmor.sdk: GameReport(json) to the platform's native SDK.
void OpenSdkSection(lua_State* L);

// velmor.ios: every native function wrapper of the iOS host application, checkRecordEvent(key,
// fn) whose fn runs on the main loop, and OCEventKey (event key names and values).
void OpenIosSection(lua_State* L);

}  // namespace velmor::host
