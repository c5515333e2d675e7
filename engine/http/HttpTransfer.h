#pragma once
// The running side of one request (internal to the client): receives the reply's head and
// body from curl or from a local read, enforces the body cap and the expected length, writes
// the temp file or feeds the stream sink, and delivers the outcome to the request.
//
// Lives on one thread at a time (the I/O thread, the local-read thread, or a blocking
// caller). Every path that does not end in success removes its temp file before the outcome
// is delivered.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/http/HttpRequest.h"
#include "engine/http/HttpResponseHead.h"
#include "engine/http/HttpResult.h"

namespace velmor::engine {

class HttpTransfer {
 public:
  HttpTransfer(std::shared_ptr<HttpRequest> request, std::size_t bodyCap);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  HttpRequest& Request() { return *request_; }
  bool AbortRequested() const;

  // --- curl ---
  // A configured easy handle owned by this transfer (nullptr if curl could not make one).
  CURL* Easy();
  // Ends the transfer after curl finished with `code`, and delivers the outcome.
  void CompleteCurl(CURLcode code);

  // --- local reads ---
  // The head of a local reply; false when the transfer failed (already recorded).
  bool LocalHead(std::int64_t contentLength);
  // A chunk of a local reply; false when the transfer failed (already recorded).
  bool LocalBody(const char* bytes, std::size_t size);
  // --- replies that arrived by other means (the browser's fetch) ---
  // What the request sends: its own headers, then "Range" and "If-Range" when it resumes.
  HttpHeaders RequestHeaders() const;
  // Its time-out in real seconds (0: none).
  double TimeoutSeconds() const;
  // The final reply's head; false when the transfer failed (already recorded). Its body goes
  // through LocalBody and the end through Complete.
  bool ReplyHead(HttpResponseHead head);

  // Ends the transfer (curl finished fine, or a local read ended): success when `result` is
  // Success and nothing failed on the way.
  void Complete(HttpResult result, std::string error);

  // Ends the transfer without running it further (abort, shutdown).
  void CompleteAborted(std::string error);

 private:
  static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
  // Whether a redirect to `location` stays on the scheme, host and port of the request.
  bool RedirectStaysOnOrigin(const std::string& location);
  static std::size_t OnBodyChunk(char* data, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  // Settles the head on the first body byte (or at the end): checks, head callback, temp
  // file. False when the transfer failed.
  bool StartBody();
  bool TakeChunk(const char* bytes, std::size_t size);
  bool Fail(HttpResult result, std::string error);
  // Flushes and renames the temp file into place; false (recorded) on failure.
  bool CommitFile();
  void DropTempFile();
  void Deliver(HttpResult result, std::string error);

  std::shared_ptr<HttpRequest> request_;
  std::size_t bodyCap_;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  HttpResponseHead head_;
  // Bytes of the current reply's head (status line and headers), against MAX_HEAD_BYTES.
  std::size_t headBytes_ = 0;
  bool bodyStarted_ = false;
  bool toMemory_ = true;  // memory requests, and error bodies of every kind
  std::int64_t allowed_ = -1;
  std::uint64_t received_ = 0;
  std::string body_;

  int fd_ = -1;
  std::string tempPath_;

  bool failed_ = false;
  HttpResult failure_ = HttpResult::InProgress;
  std::string failureText_;
};

}  // namespace velmor::engine
