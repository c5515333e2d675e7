/*
 * Carries a component through its life cycle and ties its routines and timed calls to it.
 * BecomeActive, BecomeInactive and DestroyNow decide from a few flags which hooks are due and run
 * them through Call, which contains exceptions. Timed calls wait in the main FrameLoop and come
 * back through RunInvoke, while invokes_ mirrors those still pending so that they can be cancelled
 * or queried by name.
 */
#include "engine/scene/Component.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneLoadContext.h"
#include "engine/scene/SceneManager.h"

namespace velmor::engine {

Component::~Component() = default;

// Null or an empty object passes, while a single field such as {"speed": 1} is reported through
// the context.
void Component::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  if (!fields.is_null() && !fields.empty()) ctx.Fail("this component type reads no fields");
}

Ref<SceneObject> Component::sceneObject() const { return Ref<SceneObject>(object_.lock()); }

bool Component::isActiveAndEnabled() const {
  if (destroyed_ || !enabled_) return false;
  auto object = object_.lock();
  return object && object->activeInTree();
}

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  // The flag is stored even when the object is inactive. No hook runs then; BecomeActive reads the
  // flag later.
  enabled_ = enabled;
  auto object = object_.lock();
  if (destroyed_ || !object || !object->activeInTree()) return;
  if (enabled) {
    BecomeActive();
  } else {
    BecomeInactive();
  }
}

void Component::Call(void (Component::*method)(), const char* what) {
  try {
    (this->*method)();
  } catch (const std::exception& e) {
    auto object = object_.lock();
    Log::Exception(fmt::format("{} of a component on \"{}\" failed: {}", what,
                               object ? object->name() : std::string(), e.what()));
  } catch (...) {
    Log::Exception(fmt::format("{} of a component failed: unknown exception", what));
  }
}

void Component::BecomeActive() {
  if (destroyed_) return;
  if (!awoken_) {
    // Set before the call, so Awake runs only once even if it throws or leads back here.
    awoken_ = true;
    Call(&Component::Awake, "Awake");
  }
  // Checked again because Awake may have disabled or destroyed the component, or already caused
  // OnEnable by toggling it.
  if (enabled_ && !onEnabled_ && !destroyed_) {
    onEnabled_ = true;
    Call(&Component::OnEnable, "OnEnable");
  }
}

void Component::BecomeInactive() {
  if (!onEnabled_) return;
  onEnabled_ = false;
  Call(&Component::OnDisable, "OnDisable");
}

// OnDisable comes before OnDestroy, and OnDestroy is skipped if Awake never ran. Routines and
// invokes are cleared after both hooks, so anything the hooks start is stopped too.
void Component::DestroyNow() {
  if (destroyed_) return;
  BecomeInactive();
  if (awoken_) Call(&Component::OnDestroy, "OnDestroy");
  StopAllRoutines();
  CancelInvoke();
  destroyed_ = true;
  if (auto object = object_.lock()) {
    auto& list = object->components_;
    // This may release the last strong reference to the component, so no member may be used
    // afterwards.
    list.erase(std::remove(list.begin(), list.end(), shared_from_this()), list.end());
  }
}

RoutineHandle Component::StartRoutine(Routine routine) {
  if (destroyed_) return {};
  return FrameLoop::Main().Routines().Start(std::move(routine), this);
}

void Component::StopRoutine(RoutineHandle handle) { FrameLoop::Main().Routines().Stop(handle); }

void Component::StopAllRoutines() { FrameLoop::Main().Routines().StopAll(this); }

void Component::RegisterMethod(const std::string& name, std::function<void()> method) {
  methods_[name] = std::move(method);
}

void Component::Invoke(const std::string& name, double seconds) {
  if (destroyed_) return;
  std::weak_ptr<Component> self = weak_from_this();
  // The timer id is known only once CallAfter returns, so the callback reads it from a shared cell
  // filled in afterwards. The weak pointer keeps a waiting timer from prolonging the component's
  // life.
  auto id = std::make_shared<std::uint64_t>(0);
  *id = FrameLoop::Main().CallAfter(seconds, [self, id, name] {
    if (auto c = self.lock()) c->RunInvoke(*id, name);
  });
  invokes_.emplace_back(*id, name);
}

void Component::RunInvoke(std::uint64_t timerId, const std::string& name) {
  // The entry goes first, so the method sees itself as no longer pending and can invoke itself
  // again.
  invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                [&](const auto& p) { return p.first == timerId; }),
                 invokes_.end());
  if (destroyed_) return;
  auto it = methods_.find(name);
  if (it == methods_.end() || !it->second) {
    Log::Error(fmt::format("Invoke: no method \"{}\" registered on \"{}\"", name,
                           object_.lock() ? object_.lock()->name() : std::string()));
    return;
  }
  std::function<void()> method = it->second;  // the method may re-register itself
  method();
}

void Component::CancelInvoke() {
  for (const auto& p : invokes_) FrameLoop::Main().Cancel(p.first);
  invokes_.clear();
}

void Component::CancelInvoke(const std::string& name) {
  // Timers are cancelled before their entries are erased, because the entries hold the only ids to
  // cancel by.
  for (const auto& p : invokes_) {
    if (p.second == name) FrameLoop::Main().Cancel(p.first);
  }
  invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(),
                                [&](const auto& p) { return p.second == name; }),
                 invokes_.end());
}

bool Component::IsInvoking(const std::string& name) const {
  for (const auto& p : invokes_) {
    if (p.second == name) return true;
  }
  return false;
}

}  // namespace velmor::engine
