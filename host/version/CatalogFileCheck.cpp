/*
 * Turns each check of a local file or file name into text: an empty string means it passed,
 * anything else is a reason ready for the log. The checks return at the first test that fails, so
 * later tests can rely on earlier ones. No state is kept between calls, but the answers depend on
 * the disk at that moment. In the version check a background name is tested before it is stored,
 * and a kept background file is tested before it is shown.
 */
#include "host/version/CatalogFileCheck.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/app/FileSystem.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/ContentSettings.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/http/HttpClient.h"
#include "engine/image/ImageDecoder.h"
#include "engine/prefs/PrefsStore.h"

namespace velmor::host {

using engine::FileSystem;
using engine::content::ContentSettings;
using engine::content::ContentSystem;

namespace {

// Ignores ASCII case, so a hex digest matches in either spelling. The sizes are compared first
// because std::equal reads as many characters from b as a has.
bool SameHash(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char above 0x7F can be,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An id the launcher resolves: a root placeholder, then "/catalog/" and the expected file.
bool IsOurId(std::string_view id, std::string_view fileName) {
  for (std::string_view root : {ContentSettings::CONTENT_ROOT, ContentSettings::PACKAGE_ROOT}) {
    // The root placeholder must match exactly; substr clamps, so an id shorter than the root
    // simply fails the comparison.
    if (id.substr(0, root.size()) != root) continue;
    std::string_view rest = id.substr(root.size());
    const std::string expected = "/catalog/" + std::string(fileName);
    // The whole remainder must match, so an extra folder or a trailing query fails. Letter case is
    // ignored here because the file name contains the hash.
    return rest.size() == expected.size() && SameHash(rest, expected);
  }
  return false;
}

}  // namespace

std::string CatalogFileCheck::SettingsProblem(const std::string& path, const std::string& hash) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::string error;
  std::optional<std::string> text = FileSystem::ReadAllText(path, &error);
  if (!text) return fmt::format("cannot read {}: {}", name, error);
  ContentSettings settings;
  // A parse failure becomes a returned reason like the others; other exception types still reach
  // the caller.
  try {
    settings = ContentSettings::Parse(*text, name);
  } catch (const engine::content::ContentFormatError& e) {
    return e.what();
  }
  // Tested before the addresses, whose expected file names are built from `hash`.
  if (!SameHash(settings.catalogHash, hash)) {
    return fmt::format("{} names catalog {}, not the selected {}", name, settings.catalogHash,
                       hash);
  }
  if (settings.catalogKey != ContentSettings::CATALOG_KEY) {
    return fmt::format("{} names the catalog key \"{}\", not \"{}\"", name, settings.catalogKey,
                       ContentSettings::CATALOG_KEY);
  }
  if (!IsOurId(settings.catalogId, ContentSettings::CatalogFileName(hash))) {
    return fmt::format("{} places the catalog at \"{}\", an address the launcher does not use",
                       name, settings.catalogId);
  }
  // A settings file may leave the signature id empty; only an id that is given has to match.
  if (!settings.signatureId.empty() &&
      !IsOurId(settings.signatureId, ContentSettings::SignatureFileName(hash))) {
    return fmt::format("{} places the signature at \"{}\", an address the launcher does not use",
                       name, settings.signatureId);
  }
  return {};
}

std::string CatalogFileCheck::BackgroundNameProblem(const std::string& name,
                                                    const std::string& writableDir) {
  const std::string prefs = engine::PrefsStore::FILE_NAME;
  // Exact names in the writable folder that a background would overwrite. The package name must
  // stay the same as the one in UpdateHelp's SAVE_APK_PATH.
  const std::string owned[] = {
      "aa",  // the catalog folder
      ContentSystem::CatalogCacheFolderName(),
      std::filesystem::path(ContentSystem::BundleCachePath()).filename().string(),
      prefs,
      prefs + "-wal",
      prefs + "-shm",
      prefs + "-journal",
      "new_game_release.apk",
  };
  for (const std::string& entry : owned) {
    if (name == entry) return "it is one of the launcher's own entries";
  }
  if (EndsWith(name, ".log")) return "it names a log file";
  if (EndsWith(name, ".tmp") || EndsWith(name, ".part") || EndsWith(name, ".part.etag") ||
      engine::HttpClient::IsDownloadTempName(name)) {
    return "it names a temp or part file";
  }
  // An existing regular file passes, since it may be this very background kept from an earlier
  // run.
  if (FileSystem::IsDirectory(writableDir + name)) return "it names an existing folder";
  return {};
}

std::string CatalogFileCheck::BackgroundFileProblem(const std::string& path, std::int64_t capBytes,
                                                    int maxSide) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "it cannot be read";
  if (!S_ISREG(st.st_mode)) return "it is not a file";
  // A cap of 0 or less switches the limit off. The size comes from stat, so an oversized file is
  // turned down before it is read into memory.
  if (capBytes > 0 && st.st_size > capBytes) {
    return fmt::format("its {} bytes exceed the cap of {} bytes", st.st_size, capBytes);
  }
  std::string error;
  std::optional<std::vector<std::uint8_t>> bytes = FileSystem::ReadAllBytes(path, &error);
  if (!bytes) return "it cannot be read: " + error;
  return engine::image::ImageDecoder::HeaderProblem(*bytes, maxSide);
}

std::string CatalogFileCheck::LogExcerpt(std::string_view text) {
  if (text.size() <= LOG_EXCERPT_BYTES) return std::string(text);
  // Longer text has a byte at index 4096, so reading text[cut] is in range. If a three-byte
  // character starts at 4095, text[4096] is a continuation byte, cut drops to 4095 and the whole
  // character is left out.
  std::size_t cut = LOG_EXCERPT_BYTES;
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}... ({} bytes in all)", text.substr(0, cut), text.size());
}

}  // namespace velmor::host
