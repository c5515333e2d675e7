#pragma once
// The player's iOS device side: on --platform ios it loads the native host library (the
// stand-in of the build, or --ios-host LIB) as an iPhone application would carry it, hands the
// stand-in its --sdk-config and --sdk-record, and binds the library to the iOS wrappers before
// anything uses them. On every other platform it loads nothing.

#include <stdexcept>
#include <string>

#include "apps/player/PlayerOptions.h"

namespace velmor::player {

// A native host library that cannot be used: not loadable, a function missing, or a
// configuration the stand-in refused. The message names the library and what was wrong.
struct IosNativeHostSetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The library --platform ios loads when --ios-host names none.
std::string DefaultIosHostLibrary();

// Returns the path of the library it bound, or "" when the platform is not iOS.
std::string SetUpIosNativeHost(const PlayerOptions& options);

}  // namespace velmor::player
