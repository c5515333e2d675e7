// Where the start-up hands over to the subsystems beside the launcher: the update view, the
// version helper and the content system's initialisation.

#include <utility>

#include "host/content/AddressableMgr.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/ui/UpdateView.h"
#include "host/version/UpdateHelp.h"

namespace velmor::host {

engine::Ref<UpdateView> AddressableUpdater::FindUpdateView() const {
  if (!mgr) return {};
  return mgr->GetComponent<UpdateView>();
}

void AddressableUpdater::CreateUpdateHelp() {
  UpdataHelp = std::make_shared<UpdateHelp>();
  engine::Ref<AddressableUpdater> self(
      std::static_pointer_cast<AddressableUpdater>(shared_from_this()));
  UpdataHelp->init(server, self, view);
}

void AddressableUpdater::InitAA(std::function<void(bool)> cb) {
  AddressableMgr::Instance().InitAA(std::move(cb));
}

}  // namespace velmor::host
