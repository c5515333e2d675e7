/*
 * Serves each request through one of two workers, made when first needed: a request with a parsed
 * local URL goes to the file reader, one without goes to the curl I/O thread. A blocking request
 * uses neither and runs on its caller's thread. The mutex guards the two worker pointers, which
 * shutdown empties, so a later request builds new workers.
 */
#include "engine/http/CurlHttpTransport.h"

#include <curl/curl.h>

#include <utility>

#include "engine/http/HttpIoThread.h"
#include "engine/http/HttpTransfer.h"
#include "engine/http/LocalFileReader.h"
#include "engine/http/TrustedCertificates.h"

namespace velmor::engine {

std::unique_ptr<HttpTransport> MakeDefaultHttpTransport() {
  return std::make_unique<CurlHttpTransport>();
}

CurlHttpTransport::CurlHttpTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

// Stops the threads before anything they use goes away.
CurlHttpTransport::~CurlHttpTransport() { Shutdown(); }

void CurlHttpTransport::Start(std::shared_ptr<HttpRequest> request, std::optional<LocalUrl> local,
                              std::size_t bodyCap) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (local) {
    // The mutex stays held through Add, so Shutdown cannot take the worker away while it is being
    // handed a request.
    if (!local_) local_ = std::make_unique<LocalFileReader>();
    local_->Add(std::make_unique<HttpTransfer>(std::move(request), bodyCap), std::move(*local));
  } else {
    if (!io_) io_ = std::make_unique<HttpIoThread>();
    io_->Add(std::move(request), bodyCap);
  }
}

void CurlHttpTransport::RunNow(std::shared_ptr<HttpRequest> request,
                               const std::optional<LocalUrl>& local, std::size_t bodyCap) {
  HttpTransfer transfer(std::move(request), bodyCap);
  if (local) {
    LocalFileReader::ReadNow(transfer, *local);
  } else if (CURL* easy = transfer.Easy()) {
    // The I/O thread does this for its own handles; this one never passes through it.
    TrustedCertificates::Apply(easy);
    transfer.CompleteCurl(curl_easy_perform(easy));
  } else {
    // Without a handle the request still gets an outcome, so its caller is not left without a
    // result.
    transfer.CompleteAborted("cannot start the transfer");
  }
}

bool CurlHttpTransport::IsOwnThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return (io_ && io_->IsCurrentThread()) || (local_ && local_->IsCurrentThread());
}

void CurlHttpTransport::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (io_) io_->Wake();
  if (local_) local_->Wake();
}

void CurlHttpTransport::Discard(HttpResponseHead head) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (io_) io_->Discard(std::move(head));
}

void CurlHttpTransport::Shutdown() {
  std::unique_ptr<HttpIoThread> io;
  std::unique_ptr<LocalFileReader> local;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved out under the lock but joined after it: a worker calling back into this class while it
    // ends would otherwise wait for the mutex forever.
    io = std::move(io_);
    local = std::move(local_);
  }
  // Destroying them joins their threads, which end what is still running.
  local.reset();
  io.reset();
}

}  // namespace velmor::engine
