#pragma once
// SceneObject: a named node of a scene, with an active flag, a parent and children, and
// components. No transform: the host only needs names, activity and the hierarchy.
//
// Main loop only. Objects are created with SceneObject::Create (a root of the active scene, or
// a child of `parent`) or by loading a scene file. Destroy takes effect at the end of the frame;
// from then on every Ref to the object or its components reads as not alive.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Ref.h"

namespace velmor::engine {

class Scene;

class SceneObject : public std::enable_shared_from_this<SceneObject> {
 public:
  // Use Create; public only for std::make_shared.
  explicit SceneObject(std::string name);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  // A new active object: a root of the active scene, or a child of parent when given.
  static Ref<SceneObject> Create(std::string name, const Ref<SceneObject>& parent = {});

  // An active object by name among the activated scenes and the kept objects (depth first from
  // each root). A name with '/' is a path from a root object: "Canvas/bg/downLoad".
  static Ref<SceneObject> Find(std::string_view name);

  // Destruction at the end of the frame (OnDisable, OnDestroy, routines stopped, invokes
  // cancelled). Destroying an empty or already destroyed reference does nothing.
  static void Destroy(const Ref<SceneObject>& object);
  static void Destroy(const Ref<Component>& component);
  // Moves a root object (or the root of the given object) to the kept scene, so activating
  // another scene does not unload it.
  static void KeepAcrossSceneLoads(const Ref<SceneObject>& object);

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  bool isActive() const { return activeSelf_; }
  bool activeInTree() const;
  void SetActive(bool active);

  bool IsDestroyed() const { return destroyed_; }
  Scene* scene() const { return scene_; }
  Ref<SceneObject> Self() { return Ref<SceneObject>(shared_from_this()); }

  Ref<SceneObject> parent() const { return Ref<SceneObject>(parent_.lock()); }
  std::vector<Ref<SceneObject>> children() const;
  std::size_t childCount() const { return children_.size(); }
  // Moves this object under parent (empty: a root of its scene). Its scene follows the parent.
  void SetParent(const Ref<SceneObject>& parent);

  // A descendant by relative path ("bg/LoadingNode/Slider"), active or not; empty if missing.
  Ref<SceneObject> FindChild(std::string_view path) const;

  // Adds a component. Awake (and OnEnable) run at once when the object is active in an
  // activated scene, otherwise when it first becomes so. Start runs in the next frame.
  template <typename T>
  Ref<T> AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "components derive from Component");
    auto component = std::make_shared<T>();
    Attach(component);
    return Ref<T>(std::move(component));
  }
  // Adds a component made by the registered factory of typeName; throws std::invalid_argument
  // for an unknown type name.
  Ref<Component> AddComponent(std::string_view typeName);

  // The first alive component of type T on this object, or empty.
  template <typename T>
  Ref<T> GetComponent() const {
    for (const auto& c : components_) {
      if (c->IsDestroyed()) continue;
      if (auto typed = std::dynamic_pointer_cast<T>(c)) return Ref<T>(std::move(typed));
    }
    return {};
  }
  // The same, only when that component is enabled.
  template <typename T>
  Ref<T> GetEnabledComponent() const {
    Ref<T> c = GetComponent<T>();
    if (c && c->enabled()) return c;
    return {};
  }
  template <typename T>
  std::vector<Ref<T>> GetComponents() const {
    std::vector<Ref<T>> out;
    for (const auto& c : components_) {
      if (c->IsDestroyed()) continue;
      if (auto typed = std::dynamic_pointer_cast<T>(c)) out.emplace_back(std::move(typed));
    }
    return out;
  }
  // This object's component, else the first found depth first among its descendants; only
  // objects active in the hierarchy count unless includeInactive.
  template <typename T>
  Ref<T> FindComponentBelow(bool includeInactive = false) const {
    if (!includeInactive && !activeInTree()) return {};
    if (auto own = GetComponent<T>()) return own;
    for (const auto& child : children_) {
      if (auto found = child->template FindComponentBelow<T>(includeInactive)) return found;
    }
    return {};
  }
  std::vector<Ref<Component>> GetAllComponents() const;

 private:
  friend class Component;
  friend class SceneManager;
  friend class SceneBuilder;

  void Attach(std::shared_ptr<Component> component);
  void SetSceneRecursive(Scene* scene);
  void DetachFromParentOrScene();
  // Calls Awake/OnEnable or OnDisable on the subtree after its activity in the hierarchy changed.
  void PropagateActivation(bool nowActive);
  // Takes effect now: the subtree is disabled, destroyed and detached.
  void DestroyNow();
  void AddChild(std::shared_ptr<SceneObject> child);
  Ref<SceneObject> FindActive(std::string_view name);

  std::string name_;
  bool activeSelf_ = true;
  bool destroyed_ = false;
  bool destroyPending_ = false;
  Scene* scene_ = nullptr;
  std::weak_ptr<SceneObject> parent_;
  std::vector<std::shared_ptr<SceneObject>> children_;
  std::vector<std::shared_ptr<Component>> components_;
};

// The same operations as free functions, as host code spells them.
inline void Destroy(const Ref<SceneObject>& object) { SceneObject::Destroy(object); }
inline void Destroy(const Ref<Component>& component) { SceneObject::Destroy(component); }
inline void KeepAcrossSceneLoads(const Ref<SceneObject>& object) {
  SceneObject::KeepAcrossSceneLoads(object);
}

// A new root object named `name` in the active scene, carrying a new T.
template <typename T>
Ref<T> CreateObjectWithComponent(std::string name) {
  Ref<SceneObject> object = SceneObject::Create(std::move(name));
  return object->AddComponent<T>();
}

template <typename T>
Ref<T> Component::GetComponent() const {
  Ref<SceneObject> object = sceneObject();
  if (!object) return {};
  return object->GetComponent<T>();
}

}  // namespace velmor::engine
