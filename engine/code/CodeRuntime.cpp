#include "engine/code/CodeRuntime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <lua5.4/lua.hpp>

#include "engine/log/Log.h"

// Lua reports errors by longjmp, which skips C++ destructors. Every lua_CFunction below
// therefore keeps only trivially destructible locals, and nothing C++ may throw through a Lua
// frame: the C++ side hands plain context structs in and copies strings out after lua_pcall.

namespace velmor::engine::code {
namespace {

// Registry slot where the message handler leaves the traceback of the last error.
const char kTracebackKey = 0;

std::unique_ptr<CodeRuntime>& Slot() {
  static std::unique_ptr<CodeRuntime> runtime;
  return runtime;
}

struct NamedInstaller {
  std::string name;
  CodeRuntime::LibraryInstaller installer;
};

std::vector<NamedInstaller>& Installers() {
  static std::vector<NamedInstaller> installers;
  return installers;
}

std::uint64_t NextGeneration() {
  static std::uint64_t next = 0;
  return ++next;
}

int InstallBody(lua_State* L) {
  const auto* installer = static_cast<const CodeRuntime::LibraryInstaller*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  // A C++ exception must not cross the Lua frames above: turn it into a Lua error once the
  // exception object (and everything else with a destructor) is gone.
  bool failed = false;
  try {
    (*installer)(L);
  } catch (const std::exception& e) {
    lua_settop(L, 0);
    lua_pushstring(L, e.what());
    failed = true;
  } catch (...) {
    lua_settop(L, 0);
    lua_pushliteral(L, "unknown C++ exception");
    failed = true;
  }
  if (failed) return lua_error(L);
  return 0;
}

int MessageHandler(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
    if (!luaL_callmeta(L, 1, "__tostring") || lua_type(L, -1) != LUA_TSTRING) {
      lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
  } else {
    lua_tostring(L, 1);
  }
  luaL_traceback(L, L, nullptr, 1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackKey);
  return 1;
}

// `load` with the mode forced to text, so no binary chunk can enter through game code.
int TextOnlyLoad(lua_State* L) {
  // load distinguishes an absent env from a nil one; keep the caller's argument count.
  const int nargs = lua_gettop(L) >= 4 ? 4 : 3;
  lua_settop(L, nargs);
  lua_pushliteral(L, "t");
  lua_replace(L, 3);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, nargs, LUA_MULTRET);
  return lua_gettop(L);
}

int OpenSandboxBody(lua_State* L) {
  static const luaL_Reg kLibraries[] = {
      {LUA_GNAME, luaopen_base},       {LUA_STRLIBNAME, luaopen_string},
      {LUA_TABLIBNAME, luaopen_table}, {LUA_MATHLIBNAME, luaopen_math},
      {LUA_UTF8LIBNAME, luaopen_utf8}, {LUA_COLIBNAME, luaopen_coroutine},
  };
  for (const luaL_Reg& lib : kLibraries) {
    luaL_requiref(L, lib.name, lib.func, 1);
    lua_pop(L, 1);
  }
  for (const char* name : {"dofile", "loadfile"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  lua_getglobal(L, "load");
  lua_pushcclosure(L, TextOnlyLoad, 1);
  lua_setglobal(L, "load");

  // string.dump only makes binary chunks, which nothing here may load.
  lua_getglobal(L, LUA_STRLIBNAME);
  lua_pushnil(L);
  lua_setfield(L, -2, "dump");
  lua_pop(L, 1);

  // The clock functions of os, without the rest of it (execute, remove, exit, getenv, ...).
  luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
  lua_createtable(L, 0, 3);
  for (const char* name : {"time", "clock", "difftime"}) {
    lua_getfield(L, -2, name);
    lua_setfield(L, -2, name);
  }
  lua_setglobal(L, LUA_OSLIBNAME);
  lua_pop(L, 1);
  return 0;
}

struct LoadContext {
  const char* data;
  std::size_t size;
  const char* chunkName;
  bool compileFailed;
  int compileStatus;
};

int LoadBody(lua_State* L) {
  auto* c = static_cast<LoadContext*>(lua_touserdata(L, 1));
  const int status = luaL_loadbufferx(L, c->data, c->size, c->chunkName, "t");
  if (status != LUA_OK) {
    // Hand the message back as a result: a syntax error has no useful traceback, and running
    // the message handler could itself fail when memory is short.
    c->compileFailed = true;
    c->compileStatus = status;
    return 1;
  }
  lua_call(L, 0, 0);
  return 0;
}

struct CallContext {
  const char* name;
  const std::vector<std::string>* args;
  bool notFunction;
  int foundType;
};

int CallBody(lua_State* L) {
  auto* c = static_cast<CallContext*>(lua_touserdata(L, 1));
  lua_getglobal(L, c->name);
  if (!lua_isfunction(L, -1)) {
    c->notFunction = true;
    c->foundType = lua_type(L, -1);
    return 0;
  }
  const int nargs = static_cast<int>(c->args->size());
  luaL_checkstack(L, nargs, "too many arguments");
  for (const std::string& arg : *c->args) lua_pushlstring(L, arg.data(), arg.size());
  lua_call(L, nargs, 1);
  if (lua_isnil(L, -1)) return 0;
  luaL_tolstring(L, -1, nullptr);
  return 1;
}

int HasFunctionBody(lua_State* L) {
  auto* name = static_cast<const char*>(lua_touserdata(L, 1));
  lua_getglobal(L, name);
  lua_pushboolean(L, lua_isfunction(L, -1));
  return 1;
}

int Panic(lua_State* L) {
  const char* message = lua_tostring(L, -1);
  Log::ErrorF("code runtime: unprotected error: {}", message ? message : "(no message)");
  return 0;  // Lua aborts after this
}

// Lua warnings (warn("...")) go to the engine log as warnings, one line per message.
struct WarnState {
  std::string pending;
};

void Warn(void* ud, const char* piece, int toBeContinued) noexcept {
  auto* state = static_cast<WarnState*>(ud);
  try {
    if (state->pending.empty() && piece[0] == '@' && !toBeContinued) return;  // control message
    state->pending += piece;
    if (!toBeContinued) {
      Log::Warning(state->pending);
      state->pending.clear();
    }
  } catch (...) {
    state->pending.clear();
  }
}

WarnState& Warnings() {
  static WarnState state;
  return state;
}

}  // namespace

void CodeRuntime::StateCloser::operator()(lua_State* state) const { lua_close(state); }

CodeRuntime& CodeRuntime::Instance() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<CodeRuntime>(Settings{});
  return *slot;
}

void CodeRuntime::Reset(const Settings& settings) {
  auto& slot = Slot();
  slot.reset();
  slot = std::make_unique<CodeRuntime>(settings);
}

void CodeRuntime::Reset() { Reset(Settings{}); }

void CodeRuntime::AddLibraryInstaller(const std::string& name, LibraryInstaller installer) {
  auto& installers = Installers();
  auto it = std::find_if(installers.begin(), installers.end(),
                         [&](const NamedInstaller& entry) { return entry.name == name; });
  if (it != installers.end()) {
    it->installer = installer;
  } else {
    installers.push_back({name, installer});
  }
  if (Slot()) Slot()->InstallLibrary(name, installer);
}

void CodeRuntime::InstallLibrary(const std::string& name, const LibraryInstaller& installer) {
  std::string message, traceback;
  const int status =
      RunProtected(InstallBody, const_cast<LibraryInstaller*>(&installer), message, traceback);
  lua_settop(state_.get(), 0);
  if (status != LUA_OK) {
    throw CodeRuntimeError(
        fmt::format("code runtime: cannot install the library '{}': {}", name, message), message);
  }
}

CodeRuntime::CodeRuntime(const Settings& settings)
    : settings_(settings), generation_(NextGeneration()) {
  memory_.limit = settings_.memoryLimitBytes;
  state_.reset(lua_newstate(&CodeRuntime::Allocate, this));
  if (!state_) {
    throw CodeRuntimeError("code runtime: cannot create the Lua state (memory limit too low?)",
                           "not enough memory");
  }
  lua_State* L = state_.get();
  lua_atpanic(L, Panic);
  lua_setwarnf(L, Warn, &Warnings());
  if (settings_.instructionLimit > 0) {
    lua_sethook(L, &CodeRuntime::CountHook, LUA_MASKCOUNT, INSTRUCTION_STEP);
  }
  OpenSandbox();
  for (const NamedInstaller& entry : Installers()) InstallLibrary(entry.name, entry.installer);
}

CodeRuntime::~CodeRuntime() = default;

CodeRuntime& CodeRuntime::From(lua_State* state) {
  void* ud = nullptr;
  lua_getallocf(state, &ud);
  return *static_cast<CodeRuntime*>(ud);
}

void* CodeRuntime::Allocate(void* ud, void* ptr, std::size_t oldSize, std::size_t newSize) {
  Memory& memory = static_cast<CodeRuntime*>(ud)->memory_;
  // Without a block, oldSize encodes the kind of object Lua is creating, not a size.
  const std::size_t old = ptr ? oldSize : 0;
  if (newSize == 0) {
    std::free(ptr);
    memory.used -= old;
    return nullptr;
  }
  // Only growth may be refused: Lua relies on shrinking never failing.
  if (newSize > old && memory.used - old + newSize > memory.limit) return nullptr;
  void* block = std::realloc(ptr, newSize);
  if (!block) return nullptr;
  memory.used = memory.used - old + newSize;
  return block;
}

void CodeRuntime::CountHook(lua_State* state, lua_Debug*) {
  CodeRuntime& runtime = From(state);
  runtime.instructionsUsed_ += static_cast<std::uint64_t>(lua_gethookcount(state));
  if (runtime.instructionsUsed_ <= runtime.settings_.instructionLimit) {
    // A coroutine left on the fast trap by an earlier exhausted call goes back to the step.
    if (lua_gethookcount(state) != INSTRUCTION_STEP) {
      lua_sethook(state, &CodeRuntime::CountHook, LUA_MASKCOUNT, INSTRUCTION_STEP);
    }
    return;
  }
  // Trap on every instruction from now on, here and in the main thread, so the error fires again
  // as soon as a pcall in game code has caught it, and the call unwinds to its top.
  lua_sethook(state, &CodeRuntime::CountHook, LUA_MASKCOUNT, 1);
  lua_sethook(runtime.state_.get(), &CodeRuntime::CountHook, LUA_MASKCOUNT, 1);
  luaL_error(state, "instruction limit exceeded (%I instructions)",
             static_cast<lua_Integer>(runtime.settings_.instructionLimit));
}

namespace {

void EmitPrint(const char* text, std::size_t size,
               const CodeRuntime::PrintHandler& handler) noexcept {
  try {
    std::string line(text, size);
    Log::Info(line);
    if (handler) handler(line);
  } catch (const std::exception& e) {
    try {
      Log::ErrorF("code runtime: print handler failed: {}", e.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace

int CodeRuntime::Print(lua_State* L) {
  const int n = lua_gettop(L);
  luaL_Buffer buffer;
  luaL_buffinit(L, &buffer);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&buffer, '\t');
    luaL_tolstring(L, i, nullptr);
    luaL_addvalue(&buffer);
  }
  luaL_pushresult(&buffer);
  std::size_t size = 0;
  const char* text = lua_tolstring(L, -1, &size);
  EmitPrint(text, size, From(L).printHandler_);
  return 0;
}

int CodeRuntime::OpenBody(lua_State* L) {
  OpenSandboxBody(L);
  lua_pushcfunction(L, &CodeRuntime::Print);
  lua_setglobal(L, "print");
  return 0;
}

void CodeRuntime::OpenSandbox() {
  std::string message, traceback;
  const int status = RunProtected(&CodeRuntime::OpenBody, nullptr, message, traceback);
  lua_settop(state_.get(), 0);
  if (status != LUA_OK) {
    throw CodeRuntimeError("code runtime: cannot open the sandbox: " + message, message);
  }
}

int CodeRuntime::RunProtected(int (*body)(lua_State*), void* context, std::string& message,
                              std::string& traceback) {
  lua_State* L = state_.get();
  if (running_) {
    // A call from inside running game code (a print handler calling back in) would clobber the
    // stack of the call in progress.
    throw CodeRuntimeError("code runtime: re-entrant call refused", "re-entrant call");
  }
  instructionsUsed_ = 0;
  if (settings_.instructionLimit > 0) {
    lua_sethook(L, &CodeRuntime::CountHook, LUA_MASKCOUNT, INSTRUCTION_STEP);
  }
  running_ = true;
  lua_pushcfunction(L, MessageHandler);
  lua_pushcfunction(L, body);
  lua_pushlightuserdata(L, context);
  const int status = lua_pcall(L, 1, 1, 1);
  running_ = false;
  if (status != LUA_OK) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    message = text ? std::string(text, size) : std::string("unknown error");
    if (status == LUA_ERRMEM) {
      message += fmt::format(" (memory limit {} bytes)", memory_.limit);
    }
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kTracebackKey) == LUA_TSTRING) {
      traceback = lua_tostring(L, -1);
      lua_pushnil(L);
      lua_rawsetp(L, LUA_REGISTRYINDEX, &kTracebackKey);
    }
    lua_settop(L, 1);  // keep only the message handler; the caller reads nothing more
  }
  return status;
}

bool CodeRuntime::LoadAssembly(std::string_view fileName, std::span<const std::uint8_t> bytes) {
  return LoadAssembly(fileName,
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool CodeRuntime::LoadAssembly(std::string_view fileName, std::string_view bytes) {
  const std::string name(fileName);
  if (name.empty()) {
    throw CodeLoadError(name, "code file refused: it has no name", "no file name");
  }
  if (std::find(loadedFiles_.begin(), loadedFiles_.end(), name) != loadedFiles_.end()) {
    Log::WarningF("code file '{}' is already loaded; it is not run again", name);
    return false;
  }
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' UTF-8 mark
  if (!text.empty() && text[0] == LUA_SIGNATURE[0]) {
    throw CodeLoadError(
        name,
        fmt::format("code file '{}' refused: it is a precompiled chunk; only source text loads",
                    name),
        "precompiled chunk refused");
  }
  const std::string chunkName = "=" + name;
  LoadContext context{text.data(), text.size(), chunkName.c_str(), false, LUA_OK};
  std::string message, traceback;
  int status = RunProtected(LoadBody, &context, message, traceback);
  lua_State* L = state_.get();
  if (status == LUA_OK && context.compileFailed) {
    status = context.compileStatus;
    const char* text2 = lua_tostring(L, -1);
    message = text2 ? text2 : "unknown error";
    if (status == LUA_ERRMEM) message += fmt::format(" (memory limit {} bytes)", memory_.limit);
  }
  lua_settop(L, 0);
  if (status != LUA_OK) {
    throw CodeLoadError(name,
                        fmt::format("code file '{}' failed to {}: {}", name,
                                    context.compileFailed ? "compile" : "run", message),
                        message, traceback);
  }
  loadedFiles_.push_back(name);
  return true;
}

MetadataLoadResult CodeRuntime::LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes,
                                                           MetadataMode mode) {
  if (mode != MetadataMode::Exact && mode != MetadataMode::Superset) {
    return MetadataLoadResult::UNKNOWN_MODE;
  }
  if (bytes.empty()) return MetadataLoadResult::EMPTY_METADATA;
  return MetadataLoadResult::OK;
}

MetadataLoadResult CodeRuntime::LoadMetadataForAOTAssembly(std::string_view bytes,
                                                           MetadataMode mode) {
  return LoadMetadataForAOTAssembly(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size()),
      mode);
}

bool CodeRuntime::HasFunction(const std::string& globalName) {
  std::string message, traceback;
  const int status =
      RunProtected(HasFunctionBody, const_cast<char*>(globalName.c_str()), message, traceback);
  lua_State* L = state_.get();
  const bool found = status == LUA_OK && lua_toboolean(L, -1);
  lua_settop(L, 0);
  if (status != LUA_OK) {
    throw CodeRuntimeError(
        fmt::format("code runtime: looking up global '{}' failed: {}", globalName, message),
        message, traceback);
  }
  return found;
}

std::string CodeRuntime::CallFunction(const std::string& globalName,
                                      const std::vector<std::string>& args) {
  CallContext context{globalName.c_str(), &args, false, LUA_TNIL};
  std::string message, traceback;
  const int status = RunProtected(CallBody, &context, message, traceback);
  lua_State* L = state_.get();
  std::string result;
  if (status == LUA_OK && lua_type(L, -1) == LUA_TSTRING) {
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    result.assign(text, size);
  }
  const int foundType = context.foundType;
  lua_settop(L, 0);
  if (status != LUA_OK) {
    throw CodeRuntimeError(
        fmt::format("code runtime: calling '{}' failed: {}", globalName, message), message,
        traceback);
  }
  if (context.notFunction) {
    const std::string what = fmt::format("code runtime: global '{}' is not a function (it is {})",
                                         globalName, lua_typename(L, foundType));
    throw CodeRuntimeError(what, what);
  }
  return result;
}

void CodeRuntime::CollectGarbage() { lua_gc(state_.get(), LUA_GCCOLLECT); }

}  // namespace velmor::engine::code
