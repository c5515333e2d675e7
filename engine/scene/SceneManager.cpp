/*
 * Turns scene JSON into object trees and drives them through the frame. LoadScene builds the whole
 * scene at once and queues an operation; the update phase later activates it, then runs Start and
 * Update on the tracked components, and the end of the frame carries out queued destroys. Building
 * takes two passes, objects with their components first and fields second, so a field can refer to
 * an object that comes later in the file. The manager owns the activated scenes but tracks
 * components only by weak pointers.
 */
#include "engine/scene/SceneManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/log/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneLoadContext.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine {
namespace {

// A component waiting for the second pass. fields points into the parsed JSON document, which must
// therefore outlive ReadFields; it is null when the entry has no "fields".
struct PendingFields {
  std::shared_ptr<Component> component;
  const nlohmann::json* fields;
  std::string objectPath;
  std::string type;
};

}  // namespace

// Builds a scene file's objects; internal to scene loading.
class SceneBuilder {
 public:
  SceneBuilder(const std::string& sceneName, Scene& scene, SceneLoadContext& ctx)
      : sceneName_(sceneName), scene_(scene), ctx_(ctx) {}

  // Objects and components first; fields once every object exists.
  std::vector<std::shared_ptr<SceneObject>> BuildObjects(const nlohmann::json& list,
                                                         const std::string& parentPath) {
    std::vector<std::shared_ptr<SceneObject>> out;
    if (!list.is_array()) {
      Fail(parentPath,
           "\"" + std::string(parentPath.empty() ? "objects" : "children") + "\" must be an array");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const nlohmann::json& j = list[i];
      // Until the name has been checked, errors give the position by index: the second child of
      // "Canvas" is "Canvas/children[1]". After that they use the object's path.
      std::string where = parentPath.empty() ? fmt::format("objects[{}]", i)
                                             : fmt::format("{}/children[{}]", parentPath, i);
      if (!j.is_object()) Fail(where, "an object entry must be a JSON object");
      auto name = j.find("name");
      if (name == j.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
        Fail(where, "\"name\" must be a non-empty text");
      }
      std::string path = parentPath.empty() ? name->get<std::string>()
                                            : parentPath + "/" + name->get<std::string>();
      std::string at = "object \"" + path + "\"";
      auto object = std::make_shared<SceneObject>(name->get<std::string>());
      if (auto active = j.find("active"); active != j.end()) {
        if (!active->is_boolean()) Fail(at, "\"active\" must be true or false");
        object->SetActive(active->get<bool>());  // not in an activated scene: no callbacks
      }
      // The object has no scene yet, so activeInTree() is false and Attach adds the components
      // without activating them.
      BuildComponents(*object, j, path);
      if (auto kids = j.find("children"); kids != j.end()) {
        for (auto& child : BuildObjects(*kids, path)) object->AddChild(child);
      }
      out.push_back(object);
    }
    return out;
  }

  // Must run after the roots have been added to the scene, because the context looks paths up from
  // there. Components are read in the order they were built, an object's own before those of its
  // children.
  void ReadFields() {
    for (auto& p : pending_) {
      ctx_.SetCurrent(p.objectPath, p.type);
      static const nlohmann::json kNoFields = nlohmann::json::object();
      // A component without "fields" is still deserialized, from an empty object, so it can apply
      // its own checks and defaults.
      const nlohmann::json& fields = p.fields ? *p.fields : kNoFields;
      try {
        p.component->Deserialize(fields, ctx_);
      } catch (const SceneFormatError&) {
        // This error is passed on as it is, since Fail would put a second position in front of it.
        // Other exceptions don't know the position and get it from Fail below.
        throw;
      } catch (const std::exception& e) {
        ctx_.Fail(e.what());
      }
    }
    ctx_.SetCurrent({}, {});
  }

 private:
  void BuildComponents(SceneObject& object, const nlohmann::json& j, const std::string& path) {
    auto comps = j.find("components");
    if (comps == j.end()) return;
    const std::string at = "object \"" + path + "\"";
    if (!comps->is_array()) Fail(at, "\"components\" must be an array");
    for (const auto& c : *comps) {
      if (!c.is_object()) Fail(at, "a component entry must be a JSON object");
      auto type = c.find("type");
      if (type == c.end() || !type->is_string()) Fail(at, "a component needs a \"type\" text");
      const std::string& typeName = type->get_ref<const std::string&>();
      std::shared_ptr<Component> component = ComponentRegistry::Create(typeName);
      if (!component) Fail(at, "unknown component type \"" + typeName + "\"");
      const nlohmann::json* fields = nullptr;
      if (auto f = c.find("fields"); f != c.end()) {
        if (!f->is_object()) Fail(at, "\"fields\" of \"" + typeName + "\" must be an object");
        fields = &*f;
      }
      object.Attach(component);
      pending_.push_back(PendingFields{component, fields, path, typeName});
    }
  }

  [[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw SceneFormatError(fmt::format("scene \"{}\", {}: {}", sceneName_, where, what));
  }

  const std::string& sceneName_;
  Scene& scene_;
  SceneLoadContext& ctx_;
  std::vector<PendingFields> pending_;
};

// Allocated once and never deleted, so the frame hooks that capture this stay valid until the
// process ends.
SceneManager& SceneManager::Instance() {
  static SceneManager* manager = new SceneManager();
  return *manager;
}

SceneManager::SceneManager() : kept_(std::make_shared<Scene>("KeepAcrossSceneLoads")) {
  // The kept scene counts as activated from the start, so objects moved into it can be active. It
  // isn't in scenes_, which is why ActivateScene doesn't unload it.
  kept_->activated_ = true;
  kept_->kept_ = true;
  FrameLoop& loop = FrameLoop::Main();
  loop.AddPhaseHook(FrameLoop::Phase::Update, [this] { UpdatePhase(); });
  loop.AddPhaseHook(FrameLoop::Phase::EndOfFrame, [this] { EndOfFrame(); });
}

void SceneManager::EnsureActiveScene() {
  if (scenes_.empty()) {
    auto scene = std::make_shared<Scene>("Untitled");
    scene->activated_ = true;
    scenes_.push_back(scene);
  }
}

Scene& SceneManager::GetActiveScene() {
  EnsureActiveScene();
  return *scenes_.back();
}

Scene& SceneManager::KeptScene() { return *kept_; }

std::vector<Scene*> SceneManager::LiveScenes() {
  std::vector<Scene*> out;
  for (auto& s : scenes_) out.push_back(s.get());
  out.push_back(kept_.get());
  return out;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadScene(const std::string& sceneName,
                                                            std::string_view json,
                                                            bool activateWhenLoaded) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(json.begin(), json.end());
  } catch (const nlohmann::json::exception& e) {
    throw SceneFormatError(fmt::format("scene \"{}\": not valid JSON: {}", sceneName, e.what()));
  }
  if (!doc.is_object()) {
    throw SceneFormatError(
        fmt::format("scene \"{}\": the top level must be a JSON object", sceneName));
  }
  auto objects = doc.find("objects");
  if (objects == doc.end()) {
    throw SceneFormatError(fmt::format("scene \"{}\": missing \"objects\"", sceneName));
  }
  auto scene = std::make_shared<Scene>(sceneName);
  SceneLoadContext ctx(sceneName, *scene);
  SceneBuilder builder(sceneName, *scene, ctx);
  // Objects were built without a scene, so the pointer is set through each whole tree here. The
  // scene isn't activated, so this triggers no callbacks.
  for (auto& root : builder.BuildObjects(*objects, {})) {
    root->SetSceneRecursive(scene.get());
    scene->roots_.push_back(root);
  }
  builder.ReadFields();
  auto op = std::make_shared<SceneLoadOperation>(sceneName, scene, activateWhenLoaded);
  // Reached only when the build has succeeded; an exception before this leaves no load queued. The
  // operation owns the scene until it is activated.
  pendingLoads_.push_back(op);
  return op;
}

void SceneManager::ActivateScene(SceneLoadOperation& op) {
  // Single mode: everything loaded before goes, except what was kept across loads.
  std::vector<std::shared_ptr<Scene>> old;
  // scenes_ is empty while the old objects are destroyed. If their callbacks ask for the active
  // scene, a fresh "Untitled" one is made; the new scene is still pushed after it and becomes the
  // active one.
  old.swap(scenes_);
  for (auto& scene : old) {
    // Copied because DestroyNow removes each root from scene->roots_ while this loop runs.
    std::vector<std::shared_ptr<SceneObject>> roots = scene->roots_;
    for (auto& root : roots) root->DestroyNow();
    scene->activated_ = false;
  }
  std::shared_ptr<Scene> scene = op.scene_;
  // Both steps come before the propagation, so that activeInTree() is already true in the
  // callbacks and objects they create go to the new scene.
  scene->activated_ = true;
  scenes_.push_back(scene);
  // Roots that callbacks add to the scene aren't in this copy and don't need to be: Attach
  // activates components directly once the scene is active.
  std::vector<std::shared_ptr<SceneObject>> roots = scene->roots_;
  for (auto& root : roots) {
    if (root->isActive() && !root->IsDestroyed()) root->PropagateActivation(true);
  }
  op.MarkDone();
}

void SceneManager::UpdatePhase() {
  // Works on a copy, because activation callbacks can start further loads; those wait for the next
  // update phase. Two loads allowed in the same frame both activate in queue order, so the second
  // unloads what the first brought in.
  std::vector<std::shared_ptr<SceneLoadOperation>> loads = pendingLoads_;
  for (auto& op : loads) {
    if (op->done_ || !op->allowActivation_) continue;
    pendingLoads_.erase(std::remove(pendingLoads_.begin(), pendingLoads_.end(), op),
                        pendingLoads_.end());
    ActivateScene(*op);
  }

  const std::int64_t frame = Time::frameCount();
  // Holds shared ownership for the rest of the phase, so a component destroyed by another's
  // callback remains a valid object until both loops are done.
  std::vector<std::shared_ptr<Component>> live;
  live.reserve(components_.size());
  std::vector<std::weak_ptr<Component>> keep;
  for (auto& w : components_) {
    auto c = w.lock();
    if (!c || c->IsDestroyed()) continue;
    keep.push_back(w);
    live.push_back(std::move(c));
  }
  // Expired and destroyed entries are dropped here. The swap must come before the callbacks:
  // components they create are appended to components_ by Track, and a later swap would lose them.
  components_.swap(keep);

  for (auto& c : live) {
    // A component attached in frame 10 has createdFrame_ 10, so it is passed over in frame 10 and
    // can start in frame 11 at the earliest. An inactive one is looked at again each frame until
    // it can start.
    if (!c->isActiveAndEnabled() || c->started_ || c->createdFrame_ >= frame) continue;
    c->started_ = true;
    c->Call(&Component::Start, "Start");
  }
  // Runs after the whole Start loop, so a component started in this frame also gets its first
  // Update now. The active state is checked again because an earlier callback may have switched
  // the component off.
  for (auto& c : live) {
    if (!c->started_ || !c->isActiveAndEnabled()) continue;
    c->Call(&Component::Update, "Update");
  }
}

void SceneManager::EndOfFrame() {
  // Destroys requested by OnDestroy callbacks are handled in the same pass.
  for (int round = 0; round < 64; ++round) {
    // Each round swaps the lists out first, so new requests land in empty lists and are taken by
    // the next round. After 64 rounds the remainder stays queued until the next frame ends, which
    // bounds callbacks that keep requesting destroys.
    if (destroyObjects_.empty() && destroyComponents_.empty()) return;
    std::vector<std::shared_ptr<Component>> comps;
    comps.swap(destroyComponents_);
    std::vector<std::shared_ptr<SceneObject>> objects;
    objects.swap(destroyObjects_);
    for (auto& c : comps) c->DestroyNow();
    for (auto& o : objects) o->DestroyNow();
  }
}

// The queue shares ownership, so the object lives at least until the end of the frame. Duplicates
// aren't filtered here; SceneObject::Destroy prevents them with destroyPending_.
void SceneManager::QueueDestroy(std::shared_ptr<SceneObject> object) {
  destroyObjects_.push_back(std::move(object));
}

void SceneManager::QueueDestroy(std::shared_ptr<Component> component) {
  destroyComponents_.push_back(std::move(component));
}

void SceneManager::Track(const std::shared_ptr<Component>& component) {
  // Stored as a weak pointer, so tracking doesn't keep a component alive. It takes part from the
  // next list that UpdatePhase builds.
  components_.push_back(component);
}

}  // namespace velmor::engine
