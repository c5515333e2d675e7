// velmor-player: the desktop player of an application package.

#include <fmt/format.h>

#include <cstdio>

#include "apps/player/Demo.h"
#include "apps/player/Player.h"
#include "apps/player/PlayerOptions.h"

// Hands over to Demo or Player, whose Run gives the exit status.
int main(int argc, char** argv) {
  using namespace velmor::player;
  PlayerOptionsParse parsed = PlayerOptionsParse::Parse(argc, argv);
  if (!parsed.run) {
    // A parse that ends with status 0 goes to stdout, a failed one to stderr.
    fmt::print(parsed.exitStatus == 0 ? stdout : stderr, "{}\n", parsed.message);
    return parsed.exitStatus;
  }
  if (parsed.options.demo) return Demo(parsed.options).Run();
  return Player(parsed.options).Run();
}
