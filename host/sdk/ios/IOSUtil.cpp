#include "host/sdk/ios/IOSUtil.h"

#include <atomic>
#include <exception>
#include <map>
#include <mutex>

#include "engine/app/Application.h"
#include "engine/log/Log.h"

namespace velmor::host::sdk::ios {

namespace {

using engine::Log;

struct EventTable {
  std::mutex mutex;
  std::map<OCEventKey, std::shared_ptr<const OCFunc>> entries;
};

struct StaticState {
  std::mutex hostMutex;
  std::shared_ptr<const IOSNativeHost> host;
  // Held while the static initialisation runs; recursive because a callback of an event sent
  // from inside initOC may use IOSUtil again on the initialising thread.
  std::recursive_mutex initMutex;
  bool initRunning = false;
  std::atomic<bool> initDone{false};
  // Made first thing in the static initialisation, before the application has the sink.
  std::atomic<EventTable*> table{nullptr};
};

// Never destroyed: the application's threads may deliver events while the process exits.
StaticState& S() {
  static StaticState* state = new StaticState();
  return *state;
}

// The native host to call, or null on a platform other than iOS.
std::shared_ptr<const IOSNativeHost> Native() {
  if (engine::Application::platform() != engine::RuntimePlatform::Ios) return nullptr;
  std::shared_ptr<const IOSNativeHost> host = IOSUtil::NativeHost();
  if (!host) {
    throw IOSNativeHostError(
        "no iOS native host is bound: the native functions have nothing to call");
  }
  return host;
}

std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

// The host's event sink (VelmorIosEventSink): the application's way back in, from any thread.
// Nothing may unwind into the application.
void DeliverEvent(std::int32_t key, const char* param) {
  try {
    IOSUtil::checkTriggerEvent(static_cast<OCEventKey>(key), CopyText(param));
  } catch (const std::exception& e) {
    Log::Exception(fmt::format("iOS native event {}: {}", key, e.what()));
  } catch (...) {
    Log::Exception(fmt::format("iOS native event {}: unknown failure", key));
  }
}

void RegisterSink() {
  if (std::shared_ptr<const IOSNativeHost> host = Native()) host->initOCCallback(&DeliverEvent);
}

void StaticInit() {
  StaticState& s = S();
  if (s.initDone.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> lock(s.initMutex);
  if (s.initDone.load() || s.initRunning) return;
  s.initRunning = true;
  struct EndRun {
    StaticState& s;
    ~EndRun() { s.initRunning = false; }
  } endRun{s};
  if (s.table.load() == nullptr) s.table.store(new EventTable(), std::memory_order_release);
  RegisterSink();
  if (std::shared_ptr<const IOSNativeHost> host = Native()) host->initOC();
  Log::Info("BaseIOSSdk init!");
  s.initDone.store(true, std::memory_order_release);
}

EventTable& Table() {
  StaticInit();
  return *S().table.load(std::memory_order_acquire);
}

// For events: the table as soon as it exists. An application that waits inside initOC for an
// event sent from its own thread must not wait on the initialisation that is calling it.
EventTable& TableForEvents() {
  if (EventTable* table = S().table.load(std::memory_order_acquire)) return *table;
  return Table();
}

}  // namespace

void IOSUtil::BindNativeHost(std::shared_ptr<const IOSNativeHost> host) {
  StaticState& s = S();
  std::lock_guard<std::recursive_mutex> init(s.initMutex);
  if (s.initDone.load() || s.initRunning) {
    throw IOSNativeHostError("the iOS native host must be bound before IOSUtil's first use");
  }
  std::lock_guard<std::mutex> lock(s.hostMutex);
  s.host = std::move(host);
}

std::shared_ptr<const IOSNativeHost> IOSUtil::NativeHost() {
  StaticState& s = S();
  std::lock_guard<std::mutex> lock(s.hostMutex);
  return s.host;
}

void IOSUtil::checkRecordEvent(OCEventKey key, OCFunc func) {
  EventTable& table = Table();
  Log::Info("checkRecordEvent" + OCEventKeyName(key));
  auto entry = std::make_shared<const OCFunc>(std::move(func));
  std::lock_guard<std::mutex> lock(table.mutex);
  table.entries[key] = std::move(entry);
}

void IOSUtil::checkTriggerEvent(OCEventKey key, const std::string& param) {
  EventTable& table = TableForEvents();
  std::shared_ptr<const OCFunc> func;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.entries.find(key);
    if (it == table.entries.end()) return;
    func = it->second;
  }
  Log::Info("checkTriggerEvent" + OCEventKeyName(key));
  if (*func) (*func)(param);
}

void IOSUtil::initOCCallback() {
  StaticInit();
  RegisterSink();
}

#define VELMOR_IOS_DEFINE_REQUEST(name)                                     \
  void IOSUtil::name() {                                                    \
    StaticInit();                                                           \
    if (std::shared_ptr<const IOSNativeHost> host = Native()) host->name(); \
  }
#define VELMOR_IOS_DEFINE_TEXT_REQUEST(name, argument)                                      \
  void IOSUtil::name(const std::string& argument) {                                         \
    StaticInit();                                                                           \
    if (std::shared_ptr<const IOSNativeHost> host = Native()) host->name(argument.c_str()); \
  }
#define VELMOR_IOS_DEFINE_TEXT_QUERY(name, fixed)              \
  std::string IOSUtil::name() {                                \
    StaticInit();                                              \
    std::shared_ptr<const IOSNativeHost> host = Native();      \
    return host ? CopyText(host->name()) : std::string(fixed); \
  }
#define VELMOR_IOS_DEFINE_TRUTH_QUERY(name)               \
  bool IOSUtil::name() {                                  \
    StaticInit();                                         \
    std::shared_ptr<const IOSNativeHost> host = Native(); \
    return host ? host->name() != 0 : false;              \
  }
// initOC is called by the static initialisation; a later call asks the application again.
VELMOR_IOS_REQUESTS(VELMOR_IOS_DEFINE_REQUEST)
VELMOR_IOS_TEXT_REQUESTS(VELMOR_IOS_DEFINE_TEXT_REQUEST)
VELMOR_IOS_TEXT_QUERIES(VELMOR_IOS_DEFINE_TEXT_QUERY)
VELMOR_IOS_TRUTH_QUERIES(VELMOR_IOS_DEFINE_TRUTH_QUERY)
#undef VELMOR_IOS_DEFINE_REQUEST
#undef VELMOR_IOS_DEFINE_TEXT_REQUEST
#undef VELMOR_IOS_DEFINE_TEXT_QUERY
#undef VELMOR_IOS_DEFINE_TRUTH_QUERY

void IOSUtil::chooseImage(bool useCrop) {
  StaticInit();
  if (std::shared_ptr<const IOSNativeHost> host = Native()) host->chooseImage(useCrop ? 1 : 0);
}

bool IOSUtil::joinQQGroup(const std::string& uin, const std::string& key) {
  StaticInit();
  std::shared_ptr<const IOSNativeHost> host = Native();
  return host ? host->joinQQGroup(uin.c_str(), key.c_str()) != 0 : false;
}

std::int32_t IOSUtil::getOritation() {
  StaticInit();
  std::shared_ptr<const IOSNativeHost> host = Native();
  return host ? host->getOritation() : ORITATION_ELSEWHERE;
}

}  // namespace velmor::host::sdk::ios
