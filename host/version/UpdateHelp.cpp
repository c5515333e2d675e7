// The version helper's construction and the version check: the request, the reply, the
// package record, the catalog hash and the hand-over to the catalog files and the resource
// update.

#include "host/version/UpdateHelp.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/FileSystem.h"
#include "engine/content/format/ReplySignature.h"
#include "engine/core/Awaiters.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/http/WebUrl.h"
#include "engine/json/Json.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"
#include "host/analytics/AotAnalysisMgr.h"
#include "host/config/GameBuildConfig.h"
#include "host/content/AddressableMgr.h"
#include "host/content/VlBuild.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/platform/UFuncMgr.h"
#include "host/ui/LanguageMgr.h"
#include "host/launcher/LauncherMessages.h"
#include "host/ui/UpdateView.h"
#include "host/version/CatalogFileCheck.h"
#include "host/version/VersionFormatError.h"

namespace velmor::host {

using engine::Application;
using engine::FileSystem;
using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResult;
using engine::Log;
using engine::Prefs;
using engine::RuntimePlatform;
using engine::Task;

namespace {

// Set on the version request and on the signature request separately, so each has its own limit.
constexpr double VERSION_TIMEOUT_SECONDS = 10;

bool IsHttpUrl(const std::string& url) { return engine::IsWebUrl(url); }

// One piece of a dotted version: optional sign, then decimal digits, within 32 bits.
std::int32_t ParseVersionPiece(const std::string& piece, const std::string& ver) {
  std::size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
    negative = piece[i] == '-';
    ++i;
  }
  // Catches a lone sign such as "-". GetVersionNum drops empty pieces before they get here.
  if (i == piece.size())
    throw VersionFormatError(
        fmt::format("version \"{}\": piece \"{}\" is not a number", ver, piece));
  std::int64_t value = 0;
  for (; i < piece.size(); ++i) {
    char c = piece[i];
    if (c < '0' || c > '9') {
      throw VersionFormatError(
          fmt::format("version \"{}\": piece \"{}\" is not a decimal number", ver, piece));
    }
    value = value * 10 + (c - '0');
    // Stopping as soon as the limit is passed keeps the 64-bit value from overflowing, however
    // many digits follow. The limit is one above the 32-bit maximum because the sign is applied
    // later: 2147483648 is still valid as the size of -2147483648.
    if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) {
      throw VersionFormatError(
          fmt::format("version \"{}\": piece \"{}\" does not fit in 32 bits", ver, piece));
    }
  }
  if (negative) value = -value;
  // Settles the one value let through above: "-2147483648" is accepted, while "2147483648" without
  // the minus sign throws.
  if (value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min()) {
    throw VersionFormatError(
        fmt::format("version \"{}\": piece \"{}\" does not fit in 32 bits", ver, piece));
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

// The four keys name the preferences that carry the update flag, the catalog hash, the raw reply
// and the background name from one run to the next. Renaming one loses the stored value.
// CatalogFileCheck reserves the package file name used here, so change both together.
UpdateHelp::UpdateHelp()
    : updateKey("addressableUpdateKey"),
      hashKey("addressableHash"),
      checkVersionKey("checkVersionKey"),
      changeBGKey("changeBGKey"),
      SAVE_APK_PATH(GameBuildConfig::Instance().GetWritablePath() + "new_game_release.apk"),
      changeBG("") {}

void UpdateHelp::init(std::shared_ptr<ServerData> ser, engine::Ref<AddressableUpdater> update,
                      engine::Ref<host::UpdateView> view) {
  Log::Info("UpdateHelp init");
  updater = update.Shared();
  updateView = std::move(view);
  server = std::move(ser);
  // Restores the name from the last check; it holds until CheckVersionTask stores a new one.
  changeBG = Prefs::GetString(changeBGKey, "");
  // Temp files of downloads a killed process left behind; no download of ours has started.
  int stale = 0;
  for (const std::string& dir :
       {GameBuildConfig::Instance().GetWritablePath(), VlBuild::getCatalogPath()}) {
    stale += HttpClient::RemoveStaleTempFiles(dir);
  }
  if (stale > 0) Log::InfoF("removed stale temp files of {} killed downloads", stale);
}

// A live pointer is not enough, because an engine object can be marked destroyed while something
// still holds it. Callers must handle null, and CheckVersionTask looks the launcher up after its
// awaits instead of holding it across them.
std::shared_ptr<AddressableUpdater> UpdateHelp::Launcher() const {
  std::shared_ptr<AddressableUpdater> launcher = updater.lock();
  if (!launcher || launcher->IsDestroyed()) return nullptr;
  return launcher;
}

// In the version check, suffix "(0)" marks a reply or version text that cannot be parsed, and
// "(1)" a reply that is refused, empty or lacks usable data. Without a launcher nothing is shown.
void UpdateHelp::ReplyDataError(const char* suffix) {
  std::shared_ptr<AddressableUpdater> launcher = Launcher();
  if (launcher) launcher->UpdateError(std::string(messages::REPLY_DATA_ERROR) + suffix, 0);
}

std::optional<std::string> UpdateHelp::CheckReplySignature(
    const std::string& body, const std::optional<std::string>& envelope,
    const std::vector<std::uint8_t>& publicKeyBytes) {
  namespace ec = engine::content;
  ec::CatalogSignature::PublicKey publicKey{};
  // Must come before the copy, which would otherwise run past the fixed-size array for a longer
  // key or leave part of it zero for a shorter one.
  if (publicKeyBytes.size() != publicKey.size()) return "the pinned reply key is not 32 bytes";
  std::copy(publicKeyBytes.begin(), publicKeyBytes.end(), publicKey.begin());
  // The highest counter accepted so far, per key: a key change starts again from 0.
  const std::string counterKey =
      "replyCounter_" + ec::CatalogSignature::ToHex(publicKey.data(), 8);
  std::uint64_t highest = 0;
  try {
    highest = std::stoull(Prefs::GetString(counterKey, "0"));
  } catch (const std::exception&) {
    highest = 0;
  }
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  ec::ReplyEnvelope accepted;
  // Works on the body text as received, before any decoding. An absent envelope is passed on as
  // such, so the verdict on it is made in the same place as the others.
  const ec::ReplyCheck check =
      ec::ReplySignature::Check(body, envelope ? std::optional<std::string_view>(*envelope)
                                               : std::nullopt,
                                publicKey, now, highest, &accepted);
  if (check != ec::ReplyCheck::Valid) {
    return fmt::format("{} (counter accepted so far: {})", ec::ReplyCheckName(check), highest);
  }
  // Reached only for a valid reply, so a refused one cannot move the counter. The stored value
  // only rises: with 7 stored, an accepted 9 is written and an accepted 7 changes nothing.
  if (accepted.counter > highest) Prefs::SetString(counterKey, std::to_string(accepted.counter));
  Log::Info(fmt::format("version reply signed, counter {}", accepted.counter));
  return std::nullopt;
}

// Kept as a preference so that it survives a restart. When CheckVersionTask finds 1 for a catalog
// that is present, it removes the catalog files before starting the update check.
void UpdateHelp::SetIsUpdateing(bool isUpdate) { Prefs::SetInt(updateKey, isUpdate ? 1 : 0); }

// Works in stages, each of which can end the check: request, signature, decoding, package offer,
// hash selection, background, catalog. A result of true therefore does not mean that a catalog was
// selected, only that the service was reached.
Task<bool> UpdateHelp::CheckVersionTask(float time) {
  // The check outlives frames; keep this helper while it runs.
  std::shared_ptr<UpdateHelp> keepAlive = weak_from_this().lock();

  Log::Info(fmt::format("checkVersion time = {}", time));
  AotAnalysisMgr::Instance().TrackOtherBaseEvent("start_update");

  GameBuildConfig& config = GameBuildConfig::Instance();
  std::shared_ptr<ServerData> current = config.GetServer();
  // The configured server wins over the one given to init. Both can be null, which is why
  // login_url is read behind a test.
  if (!current) current = server;
  const bool isRel = config.IsRel();
  const std::int32_t serverId = config.GetServerIndex();
  const bool isIOS = Application::platform() == RuntimePlatform::Ios;

  // For server 3 an Android release build asks with "android_3_1" and an iOS development build
  // with "ios_3_0". Every platform other than iOS counts as android.
  const std::string key =
      fmt::format("{}_{}_{}", isIOS ? "ios" : "android", serverId, isRel ? "1" : "0");
  const std::string url = (current ? current->login_url : std::string()) + "/version?key=" + key;
  Log::Info(url);

  std::shared_ptr<HttpRequest> versionRequest = HttpClient::Get(url);
  versionRequest->SetTimeout(VERSION_TIMEOUT_SECONDS);
  bool sent = true;
  try {
    versionRequest->Send();
  } catch (const engine::HttpError& e) {
    // An address that cannot even be sent is as unreachable as a refused one.
    Log::ErrorF("version request not sent: {}", e.what());
    sent = false;
  }
  // A request whose Send threw is not awaited; it goes straight to the failure branch below.
  if (sent) co_await versionRequest;

  // The result is read only when the request was sent. This is the one branch that returns false,
  // and it passes 1 to UpdateError where reply errors pass 0.
  if (!sent || versionRequest->result() != HttpResult::Success) {
    if (sent) {
      Log::ErrorF("version request {}: {}", engine::HttpResultName(versionRequest->result()),
                  versionRequest->error());
    }
    std::shared_ptr<AddressableUpdater> launcher = Launcher();
    if (launcher) launcher->UpdateError(LanguageMgr::Instance().GetLanguageByCodeDefine(5), 1);
    co_return false;
  }

  // The signature check, the stored preference and the decoder all work from this one text, so
  // what was verified is also what is used.
  const std::string text = versionRequest->text();
  Log::Info(CatalogFileCheck::LogExcerpt(text));

  // A build that pins a reply key takes only a reply its owner signed: fetched beside the
  // reply, checked before anything of the reply is kept or used.
  if (const std::optional<std::vector<std::uint8_t>> replyKey = Application::replyPublicKey()) {
    // Uses the same key as the version request, so both addresses ask about the same build.
    const std::string envelopeUrl =
        (current ? current->login_url : std::string()) + "/version.sig?key=" + key;
    std::shared_ptr<HttpRequest> envelopeRequest = HttpClient::Get(envelopeUrl);
    envelopeRequest->SetTimeout(VERSION_TIMEOUT_SECONDS);
    bool envelopeSent = true;
    try {
      envelopeRequest->Send();
    } catch (const engine::HttpError& e) {
      Log::ErrorF("version reply signature not requested: {}", e.what());
      envelopeSent = false;
    }
    if (envelopeSent) co_await envelopeRequest;
    // Stays empty when the envelope could not be sent for or fetched. There is no early exit for
    // that; CheckReplySignature receives the absence and decides.
    std::optional<std::string> envelope;
    if (envelopeSent && envelopeRequest->result() == HttpResult::Success) {
      envelope = envelopeRequest->text();
    }
    const std::optional<std::string> refusal = CheckReplySignature(text, envelope, *replyKey);
    if (refusal) {
      Log::Error("热更接口返回数据错误！");
      Log::Error("version reply refused: " + *refusal);
      ReplyDataError("(1)");
      co_return true;
    }
  }
  // Stored before decoding, so a reply that fails to decode is kept too. With a pinned key, a
  // refused reply never gets this far and the earlier text remains.
  Prefs::SetString(checkVersionKey, text);

  engine::JsonResult<UrlVersionData> decoded = engine::Json::FromJson<UrlVersionData>(text);
  if (decoded.IsError()) {
    Log::Error("热更接口返回数据错误！");
    Log::Error(decoded.Error());
    ReplyDataError("(0)");
    co_return true;
  }
  if (decoded.IsNothing()) {
    Log::Error("热更接口返回数据错误！");
    ReplyDataError("(1)");
    co_return true;
  }
  // Value() is read only after the error and the empty outcome are ruled out. On those earlier
  // exits the data of the previous check stays in place.
  urlVersionData = decoded.Value();

  const std::string channelId = UFuncMgr::Instance().Func().GetChannelId();
  Log::Info("channelID:" + channelId);

  // Cleared first so that a record chosen by an earlier check cannot be offered again. The first
  // record whose channel matches wins.
  apkdata.reset();
  if (urlVersionData->apkDataList) {
    for (const ApkData& candidate : *urlVersionData->apkDataList) {
      if (candidate.channel && *candidate.channel == channelId) {
        apkdata = candidate;
        break;
      }
    }
  }
  // Without a channel match the reply's general record is used. It may be absent as well, and then
  // CheckApkVersion reports no update.
  if (!apkdata) apkdata = urlVersionData->apkData;

  versionData = urlVersionData->versionData;

  bool showsUpdate = false;
  // Parsing either version, the service's or the application's own, can throw; catching it here
  // turns it into a reply error instead of letting it leave the task.
  try {
    showsUpdate = CheckApkVersion();
  } catch (const VersionFormatError& e) {
    Log::Error("热更接口返回数据错误！");
    Log::Error(e.what());
    ReplyDataError("(0)");
    co_return true;
  }
  // With a package on offer the check ends here, before a catalog hash is selected or stored and
  // before any background or catalog file is touched.
  if (showsUpdate) co_return true;

  // Tested only after the package offer, so a reply that carries just a newer package still works.
  if (!versionData) {
    Log::Error("热更接口返回数据错误！");
    Log::Error("the version reply has no versionData");
    ReplyDataError("(1)");
    co_return true;
  }

  std::shared_ptr<AddressableUpdater> launcher = Launcher();
  Log::Info(std::string("------addressable_res--.IsRel()") + (isRel ? "True" : "False"));

  // Starts from one of four hashes, by platform and by release or development build. The package
  // override and then audit mode may replace it below.
  std::optional<std::string> hash;
  if (isIOS) {
    hash = isRel ? versionData->hash_ios : versionData->hash_ios_dev;
  } else {
    hash = isRel ? versionData->hash : versionData->dev_hash;
  }
  // Reporting is switched on for development builds, and for release builds whose configuration
  // asks for logs; it is not switched off here.
  if (!isRel && launcher) launcher->SetReportEnable(true);
  if (config.IsRelLog() && launcher) launcher->SetReportEnable(true);

  if (urlVersionData->packageDataList) {
    const std::string identifier = Application::identifier();
    for (const PackageData& entry : *urlVersionData->packageDataList) {
      if (entry.package && *entry.package == identifier) {
        if (entry.hash && !entry.hash->empty()) {
          hash = entry.hash;
          Log::Info("packageData Selected!!!");
        }
        // The first entry for this identifier ends the search even when its hash is empty. With an
        // empty hash first and "abc" second for the same package, the platform's hash stays.
        break;
      }
    }
  }

  // Copied before CheckAuditMode sees the reply, so a change made by that call does not affect the
  // value used below.
  const std::string auditCode = config.GetConfig().auditCode;
  config.CheckAuditMode(*versionData);
  if (config.IsAuditMode()) {
    Log::Info("audit mode!!!");
    // Assigned last, so in audit mode it overrides both the platform's hash and a package
    // override.
    hash = auditCode;
  }

  // The hash names local files: it must be one plain file name.
  if (!hash || !FileSystem::IsPlainFileName(*hash)) {
    Log::Error("热更接口返回数据错误！");
    Log::ErrorF("the selected catalog hash \"{}\" is not a plain file name", hash.value_or(""));
    ReplyDataError("(1)");
    co_return true;
  }

  // Both copies are written only once the hash has passed, and before the catalog steps below
  // begin. The manager serves this run; the preference keeps the hash for later ones.
  AddressableMgr::Instance().SetCatLogHash(hash);
  Prefs::SetString(hashKey, *hash);

  // Assigning through the returned reference changes the address for later users, so it precedes
  // the catalog download. An absent, empty or non-web address leaves the previous one in force.
  if (versionData->catalog_url && !versionData->catalog_url->empty()) {
    if (IsHttpUrl(*versionData->catalog_url)) {
      VlBuild::catalog_url() = *versionData->catalog_url;
    } else {
      Log::WarningF("catalog_url \"{}\" is not an http or https address; keeping {}",
                    *versionData->catalog_url, VlBuild::catalog_url());
    }
  }

  Log::Info("正在检测资源更新...");

  std::string bg = versionData->changebg.value_or("");
  if (!bg.empty() && !FileSystem::IsPlainFileName(bg)) {
    Log::WarningF("changebg \"{}\" is not a plain file name; keeping the packaged background", bg);
    bg.clear();
  }
  // From here on an empty name stands for the packaged background, so each failed test clears the
  // name and the check carries on.
  if (!bg.empty()) {
    const std::string why = CatalogFileCheck::BackgroundNameProblem(bg, config.GetWritablePath());
    if (!why.empty()) {
      Log::WarningF("changebg \"{}\" is not a usable background name ({}); keeping the packaged "
                    "background",
                    bg, why);
      bg.clear();
    }
  }
  // Stored even when empty; otherwise init would bring back a background that the service has
  // withdrawn.
  changeBG = bg;
  Prefs::SetString(changeBGKey, changeBG);
  // Nothing is loaded when the view already shows this background or no view is left.
  if (!changeBG.empty() && updateView && changeBG != updateView->GetBgName()) {
    const std::string bgPath = config.GetWritablePath() + changeBG;
    std::string problem;
    // A file kept from an earlier run is tested against the current limits before it is shown, and
    // deleted when it fails.
    if (FileSystem::IsFile(bgPath)) {
      const engine::PackageSettings settings = Application::settings();
      problem = CatalogFileCheck::BackgroundFileProblem(bgPath, settings.backgroundFileCap,
                                                        settings.backgroundMaxSide);
      if (!problem.empty()) {
        Log::WarningF("the kept background {} is not usable ({}); fetching it again", bgPath,
                      problem);
        config.DeleteFile(bgPath);
      }
    }
    // Asked again on purpose: a file deleted just above now counts as missing and is downloaded.
    if (FileSystem::IsFile(bgPath)) {
      updateView->ChangeBG(bgPath);
    } else if (launcher) {
      launcher->StartRoutine(DownChangeBg());
    }
  }

  if (IsHasCatalog(*hash)) {
    // Defaults to 0, so a device that never stored the flag keeps its files.
    std::int32_t isUpdateing = Prefs::GetInt(updateKey, 0);
    Log::Info(fmt::format("------isUpdateing--{}", isUpdateing));
    // Has to run before checkUpdate is started, so that the routine does not begin with the old
    // files still in place.
    if (isUpdateing == 1) RemoveCatalogJsonBundle();
    if (launcher) launcher->StartRoutine(launcher->checkUpdate());
  } else if (launcher) {
    // As with checkUpdate above, the routine is only started: the task returns true without
    // waiting for the download.
    launcher->StartRoutine(DownCatalogJson());
  }
  co_return true;
}

bool UpdateHelp::CheckApkVersion() {
  if (!apkdata) return false;
  // Set before the view is looked at, so the result is true for a newer package even when no view
  // can show the dialog, and the caller stops either way.
  updateApk = VersionCompare(apkdata->version, Application::version());
  if (!updateApk) return false;
  if (updateView) {
    std::weak_ptr<UpdateHelp> weakSelf = weak_from_this();
    // The callbacks hold the helper weakly, so the view does not keep it alive and a click after
    // it is gone does nothing.
    updateView->SetApkUpdateModel(
        *apkdata,
        [weakSelf] {
          if (auto self = weakSelf.lock()) self->StartDownApk();
        },
        [weakSelf] {
          if (auto self = weakSelf.lock()) self->CancalDownApk();
        });
  }
  return true;
}

bool UpdateHelp::VersionCompare(const std::optional<std::string>& serVer,
                                const std::optional<std::string>& apkVer) {
  return GetVersionNum(apkVer, 3) < GetVersionNum(serVer, 3);
}

std::int32_t UpdateHelp::GetVersionNum(const std::optional<std::string>& ver, std::int32_t num) {
  if (!ver || ver->empty()) return 0;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The <= lets the loop finish after a trailing dot: for "1." start becomes 2, which equals the
  // size, find returns npos and no empty piece is added.
  while (start <= ver->size()) {
    std::size_t dot = ver->find('.', start);
    if (dot == std::string::npos) dot = ver->size();
    // Dropping an empty piece moves the later ones up: "1..2" is read as 1 and 2, the same as
    // "1.2".
    if (dot > start) pieces.push_back(ver->substr(start, dot - start));
    start = dot + 1;
  }
  // Unsigned arithmetic wraps without undefined behaviour; the result is read back as the
  // two's complement 32-bit value.
  static constexpr std::uint32_t POWERS[] = {1000000u, 10000u, 100u, 1u};
  std::uint32_t sum = 0;
  for (std::int32_t i = 1; i <= 4; ++i) {
    // Pieces beyond num are not parsed at all, so with num 3 the text "1.0.12.beta" is accepted,
    // while with num 4 it throws.
    if (num >= 1 && i > num) break;
    if (pieces.size() >= static_cast<std::size_t>(i)) {
      std::int32_t piece = ParseVersionPiece(pieces[static_cast<std::size_t>(i - 1)], *ver);
      sum += static_cast<std::uint32_t>(piece) * POWERS[i - 1];
    }
  }
  return static_cast<std::int32_t>(sum);
}

}  // namespace velmor::host
