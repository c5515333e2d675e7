/*
 * Checks the UI components one by one on objects built in code, with no scene file: value
 * clamping, click delivery, clip bookkeeping, native image size, canvas scaling and material
 * properties. The canvas tests set the resolution through the static Screen and one of them runs
 * the main FrameLoop, so each sets the resolution it needs before it measures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/image/Sprite.h"
#include "engine/image/Texture.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Animation.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/Material.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UiRect.h"

namespace velmor::engine {
namespace {

// Zeroed pixels, four bytes each; the tests use only the texture's size.
std::shared_ptr<image::Texture> Plain(int w, int h) {
  return image::Texture::Create("t", w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4));
}

TEST(SliderTest, ValueStaysInRange) {
  Ref<Slider> slider = SceneObject::Create("s")->AddComponent<Slider>();
  struct Case {
    float in;
    float out;
  } cases[] = {{0.5f, 0.5f}, {-1.0f, 0.0f}, {1.5f, 1.0f}, {1.0f, 1.0f}};
  for (const Case& c : cases) {
    slider->SetValue(c.in);
    EXPECT_FLOAT_EQ(slider->value(), c.out) << c.in;
  }
  slider->SetValue(0.25f);
  slider->SetValue(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(slider->value(), 0.25f);  // NaN is ignored, not stored
  // A new range clamps the stored value again: 0.25 lies below the new minimum of 0.5 and is
  // raised to it.
  slider->SetRange(0.5f, 2.0f);
  EXPECT_FLOAT_EQ(slider->value(), 0.5f);
  EXPECT_THROW(slider->SetRange(2.0f, 1.0f), std::invalid_argument);
}

TEST(ButtonTest, ClickRunsListenersInOrderAndSurvivesAThrowingOne) {
  Ref<SceneObject> object = SceneObject::Create("b");
  Ref<Button> button = object->AddComponent<Button>();
  std::vector<std::string> calls;
  button->AddListener([&] { calls.push_back("a"); });
  button->AddListener([] { throw std::runtime_error("boom"); });
  // Runs although the listener before it threw. The list is compared after a single click, so
  // "late" must be missing from it.
  button->AddListener([&] {
    calls.push_back("c");
    // Added during a click: runs from the next click on.
    button->AddListener([&] { calls.push_back("late"); });
  });
  EXPECT_TRUE(button->Click());
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "c"}));

  // This also drops the listener added during the click. Click still returns true, so its result
  // tells that the click was accepted, not that something ran.
  button->RemoveAllListeners();
  calls.clear();
  EXPECT_TRUE(button->Click());
  EXPECT_TRUE(calls.empty());
}

TEST(ButtonTest, InactiveOrNonInteractableButtonIgnoresClicks) {
  Ref<SceneObject> parent = SceneObject::Create("panel");
  Ref<SceneObject> object = SceneObject::Create("b", parent);
  Ref<Button> button = object->AddComponent<Button>();
  int clicks = 0;
  button->AddListener([&] { ++clicks; });
  // Only the parent is switched off; the button's own object keeps its flag, yet the click must be
  // refused.
  parent->SetActive(false);
  EXPECT_FALSE(button->Click());
  parent->SetActive(true);
  button->interactable = false;
  EXPECT_FALSE(button->Click());
  button->interactable = true;
  EXPECT_TRUE(button->Click());
  // One call in all: the two refused clicks did not reach the listener.
  EXPECT_EQ(clicks, 1);
}

TEST(AnimationTest, RemembersPlayedClipsAndRefusesUnknownOnes) {
  Ref<Animation> anim = SceneObject::Create("a")->AddComponent<Animation>();
  anim->clipNames = {"open", "close"};
  EXPECT_FALSE(anim->playing().has_value());
  EXPECT_TRUE(anim->Play("open"));
  EXPECT_FALSE(anim->Play("missing"));
  EXPECT_TRUE(anim->Play("close"));
  EXPECT_EQ(anim->playing(), "close");
  // The refused "missing" leaves no trace, and the clips stay in the order they were played.
  EXPECT_EQ(anim->playedClips(), (std::vector<std::string>{"open", "close"}));
}

TEST(ImageTest, SetNativeSizeTakesTheSpriteRect) {
  Ref<SceneObject> object = SceneObject::Create("i");
  Ref<Image> img = object->AddComponent<Image>();
  img->SetNativeSize();  // no sprite: nothing to take
  EXPECT_EQ(UiRect::Of(object)->size, (Vector2{100, 100}));
  // The rect is x, y, width, height, so the expected size is its 40 x 20 and not the texture's 64
  // x 32.
  img->sprite = image::Sprite::Create(Plain(64, 32), image::Sprite::Rect{8, 4, 40, 20},
                                      image::Sprite::Pivot{});
  img->SetNativeSize();
  EXPECT_EQ(UiRect::Of(object)->size, (Vector2{40, 20}));
}

// The blend is geometric: at 2668 x 750 the ratios to the reference are 2 and 1, and a match of
// 0.5 gives 2^0.5 x 1^0.5 = 1.414, where a plain average would give 1.5. A match of 0 takes the
// width ratio alone, 1 the height ratio alone (2400 / 750 = 3.2).
TEST(CanvasTest, ScaleFactorBlendsWidthAndHeightRatios) {
  struct Case {
    int w, h;
    float match;
    float factor;
  } cases[] = {
      {1334, 750, 0.0f, 1.0f},
      {2668, 750, 0.0f, 2.0f},
      {2668, 750, 1.0f, 1.0f},
      {2668, 750, 0.5f, std::sqrt(2.0f)},
      {1080, 2400, 0.0f, 1080.0f / 1334.0f},
      {1080, 2400, 1.0f, 3.2f},
  };
  Ref<SceneObject> object = SceneObject::Create("Canvas");
  Ref<CanvasScaler> scaler = object->AddComponent<CanvasScaler>();
  Ref<Canvas> canvas = object->AddComponent<Canvas>();
  scaler->referenceResolution = Vector2{1334, 750};
  for (const Case& c : cases) {
    Screen::SetResolution(c.w, c.h);
    scaler->matchWidthOrHeight = c.match;
    EXPECT_NEAR(canvas->scaleFactor(), c.factor, 1e-4) << c.w << "x" << c.h << " " << c.match;
    canvas->Refresh();
    // The canvas is measured in scaled units: 2668 pixels at factor 2 make it 1334 wide.
    EXPECT_NEAR(UiRect::Of(object)->size.x, c.w / c.factor, 1e-2);
    EXPECT_NEAR(UiRect::Of(object)->size.y, c.h / c.factor, 1e-2);
  }
  EXPECT_THROW(Screen::SetResolution(0, 100), std::invalid_argument);
}

TEST(CanvasTest, FollowsTheScreenEveryFrame) {
  FrameLoop::Main().UseFixedStep(0.02);
  Ref<SceneObject> object = SceneObject::Create("Canvas");
  object->AddComponent<Canvas>();  // no scaler: canvas units are pixels
  Screen::SetResolution(800, 600);
  // No Refresh call here: running frames alone must bring the new resolution to the canvas.
  FrameLoop::Main().RunFrames(2);
  EXPECT_EQ(UiRect::Of(object)->size, (Vector2{800, 600}));
}

TEST(MaterialTest, PropertiesAreKeptPerKindAndDefaultToZero) {
  Material m("fill");
  m.SetFloat("_Progress", 0.5f);
  m.SetInt("_FillMethod", 1);
  m.SetVector("_AtlasPosition", Vector4{1, 2, 3, 4});
  EXPECT_FLOAT_EQ(m.GetFloat("_Progress"), 0.5f);
  EXPECT_EQ(m.GetInt("_FillMethod"), 1);
  EXPECT_EQ(m.GetVector("_AtlasPosition"), (Vector4{1, 2, 3, 4}));
  // The same name looked up as another kind gives that kind's zero, not a converted 0.5.
  EXPECT_EQ(m.GetInt("_Progress"), 0);  // a float is not an int
  EXPECT_FLOAT_EQ(m.GetFloat("_Missing"), 0.0f);
  EXPECT_TRUE(m.HasProperty("_FillMethod"));
  EXPECT_FALSE(m.HasProperty("_Missing"));
}

}  // namespace
}  // namespace velmor::engine
