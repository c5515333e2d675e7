/*
 * Implements the tree of scene objects: creation, lookup, parenting, activation and destruction. A
 * parent owns its children and a scene its roots, while links upwards are weak. Whether an object
 * is active in the tree is worked out on demand; SetActive, SetParent and KeepAcrossSceneLoads
 * compare it before and after their change and propagate only a difference. Destroy just queues,
 * and DestroyNow does the work later. Lists are copied before callbacks run, since callbacks may
 * change them.
 */
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/Time.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneManager.h"

namespace velmor::engine {
namespace {

// Splits "a/b/c" into its segments; empty segments are dropped.
std::vector<std::string_view> SplitPath(std::string_view path) {
  // The parts are views into the caller's text, which must outlive them. "/a//b" gives "a" and
  // "b".
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}
SceneObject::~SceneObject() = default;

Ref<SceneObject> SceneObject::Create(std::string name, const Ref<SceneObject>& parent) {
  auto object = std::make_shared<SceneObject>(std::move(name));
  // With an empty or destroyed parent the object becomes a root of the active scene. Neither
  // branch has to activate anything, as the new object has no components yet.
  if (parent.Alive()) {
    parent->AddChild(object);
  } else {
    Scene& scene = SceneManager::Instance().GetActiveScene();
    object->scene_ = &scene;
    scene.roots_.push_back(object);
  }
  return Ref<SceneObject>(object);
}

Ref<SceneObject> SceneObject::FindActive(std::string_view name) {
  // An inactive object ends the search of its whole branch, because nothing below it can be
  // active.
  if (!activeInTree()) return {};
  if (name_ == name) return Self();
  std::vector<std::shared_ptr<SceneObject>> kids = children_;
  for (auto& child : kids) {
    if (auto found = child->FindActive(name)) return found;
  }
  return {};
}

// A single name is searched at every depth, while a path must start at a root: "bg" can match a
// grandchild, but "Canvas/bg" only a direct child of a root "Canvas". Scenes are searched in
// LiveScenes order, the kept scene last.
Ref<SceneObject> SceneObject::Find(std::string_view name) {
  std::vector<std::string_view> parts = SplitPath(name);
  if (parts.empty()) return {};
  std::string rest;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (i > 1) rest += '/';
    rest += parts[i];
  }
  for (Scene* scene : SceneManager::Instance().LiveScenes()) {
    std::vector<std::shared_ptr<SceneObject>> roots = scene->roots_;
    for (auto& root : roots) {
      if (parts.size() == 1) {
        if (auto found = root->FindActive(parts[0])) return found;
        continue;
      }
      if (root->name_ != parts[0] || !root->activeInTree()) continue;
      Ref<SceneObject> found = root->FindChild(rest);
      // If the match is inactive, the search goes on with the next root, not with a sibling of the
      // same name.
      if (found && found->activeInTree()) return found;
    }
  }
  return {};
}

void SceneObject::Destroy(const Ref<SceneObject>& object) {
  if (!object.Alive() || object->destroyPending_) return;
  // The flag keeps a second request in the same frame from queueing the object again. Until the
  // queue is handled the object still counts as alive.
  object->destroyPending_ = true;
  SceneManager::Instance().QueueDestroy(object.Shared());
}

void SceneObject::Destroy(const Ref<Component>& component) {
  if (!component.Alive() || component->destroyPending_) return;
  component->destroyPending_ = true;
  SceneManager::Instance().QueueDestroy(component.Shared());
}

void SceneObject::KeepAcrossSceneLoads(const Ref<SceneObject>& object) {
  if (!object.Alive()) return;
  // Climbs to the topmost parent, because only roots belong to a scene: keeping "Canvas/bg" moves
  // all of "Canvas".
  std::shared_ptr<SceneObject> root = object.Shared();
  while (auto up = root->parent_.lock()) root = up;
  Scene& kept = SceneManager::Instance().KeptScene();
  if (root->scene_ == &kept) return;
  const bool was = root->activeInTree();
  root->DetachFromParentOrScene();
  kept.roots_.push_back(root);
  root->SetSceneRecursive(&kept);
  // The kept scene is activated, so the state differs only if the old scene wasn't; the tree then
  // becomes active here.
  if (root->activeInTree() != was) root->PropagateActivation(!was);
}

// Each ancestor's own flag must be on, and the topmost object must be in an activated scene. With
// no scene set, as during building, the result is false.
bool SceneObject::activeInTree() const {
  if (destroyed_ || !activeSelf_) return false;
  if (auto up = parent_.lock()) return up->activeInTree();
  return scene_ != nullptr && scene_->activated_;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active || destroyed_) return;
  const bool was = activeInTree();
  // Under an inactive parent only the flag changes and no callbacks run; PropagateActivation reads
  // it when the parent becomes active.
  activeSelf_ = active;
  const bool now = activeInTree();
  if (was != now) PropagateActivation(now);
}

void SceneObject::PropagateActivation(bool nowActive) {
  // Objects whose own flag is off don't change; the others follow their parent.
  std::vector<std::shared_ptr<Component>> comps = components_;
  for (auto& c : comps) {
    if (nowActive) {
      c->BecomeActive();
    } else {
      c->BecomeInactive();
    }
  }
  // Copied after this object's own components were called, so changes they made to the children
  // are taken into account.
  std::vector<std::shared_ptr<SceneObject>> kids = children_;
  for (auto& child : kids) {
    if (child->activeSelf_ && !child->destroyed_) child->PropagateActivation(nowActive);
  }
}

std::vector<Ref<SceneObject>> SceneObject::children() const {
  std::vector<Ref<SceneObject>> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.emplace_back(c);
  return out;
}

// Doesn't remove the child from an earlier parent or scene and doesn't propagate activation; the
// caller must have detached it and must handle a change of state.
void SceneObject::AddChild(std::shared_ptr<SceneObject> child) {
  child->parent_ = weak_from_this();
  child->SetSceneRecursive(scene_);
  children_.push_back(std::move(child));
}

void SceneObject::SetParent(const Ref<SceneObject>& parent) {
  if (destroyed_) return;
  // Walks up from the new parent and refuses if it meets this object, the parent itself included.
  // Without this, two objects could own each other and activeInTree() would never end. It runs
  // before anything is changed.
  for (auto p = parent.Shared(); p; p = p->parent_.lock()) {
    if (p.get() == this) throw std::invalid_argument("an object can't become its own descendant");
  }
  const bool was = activeInTree();
  std::shared_ptr<SceneObject> self = shared_from_this();
  Scene* scene = scene_;
  DetachFromParentOrScene();
  if (parent.Alive()) {
    parent->AddChild(self);
  } else {
    // Without a live parent the object becomes a root of the scene it is already in, and of the
    // active scene only if it had none.
    if (scene == nullptr) scene = &SceneManager::Instance().GetActiveScene();
    scene->roots_.push_back(self);
    SetSceneRecursive(scene);
  }
  const bool now = activeInTree();
  if (was != now) PropagateActivation(now);
}

void SceneObject::DetachFromParentOrScene() {
  // Erasing below may drop the last owning pointer in the tree, so this one keeps the object alive
  // until the method returns. scene_ is left as it was for the caller to update.
  std::shared_ptr<SceneObject> self = shared_from_this();
  if (auto up = parent_.lock()) {
    auto& list = up->children_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
  } else if (scene_ != nullptr) {
    auto& list = scene_->roots_;
    list.erase(std::remove(list.begin(), list.end(), self), list.end());
  }
  parent_.reset();
}

void SceneObject::SetSceneRecursive(Scene* scene) {
  scene_ = scene;
  for (auto& c : children_) c->SetSceneRecursive(scene);
}

Ref<SceneObject> SceneObject::FindChild(std::string_view path) const {
  std::vector<std::string_view> parts = SplitPath(path);
  if (parts.empty()) return {};
  const SceneObject* at = this;
  std::shared_ptr<SceneObject> found;
  // Takes the first live child of that name at each level and doesn't go back: if the first "bg"
  // lacks the next part, a second "bg" isn't tried. Inactive children are found too.
  for (std::string_view part : parts) {
    found.reset();
    for (const auto& c : at->children_) {
      if (c->name_ == part && !c->destroyed_) {
        found = c;
        break;
      }
    }
    if (!found) return {};
    at = found.get();
  }
  return Ref<SceneObject>(found);
}

Ref<Component> SceneObject::AddComponent(std::string_view typeName) {
  std::shared_ptr<Component> component = ComponentRegistry::Create(typeName);
  if (!component) {
    throw std::invalid_argument("unknown component type \"" + std::string(typeName) + "\"");
  }
  Attach(component);
  return Ref<Component>(component);
}

std::vector<Ref<Component>> SceneObject::GetAllComponents() const {
  std::vector<Ref<Component>> out;
  for (const auto& c : components_) {
    if (!c->IsDestroyed()) out.emplace_back(c);
  }
  return out;
}

void SceneObject::Attach(std::shared_ptr<Component> component) {
  if (destroyed_) throw std::logic_error("component added to a destroyed object \"" + name_ + "\"");
  component->object_ = weak_from_this();
  // UpdatePhase compares this with the current frame to hold Start back to a later one.
  component->createdFrame_ = Time::frameCount();
  components_.push_back(component);
  SceneManager::Instance().Track(component);
  // On an active object the component becomes active before Attach returns; otherwise
  // PropagateActivation does it later.
  if (activeInTree()) component->BecomeActive();
}

void SceneObject::DestroyNow() {
  // Reached again when a parent and its child were both queued and the parent went first.
  if (destroyed_) return;
  std::shared_ptr<SceneObject> self = shared_from_this();  // alive through the callbacks
  std::vector<std::shared_ptr<SceneObject>> kids = children_;
  // Children go before this object's own components, and destroyed_ is set only after both, so
  // this object still reads as alive in their callbacks.
  for (auto& child : kids) child->DestroyNow();
  std::vector<std::shared_ptr<Component>> comps = components_;
  for (auto& c : comps) c->DestroyNow();
  destroyed_ = true;
  // Must come before scene_ is cleared, because a root finds the list to leave through scene_.
  DetachFromParentOrScene();
  scene_ = nullptr;
  components_.clear();
}

}  // namespace velmor::engine
