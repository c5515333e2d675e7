#pragma once
// A code file that could not be loaded: refused bytes, a syntax error, or an error raised while
// its top level ran. what() always names the file.

#include <string>

#include "engine/code/CodeRuntimeError.h"

namespace velmor::engine::code {

class CodeLoadError : public CodeRuntimeError {
 public:
  CodeLoadError(std::string fileName, const std::string& what, std::string luaMessage,
                std::string traceback = {})
      : CodeRuntimeError(what, std::move(luaMessage), std::move(traceback)),
        fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

}  // namespace velmor::engine::code
