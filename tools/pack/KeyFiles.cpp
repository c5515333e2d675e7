/*
 * Makes a signing key pair and stores both halves as hex text, the secret half first. The secret
 * goes through POSIX calls, which can set the file mode at creation, while the public half goes
 * through a plain stream. The public file is opened only once the secret file is written and
 * closed, so a refused or failed secret leaves an existing public key file as it was.
 */
#include "tools/pack/KeyFiles.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/content/format/CatalogSignature.h"
#include "tools/pack/PackError.h"

namespace velmor::tools::pack {

namespace ec = velmor::engine::content;

void KeyFiles::Generate(const std::filesystem::path& publicKeyFile,
                        const std::filesystem::path& secretKeyFile, bool overwrite) {
  ec::CatalogSignature::PublicKey publicKey{};
  ec::CatalogSignature::SecretKey secretKey{};
  ec::CatalogSignature::GenerateKeyPair(publicKey, secretKey);
  std::string secretText = ec::CatalogSignature::ToHex(secretKey.data(), secretKey.size()) + "\n";
  sodium_memzero(secretKey.data(), secretKey.size());

  // Owner-only from the first byte, so the secret is never readable by others, even briefly.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
  // The mode counts only when this call creates the file. A file replaced under overwrite keeps
  // its old mode until fchmod, so that call has to come before the write.
  const int fd = ::open(secretKeyFile.c_str(), flags, 0600);
  if (fd < 0) {
    // Saved first, since later calls may change errno before the message is built.
    const int err = errno;
    sodium_memzero(secretText.data(), secretText.size());
    throw PackError(fmt::format("secret key {}: cannot create: {}{}", secretKeyFile.string(),
                                std::strerror(err),
                                err == EEXIST ? " (use --force to replace it)" : ""));
  }
  ::fchmod(fd, 0600);
  const bool ok =
      ::write(fd, secretText.data(), secretText.size()) == static_cast<ssize_t>(secretText.size());
  sodium_memzero(secretText.data(), secretText.size());
  if (::close(fd) != 0 || !ok) {
    throw PackError(fmt::format("secret key {}: write failed", secretKeyFile.string()));
  }

  std::ofstream out(publicKeyFile, std::ios::binary | std::ios::trunc);
  out << ec::CatalogSignature::ToHex(publicKey.data(), publicKey.size()) << "\n";
  out.close();
  if (!out) throw PackError(fmt::format("public key {}: write failed", publicKeyFile.string()));
}

}  // namespace velmor::tools::pack
