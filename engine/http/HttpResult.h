#pragma once
// How an HTTP (or local file) request ended.

namespace velmor::engine {

enum class HttpResult {
  InProgress,           // not sent yet, or still running
  Success,              // the whole body arrived (status below 400)
  ConnectionError,      // DNS, refused, time-out, reset, cut-off body, TLS, missing local file
  ProtocolError,        // the server answered with status 400 or above
  DataProcessingError,  // the body could not be kept: cap, expected length, write failure, sink
};

// "Success", "ConnectionError", "ProtocolError", "DataProcessingError" or "InProgress".
const char* HttpResultName(HttpResult result);

}  // namespace velmor::engine
