/*
 * Gives a mode's name; with no default label, an unlisted value reaches the final return.
 */
#include "engine/code/MetadataMode.h"

namespace velmor::engine::code {

const char* ToString(MetadataMode mode) {
  switch (mode) {
    case MetadataMode::Exact:
      return "Exact";
    case MetadataMode::Superset:
      return "Superset";
  }
  return "Unknown";
}

}  // namespace velmor::engine::code
