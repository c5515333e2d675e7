#pragma once
// Resizes a UI root to follow the canvas "Canvas" while keeping the root's own aspect ratio:
// along the canvas's width when its scaler matches by height, along its height otherwise. Runs
// one millisecond after the object starts, once the canvas has taken its size.
//
// No scene fields.

#include <memory>

#include "engine/core/Task.h"
#include "engine/scene/Component.h"
#include "engine/ui/Vector2.h"

namespace velmor::host {

class AotResolutionFitRoot : public engine::Component {
 public:
  static constexpr const char* TYPE_NAME = "AotResolutionFitRoot";
  static void Register();

  void Start() override;

  // Starts the fit and returns at once; a failure is logged as an unobserved task failure.
  void FitReso();

  // The fitted size of a root of `size` under a canvas of `canvasSize` whose scaler has the
  // reference resolution `reference` and match value `match`. A root or reference without
  // area gives `size` unchanged (there is no ratio to keep).
  static engine::Vector2 FittedSize(engine::Vector2 size, engine::Vector2 canvasSize,
                                    engine::Vector2 reference, float match);

 private:
  // Holds the component for the wait, so a root destroyed meanwhile is simply left alone.
  static engine::Task<void> FitResoTask(std::shared_ptr<AotResolutionFitRoot> self);
};

}  // namespace velmor::host
