/*
 * Routes a page call to the component that handles it. The object is looked up by name, and its
 * components that derive from PageReceiver are asked in turn until one accepts the entry or
 * throws.
 */
#include "engine/page/PageEntryPoints.h"

#include <exception>
#include <memory>
#include <string>

#include "engine/log/Log.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine::page {

bool PageEntryPoints::Deliver(std::string_view objectName, std::string_view entry,
                              const PageValue& arg) {
  Ref<SceneObject> object = SceneObject::Find(objectName);
  if (!object) {
    Log::WarningF("page call {}.{}: no object named \"{}\"", objectName, entry, objectName);
    return false;
  }
  for (const Ref<Component>& component : object->GetAllComponents()) {
    // Component and PageReceiver are separate bases, so only a runtime cast can tell whether this
    // component takes page calls.
    auto* receiver = dynamic_cast<PageReceiver*>(component.Get());
    if (receiver == nullptr) continue;
    // Held while the entry point runs: it may destroy its own object.
    std::shared_ptr<Component> keep = component.Shared();
    try {
      if (receiver->ReceivePageCall(entry, arg)) return true;
    } catch (const std::exception& e) {
      Log::Exception(std::string("page call ") + std::string(objectName) + "." +
                     std::string(entry) + ": " + e.what());
      // A throw means the entry was found here; going on could run the same call in a second
      // receiver.
      return true;
    }
  }
  Log::WarningF("page call {}.{}: the object has no such entry point", objectName, entry);
  return false;
}

}  // namespace velmor::engine::page
