#pragma once
// The browser build's file operations: the desktop's POSIX ones (the module's file system
// emulates them), with a sync to IndexedDB requested after every change.

#include "engine/app/PosixFileSystem.h"

namespace velmor::engine::web {

class BrowserFileSystem : public PosixFileSystem {
 public:
  bool WriteAtomic(const std::string& path, std::string_view data, std::string* error) override;
  bool Delete(const std::string& path, std::string* error) override;
};

}  // namespace velmor::engine::web
