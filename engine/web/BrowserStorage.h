#pragma once
// The browser build's writable storage: the application's data folder is a file system the
// module mounts on IndexedDB, so the content cache and the preferences survive a page reload.
// The module's files live in memory; a sync copies them to the database. Syncs are requested
// after every change that must survive (an atomic write, a delete, a committed batch of
// bundles) and on page hide; requests made while one runs are folded into one more sync.

#include <functional>
#include <string>

namespace velmor::engine::web {

class BrowserStorage {
 public:
  // Mounts the database-backed file system at `folder` (creating it) and loads what an earlier
  // page stored there; `ready` runs on the main thread once the files are in place.
  static void Mount(const std::string& folder, std::function<void()> ready);
  // Asks for a sync to the database soon (returns at once).
  static void RequestSync();
  // Syncs requested so far and finished (for tests and the page).
  static int CompletedSyncs();
};

}  // namespace velmor::engine::web
