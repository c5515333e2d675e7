#pragma once
// A failure of the code runtime: a call into game code that could not run or raised an error.

#include <stdexcept>
#include <string>

namespace velmor::engine::code {

class CodeRuntimeError : public std::runtime_error {
 public:
  // `luaMessage` is the runtime's own text ("Script.dll.bytes:3: boom"); `traceback` the stack at
  // the point of the error, empty when the runtime gave none (syntax errors, out of memory).
  CodeRuntimeError(const std::string& what, std::string luaMessage, std::string traceback = {})
      : std::runtime_error(what),
        luaMessage_(std::move(luaMessage)),
        traceback_(std::move(traceback)) {}

  const std::string& LuaMessage() const { return luaMessage_; }
  const std::string& Traceback() const { return traceback_; }

 private:
  std::string luaMessage_;
  std::string traceback_;
};

}  // namespace velmor::engine::code
