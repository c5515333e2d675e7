#pragma once
// The host module of the downloadable game code: one global Lua table `velmor` whose sub-tables
// group what the host offers the game (velmor.log, velmor.platform, velmor.sdk, ...).
//
// Register() once at start-up, before any game code loads: every code runtime state made from
// then on (and the current one) gets the table. Calls from the game code run on the main loop;
// failures reach Lua as Lua errors with a clear message; callbacks into Lua that arrive on other
// threads are queued and run on the main loop.
//
// This module sits above the platform and SDK folders: they never call it.

struct lua_State;

namespace velmor::host {

class VelmorModule {
 public:
  static constexpr const char* GLOBAL_NAME = "velmor";

  static void Register();
  // Builds the table in `L` (what Register installs).
  static void Install(lua_State* L);
};

}  // namespace velmor::host
