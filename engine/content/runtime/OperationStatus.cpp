/*
 * Maps a status to a fixed string literal; a value outside the enum also gives "None".
 */
#include "engine/content/runtime/OperationStatus.h"

namespace velmor::engine::content {

const char* OperationStatusName(OperationStatus status) {
  switch (status) {
    case OperationStatus::None:
      return "None";
    case OperationStatus::Succeeded:
      return "Succeeded";
    case OperationStatus::Failed:
      return "Failed";
  }
  return "None";
}

}  // namespace velmor::engine::content
