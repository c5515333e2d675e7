#pragma once
// Certificates trusted for https besides the system's: the private authority of a staging or
// test content host, say. Peers are verified as always (name and chain); these only add trust
// anchors. Desktop transfers only (a browser keeps its own trust).
//
//   TrustedCertificates::AddFile("/etc/velmor/staging-ca.pem");  // before the first request

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace velmor::engine {

class TrustedCertificates {
 public:
  // Reads every certificate of a PEM file. Throws std::runtime_error naming the file when it
  // cannot be read or holds no certificate. Applies to connections made from now on.
  static void AddFile(const std::string& pemFile);
  // How many certificates were added.
  static std::size_t Count();
  // Forgets them (tests).
  static void Clear();
  // Lets a curl transfer trust them too (the I/O thread calls it for each transfer).
  static void Apply(CURL* easy);
};

}  // namespace velmor::engine
