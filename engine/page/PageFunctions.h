#pragma once
// The functions of the web page that hosts a mini-game build, as one narrow interface with two
// bindings:
//
//   - the browser build's binding calls the page's real functions (installed by that build);
//   - LocalPageFunctions, used everywhere else (and installed by default): no page exists, so
//     every function is missing, except the few the host gives a local behaviour.
//
// Callers never ask which binding runs: they call a function by name and get its result, or a
// MissingPageFunctionError naming it. The page answers later by calling entry points on a
// scene object found by name (PageEntryPoints.h).
//
// Main loop only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/page/MissingPageFunctionError.h"
#include "engine/page/PageValue.h"

namespace velmor::engine::page {

class LocalPageFunctions;

class PageFunctions {
 public:
  virtual ~PageFunctions() = default;

  // Calls the page function `name` with `args` (records as JSON texts) and returns what it
  // returned (nothing for a function without a result). Throws MissingPageFunctionError when
  // the binding has no such function; what the function itself throws passes on.
  virtual PageValue Call(std::string_view name, const std::vector<PageValue>& args) = 0;

  // The binding in use; a LocalPageFunctions unless another one was installed.
  static PageFunctions& Current();
  // Replaces the binding (the browser build installs its own at start-up). Empty: back to a
  // new local binding.
  static void Install(std::shared_ptr<PageFunctions> binding);
  // The binding in use when it is the local one, else nullptr: where the host defines the
  // local behaviours of the functions that have one.
  static LocalPageFunctions* Local();
};

}  // namespace velmor::engine::page
