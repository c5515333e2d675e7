#pragma once

namespace velmor::engine::content {

// How a content-system operation stands: None while it runs (or for an empty handle).
enum class OperationStatus { None, Succeeded, Failed };

const char* OperationStatusName(OperationStatus status);

}  // namespace velmor::engine::content
