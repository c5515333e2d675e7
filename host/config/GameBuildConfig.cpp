/*
 * Reads the build record, picks one server entry by its ServerID and collects the packed bundle
 * names, first from resources inside the application and later, on request, from packaged files
 * fetched by URL. Both routes go through MapRequired, SelectServer and ParseGroupText, so they
 * accept the same formats and raise the same error type. Instance() runs the first route through
 * InitConfigInfo; the asynchronous refresh then overwrites members of that instance. In both, the
 * server list has to be in place before the build record's ServerID is resolved against it.
 */
#include "host/config/GameBuildConfig.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "engine/app/Application.h"
#include "engine/app/FileSystem.h"
#include "engine/core/Awaiters.h"
#include "engine/http/HttpClient.h"
#include "engine/log/Log.h"
#include "engine/prefs/Prefs.h"

namespace velmor::host {

using engine::Application;
using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResult;
using engine::Json;
using engine::Log;
using engine::Task;

GameBuildConfig* GameBuildConfig::_instance = nullptr;

const std::vector<std::string> GameBuildConfig::AOTMetaAssemblyNames = {
    "dll_aot/CoreLib.dll.bytes",
    "dll_aot/System.dll.bytes",
    "dll_aot/System.Core.dll.bytes",
    "dll_aot/AsyncTasks.dll.bytes",
};

const std::vector<std::string> GameBuildConfig::UpdateAssemblyNames = {
    "dll_update/TEngine.Runtime.dll.bytes",
    "dll_update/TEngineX.dll.bytes",
    "dll_update/Script.dll.bytes",
};

std::map<std::string, std::vector<std::uint8_t>> GameBuildConfig::s_assetDatas;
// Static, so an override given before the first Instance() call is already in place when the
// packed server is selected.
std::optional<std::string> GameBuildConfig::s_loginUrlOverride;

namespace {

constexpr const char* DEFAULT_DEV_SERVER = "http://127.0.0.1:8080/";

// A GET of a packaged file, sent. Throws what the HTTP client throws when it cannot start.
std::shared_ptr<HttpRequest> SendGet(const std::string& url, bool noCache) {
  // The header has to be set before Send; callers ask for it on the two JSON files but not on the
  // group file.
  std::shared_ptr<HttpRequest> request = HttpClient::Get(url);
  if (noCache) request->SetRequestHeader("Cache-Control", "no-cache");
  request->Send();
  return request;
}

// Takes the pointer by reference so that the caller's copy is emptied too; a null request is
// accepted.
void Release(std::shared_ptr<HttpRequest>& request) {
  if (request) request->Dispose();
  request.reset();
}

// The outcome of reading one packaged file: whether the request could be sent at all, and its
// text when it succeeded.
struct PackagedFetch {
  // Separates "could not be sent", which makes the refresh methods finish with false, from "sent
  // but no text", which keeps the present values and still counts as true.
  bool sent = false;
  std::optional<std::string> text;
};

// Reads one packaged file with the log lines every refresh half writes ("<label> no have",
// "<label> suc", "<label> in Rescoure").
Task<PackagedFetch> FetchPackagedFile(std::string url, bool noCache, std::string label) {
  // The parameters are taken by value because the coroutine outlives the call expression:
  // references to temporaries such as the built URL could dangle after the first suspension.
  Log::Info(url);
  std::shared_ptr<HttpRequest> request;
  std::string sendError;
  try {
    request = SendGet(url, noCache);
  } catch (const std::exception& e) {
    // The text is copied because the exception object is gone once the handler ends, and the log
    // lines are written after it.
    sendError = e.what();
  }
  PackagedFetch fetch;
  if (!request) {
    Log::Info(label + " no have");
    Log::Warning(sendError);
    co_return fetch;
  }
  co_await request;
  fetch.sent = true;
  if (request->result() == HttpResult::Success) {
    Log::Info(label + " suc");
    fetch.text = request->text();
  } else {
    Log::Info(label + " in Rescoure");
  }
  // Disposed only after text() has been copied into the result.
  Release(request);
  co_return fetch;
}

// Turns both a missing package and a missing resource into BuildConfigError; InitGroup doesn't use
// it because the group file is optional.
std::string RequiredResource(const char* name) {
  auto package = Application::package();
  if (!package) {
    throw BuildConfigError(fmt::format("packed resource \"{}\": no application package", name));
  }
  std::optional<std::string> text = package->LoadResourceText(name);
  if (!text) {
    throw BuildConfigError(
        fmt::format("packed resource \"{}\" is missing or not a text resource", name));
  }
  return std::move(*text);
}

// Maps a required JSON text; "nothing" (an empty file, null) is as bad as malformed text.
template <typename T>
T MapRequired(const std::string& text, const std::string& source) {
  engine::JsonResult<T> mapped = Json::FromJson<T>(text);
  if (mapped.IsError()) throw BuildConfigError(source + ": " + mapped.Error());
  if (mapped.IsNothing()) throw BuildConfigError(source + ": the file holds no JSON object");
  return std::move(mapped).Value();
}

}  // namespace

GameBuildConfig& GameBuildConfig::Instance() {
  if (_instance == nullptr) {
    // Stored before the set-up runs, so an Instance() call made during the set-up returns this
    // object instead of creating another.
    _instance = new GameBuildConfig();
    _instance->InitConfigInfo();
  }
  return *_instance;
}

bool GameBuildConfig::InitConfigInfo() {
  _versionConfig = MapRequired<GameBuildStruct>(RequiredResource("buildconfig"),
                                                "packed resource \"buildconfig\"");
  // Needs the ServerID just read. If it throws, InitGroup is not reached and the group set stays
  // empty.
  InitServer();
  InitGroup();
  return true;
}

void GameBuildConfig::InitServer() {
  _serverList = MapRequired<ServerList>(RequiredResource("server"), "packed resource \"server\"");
  // The list is already stored when the selection fails, so after a bad ServerID in the first read
  // _serverList is filled while _server is still null. The error names "buildconfig" because the
  // ServerID comes from there.
  _server = SelectServer(_serverList, _versionConfig.ServerID, "packed resource \"buildconfig\"");
}

void GameBuildConfig::InitGroup() {
  auto package = Application::package();
  if (!package) return;
  std::optional<engine::PackedResource> resource = package->LoadResource("assetbundle");
  if (!resource || !resource->isText) return;
  // Adds to the set without clearing it, unlike ReplaceGroups.
  for (std::string& name : ParseGroupText(resource->data)) _groupDictionary[name] = true;
}

std::shared_ptr<ServerData> GameBuildConfig::SelectServer(const ServerList& list,
                                                          std::int32_t serverId,
                                                          const std::string& source) {
  // With three default servers, IDs 0 to 2 pass while 3 and -1 throw; an empty list rejects every
  // ID. The sign is tested before the cast to an unsigned type.
  if (serverId < 0 || static_cast<std::size_t>(serverId) >= list.defaults.size()) {
    throw BuildConfigError(fmt::format("{}: ServerID {} is not an entry of the {} default servers",
                                       source, serverId, list.defaults.size()));
  }
  // The entry is copied, so later changes to the selected server, including the override below,
  // leave the list as it was read.
  auto server = std::make_shared<ServerData>(list.defaults[static_cast<std::size_t>(serverId)]);
  if (s_loginUrlOverride) server->login_url = *s_loginUrlOverride;
  return server;
}

void GameBuildConfig::SetLoginUrlOverride(std::optional<std::string> url) {
  s_loginUrlOverride = std::move(url);
  // An entry that is already selected is changed in place, so all holders of the shared pointer
  // see the new URL. Passing nullopt leaves that entry alone and affects later selections only.
  if (_instance && _instance->_server && s_loginUrlOverride) {
    _instance->_server->login_url = *s_loginUrlOverride;
  }
}

Task<bool> GameBuildConfig::InitConfigFormSteamAsset() {
  Task<bool> servers = InitServerFormSteamAsset();
  // Runs first because the packaged ServerID below is looked up in _serverList. Its result is
  // ignored: if the list could not be fetched, the lookup uses the packed one.
  co_await servers;

  Task<PackagedFetch> fetch = FetchPackagedFile(GetSteamAssetRequestUrl("buildconfig.json"), true,
                                                "InitConfigFormSteamAsset");
  PackagedFetch got = co_await fetch;
  // Ends the refresh before the groups are read, though the server list may have been replaced by
  // then.
  if (!got.sent) co_return false;
  if (got.text) {
    // The packaged record replaces the packed one whole (a missing member takes its default),
    // but only once it is known to name a server, so a bad file changes nothing.
    GameBuildStruct record = MapRequired<GameBuildStruct>(*got.text, "buildconfig.json");
    std::shared_ptr<ServerData> server =
        SelectServer(_serverList, record.ServerID, "buildconfig.json");
    // Nothing can be left half applied here, since mapping and selection have both succeeded.
    // _server gets a new object, so code that kept the earlier pointer still holds the earlier
    // entry.
    _versionConfig = std::move(record);
    _server = std::move(server);
  }

  // Also reached when the build record had no text, so the groups are refreshed independently of
  // it. The result is ignored.
  Task<bool> groups = InitGrouponfigFormSteamAsset();
  co_await groups;
  co_return true;
}

Task<bool> GameBuildConfig::InitServerFormSteamAsset() {
  Task<PackagedFetch> fetch =
      FetchPackagedFile(GetSteamAssetRequestUrl("server.json"), true, "InitServerFormSteamAsset");
  PackagedFetch got = co_await fetch;
  if (!got.sent) co_return false;
  // _server is not selected again here: it follows the packaged list only together with a
  // packaged build record.
  if (got.text) _serverList = MapRequired<ServerList>(*got.text, "server.json");
  co_return true;
}

Task<bool> GameBuildConfig::InitGrouponfigFormSteamAsset() {
  Task<PackagedFetch> fetch = FetchPackagedFile(GetSteamAssetRequestUrl("assetbundle.bytes"), false,
                                                "InitGrouponfigFormSteamAsset");
  PackagedFetch got = co_await fetch;
  if (!got.sent) co_return false;
  if (got.text) ReplaceGroups(*got.text);
  co_return true;
}

void GameBuildConfig::ReplaceGroups(std::string_view text) {
  // The packaged file replaces the packed names as a whole; an empty text leaves no groups.
  _groupDictionary.clear();
  for (std::string& name : ParseGroupText(text)) _groupDictionary[name] = true;
}

std::string GameBuildConfig::GetSteamAssetRequestUrl(const std::string& asset) const {
  return GetSteamAssetRequestUrl(Application::packagedAssetsPath(), asset);
}

std::string GameBuildConfig::GetSteamAssetRequestUrl(const std::string& assetDirectory,
                                                     const std::string& asset) {
  std::string path = assetDirectory + "/" + asset;
  if (path.find("://") != std::string::npos) return path;
  return "file://" + path;
}

GameBuildStruct GameBuildConfig::GetConfig() const { return _versionConfig; }

bool GameBuildConfig::CheckGroup(const std::string& name) const {
  // Uses find rather than operator[], which would insert the name and isn't available on a const
  // map.
  return _groupDictionary.find(name) != _groupDictionary.end();
}

std::map<std::string, std::string> GameBuildConfig::ParseKeyValueString(
    const std::optional<std::string>& input) {
  std::map<std::string, std::string> out;
  if (!input) return out;
  // Keeps empty parts, so an empty text gives one part and "a_" gives "a" and "". The parts are
  // views into the input, copied only when stored in the map.
  auto split = [](std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
      std::size_t at = text.find(sep, start);
      if (at == std::string_view::npos) {
        parts.push_back(text.substr(start));
        return parts;
      }
      parts.push_back(text.substr(start, at - start));
      start = at + 1;
    }
  };
  for (std::string_view piece : split(*input, '-')) {
    std::vector<std::string_view> pair = split(piece, '_');
    // For "a_1-b_2_3-c" the pieces have two, three and one parts, so only a → 1 is stored.
    if (pair.size() == 2) out[std::string(pair[0])] = std::string(pair[1]);
  }
  return out;
}

std::vector<std::string> GameBuildConfig::ParseGroupText(std::string_view text) {
  auto split = [](std::string_view all, std::string_view sep) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // A text ending in the separator brings start to exactly all.size(); the search then finds
    // nothing, the empty rest is dropped and the loop breaks.
    while (start <= all.size()) {
      std::size_t at = all.find(sep, start);
      std::size_t end = at == std::string_view::npos ? all.size() : at;
      if (end > start) pieces.emplace_back(all.substr(start, end - start));
      if (at == std::string_view::npos) break;
      start = at + sep.size();
    }
    return pieces;
  };
  std::vector<std::string> names = split(text, "\r\n");
  // "a\nb" comes out of the first pass as one piece and is split into "a" and "b" here.
  if (names.size() == 1) names = split(text, "\n");
  return names;
}

void GameBuildConfig::CheckAuditVer(const std::optional<std::string>& auditVer) {
  // Reset first, so an absent text or one without a match switches audit mode off even if an
  // earlier call had switched it on.
  _isAuditMode = false;
  std::map<std::string, std::string> audits = ParseKeyValueString(auditVer);
  std::string version = Application::version();
  Log::Info("CheckAuditMode audit_ver:" + auditVer.value_or(""));
  Log::Info("CheckAuditMode curVesion:" + version);
  auto it = audits.find(Application::identifier());
  if (it != audits.end() && it->second == version) _isAuditMode = true;
  // Written in both cases, so a 1 stored by an earlier run is overwritten with 0.
  engine::Prefs::SetInt("HC_AUDIT_MODE", _isAuditMode ? 1 : 0);
}

std::string GameBuildConfig::GetWritablePath() const {
  return Application::writableDataPath() + "/";
}

void GameBuildConfig::DeleteFile(const std::string& filePath) const {
  try {
    std::string error;
    // A file that doesn't exist is skipped silently; a failed delete is reported through error,
    // and the catch below covers calls that throw instead.
    if (engine::FileSystem::Exists(filePath) && !engine::FileSystem::Delete(filePath, &error)) {
      Log::Error(error);
    }
  } catch (const std::exception& e) {
    Log::Error(e.what());
  }
}

bool GameBuildConfig::IsFileExist(const std::string& file) const {
  return engine::FileSystem::IsFile(file);
}

std::string GameBuildConfig::GetWebRequestPathEx(const std::string& asset) const {
  const std::string& base = _versionConfig.BaseResVersion;
  if (base.find("http") != std::string::npos) return base + "/" + asset;
  // No separator is added because DevServerBaseUrl already ends in "/".
  return DevServerBaseUrl() + asset;
}

std::string GameBuildConfig::DevServerBaseUrl() {
  std::string base = Application::settings().devServerBaseUrl;
  // The empty case has to be handled before back(), which is undefined on an empty string.
  if (base.empty()) return DEFAULT_DEV_SERVER;
  if (base.back() != '/') base += '/';
  return base;
}

}  // namespace velmor::host
