/*
 * Makes the compiler generate a fixed set of container types in the host: each Touch call in
 * RefBuiltinAOT names one of them, and nothing is stored or shared between the calls.
 */
#include "host/config/AotGenericFix.h"

#include <any>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <queue>
#include <unordered_map>
#include <vector>

#include "engine/content/runtime/OperationHandle.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Vector2.h"
#include "engine/ui/Vector4.h"

namespace velmor::host::Script::Update {

namespace {

using EngineObject = std::shared_ptr<engine::SceneObject>;
using Vector3 = std::array<float, 3>;
using Colour = engine::Vector4;

// Creates an empty T and drops it at once.
template <typename T>
void Touch() {
  // Defining the object instantiates T's default constructor and destructor; member functions that
  // are not used here are not instantiated by this.
  T value;
  // The cast counts as a use, which avoids an unused-variable warning.
  static_cast<void>(value);
}

}  // namespace

// A further type is added as one more Touch line and must be default-constructible.
void AotGenericFix::RefBuiltinAOT() {
  Touch<std::vector<std::any>>();
  Touch<std::vector<std::int32_t>>();
  Touch<std::vector<engine::Vector2>>();
  Touch<std::vector<Vector3>>();
  Touch<std::vector<float>>();
  Touch<std::queue<EngineObject>>();
  Touch<std::queue<Vector3>>();
  Touch<std::queue<Vector3>>();
  // EngineObject keys compare and hash by pointer, not by the object's content.
  Touch<std::map<EngineObject, EngineObject>>();
  Touch<std::unordered_map<std::int32_t, std::int32_t>>();
  Touch<std::unordered_map<EngineObject, EngineObject>>();
  Touch<std::unordered_map<EngineObject, std::int32_t>>();
  Touch<std::unordered_map<EngineObject, std::uint8_t>>();
  Touch<std::unordered_map<EngineObject, Colour>>();
  Touch<std::unordered_map<EngineObject, engine::content::OperationHandle>>();
  Touch<std::unordered_map<std::int32_t, EngineObject>>();
  Touch<std::unordered_map<std::int32_t, std::uint8_t>>();
  Touch<std::unordered_map<std::int32_t, float>>();
}

void AotGenericFix::retType() {}

}  // namespace velmor::host::Script::Update
