#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmor::tools::pack {

// What `velmor-pack reply` writes: the version reply that points players at a catalog this
// tool built, so nobody copies a catalog hash by hand.
struct ReplyOptions {
  // The content root: velmor-pack's output under update/, the replies under version/.
  std::filesystem::path root;
  // The catalog to select; empty: the only catalog under ROOT/update/catalog.
  std::string hash;
  // Which of the reply's catalog members to set ("hash", "dev_hash", "hash_ios",
  // "hash_ios_dev"); empty: all four. The others keep what the reply held.
  std::vector<std::string> members;
  // apkData.version: needed for a new reply, replaces the old one when given.
  std::string appVersion;
  // Base URL of the server for catalog_url; empty keeps "{ServerBase}", which velmor-devserver
  // fills in when serving.
  std::string baseUrl;
  // Reply file; empty: ROOT/version/default.json (the reply every key gets).
  std::filesystem::path out;
  // Hex Ed25519 secret key file: the reply is signed, its envelope written beside it (the reply
  // file + ".sig"). A signed reply must name its base URL: the bytes served are the bytes signed.
  std::filesystem::path signKey;
  // How long the signed reply stays valid.
  int validDays = 30;
  // The envelope's counter; 0: one above the envelope's before, at least the time in seconds.
  std::uint64_t counter = 0;
};

struct ReplyResult {
  std::filesystem::path file;
  std::string hash;
  std::vector<std::string> members;  // the members set
  bool created = false;              // no reply file was there before
  std::uint64_t counter = 0;         // signed replies: the envelope's counter
  std::int64_t expires = 0;          // and its expiry (Unix seconds)
};

class VersionReply {
 public:
  static inline const std::vector<std::string> CATALOG_MEMBERS = {"hash", "dev_hash", "hash_ios",
                                                                  "hash_ios_dev"};

  // Writes (temp file and rename) or updates the reply; an existing reply keeps every member it
  // is not told to change. Throws PackError: no or several catalogs and no hash given, a hash
  // with no catalog under the root, an unknown member name, a malformed existing reply, a new
  // reply without an application version.
  static ReplyResult Write(const ReplyOptions& options);

  // The hashes of the catalogs under ROOT/update/catalog (from their settings file names),
  // sorted.
  static std::vector<std::string> CatalogHashes(const std::filesystem::path& root);
};

}  // namespace velmor::tools::pack
