/*
 * Turns a mode into its name; a value cast from outside the enum falls past the switch.
 */
#include "engine/code/HomologousImageMode.h"

namespace velmor::engine::code {

const char* ToString(HomologousImageMode mode) {
  switch (mode) {
    case HomologousImageMode::Consistent:
      return "Consistent";
    case HomologousImageMode::SuperSet:
      return "SuperSet";
  }
  return "Unknown";
}

}  // namespace velmor::engine::code
