/*
 * Tests the parts that adapt the launcher to a screen: the choice of the canvas scaler's match
 * value, the fitting of a root object to the canvas, and the fill settings handed to a sprite's
 * material. Most tests set a resolution, load a small scene written as JSON and run fixed-step
 * frames, in which the components start and the delayed fit takes place. Results are read back
 * from the scene objects or from the captured log. The resolution has to be set before the scene
 * is loaded, because the components read it as they run.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/image/Sprite.h"
#include "engine/image/Texture.h"
#include "engine/log/Log.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Screen.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/SpriteFill.h"

namespace velmor::host {
namespace {

using engine::CanvasScaler;
using engine::FrameLoop;
using engine::Log;
using engine::LogType;
using engine::Ref;
using engine::SceneManager;
using engine::SceneObject;
using engine::Screen;
using engine::SpriteRenderer;
using engine::UiRect;
using engine::Vector2;
using engine::Vector4;

class ScreenFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsole(Log::Console::None);
    // Scenes name their components by type, so all types must be registered before the first Load.
    engine::UiComponents::Register();
    AotCanvasScalerMatchReso::Register();
    AotResolutionFitRoot::Register();
    core_utils::SpriteFill::Register();
    // With a fixed step the fit's delay passes in counted frames and not in real time: the five
    // frames of Load amount to 0.1 s.
    FrameLoop::Main().UseFixedStep(0.02);
    // Each line is stored with its type in front, such as "Log scaler.matchWidthOrHeight 0", so
    // the tests compare type and text together. The lock allows for lines logged from another
    // thread.
    hook_ = Log::AddHook([this](const std::string& text, const std::string&, LogType type) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::string(engine::LogTypeName(type)) + " " + text);
    });
  }
  // The hook captures this, so it must be gone before the fixture is destroyed.
  void TearDown() override { Log::RemoveHook(hook_); }

  // Loads a scene and runs enough frames for Start and the fit's delay.
  void Load(const std::string& json, int frames = 5) {
    SceneManager::Instance().LoadScene("screen-fit", json, true);
    FrameLoop::Main().RunFrames(frames);
  }
  bool Logged(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }
  // For messages whose ending is not fixed, such as an error's detail.
  bool LoggedContaining(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // A missing object is recorded as a failure and gives a zero size, so the test goes on without
  // dereferencing null.
  static Vector2 SizeOf(const char* path) {
    Ref<SceneObject> object = SceneObject::Find(path);
    EXPECT_TRUE(object) << path;
    return object ? UiRect::Of(object)->size : Vector2{};
  }

  Log::HookId hook_ = 0;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A 1334 x 750 canvas as the launcher scene authors it, with a 400 x 300 root below it.
std::string LauncherCanvas(const char* canvasScalerComponents = R"(,
      { "type": "CanvasScaler",
        "fields": { "referenceResolution": [1334, 750], "matchWidthOrHeight": 0.5 } },
      { "type": "AotCanvasScalerMatchReso" })") {
  // The argument is pasted straight into the component list, so it has to begin with a comma; an
  // empty string leaves a canvas without a scaler.
  return std::string(R"({ "objects": [
    { "name": "Canvas", "components": [ { "type": "UiRect" }, { "type": "Canvas" })") +
         canvasScalerComponents + R"( ],
      "children": [ { "name": "root", "components": [
        { "type": "UiRect", "fields": { "size": [400, 300] } },
        { "type": "AotResolutionFitRoot" } ] } ] } ] })";
}

struct FitCase {
  int screenWidth;
  int screenHeight;
  // The expected matchWidthOrHeight: 0 scales by width, 1 by height. The scene authors 0.5, so
  // either result proves that the component wrote it.
  float match;
  Vector2 root;
};

// The root grows by canvas side over reference side, with its 4:3 ratio kept. At 1080 x 2400 the
// height counts: 300 * 2964.44 / 750 = 1185.78, and 4/3 of that is 1581.04. At 2400 x 1080 the
// width counts: 400 * 1666.67 / 1334 = 499.75, and 3/4 of that is 374.81.
TEST_F(ScreenFitTest, MatchFollowsAspectRatioAndRootFollowsCanvas) {
  const FitCase cases[] = {
      // Portrait phone: narrower than the reference, so scale by width; the canvas is
      // 1334 x 2964.44 and the root keeps its ratio along the canvas height.
      {1080, 2400, 0, {1581.04f, 1185.78f}},
      // Landscape phone: scale by height; the canvas is 2400 / 1.44 = 1666.67 wide.
      {2400, 1080, 1, {499.75f, 374.81f}},
      // Exactly the reference ratio counts as wide: by height, the root stays as authored.
      {2668, 1500, 1, {400, 300}},
      // A 1600-wide canvas (3200 x 1500 at scale 2): about 479.76 x 359.82.
      {3200, 1500, 1, {479.76f, 359.82f}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
    Screen::SetResolution(c.screenWidth, c.screenHeight);
    // Loading anew for each case brings the root back to 400 x 300; otherwise a fit would start
    // from the size left by the case before.
    Load(LauncherCanvas());
    Ref<CanvasScaler> scaler = SceneObject::Find("Canvas")->GetComponent<CanvasScaler>();
    EXPECT_EQ(scaler->matchWidthOrHeight, c.match);
    Vector2 root = SizeOf("Canvas/root");
    EXPECT_NEAR(root.x, c.root.x, 0.01);
    EXPECT_NEAR(root.y, c.root.y, 0.01);
  }
}

// One frame is enough here, as these lines come from the scaler's match and not from the delayed
// fit.
TEST_F(ScreenFitTest, MatchLogsScreenReferenceAndResult) {
  Screen::SetResolution(1080, 2400);
  Load(LauncherCanvas(), 1);
  EXPECT_TRUE(Logged("Log AotCanvasScalerMatchReso Screen: 1080,2400"));
  EXPECT_TRUE(Logged("Log AotCanvasScalerMatchReso scaler: 1334,750"));
  EXPECT_TRUE(Logged("Log scaler.matchWidthOrHeight 0"));
}

TEST_F(ScreenFitTest, FitWithSingleMatchValues) {
  // The fit only asks whether match is above 0, so 0.5 fits along the width.
  Vector2 fitted = AotResolutionFitRoot::FittedSize({400, 300}, {1600, 900}, {1334, 750}, 0.5f);
  EXPECT_NEAR(fitted.x, 479.76, 0.01);
  EXPECT_NEAR(fitted.y, 359.82, 0.01);
  // A root without area has no ratio to keep.
  EXPECT_EQ(AotResolutionFitRoot::FittedSize({0, 300}, {1600, 900}, {1334, 750}, 1),
            (Vector2{0, 300}));
}

// An unchanged size alone could also mean that the delay had not run out, so the log line is
// checked as well.
TEST_F(ScreenFitTest, NoCanvasLeavesRootUnchanged) {
  Screen::SetResolution(3200, 1500);
  Load(R"({ "objects": [ { "name": "UiRoot", "components": [
        { "type": "UiRect", "fields": { "size": [400, 300] } },
        { "type": "AotResolutionFitRoot" } ] } ] })");
  EXPECT_TRUE(Logged("Log AotResolutionFitRoot"));  // the fit ran and found no "Canvas"
  EXPECT_EQ(SizeOf("UiRoot"), (Vector2{400, 300}));
}

// The fit runs as a task that nobody waits for. Its error therefore does not come out of Load but
// appears in the log, and the root keeps its authored size.
TEST_F(ScreenFitTest, CanvasWithoutScalerIsAnUnobservedFailure) {
  Screen::SetResolution(3200, 1500);
  Load(LauncherCanvas(""));
  EXPECT_TRUE(LoggedContaining("unobserved task failure: AotResolutionFitRoot"));
  EXPECT_EQ(SizeOf("Canvas/root"), (Vector2{400, 300}));
}

TEST_F(ScreenFitTest, RootDestroyedBeforeTheFitIsLeftAlone) {
  Screen::SetResolution(3200, 1500);
  Load(LauncherCanvas());
  Ref<SceneObject> root = SceneObject::Find("Canvas/root");
  ASSERT_TRUE(root);
  Ref<UiRect> rect = UiRect::Of(root);
  // The fit during Load has already resized the root, so the authored size is put back; a second
  // fit would then be visible as a change from 400 x 300.
  rect->size = Vector2{400, 300};
  // Started inside a frame whose end destroys the root, so the delay runs out afterwards.
  Ref<AotResolutionFitRoot> fit = root->GetComponent<AotResolutionFitRoot>();
  FrameLoop::Main().AtNextFrame([fit, root] {
    fit->FitReso();
    SceneObject::Destroy(root);
  });
  // The first of these frames runs the callback and destroys the root, the others let the delay
  // run out.
  FrameLoop::Main().RunFrames(3);
  EXPECT_FALSE(root);
  // Read through the rect held since before the destroy, because the path no longer leads to the
  // root.
  EXPECT_EQ(rect->size, (Vector2{400, 300}));
}

// The sprite is a 256 x 32 piece at (128, 64) of a 512 x 128 texture, so a flush that took the
// whole texture would give different numbers.
const char* ATLAS_SPRITE_FILL = R"({ "objects": [ { "name": "fill", "components": [
    { "type": "SpriteRenderer", "fields": { "sprite":
        { "name": "bar", "texture": [512, 128], "rect": [128, 64, 256, 32] } } },
    { "type": "SpriteFill", "fields": { "m_progress": 0.25, "m_isUseSpriteAltas": false,
        "m_isOppisite": true, "m_fadeRange": 0.1, "m_fillMode": "Hor", "m_slope": 0.5 } } ] } ] })";

// Flags reach the material as integers 0 and 1, and the mode "Hor" as 1. Most values differ from
// those in SpriteFillDefaults, so a setting that was not passed on would show.
TEST_F(ScreenFitTest, SpriteFillFlushesAtlasRectAndSettings) {
  Load(ATLAS_SPRITE_FILL, 1);
  Ref<SpriteRenderer> renderer = SceneObject::Find("fill")->GetComponent<SpriteRenderer>();
  // Kept as a reference, so the check after the second flush sees the same material without
  // fetching it again.
  const engine::Material& m = renderer->material();
  EXPECT_EQ(m.GetVector("_AtlasPosition"), (Vector4{128, 64, 256, 32}));
  EXPECT_EQ(m.GetInt("_UseSpriteAtlas"), 0);
  EXPECT_EQ(m.GetInt("_IsOppt"), 1);
  EXPECT_FLOAT_EQ(m.GetFloat("_FadeRange"), 0.1f);
  EXPECT_FLOAT_EQ(m.GetFloat("_Progress"), 0.25f);
  EXPECT_FLOAT_EQ(m.GetFloat("_Slope"), 0.5f);
  EXPECT_EQ(m.GetInt("_FillMethod"), 1);

  // A later flush reads the renderer's current sprite.
  auto texture = renderer->sprite->GetTexture();
  // The new piece ends exactly at the texture's edge: 96 + 32 = 128.
  renderer->sprite = engine::image::Sprite::Create(
      texture, engine::image::Sprite::Rect{0, 96, 64, 32}, engine::image::Sprite::Pivot{});
  SceneObject::Find("fill")->GetComponent<core_utils::SpriteFill>()->FlushProperty();
  EXPECT_EQ(m.GetVector("_AtlasPosition"), (Vector4{0, 96, 64, 32}));
}

TEST_F(ScreenFitTest, SpriteFillDefaults) {
  Load(R"({ "objects": [ { "name": "fill", "components": [
      { "type": "SpriteRenderer", "fields": { "sprite": { "name": "w", "width": 8, "height": 4 } } },
      { "type": "SpriteFill" } ] } ] })",
       1);
  const engine::Material& m = SceneObject::Find("fill")->GetComponent<SpriteRenderer>()->material();
  // A sprite given by width and height alone covers its whole texture, starting at (0, 0).
  EXPECT_EQ(m.GetVector("_AtlasPosition"), (Vector4{0, 0, 8, 4}));
  EXPECT_EQ(m.GetInt("_UseSpriteAtlas"), 1);
  EXPECT_EQ(m.GetInt("_IsOppt"), 0);
  EXPECT_EQ(m.GetInt("_FillMethod"), 0);
  // Shows that the zero below was written, which the value alone would not prove.
  EXPECT_TRUE(m.HasProperty("_Progress"));
  EXPECT_EQ(m.GetFloat("_Progress"), 0.0f);
}

// The bad value is refused while the scene is being read, so LoadScene itself throws and no frame
// is needed.
TEST_F(ScreenFitTest, SpriteFillRefusesUnknownFillMode) {
  EXPECT_THROW(SceneManager::Instance().LoadScene(
                   "bad-fill", R"({ "objects": [ { "name": "fill", "components": [
                       { "type": "SpriteFill", "fields": { "m_fillMode": "Diagonal" } } ] } ] })",
                   true),
               engine::SceneFormatError);
}

}  // namespace
}  // namespace velmor::host
