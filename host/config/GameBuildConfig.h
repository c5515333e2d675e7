#pragma once
// The build configuration: one lazily created instance per process holding the build record,
// the server list with the selected server, the set of bundles packed into the application,
// and the audit-mode decision, plus the small file and URL helpers the launcher shares.
//
// Values come from three packed resources ("buildconfig", "server", "assetbundle"), read when
// the instance is created, and are replaced by packaged-asset copies ("buildconfig.json",
// "server.json", "assetbundle.bytes") when InitConfigFormSteamAsset finds them.
//
// Main loop only; Instance() is not guarded.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/Task.h"
#include "host/config/BuildConfigError.h"
#include "host/config/GameBuildStruct.h"
#include "host/config/ServerData.h"
#include "host/config/ServerList.h"

namespace velmor::host {

class GameBuildConfig {
 public:
  // The single instance. The first call creates it and then reads the packed resources; when
  // that fails (BuildConfigError) the error passes out of this first call and the half-read
  // instance stays stored, so later calls return it.
  static GameBuildConfig& Instance();

  // --- Fields ---
  GameBuildStruct _versionConfig;
  // The selected server entry, shared with the launcher and the version helper: a change one
  // of them makes to the record (the helper's test mode rewrites api_url) is seen by all.
  std::shared_ptr<ServerData> _server;
  ServerList _serverList;
  bool _isAuditMode = false;
  // Names of the bundles packed into the application; only the presence of a key matters.
  std::unordered_map<std::string, bool> _groupDictionary;
  // The downloadable code has been loaded.
  bool _bInitAot = false;

  // Supplementary-metadata files and the game's code files, in load order.
  static const std::vector<std::string> AOTMetaAssemblyNames;
  static const std::vector<std::string> UpdateAssemblyNames;
  // Code files fetched by the test download, by list entry.
  static std::map<std::string, std::vector<std::uint8_t>> s_assetDatas;

  // --- Reading the configuration ---
  // Reads the three packed resources; always true (failures throw BuildConfigError).
  bool InitConfigInfo();
  // Packed "server": the list, and the entry of `defaults` at ServerID.
  void InitServer();
  // Packed "assetbundle": the group set (stays empty when the resource is absent or binary).
  void InitGroup();

  // Refresh from the packaged asset directory. Finishes with false when a request could not be
  // sent; a missing file keeps the packed values. A packaged file that exists but cannot be
  // mapped, or a build record whose ServerID names no server, raises BuildConfigError (that
  // file's values are not applied; values replaced before stay replaced).
  engine::Task<bool> InitConfigFormSteamAsset();
  engine::Task<bool> InitServerFormSteamAsset();
  engine::Task<bool> InitGrouponfigFormSteamAsset();

  // URL of a file of the packaged asset directory: the directory + "/" + asset when the
  // directory is already a URL (contains "://"), else "file://" + that path.
  std::string GetSteamAssetRequestUrl(const std::string& asset) const;
  static std::string GetSteamAssetRequestUrl(const std::string& assetDirectory,
                                             const std::string& asset);

  // --- Reading values ---
  GameBuildStruct GetConfig() const;
  std::shared_ptr<ServerData> GetServer() const { return _server; }
  std::int32_t GetServerIndex() const { return _versionConfig.ServerID; }
  std::string GetAddressableGroupVersion() const { return _versionConfig.BaseResVersion; }
  bool IsNotUpdate() const { return !_versionConfig.IsUpdate; }
  bool IsRel() const { return _versionConfig.IsRel; }
  bool IsRelLog() const { return _versionConfig.IsRelLog; }
  bool IsAvg() const { return false; }
  bool IsAuditMode() const { return _isAuditMode; }
  // Exact, case-sensitive.
  bool CheckGroup(const std::string& name) const;
  // The test code-download mode.
  bool _bTestUpdateDll() const { return _versionConfig.ResVersion == "20709082"; }

  // "a_1-b_2" → {a: 1, b: 2}: pieces split at '-', each piece at '_'; only pieces of exactly
  // two parts count, a later key wins. An absent input gives an empty map.
  static std::map<std::string, std::string> ParseKeyValueString(
      const std::optional<std::string>& input);
  // The group-file rule: split at "\r\n"; when that gives a single piece, split at "\n"
  // instead. Empty pieces are dropped, the others kept untrimmed.
  static std::vector<std::string> ParseGroupText(std::string_view text);

  // Audit mode: on when the version reply's audit_ver lists this application's identifier at
  // this application's version. Persists the decision as the integer preference
  // "HC_AUDIT_MODE". Takes the version service's VersionData record (anything with an
  // audit_ver text member, optional or not).
  template <typename VersionRecord>
  void CheckAuditMode(const VersionRecord& versionData) {
    using Member = std::decay_t<decltype(versionData.audit_ver)>;
    if constexpr (std::is_same_v<Member, std::optional<std::string>>) {
      CheckAuditVer(versionData.audit_ver);
    } else {
      CheckAuditVer(std::optional<std::string>(versionData.audit_ver));
    }
  }
  // The same, from the audit_ver text itself.
  void CheckAuditVer(const std::optional<std::string>& auditVer);

  // --- Files and URLs ---
  // The writable data directory followed by "/".
  std::string GetWritablePath() const;
  // Deletes the file if it exists; never throws (errors are logged).
  void DeleteFile(const std::string& filePath) const;
  bool IsFileExist(const std::string& file) const;
  // URL of a code file of the test download: BaseResVersion + "/" + asset when BaseResVersion
  // contains "http", else the development server base URL (a package setting) + asset.
  std::string GetWebRequestPathEx(const std::string& asset) const;
  // The development server base URL of the package settings, ending in "/".
  static std::string DevServerBaseUrl();
  // A development override of the selected server's `login_url` (the player's --login-url):
  // applied to every server selection from now on, packed or packaged. nullopt removes it.
  static void SetLoginUrlOverride(std::optional<std::string> url);

  // --- Downloadable code loading (defined with the code loading) ---
  engine::Task<bool> LoadAssemblies();
  engine::Task<bool> LoadAssembliesToWebGL();
  engine::Task<bool> LoadMetadataForAOTAssemblies();
  engine::Task<bool> LoadUpdateDll();
  engine::Task<void> DownLoadAssets(std::function<void()> onDownloadComplete = {});
  engine::Task<std::optional<std::vector<std::uint8_t>>> GetAssetDataAsync(std::string dllName);
  static std::optional<std::vector<std::uint8_t>> GetAssetData(const std::string& dllName);

 private:
  GameBuildConfig() = default;
  GameBuildConfig(const GameBuildConfig&) = delete;
  GameBuildConfig& operator=(const GameBuildConfig&) = delete;

  // The entry of `list.defaults` at `serverId`; throws BuildConfigError naming `source`.
  static std::shared_ptr<ServerData> SelectServer(const ServerList& list, std::int32_t serverId,
                                                  const std::string& source);
  void ReplaceGroups(std::string_view text);

  static GameBuildConfig* _instance;
  static std::optional<std::string> s_loginUrlOverride;
};

}  // namespace velmor::host
