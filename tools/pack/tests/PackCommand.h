#pragma once
// Runs the velmor-pack program of the build, as a user would.

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

namespace velmor::tools::pack {

// The exit status and the output (stdout and stderr) of `velmor-pack ARGS`.
inline std::pair<int, std::string> RunPack(const std::string& args) {
  const std::string command = std::string(VELMOR_PACK_EXE) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

}  // namespace velmor::tools::pack
