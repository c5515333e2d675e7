#pragma once
// The platform function plug-in that the game code (and the version check) queries for device
// and channel facts. This base answers every query with an empty or zero default; platform
// plug-ins override what their platform knows.
//
// Make plug-ins with Create<T>(): it runs OnInit once, after construction, so a platform
// plug-in's override is the one that runs (a C++ constructor cannot reach an override).

#include <cstdint>
#include <memory>
#include <string>

namespace velmor::host {

class UFuncPluginsBase {
 public:
  template <typename T = UFuncPluginsBase>
  static std::unique_ptr<T> Create() {
    std::unique_ptr<T> plugin = std::make_unique<T>();
    static_cast<UFuncPluginsBase&>(*plugin).OnInit();
    return plugin;
  }

  UFuncPluginsBase() = default;
  virtual ~UFuncPluginsBase() = default;
  UFuncPluginsBase(const UFuncPluginsBase&) = delete;
  UFuncPluginsBase& operator=(const UFuncPluginsBase&) = delete;

  virtual void OnInit() {}
  virtual void InitApp(std::int32_t /*hashCode*/, const std::string& /*jsonStr*/) {}
  virtual std::string GetPackageID() { return ""; }
  virtual std::string GetChannelId() { return ""; }
  virtual std::string GetNetworktype() { return ""; }
  virtual std::string GetAppVer() { return ""; }
  virtual std::string GetDeviceId() { return ""; }
  virtual std::int32_t GetNotchHeight() { return 0; }
  virtual std::string GetXmlData(const std::string& /*key*/) { return ""; }
  virtual void Release() {}
};

}  // namespace velmor::host
