/*
 * Passes each file change to PosixFileSystem, then requests a storage sync.
 */
#include "engine/web/BrowserFileSystem.h"

#include "engine/web/BrowserStorage.h"

namespace velmor::engine::web {

bool BrowserFileSystem::WriteAtomic(const std::string& path, std::string_view data,
                                    std::string* error) {
  const bool ok = PosixFileSystem::WriteAtomic(path, data, error);
  // A failed write requests no sync, while Delete requests one whatever its result.
  if (ok) BrowserStorage::RequestSync();
  return ok;
}

bool BrowserFileSystem::Delete(const std::string& path, std::string* error) {
  const bool ok = PosixFileSystem::Delete(path, error);
  BrowserStorage::RequestSync();
  return ok;
}

}  // namespace velmor::engine::web
