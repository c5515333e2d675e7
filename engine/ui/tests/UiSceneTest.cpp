/*
 * Loads scenes from JSON text and checks what the UI components made of them. The fixture
 * registers the component types, and its Load helper loads a scene and runs two frames before a
 * test looks at the objects. One scene serves both the field test and the snapshot test; the
 * drawing test brings its own, and the bad-field test builds a tiny scene per case and calls the
 * SceneManager directly, since there the load itself must throw.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/FrameLoop.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Animation.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSnapshot.h"

namespace velmor::engine {
namespace {

// A raw string, so \r\n and \" reach the JSON parser as escapes and become a real line break and
// quotes in the label. The names and numbers here are repeated in the expectations of two tests,
// so a change has to be made in both.
const char* SCENE = R"({"objects": [
  {"name": "Canvas", "components": [
     {"type": "UiRect", "fields": {"size": [1334, 750]}},
     {"type": "Canvas"},
     {"type": "CanvasScaler",
      "fields": {"referenceResolution": [1334, 750], "matchWidthOrHeight": 1}}],
   "children": [
     {"name": "bg", "components": [
        {"type": "UiRect", "fields": {"size": [1334, 750]}},
        {"type": "Image", "fields": {"sprite": {"name": "bg_default", "width": 16, "height": 9,
                                                "color": "#102030"}}}]},
     {"name": "Slider", "components": [{"type": "Slider", "fields": {"value": 0.25}}],
      "children": [{"name": "Label", "components": [
        {"type": "Text", "fields": {"text": "line one\r\nline \"two\""}}]}]},
     {"name": "hidden", "active": false, "components": [
        {"type": "Text", "fields": {"text": "not shown"}}]},
     {"name": "Btn", "components": [{"type": "Button", "fields": {"interactable": false}}]},
     {"name": "Notice", "components": [{"type": "Animation", "fields": {"clips": ["a", "b"]}}]},
     {"name": "Fill", "components": [{"type": "SpriteRenderer", "fields": {
        "sprite": {"name": "atlas", "texture": [512, 128], "rect": [128, 64, 256, 32]},
        "material": {"name": "fill", "floats": {"_Progress": 0.5}, "ints": {"_IsOppt": 1},
                     "vectors": {"_Tint": [1, 0.5, 0, 1]}}}}]}]}]})";

class UiSceneTest : public ::testing::Test {
 protected:
  // Scenes name their components by type text, so the types are registered before a test loads
  // one. The fixed step makes each frame advance by 0.02 s whatever the machine's speed.
  void SetUp() override {
    UiComponents::Register();
    FrameLoop::Main().UseFixedStep(0.02);
  }
  void Load(const std::string& json) {
    SceneManager::Instance().LoadScene("ui", json, true);
    FrameLoop::Main().RunFrames(2);
  }
};

TEST_F(UiSceneTest, ComponentsReadTheirSceneFields) {
  Load(SCENE);
  Ref<SceneObject> canvas = SceneObject::Find("Canvas");
  ASSERT_TRUE(canvas);
  Ref<CanvasScaler> scaler = canvas->GetComponent<CanvasScaler>();
  EXPECT_EQ(scaler->referenceResolution, (Vector2{1334, 750}));
  EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, 1.0f);

  Ref<Image> bg = canvas->FindChild("bg")->GetComponent<Image>();
  ASSERT_TRUE(bg->sprite);
  EXPECT_EQ(bg->sprite->Name(), "bg_default");
  // The scene's colour has no alpha digits, so the pixel comes out opaque: #102030 becomes
  // 0x102030ff.
  EXPECT_EQ(bg->sprite->GetTexture()->PixelAt(3, 3), 0x102030ffu);
  EXPECT_FLOAT_EQ(canvas->FindChild("Slider")->GetComponent<Slider>()->value(), 0.25f);
  EXPECT_FALSE(canvas->FindChild("Btn")->GetComponent<Button>()->interactable);
  EXPECT_TRUE(canvas->FindChild("Notice")->GetComponent<Animation>()->HasClip("b"));

  Ref<SpriteRenderer> fill = canvas->FindChild("Fill")->GetComponent<SpriteRenderer>();
  // The atlas rect must survive as written, apart from the 512 x 128 texture; it fits, as 128 +
  // 256 = 384 and 64 + 32 = 96.
  EXPECT_EQ(fill->sprite->GetRect(), (image::Sprite::Rect{128, 64, 256, 32}));
  EXPECT_EQ(fill->sprite->GetTexture()->Width(), 512);
  EXPECT_EQ(fill->material().name(), "fill");
  EXPECT_FLOAT_EQ(fill->material().GetFloat("_Progress"), 0.5f);
  EXPECT_EQ(fill->material().GetInt("_IsOppt"), 1);
  EXPECT_EQ(fill->material().GetVector("_Tint"), (Vector4{1, 0.5f, 0, 1}));
}

TEST_F(UiSceneTest, DrawingFieldsAndAnimationTracks) {
  Load(R"({"objects": [{"name": "o", "components": [
      {"type": "UiRect", "fields": {"anchor": [0, 1], "pivot": [1, 0], "position": [5, -6],
                                    "stretch": true}},
      {"type": "Text", "fields": {"text": "t", "fontSize": 40, "color": "#ff000080",
                                  "alignment": "lowerRight", "bold": true,
                                  "shadow": "#000000"}},
      {"type": "Animation", "fields": {"clips": ["still", {"name": "fade", "tracks": [
          {"path": "child", "property": "alpha", "keys": [[1, 1], [0, 0]]}]}]}}]}]})");
  Ref<SceneObject> o = SceneObject::Find("o");
  Ref<UiRect> rect = o->GetComponent<UiRect>();
  EXPECT_EQ(rect->anchor, (Vector2{0, 1}));
  EXPECT_EQ(rect->position, (Vector2{5, -6}));
  EXPECT_TRUE(rect->stretch);
  Ref<Text> text = o->GetComponent<Text>();
  // The alpha digits 80 are 128 in decimal, hence 128 / 255.
  EXPECT_EQ(text->color, (Color{1, 0, 0, 128 / 255.0f}));
  // The single word "lowerRight" sets both the horizontal and the vertical alignment.
  EXPECT_EQ(text->horizontal, Text::Horizontal::Right);
  EXPECT_EQ(text->vertical, Text::Vertical::Lower);
  EXPECT_TRUE(text->bold && text->shadow);
  Ref<Animation> anim = o->GetComponent<Animation>();
  // A clip may be a bare name or an object with tracks; both add their name, in the order of the
  // file.
  ASSERT_EQ(anim->clipNames, (std::vector<std::string>{"still", "fade"}));
  // Nothing has been played yet, so there is no value to sample.
  EXPECT_FALSE(anim->Sample("child", "alpha", 0));
  ASSERT_TRUE(anim->Play("fade"));
  // Sample and Moving take absolute times, so the checks count from the moment the clip started.
  // The keys are given as [1, 1] then [0, 0]; once sorted, the value climbs from 0 to 1 in one
  // second and is 0.25 a quarter of the way in.
  const double t0 = anim->playedAt();
  // Keys are sorted by time; before the first the first value, after the last the last.
  EXPECT_FLOAT_EQ(*anim->Sample("child", "alpha", t0 + 0.25), 0.25f);
  EXPECT_FLOAT_EQ(*anim->Sample("child", "alpha", t0 + 5), 1.0f);
  EXPECT_FALSE(anim->Sample("child", "scale", t0));
  // The last key lies at 1 s, so the clip moves at 0.5 and has come to rest at 1.5.
  EXPECT_TRUE(anim->Moving(t0 + 0.5));
  EXPECT_FALSE(anim->Moving(t0 + 1.5));
  EXPECT_FALSE(Color::Parse("#12345g"));
  // Hex 33 is 51, and 51 / 255 = 0.2; without alpha digits the alpha is 1.
  EXPECT_EQ(Color::Parse("#336699"), (Color{0.2f, 0.4f, 0.6f, 1}));
}

// Each case holds one component with one bad field and a word that the error must contain, so a
// scene author can find the mistake. In the "outside" case each number is fine by itself, but the
// rect starts at 2 and is 4 wide in a texture of 4, so it ends at 6.
TEST_F(UiSceneTest, BadFieldsFailTheLoadNamingTheField) {
  struct Case {
    const char* component;
    const char* needle;
  } cases[] = {
      {R"({"type": "UiRect", "fields": {"size": [1]}})", "size"},
      {R"({"type": "Text", "fields": {"text": 5}})", "text"},
      {R"({"type": "Slider", "fields": {"minValue": 2, "maxValue": 1}})", "minValue"},
      {R"({"type": "Animation", "fields": {"clips": "a"}})", "clips"},
      {R"({"type": "Image", "fields": {"sprite": {"width": 4, "height": 4}}})", "name"},
      {R"({"type": "Image", "fields": {"sprite": {"name": "s", "width": 0, "height": 4}}})",
       "width"},
      {R"({"type": "Image", "fields": {"sprite": {"name": "s", "width": 4, "height": 4,
          "color": "red"}}})",
       "color"},
      {R"({"type": "SpriteRenderer", "fields": {"sprite": {"name": "s", "width": 4,
          "height": 4, "rect": [2, 2, 4, 4]}}})",
       "outside"},
      {R"({"type": "CanvasScaler", "fields": {"referenceResolution": [0, 750]}})",
       "referenceResolution"},
      {R"({"type": "UiRect", "fields": {"anchor": [0.5]}})", "anchor"},
      {R"({"type": "Text", "fields": {"fontSize": 0}})", "fontSize"},
      {R"({"type": "Text", "fields": {"alignment": "middle"}})", "alignment"},
      {R"({"type": "Text", "fields": {"color": "#fff"}})", "color"},
      {R"({"type": "Image", "fields": {"fit": "fill"}})", "fit"},
      {R"({"type": "Image", "fields": {"fillMethod": "diagonal"}})", "fillMethod"},
      {R"({"type": "Button", "fields": {"pressedColor": "#12345"}})", "pressedColor"},
      {R"({"type": "Animation", "fields": {"clips": [{"name": "a", "tracks": [
          {"property": "colour", "keys": [[0, 1]]}]}]}})",
       "property"},
      {R"({"type": "Animation", "fields": {"clips": [{"name": "a", "tracks": [
          {"property": "alpha", "keys": [[0]]}]}]}})",
       "key"},
  };
  for (const Case& c : cases) {
    std::string scene =
        std::string(R"({"objects": [{"name": "o", "components": [)") + c.component + "]}]}";
    try {
      SceneManager::Instance().LoadScene("bad", scene, true);
      // Reports the case that loaded and lets the loop go on to the others. An exception of
      // another type is not caught here and fails the whole test.
      ADD_FAILURE() << "loaded: " << c.component;
    } catch (const SceneFormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos)
          << c.component << " -> " << e.what();
    }
  }
}

TEST_F(UiSceneTest, SnapshotListsWhatIsShown) {
  Load(SCENE);
  // The object has nothing else to show, so it is listed for the clip played here.
  SceneObject::Find("Canvas/Notice")->GetComponent<Animation>()->Play("b");
  std::vector<UiSnapshot::Entry> shown = UiSnapshot::Take();

  std::optional<UiSnapshot::Entry> bg = UiSnapshot::Find(shown, "Canvas/bg");
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->sprite, "bg_default");
  // The sprite's own 16 x 9 pixels are kept apart from the 1334 x 750 of the UiRect it is drawn
  // in.
  EXPECT_EQ(bg->spriteSize, (Vector2{16, 9}));
  EXPECT_EQ(bg->size, (Vector2{1334, 750}));
  EXPECT_EQ(UiSnapshot::Find(shown, "Canvas/Slider")->slider, 0.25f);
  EXPECT_EQ(UiSnapshot::Find(shown, "Canvas/Slider/Label")->text, "line one\r\nline \"two\"");
  EXPECT_EQ(UiSnapshot::Find(shown, "Canvas/Notice")->animation, "b");
  EXPECT_FALSE(UiSnapshot::Find(shown, "Canvas/hidden"));

  // Only the parent is switched off, and its label must vanish with it. The earlier list was taken
  // before this, so a new one is needed.
  SceneObject::Find("Canvas/Slider")->SetActive(false);
  EXPECT_FALSE(UiSnapshot::Find(UiSnapshot::Take(), "Canvas/Slider/Label"));

  std::string dump = UiSnapshot::Dump();
  EXPECT_NE(dump.find("Canvas/bg [1334 x 750] image=\"bg_default\" (16 x 9)"), std::string::npos)
      << dump;
  // This object has no UiRect, so no size stands between the path and the clip.
  EXPECT_NE(dump.find("Canvas/Notice animation=\"b\""), std::string::npos) << dump;
  EXPECT_EQ(dump.find("not shown"), std::string::npos);
}

}  // namespace
}  // namespace velmor::engine
