#include "engine/web/BrowserStorage.h"

#include <emscripten.h>

#include <memory>
#include <utility>

extern "C" {
// From the module's JavaScript library (velmor_library.js).
void velmor_storage_mount(const char* folder);
void velmor_storage_sync();
int velmor_storage_syncs();
}

namespace velmor::engine::web {

namespace {
std::function<void()>& ReadyCallback() {
  static std::function<void()> ready;
  return ready;
}
}  // namespace

void BrowserStorage::Mount(const std::string& folder, std::function<void()> ready) {
  ReadyCallback() = std::move(ready);
  velmor_storage_mount(folder.c_str());
}

void BrowserStorage::RequestSync() { velmor_storage_sync(); }

int BrowserStorage::CompletedSyncs() { return velmor_storage_syncs(); }

}  // namespace velmor::engine::web

// Called by the library once the mounted folder holds what the database had.
extern "C" EMSCRIPTEN_KEEPALIVE void velmor_storage_ready() {
  std::function<void()> ready = std::exchange(velmor::engine::web::ReadyCallback(), {});
  if (ready) ready();
}
