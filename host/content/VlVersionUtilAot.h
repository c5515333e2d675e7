#pragma once
// The host code version: which generation of the precompiled host the downloadable code runs
// on. Hosts below 4 need supplementary metadata loaded before the game's code files.

namespace velmor::host {

class VlVersionUtilAot {
 public:
  static int getVersion();
};

}  // namespace velmor::host
