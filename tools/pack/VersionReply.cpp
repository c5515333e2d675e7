/*
 * Picks a catalog of a content root and writes its hash into the version reply, creating the reply
 * or editing the one on disk. Write settles the hash and the members first, then loads or builds
 * the JSON, changes it in memory and turns it into the final text. With a sign key that exact text
 * is signed and an envelope is written beside the reply; without one an old envelope is removed.
 * Refused options and unreadable input throw before the first file is written, so the earlier
 * reply stays as it was.
 */
#include "tools/pack/VersionReply.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/content/format/CatalogSignature.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/format/ReplySignature.h"
#include "engine/content/format/Sha256.h"
#include "engine/http/WebUrl.h"
#include "tools/pack/PackError.h"
#include "tools/pack/PackFiles.h"

namespace velmor::tools::pack {

namespace fs = std::filesystem;
namespace ec = velmor::engine::content;
using json = nlohmann::ordered_json;

namespace {

constexpr std::string_view SETTINGS_PREFIX = "settings_";
constexpr std::string_view SETTINGS_SUFFIX = ".json";

// Gives the full skeleton of a reply, with the hash members empty for Write to fill. The JSON type
// keeps insertion order, so members are written in the order listed here.
json NewReply(const ReplyOptions& options) {
  if (options.appVersion.empty()) {
    throw PackError("a new version reply needs the application version (--app-version)");
  }
  return json{
      {"apkData",
       {{"channel", ""},
        {"version", options.appVersion},
        {"is_force", 0},
        {"title", ""},
        {"content", ""},
        {"url", ""},
        {"size", "0"}}},
      {"versionData",
       {{"version", 1},
        {"hash", ""},
        {"dev_hash", ""},
        {"notice", ""},
        {"hash_ios", ""},
        {"hash_ios_dev", ""},
        {"catalog_url", "{ServerBase}/update/catalog/"},
        {"changebg", ""},
        {"dev_avg_hash", ""},
        {"avg_hash", ""},
        {"audit_ver", ""}}},
      {"packageDataList", json::array()},
  };
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError(fmt::format("version reply {}: cannot be read", path.string()));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path SignaturePath(const fs::path& reply) { return reply.string() + ".sig"; }

// Gives an empty string for a file that is missing or cannot be opened. Write turns that into an
// error for the sign key but accepts it for the previous envelope, which need not exist.
std::string ReadIfPresent(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  if (in) ss << in.rdbuf();
  return ss.str();
}

std::string TrimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::vector<std::string> VersionReply::CatalogHashes(const fs::path& root) {
  std::vector<std::string> hashes;
  std::error_code error;
  // A missing catalog folder sets the error code, so the loop does not run and the result is empty
  // rather than an exception.
  for (fs::directory_iterator it(root / "update" / "catalog", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The length test comes first: it leaves at least one character for the hash and keeps the
    // subtraction for the suffix from wrapping below zero. With a prefix of 9 and a suffix of 5
    // characters, a name holding a 64-digit hash has 78, and substr(9, 64) cuts the hash out.
    if (name.size() <= SETTINGS_PREFIX.size() + SETTINGS_SUFFIX.size() ||
        name.compare(0, SETTINGS_PREFIX.size(), SETTINGS_PREFIX) != 0 ||
        name.compare(name.size() - SETTINGS_SUFFIX.size(), SETTINGS_SUFFIX.size(),
                     SETTINGS_SUFFIX) != 0) {
      continue;
    }
    const std::string hash = name.substr(
        SETTINGS_PREFIX.size(), name.size() - SETTINGS_PREFIX.size() - SETTINGS_SUFFIX.size());
    if (ec::Sha256::FromHex(hash)) hashes.push_back(hash);
  }
  // Directory order is unspecified; sorting makes the result and the error message that lists it
  // repeatable.
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

ReplyResult VersionReply::Write(const ReplyOptions& options) {
  ReplyResult result;
  const std::vector<std::string> hashes = CatalogHashes(options.root);
  if (options.hash.empty()) {
    if (hashes.empty()) {
      throw PackError(fmt::format("{}: no catalog under update/catalog (run velmor-pack build)",
                                  options.root.string()));
    }
    if (hashes.size() > 1) {
      throw PackError(fmt::format("{}: {} catalogs under update/catalog; choose one with --hash: {}",
                                  options.root.string(), hashes.size(), fmt::join(hashes, ", ")));
    }
    result.hash = hashes.front();
  } else {
    result.hash = options.hash;
    // The comparison is on exact text, so a hash typed in another letter case than the settings
    // file name is refused.
    if (std::find(hashes.begin(), hashes.end(), result.hash) == hashes.end()) {
      throw PackError(fmt::format("{}: no catalog {} under update/catalog", options.root.string(),
                                  result.hash));
    }
  }

  result.members = options.members.empty() ? CATALOG_MEMBERS : options.members;
  for (const std::string& m : result.members) {
    if (std::find(CATALOG_MEMBERS.begin(), CATALOG_MEMBERS.end(), m) == CATALOG_MEMBERS.end()) {
      throw PackError(fmt::format("unknown reply member \"{}\" (known: {})", m,
                                  fmt::join(CATALOG_MEMBERS, ", ")));
    }
  }

  result.file = options.out.empty() ? options.root / "version" / "default.json" : options.out;
  json reply;
  std::error_code error;
  if (fs::exists(result.file, error)) {
    try {
      reply = json::parse(ReadText(result.file));
    } catch (const json::parse_error& e) {
      throw PackError(
          fmt::format("version reply {}: malformed JSON: {}", result.file.string(), e.what()));
    }
    // The shape is checked before members are reached, because indexing a JSON value that is not
    // an object by name throws the library's own error instead of a PackError naming the file.
    if (!reply.is_object() || !reply.contains("versionData") ||
        !reply["versionData"].is_object()) {
      throw PackError(fmt::format("version reply {}: no \"versionData\" object",
                                  result.file.string()));
    }
    if (!options.appVersion.empty()) {
      if (!reply.contains("apkData") || !reply["apkData"].is_object()) {
        reply["apkData"] = NewReply(options)["apkData"];
      }
      reply["apkData"]["version"] = options.appVersion;
    }
  } else {
    reply = NewReply(options);
    result.created = true;
  }

  // Taken only after apkData may have been added: ordered_json keeps members in a vector, so
  // adding one to reply can move the others and leave an earlier reference dangling.
  json& data = reply["versionData"];
  for (const std::string& m : result.members) data[m] = result.hash;
  if (!options.baseUrl.empty()) {
    if (!engine::IsWebUrl(options.baseUrl)) {
      throw PackError(
          fmt::format("base URL \"{}\" is not an http:// or https:// address", options.baseUrl));
    }
    data["catalog_url"] = TrimSlash(options.baseUrl) + "/update/catalog/";
  }
  const std::string body = reply.dump(2) + "\n";
  if (!options.signKey.empty()) {
    // The whole text is searched, so a placeholder that an existing reply carries in another
    // member is refused too, even when a base URL was given.
    if (body.find("{ServerBase}") != std::string::npos) {
      throw PackError(
          "a signed reply must name its server (--base-url): the bytes served are the bytes "
          "signed, so nothing may be filled in when it is served");
    }
    if (options.validDays < 1) throw PackError("--valid-days must be at least 1");
    const std::string keyText = ReadIfPresent(options.signKey);
    if (keyText.empty()) {
      throw PackError(fmt::format("sign key {}: cannot be read", options.signKey.string()));
    }
    const auto secretKey = ec::CatalogSignature::ParseSecretKey(keyText);
    // The key's text is never echoed: it is a secret.
    if (!secretKey) {
      throw PackError(fmt::format("sign key {}: not 128 hex digits", options.signKey.string()));
    }
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::uint64_t counter = options.counter;
    // Zero asks for an automatic counter that rises with each signing. With the time at 1000, an
    // old counter of 900 gives max(1000, 901) = 1000, while an old one of 1500 gives 1501, so a
    // clock set back does not lower it. A counter given by the caller is used unchanged.
    if (counter == 0) {
      counter = static_cast<std::uint64_t>(now);
      if (const auto old = ec::ReplySignature::Parse(ReadIfPresent(SignaturePath(result.file)))) {
        counter = std::max(counter, old->counter + 1);
      }
    }
    result.counter = counter;
    // Widened before multiplying, since a 32-bit int would overflow from 24,856 days on. The
    // default of 30 days adds 2,592,000 seconds.
    result.expires = now + std::int64_t{options.validDays} * 24 * 60 * 60;
    const std::string envelope =
        ec::ReplySignature::Sign(body, result.counter, result.expires, *secretKey);
    // The file must hold body byte for byte, final LF included, because that is what the envelope
    // signs.
    WriteFileAtomic(result.file, body);
    WriteFileAtomic(SignaturePath(result.file), envelope);
    return result;
  }
  // The counter in the result stays 0 on this path, which is how the command line tells an
  // unsigned reply from a signed one.
  WriteFileAtomic(result.file, body);
  // An unsigned reply must not keep the envelope of an earlier signed one.
  fs::remove(SignaturePath(result.file), error);
  return result;
}

}  // namespace velmor::tools::pack
