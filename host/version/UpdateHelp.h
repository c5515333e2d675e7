#pragma once
// The launcher's version helper. It asks the version service which package and which content
// catalog this build must run with, offers a newer application package when there is one,
// otherwise selects the catalog hash, fetches the catalog and background files the reply
// names, and hands over to the launcher's resource update.
//
// A plain object owned by the launcher (its UpdataHelp member). Its frame-driven routines run
// on the launcher object, so they stop when the launcher is destroyed. It keeps the launcher
// only weakly (the launcher owns it). Main loop only.
//
// The operations are split by concern: the version check (UpdateHelp.cpp), the package update
// (UpdateHelpPackage.cpp) and the catalog and background files (UpdateHelpFiles.cpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Routine.h"
#include "engine/core/Task.h"
#include "engine/scene/Ref.h"
#include "host/config/ServerData.h"
#include "host/version/ApkData.h"
#include "host/version/UrlVersionData.h"
#include "host/version/VersionData.h"

namespace velmor::engine {
class HttpRequest;
}

namespace velmor::host {

class AddressableUpdater;
class UpdateView;

class UpdateHelp : public std::enable_shared_from_this<UpdateHelp> {
 public:
  // Sets the preference keys and SAVE_APK_PATH; changeBG starts as "".
  UpdateHelp();

  // Logs "UpdateHelp init", keeps the three references and reads changeBG from the text
  // preference "changeBGKey".
  void init(std::shared_ptr<ServerData> ser, engine::Ref<AddressableUpdater> update,
            engine::Ref<::velmor::host::UpdateView> view);

  // The version check. False after a transport failure of the version request, true in every
  // other case (the failures of the reply go to the launcher's UpdateError). `time` is only
  // logged.
  engine::Task<bool> CheckVersionTask(float time);

  // True when the selected package record offers a newer version than the application's, in
  // which case the package update dialog is shown. Throws VersionFormatError for a version
  // text that is not dotted decimal numbers.
  bool CheckApkVersion();

  // True when serVer (the service's) is newer than apkVer (the application's), comparing the
  // first three pieces. Throws VersionFormatError.
  static bool VersionCompare(const std::optional<std::string>& serVer,
                             const std::optional<std::string>& apkVer);
  // a.b.c.d → a·100^3 + b·100^2 + c·100 + d over the first `num` pieces (all when num < 1);
  // empty pieces are dropped, missing ones count 0, absent or "" gives 0. 32-bit signed
  // arithmetic that wraps like two's complement. Throws VersionFormatError for a piece that
  // is not a decimal 32-bit integer.
  static std::int32_t GetVersionNum(const std::optional<std::string>& ver, std::int32_t num);

  // Sets the integer preference "addressableUpdateKey" to 1 or 0.
  void SetIsUpdateing(bool isUpdate);

  // --- Package update ---
  // The accept button of the package dialog: hands apkdata.url to the system's URL opener
  // (on Android and iOS, and only an http or https address).
  void StartDownApk();
  // Downloads apkdata.url into SAVE_APK_PATH, showing progress each frame. Start it on the
  // launcher object.
  engine::Routine DownApk();
  // The package download's progress on the launcher's download view.
  void UpdateView();
  // "正在下载新的安装包... " + the percentage of progress (0..1) with one decimal + "%".
  static std::string DownApkProgressText(float progress);
  // The body cap of the package download: a little above the size the reply states (in
  // megabytes, rounded for show); nothing when it states none.
  static std::optional<std::uint64_t> StatedPackageCap(const std::optional<std::string>& size);
  // The close button of the package dialog: "确定" on the tip button, then the version check
  // again.
  void CancalDownApk();
  // After a successful package download on Android. Installing is left to the platform.
  void InstallApk();

  // --- Catalog files ---
  // Removes the catalog files of the current catalog hash and the content system's cached
  // copies of that catalog. Nothing when no hash is selected.
  void RemoveCatalogBundle();

  // --- Fields ---
 private:
  std::string updateKey;
  std::string hashKey;
  std::string checkVersionKey;
  std::string changeBGKey;

 public:
  std::string SAVE_APK_PATH;
  bool updateApk = false;
  bool updatefFinsh = false;
  // Not owned: the view lives beside the launcher on "Mgr".
  engine::Ref<::velmor::host::UpdateView> updateView;
  // Not owned (the launcher owns this helper).
  std::weak_ptr<AddressableUpdater> updater;
  std::shared_ptr<engine::HttpRequest> request;
  std::shared_ptr<ServerData> server;
  std::optional<UrlVersionData> urlVersionData;
  std::optional<ApkData> apkdata;
  std::optional<VersionData> versionData;
  std::string changeBG;

 private:
  // No development server switch is offered: the check always talks to the configured server.
  bool isTest = false;

  // --- Catalog and background files ---
  bool IsHasCatalog(const std::string& catalog) const;
  engine::Routine DownCatalogJson();
  engine::Routine DownCatalogBundle();
  void RemoveCatalogJsonBundle();
  engine::Routine DownChangeBg();

  // The launcher while it is alive and not destroyed; null otherwise.
  std::shared_ptr<AddressableUpdater> Launcher() const;
  // Shows a reply-data error ("热更数据错误，请联系客服！" + suffix) through the launcher.
  void ReplyDataError(const char* suffix);
  // Checks a reply against its signed envelope and the pinned key; records the envelope's
  // counter as the highest accepted. Nothing when accepted, else why not.
  static std::optional<std::string> CheckReplySignature(
      const std::string& body, const std::optional<std::string>& envelope,
      const std::vector<std::uint8_t>& publicKeyBytes);
  // Shows launcher text 5 in the tip dialog, the tip button running the version check again.
  void ShowRetryTip(const std::string& text);
  // The current catalog hash when it is one plain file name.
  std::optional<std::string> CurrentCatalogHash() const;
};

}  // namespace velmor::host
