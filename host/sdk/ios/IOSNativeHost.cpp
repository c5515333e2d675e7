/*
 * Fills a table of function pointers from a loaded library by symbol name, using the X-macro lists
 * that also declare the fields. Load opens the library and passes it to Bind, which returns a host
 * only when every lookup succeeded.
 */
#include "host/sdk/ios/IOSNativeHost.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

namespace velmor::host::sdk::ios {

std::shared_ptr<const IOSNativeHost> IOSNativeHost::Bind(
    std::shared_ptr<engine::NativeLibrary> library) {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<IOSNativeHost> host(new IOSNativeHost());
  std::vector<std::string> missing;
  auto resolve = [&library, &missing](auto& field, const char* symbol) {
    void* address = library->Find(symbol);
    // Misses are collected, not thrown at once, so one error can list them all.
    if (address == nullptr) missing.emplace_back(symbol);
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(address);
  };
// For login this gives resolve(host->login, "velmor_ios_login"); the variadic part swallows the
// extra argument some lists carry.
#define VELMOR_IOS_RESOLVE(name, ...) resolve(host->name, "velmor_ios_" #name);
  VELMOR_IOS_RESOLVE(initOCCallback)
  VELMOR_IOS_REQUESTS(VELMOR_IOS_RESOLVE)
  VELMOR_IOS_TEXT_REQUESTS(VELMOR_IOS_RESOLVE)
  VELMOR_IOS_RESOLVE(chooseImage)
  VELMOR_IOS_TEXT_QUERIES(VELMOR_IOS_RESOLVE)
  VELMOR_IOS_TRUTH_QUERIES(VELMOR_IOS_RESOLVE)
  VELMOR_IOS_RESOLVE(joinQQGroup)
  VELMOR_IOS_RESOLVE(getOritation)
#undef VELMOR_IOS_RESOLVE
  if (!missing.empty()) {
    throw engine::NativeLibraryError(fmt::format("the iOS native host {} lacks the symbol{} {}",
                                                 library->Path(), missing.size() == 1 ? "" : "s",
                                                 fmt::join(missing, ", ")));
  }
  // Keeps the library object alive as long as the pointers into it; moved last because the error
  // text needs its path.
  host->library_ = std::move(library);
  return host;
}

std::shared_ptr<const IOSNativeHost> IOSNativeHost::Load(const std::string& path) {
  return Bind(engine::NativeLibrary::Open(path));
}

}  // namespace velmor::host::sdk::ios
