#include "engine/http/TrustedCertificates.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/log/Log.h"

namespace velmor::engine {

namespace {

// Never destroyed: a connection may still be set up on the I/O thread while the process
// exits.
std::mutex& Mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Owned references; freed by Clear() (and kept reachable until then).
std::vector<X509*>& Certificates() {
  static auto* certificates = new std::vector<X509*>;
  return *certificates;
}

// Runs while curl sets up a TLS connection, after it loaded the system's trust.
CURLcode AddToContext(CURL*, void* context, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  std::lock_guard<std::mutex> lock(Mutex());
  for (X509* certificate : Certificates()) {
    // An error (a certificate the store already holds, say) leaves its trust as it was.
    X509_STORE_add_cert(store, certificate);
  }
  ERR_clear_error();
  return CURLE_OK;
}

}  // namespace

void TrustedCertificates::AddFile(const std::string& pemFile) {
  std::FILE* file = std::fopen(pemFile.c_str(), "rb");
  if (file == nullptr) {
    throw std::runtime_error(
        fmt::format("cannot read certificates from {}: {}", pemFile, std::strerror(errno)));
  }
  std::vector<X509*> read;
  while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
    read.push_back(certificate);
  }
  std::fclose(file);
  // The loop ends at the end of the file (no PEM start line found) or at a damaged block.
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  const bool atEnd = error == 0 || ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
  if (read.empty() || !atEnd) {
    for (X509* certificate : read) X509_free(certificate);
    throw std::runtime_error(fmt::format(
        "{} holds {}", pemFile,
        read.empty() ? "no PEM certificate" : "a damaged PEM certificate after the first ones"));
  }
  std::lock_guard<std::mutex> lock(Mutex());
  Certificates().insert(Certificates().end(), read.begin(), read.end());
}

std::size_t TrustedCertificates::Count() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Certificates().size();
}

void TrustedCertificates::Clear() {
  std::lock_guard<std::mutex> lock(Mutex());
  for (X509* certificate : Certificates()) X509_free(certificate);
  Certificates().clear();
}

void TrustedCertificates::Apply(CURL* easy) {
  if (Count() == 0) return;
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddToContext) != CURLE_OK) {
    static std::once_flag warned;
    std::call_once(warned, [] {
      Log::Warning("this libcurl cannot take extra trusted certificates; only the system's apply");
    });
  }
}

}  // namespace velmor::engine
