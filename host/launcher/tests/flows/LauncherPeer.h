#pragma once
// The flow tests' window on the launcher's private state (one definition for the whole test
// program).

#include <cstddef>
#include <cstdint>

#include "host/launcher/AddressableUpdater.h"

namespace velmor::host {

struct AddressableUpdaterTestPeer {
  static bool isBigSize(AddressableUpdater& updater, std::int64_t size) {
    return updater.isBigSize(size);
  }
  // Seconds of frame time since the launcher started.
  static float Runtime(const AddressableUpdater& updater) { return updater.runtime; }
  // The minimum launcher screen time in force (the splash image raises it).
  static float ShowTimeSetting(const AddressableUpdater& updater) { return updater.SHOW_TIME; }
  static bool CheckingUpdate(const AddressableUpdater& updater) { return updater.checkingUpdate; }
  static bool HoldsDownload(const AddressableUpdater& updater) {
    return updater.downloadHandler.IsValid();
  }
  static std::size_t DownloadLocations(const AddressableUpdater& updater) {
    return updater.downLoadLocations.size();
  }
  // Summed polling-frame time while the download's shown percentage stands still.
  static float StallTime(const AddressableUpdater& updater) { return updater.downTime; }
  static std::int32_t SceneStatus(const AddressableUpdater& updater) {
    return updater.sceneStauts;
  }
};

}  // namespace velmor::host
