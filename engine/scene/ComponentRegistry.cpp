/*
 * Keeps one process-wide map from type name to factory, filled by registration and read when a
 * component is created by name.
 */
#include "engine/scene/ComponentRegistry.h"

#include <map>

namespace velmor::engine {
namespace {
// The function-local static is built on first use, so registering during another file's static
// initialisation works too.
std::map<std::string, ComponentRegistry::Factory, std::less<>>& Factories() {
  static std::map<std::string, ComponentRegistry::Factory, std::less<>> factories;
  return factories;
}
}  // namespace

void ComponentRegistry::RegisterFactory(std::string typeName, Factory factory) {
  Factories()[std::move(typeName)] = std::move(factory);
}

bool ComponentRegistry::Has(std::string_view typeName) {
  return Factories().find(typeName) != Factories().end();
}

std::shared_ptr<Component> ComponentRegistry::Create(std::string_view typeName) {
  auto it = Factories().find(typeName);
  if (it == Factories().end() || !it->second) return nullptr;
  return it->second();
}

}  // namespace velmor::engine
