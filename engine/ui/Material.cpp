/*
 * Looks properties up in one map per kind, so the same name can hold a float, an int and a vector
 * at once, and each getter sees just its own kind.
 */
#include "engine/ui/Material.h"

namespace velmor::engine {

float Material::GetFloat(const std::string& property) const {
  // Looking up with find adds no entry, so reading an unset property does not make HasProperty
  // true.
  auto it = floats_.find(property);
  return it == floats_.end() ? 0.0f : it->second;
}

int Material::GetInt(const std::string& property) const {
  auto it = ints_.find(property);
  return it == ints_.end() ? 0 : it->second;
}

Vector4 Material::GetVector(const std::string& property) const {
  auto it = vectors_.find(property);
  return it == vectors_.end() ? Vector4{} : it->second;
}

bool Material::HasProperty(const std::string& property) const {
  return floats_.count(property) || ints_.count(property) || vectors_.count(property);
}

}  // namespace velmor::engine
