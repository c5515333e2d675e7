/*
 * Holds the one binding shared by the whole process, and the local binding that looks behaviours
 * up by name. Installed() owns the pointer, Current() fills it on first use, and Install() swaps
 * it.
 */
#include "engine/page/PageFunctions.h"

#include <utility>

#include "engine/page/LocalPageFunctions.h"

namespace velmor::engine::page {

namespace {

std::shared_ptr<PageFunctions>& Installed() {
  static std::shared_ptr<PageFunctions> binding;
  return binding;
}

}  // namespace

PageFunctions& PageFunctions::Current() {
  std::shared_ptr<PageFunctions>& binding = Installed();
  // Also reached after Install(nullptr), so the new local binding starts with no behaviours.
  if (!binding) binding = std::make_shared<LocalPageFunctions>();
  return *binding;
}

void PageFunctions::Install(std::shared_ptr<PageFunctions> binding) {
  Installed() = std::move(binding);
}

LocalPageFunctions* PageFunctions::Local() { return dynamic_cast<LocalPageFunctions*>(&Current()); }

PageValue LocalPageFunctions::Call(std::string_view name, const std::vector<PageValue>& args) {
  auto found = behaviours_.find(name);
  // The map's transparent comparison finds a string_view directly; a std::string is built only for
  // the error.
  if (found == behaviours_.end()) throw MissingPageFunctionError(std::string(name));
  // A copy: the behaviour may redefine itself while it runs.
  Behaviour behaviour = found->second;
  return behaviour(args);
}

void LocalPageFunctions::Define(std::string name, Behaviour behaviour) {
  // Storing an empty behaviour would make IsDefined true for something that cannot be called.
  if (!behaviour) {
    behaviours_.erase(name);
    return;
  }
  behaviours_[std::move(name)] = std::move(behaviour);
}

bool LocalPageFunctions::IsDefined(std::string_view name) const {
  return behaviours_.find(name) != behaviours_.end();
}

}  // namespace velmor::engine::page
