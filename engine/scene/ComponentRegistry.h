#pragma once
// Component types by name, so scene files can name them: Register<UpdateView>("UpdateView").
// Registration normally happens once at start-up; main loop only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/scene/Component.h"

namespace velmor::engine {

class ComponentRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Component>()>;

  template <typename T>
  static void Register(std::string typeName) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from Component");
    RegisterFactory(std::move(typeName), [] { return std::make_shared<T>(); });
  }
  // Registering a name again replaces its factory.
  static void RegisterFactory(std::string typeName, Factory factory);
  static bool Has(std::string_view typeName);
  // A new component of the named type, or nullptr if the name is unknown.
  static std::shared_ptr<Component> Create(std::string_view typeName);
};

}  // namespace velmor::engine
