/*
 * Brings a content catalog into use through a chain of callbacks, where each stage starts the next
 * and a failure ends the operation. Begin asks for the settings, OnSettings picks the catalog's
 * source, and FetchCatalog reads it either as a local file, which arrives prepared, or as fetched
 * bytes, which InstallCatalog parses. Both routes pass AcceptCatalog, which compares the digest
 * with settings_.catalogHash. A signature is fetched and checked only when publicKey_ is set, and
 * ContentState changes only in InstallCatalog, after those checks. RunToCompletion drives the same
 * chain by blocking on whichever read is under way.
 */
#include "engine/content/runtime/InitializeOperation.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/app/Application.h"
#include "engine/app/FileSystem.h"
#include "engine/content/format/Catalog.h"
#include "engine/content/format/ContentFormatError.h"
#include "engine/content/format/PlainFileName.h"
#include "engine/content/runtime/ContentIds.h"
#include "engine/content/runtime/ContentState.h"
#include "engine/content/runtime/ContentSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/log/Log.h"

namespace velmor::engine::content {

namespace {

// Upper bounds passed to ByteFetch for the two small files; 1u << 20 is 1048576 bytes.
constexpr std::uint64_t MAX_SETTINGS_BYTES = 1u << 20;
constexpr std::uint64_t MAX_SIGNATURE_BYTES = 4096;

std::string Trim(std::string_view text) {
  // std::isspace is undefined for negative values, which a plain char can hold for bytes above
  // 127, hence the cast.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string PackageRoot() {
  return Application::IsSetUp() ? Application::packagedAssetsPath() : std::string();
}

}  // namespace

std::shared_ptr<InitializeOperation> InitializeOperation::Start() {
  std::shared_ptr<InitializeOperation> op(new InitializeOperation());
  // Begin calls shared_from_this, so it can run only once a shared_ptr owns the object, not from
  // the constructor.
  op->Begin();
  return op;
}

float InitializeOperation::PercentComplete() const {
  if (IsDone()) return 1.0f;
  // step_ counts the stages reached: 1 settings requested, 2 settings accepted, 3 catalog digest
  // accepted, 4 installed. While a signature is being fetched this gives 3 / 4 = 0.75.
  return static_cast<float>(step_) / 4.0f;
}

void InitializeOperation::RunToCompletion() {
  // A blocking read runs its callback, which may start the next read, so load_ and fetch_ are
  // looked at afresh in each round.
  while (!IsDone()) {
    // A refusal from Begin waits for the next frame, which may not come while the caller blocks,
    // so it is reported here.
    if (!pendingError_.empty()) {
      FailPlain(pendingError_);
      return;
    }
    // A finished load_ stays set while the signature is fetched; testing Finished lets the loop
    // move on to fetch_.
    if (load_ && !load_->Finished()) {
      // The callback can reset or replace load_, so a local reference keeps the object alive until
      // RunBlocking returns. The same holds for fetch_ below.
      auto keep = load_;
      keep->RunBlocking();
      continue;
    }
    // Nothing is left to wait for, yet the operation is not done: failing here keeps the loop from
    // spinning forever.
    if (!fetch_ || fetch_->Finished()) {
      FailPlain("content initialisation stalled");
      return;
    }
    auto keep = fetch_;
    keep->RunBlocking();
  }
}

void InitializeOperation::FailPlain(const std::string& error) {
  Log::Error(error);
  Fail(error);
}

void InitializeOperation::FailCatalog(const std::string& reason) {
  // The launcher's log reaction looks for "catalog_" inside the line, never at its start.
  FailPlain(fmt::format("Failed to load content catalog_{}: {}", catalogName_, reason));
}

void InitializeOperation::Begin() {
  try {
    if (Application::IsSetUp()) {
      if (auto key = Application::catalogPublicKey()) {
        CatalogSignature::PublicKey k{};
        // Checked before the copy: a longer key would overrun k, and a shorter one would leave its
        // tail zero.
        if (key->size() != k.size()) {
          throw std::invalid_argument("the catalog public key is not 32 bytes");
        }
        std::copy(key->begin(), key->end(), k.begin());
        publicKey_ = k;
      }
    }
  } catch (const std::exception& e) {
    // A broken key must never read as "no key".
    pendingError_ = fmt::format("Content initialisation refused: {}", e.what());
    // Failing in the next frame gives the caller time to add its callbacks. The lambda holds a
    // strong reference, so the operation lives until then even if the caller drops it;
    // RunToCompletion may have failed it first, hence the IsDone test.
    FrameLoop::Main().AtNextFrame(
        [self = std::static_pointer_cast<InitializeOperation>(shared_from_this())] {
          if (!self->IsDone()) self->FailPlain(self->pendingError_);
        });
    fetch_.reset();
    return;
  }
  const ContentLocation location(ContentLocation::Kind::Settings,
                                 std::string(ContentSystem::SETTINGS_KEY),
                                 ContentSystem::SettingsInternalId());
  settingsId_ = ContentSystem::RemapLocation(location);
  step_ = 1;
  // The operation owns the fetch, so a strong reference in the fetch's callback could form a
  // cycle. If the operation is gone when the reply comes, the reply is ignored.
  std::weak_ptr<InitializeOperation> weak =
      std::static_pointer_cast<InitializeOperation>(shared_from_this());
  fetch_ =
      ByteFetch::Start(settingsId_, MAX_SETTINGS_BYTES, std::nullopt, [weak](ByteFetch::Result& r) {
        if (auto self = weak.lock()) self->OnSettings(r);
      });
}

void InitializeOperation::OnSettings(ByteFetch::Result& result) {
  if (!result.ok) {
    FailPlain(fmt::format("Failed to read content settings {}: {}", settingsId_, result.error));
    return;
  }
  try {
    settings_ = ContentSettings::Parse(
        std::string_view(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size()),
        settingsId_);
  } catch (const ContentFormatError& e) {
    FailPlain(fmt::format("Failed to read content settings: {}", e.what()));
    return;
  }
  // Settings asked for by a catalog hash (the one a version reply selected) are those of that
  // catalog: the packer names them by it. Another build's pair served under the hash is
  // refused before its catalog is fetched.
  const std::string& asked = ContentState::Get().settingsFileName;
  // Where settingsFileName is not a catalog hash there is nothing to compare, and the settings are
  // taken as read.
  if (IsCatalogHash(asked) && settings_.catalogHash != asked) {
    FailPlain(fmt::format(
        "Failed to read content settings {}: digest mismatch (asked for catalog {}, the file "
        "names catalog {})",
        settingsId_, asked, settings_.catalogHash));
    return;
  }
  const std::string root = ContentSystem::ContentRoot();
  const ContentLocation location(
      ContentLocation::Kind::Catalog, settings_.catalogKey,
      ContentSettings::ExpandId(settings_.catalogId, root, PackageRoot()));
  catalogId_ = ContentSystem::RemapLocation(location);
  catalogName_ = std::string(ContentIds::FileName(catalogId_));
  step_ = 2;
  if (!ContentIds::IsRemote(catalogId_)) {
    FetchCatalog(catalogId_, false);
    return;
  }
  // A remote catalog: use the cached copy while its ".hash" names the digest we want.
  remoteCatalogId_ = catalogId_;
  // The ".hash" file only selects the cached copy; AcceptCatalog still compares the digest of the
  // ".json" itself. remoteCatalogId_ is set before this point because a damaged copy is fetched
  // again from there.
  const std::string dir = ContentSystem::CatalogCachePath();
  const std::string base = dir + "/" + settings_.catalogHash;
  const auto cachedHash = FileSystem::ReadAllText(base + ".hash");
  if (cachedHash && Trim(*cachedHash) == settings_.catalogHash &&
      FileSystem::IsFile(base + ".json")) {
    FetchCatalog(base + ".json", true);
    return;
  }
  FetchCatalog(catalogId_, false);
}

void InitializeOperation::FetchCatalog(const std::string& id, bool fromCache) {
  std::weak_ptr<InitializeOperation> weak =
      std::static_pointer_cast<InitializeOperation>(shared_from_this());
  // fromCache travels through the callback on both routes, because AcceptCatalog treats a bad
  // cached copy differently from a bad source.
  if (auto path = CatalogFileLoad::LocalPath(id)) {
    // A file on this disk: read, digest and check it off the main thread in one go.
    CatalogFileLoad::Request request;
    request.path = std::move(*path);
    request.maxBytes = Catalog::MAX_FILE_SIZE;
    request.heldWholeUpTo = CatalogFileLoad::HeldWholeUpTo();
    request.name = "catalog_" + catalogName_;
    request.expectedHash = settings_.catalogHash;
    request.settings = settings_;
    request.contentRoot = ContentSystem::ContentRoot();
    request.packageRoot = PackageRoot();
    // The settings fetch is over; from here load_ is the read that RunToCompletion waits for.
    fetch_.reset();
    load_ =
        CatalogFileLoad::Start(std::move(request), [weak, fromCache](CatalogFileLoad::Result& r) {
          if (auto self = weak.lock()) self->OnCatalogFile(r, fromCache);
        });
    return;
  }
  fetch_ = ByteFetch::Start(id, Catalog::MAX_FILE_SIZE, std::nullopt,
                            [weak, fromCache](ByteFetch::Result& r) {
                              if (auto self = weak.lock()) self->OnCatalog(r, fromCache);
                            });
}

bool InitializeOperation::AcceptCatalog(bool ok, const std::string& error, const Digest& digest,
                                        bool fromCache) {
  const std::string& expected = settings_.catalogHash;
  const bool matches = ok && Sha256::ToHex(digest) == expected;
  // Covers a cached copy that cannot be read as well as one with the wrong digest. The new fetch
  // passes false, so a second failure is final and cannot loop.
  if (fromCache && !matches) {
    // A damaged cached copy: forget it and fetch the catalog again.
    const std::string base = ContentSystem::CatalogCachePath() + "/" + expected;
    // The ".hash" goes first: if the run stops between the two deletions, the ".json" left behind
    // is not picked up by OnSettings.
    FileSystem::Delete(base + ".hash");
    FileSystem::Delete(base + ".json");
    FetchCatalog(remoteCatalogId_, false);
    return false;
  }
  if (!ok) {
    FailCatalog(fmt::format("cannot read {}: {}", catalogId_, error));
    return false;
  }
  if (!matches) {
    FailCatalog(fmt::format("digest mismatch (the settings name {}, the file hashes to {})",
                            expected, Sha256::ToHex(digest)));
    return false;
  }
  return true;
}

void InitializeOperation::OnCatalogFile(CatalogFileLoad::Result& result, bool fromCache) {
  if (!AcceptCatalog(result.ok, result.error, result.digest, fromCache)) return;
  // The digest is the one asked for: what was prepared from these bytes may now be used,
  // once the signature holds too. A format error is reported after those checks, as for a
  // fetched catalog.
  prepared_ = std::move(result.catalog);
  preparedError_ = std::move(result.formatError);
  catalogDigest_ = result.digest;
  step_ = 3;
  // Without a public key the matching digest alone decides, and the catalog is installed directly.
  if (publicKey_) {
    FetchSignature();
  } else {
    InstallCatalog();
  }
}

void InitializeOperation::OnCatalog(ByteFetch::Result& result, bool fromCache) {
  const std::string expected = settings_.catalogHash;
  if (!AcceptCatalog(result.ok, result.error, result.digest, fromCache)) return;
  catalogBytes_ = std::move(result.bytes);
  catalogDigest_ = result.digest;
  // Stores only a catalog that just came from a server, and only under a well-formed hash, since
  // the hash becomes part of the file names.
  if (!remoteCatalogId_.empty() && !fromCache && IsCatalogHash(expected)) {
    // Copy first, digest last: the ".hash" file vouches only for a complete copy.
    const std::string dir = ContentSystem::CatalogCachePath();
    const std::string base = dir + "/" + expected;
    std::string error;
    // The chain stops at the first failure, so no ".hash" is written after a failed ".json". A
    // failure only costs a new download next time: the bytes in memory have passed the digest
    // check and are still used.
    if (!FileSystem::CreateDirectories(dir, &error) ||
        !FileSystem::WriteAtomic(base + ".json", catalogBytes_, &error) ||
        !FileSystem::WriteAtomic(base + ".hash", expected, &error)) {
      Log::Warning(fmt::format("Could not cache content catalog_{}: {}", catalogName_, error));
    }
  }
  step_ = 3;
  if (publicKey_) {
    FetchSignature();
  } else {
    InstallCatalog();
  }
}

void InitializeOperation::FetchSignature() {
  // Reached only with a public key set, so settings that name no signature are an error and not a
  // reason to skip the check.
  if (settings_.signatureId.empty()) {
    FailCatalog("not signed, but the package requires a signed catalog");
    return;
  }
  const ContentLocation location(
      ContentLocation::Kind::Signature, std::string(ContentSystem::SIGNATURE_KEY),
      ContentSettings::ExpandId(settings_.signatureId, ContentSystem::ContentRoot(),
                                PackageRoot()));
  const std::string id = ContentSystem::RemapLocation(location);
  std::weak_ptr<InitializeOperation> weak =
      std::static_pointer_cast<InitializeOperation>(shared_from_this());
  fetch_ = ByteFetch::Start(id, MAX_SIGNATURE_BYTES, std::nullopt, [weak](ByteFetch::Result& r) {
    if (auto self = weak.lock()) self->OnSignature(r);
  });
}

void InitializeOperation::OnSignature(ByteFetch::Result& result) {
  // Stays empty when the fetch failed, which keeps a missing file distinct from an empty one.
  std::optional<std::string_view> text;
  if (result.ok) {
    text =
        std::string_view(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size());
  }
  // The signature is checked against the digest, which AcceptCatalog has already matched to the
  // catalog's bytes. publicKey_ holds a value here because both callers of FetchSignature test it.
  switch (CatalogSignature::CheckFile(catalogDigest_, text, *publicKey_)) {
    case SignatureCheck::Valid:
      InstallCatalog();
      return;
    case SignatureCheck::Invalid:
      FailCatalog("signature does not match the package's public key");
      return;
    case SignatureCheck::Malformed:
      FailCatalog("signature file is malformed");
      return;
    case SignatureCheck::Missing:
      FailCatalog("signature missing: " + result.error);
      return;
  }
}

void InitializeOperation::InstallCatalog() {
  fetch_.reset();
  load_.reset();
  try {
    std::shared_ptr<LoadedCatalog> loaded = std::move(prepared_);
    // Raised here so that a format error from the file route ends in the same handler as one from
    // Catalog::FromBytes.
    if (!preparedError_.empty()) throw ContentFormatError(preparedError_);
    // No prepared catalog means the bytes came through ByteFetch and are parsed now.
    if (!loaded) {
      Catalog catalog = Catalog::FromBytes(std::move(catalogBytes_), "catalog_" + catalogName_);
      loaded = std::make_shared<LoadedCatalog>(std::move(catalog), settings_,
                                               Sha256::ToHex(catalogDigest_),
                                               ContentSystem::ContentRoot(), PackageRoot());
    }
    // remoteCatalogId_ is empty for a catalog that did not come from a server.
    ContentState::Get().Install(std::move(loaded), remoteCatalogId_);
  } catch (const ContentFormatError& e) {
    FailCatalog(e.what());
    return;
  }
  step_ = 4;
  // Comes after Install, so the operation succeeds only with the new catalog in place.
  Succeed();
}

}  // namespace velmor::engine::content
