/*
 * Drives UiRenderer end to end: a JSON scene goes into the global scene manager, a test alters its
 * components, calls Render() and then probes pixels, the item list or the button lookup. The
 * fixture loads the scene afresh for every test. Those probes answer from the last drawn frame, so
 * a change has to be followed by Render() before it can be checked. Scene units halve to pixels
 * and y grows downwards, which is where the literal probe coordinates come from. A few tests ask
 * TextPainter's static functions directly, which takes no frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/image/ImageDecoder.h"
#include "engine/image/ImageEncoder.h"
#include "engine/image/Sprite.h"
#include "engine/image/Texture.h"
#include "engine/render/TextPainter.h"
#include "engine/render/UiRenderer.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Screen.h"
#include "engine/ui/Slider.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Material.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiRect.h"

namespace velmor::engine::render {
namespace {

// A canvas of 1000 x 1000 units on a 500 x 500 screen: one unit is half a pixel.
const char* SCENE = R"({"objects": [
  {"name": "Canvas", "components": [
     {"type": "UiRect", "fields": {"size": [1000, 1000]}},
     {"type": "Canvas"},
     {"type": "CanvasScaler",
      "fields": {"referenceResolution": [1000, 1000], "matchWidthOrHeight": 1}}],
   "children": [
     {"name": "bg", "components": [
        {"type": "UiRect", "fields": {"stretch": true}},
        {"type": "Image", "fields": {"sprite": {"name": "bg", "width": 4, "height": 4,
                                                "color": "#102030"}}}]},
     {"name": "Bar", "components": [
        {"type": "UiRect", "fields": {"size": [800, 40], "position": [0, 300]}},
        {"type": "Slider", "fields": {"value": 0.25}}],
      "children": [
        {"name": "Fill", "components": [
           {"type": "UiRect", "fields": {"stretch": true}},
           {"type": "Image", "fields": {"sprite": {"name": "f", "width": 4, "height": 4,
                                                   "color": "#ff0000"}}}]}]},
     {"name": "Label", "components": [
        {"type": "UiRect", "fields": {"size": [600, 100], "position": [0, -300]}},
        {"type": "Text", "fields": {"text": "Loading 42%", "fontSize": 60,
                                    "color": "#ffffff"}}]},
     {"name": "Hidden", "active": false, "components": [
        {"type": "UiRect", "fields": {"size": [200, 200], "anchor": [0, 0], "pivot": [0, 0]}},
        {"type": "Image", "fields": {"sprite": {"name": "h", "width": 4, "height": 4,
                                                "color": "#00ff00"}}}]},
     {"name": "Off", "components": [
        {"type": "UiRect", "fields": {"size": [200, 200], "anchor": [1, 0], "pivot": [1, 0]}},
        {"type": "Image", "fields": {"sprite": {"name": "o", "width": 4, "height": 4,
                                                "color": "#00ff00"}}}]},
     {"name": "Pic", "components": [
        {"type": "UiRect", "fields": {"size": [200, 200], "anchor": [0, 1], "pivot": [0, 1]}},
        {"type": "Image", "fields": {"fit": "contain"}}]},
     {"name": "Meter", "components": [
        {"type": "UiRect", "fields": {"size": [200, 200], "anchor": [0, 0.5], "pivot": [0, 0.5]}},
        {"type": "SpriteRenderer", "fields": {
           "sprite": {"name": "m", "width": 4, "height": 4, "color": "#ffffff"},
           "material": {"name": "fill", "floats": {"_Progress": 0.3}, "ints": {"_FillMethod": 1},
                        "vectors": {"_Tint": [1, 1, 0, 1]}}}}]},
     {"name": "Btn", "components": [
        {"type": "UiRect", "fields": {"size": [300, 100], "anchor": [1, 1], "pivot": [1, 1]}},
        {"type": "Image", "fields": {"sprite": {"name": "b", "width": 4, "height": 4,
                                                "color": "#ffffff"}}},
        {"type": "Button", "fields": {"highlightedColor": "#808080"}}],
      "children": [
        {"name": "Cover", "components": [
           {"type": "UiRect", "fields": {"size": [100, 100], "anchor": [0, 0],
                                         "pivot": [0, 0]}},
           {"type": "Image", "fields": {"sprite": {"name": "c", "width": 4, "height": 4,
                                                   "color": "#0000ff"}}}]}]}]}]})";

struct Rgba {
  int r, g, b, a;
};

// PixelAt packs red in the top byte and alpha in the lowest, so 0x102030ff unpacks to 16, 32, 48,
// 255.
Rgba At(const UiRenderer& r, int x, int y) {
  const std::uint32_t v = r.PixelAt(x, y);
  return {int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
}

// Compares red, green and blue one by one, with the tolerance itself still accepted. Alpha is
// ignored, so the 255 in the expected colours is not checked.
bool Near(Rgba p, Rgba want, int tolerance = 8) {
  return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
         std::abs(p.b - want.b) <= tolerance;
}

// The colour of the "bg" sprite, which covers the whole canvas. A probe that finds it shows that
// nothing else was painted at that pixel.
const Rgba BG{0x10, 0x20, 0x30, 255};

class UiRendererTest : public ::testing::Test {
 protected:
  // Component types appear in the scene as strings, so they are registered before it is loaded.
  // The screen is 500 x 500 before the first frame runs, which the pixel positions in the tests
  // depend on.
  void SetUp() override {
    UiComponents::Register();
    FrameLoop::Main().UseFixedStep(0.02);
    Screen::SetResolution(500, 500);
    SceneManager::Instance().LoadScene("ui", SCENE, true);
    // Start runs in the first frame after creation, so the components have started and updated
    // before a test touches them.
    FrameLoop::Main().RunFrames(2);
  }
  // The screen size is global state, so the 500 x 500 used here must not leak into tests that run
  // later in the same process.
  void TearDown() override { Screen::SetResolution(1334, 750); }

  template <typename T>
  Ref<T> Get(const std::string& path) {
    // The path must name an existing object, since the result of Find is dereferenced without a
    // check.
    return SceneObject::Find(path)->GetComponent<T>();
  }
  // Columns of row y whose pixel is close to want.
  int CountInRow(const UiRenderer& r, int y, Rgba want) {
    int n = 0;
    // The wide tolerance of 30 also counts slightly blended edge pixels. The whole row is scanned,
    // so the wanted colour must not occur in it outside the object being measured.
    for (int x = 0; x < r.width(); ++x) n += Near(At(r, x, y), want, 30) ? 1 : 0;
    return n;
  }

  // GoogleTest builds a new fixture for each test, so every test starts with a renderer that has
  // no previous frame and no pointer, and whose language is "en".
  UiRenderer renderer;
};

TEST_F(UiRendererTest, SliderFillIsProportionalToTheValueWithinTwoPixels) {
  // The bar is 800 units = 400 px wide, from x = 50, its middle row at y = 250 + 150.
  for (float value : {0.0f, 0.013f, 0.25f, 0.5f, 0.731f, 0.99f, 1.0f}) {
    // The values include both ends and fractions that miss whole pixels: 0.013 gives 5.2 px and
    // 0.731 gives 292.4 px, hence the allowance of two pixels.
    Get<Slider>("Canvas/Bar")->SetValue(value);
    renderer.Render();
    const int red = CountInRow(renderer, 400, {255, 0, 0, 255});
    EXPECT_NEAR(red, 400 * value, 2) << "value " << value;
    // Column 52 is the third pixel of the bar. At 0 nothing is filled, and at 0.013 the fill ends
    // near x = 55, so the left edge is checked only for clearly longer fills.
    if (value > 0.1f) {
      EXPECT_TRUE(Near(At(renderer, 52, 400), {255, 0, 0, 255})) << "starts at the left";
    }
  }
}

TEST_F(UiRendererTest, InactiveObjectsAndDisabledComponentsAreNotDrawn) {
  renderer.Render();
  EXPECT_TRUE(Near(At(renderer, 20, 20), BG)) << "an inactive object";
  EXPECT_TRUE(Near(At(renderer, 480, 20), {0, 255, 0, 255})) << "an active one";
  // Checks the item list as well as the pixel: an inactive object must not be listed at all,
  // rather than listed and painted over.
  EXPECT_EQ(renderer.ItemAt("Canvas/Hidden"), nullptr);

  Get<Image>("Canvas/Off")->SetEnabled(false);
  // Disabling the Image removes its item, so the list differs from the last frame and Render()
  // must report a change. The object itself stays active.
  EXPECT_TRUE(renderer.Render());
  EXPECT_TRUE(Near(At(renderer, 480, 20), BG));
  SceneObject::Find("Canvas")->FindChild("Hidden")->SetActive(true);
  renderer.Render();
  EXPECT_TRUE(Near(At(renderer, 20, 20), {0, 255, 0, 255}));
}

TEST_F(UiRendererTest, TextIsDrawnInsideItsLabelRectangle) {
  renderer.Render();
  // The label: 600 x 100 units = 300 x 50 px, centred at (250, 100).
  const UiRenderer::Item* item = renderer.ItemAt("Canvas/Label");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->box, (UiRenderer::Box{100, 75, 300, 50}));
  int inside = 0, outside = 0;
  // Stopping at row 200 matters because the meter's yellow also has a red value of 255 and would
  // count as bright. The green square in the upper right corner has no red, so it does not disturb
  // the count.
  for (int y = 0; y < 200; ++y) {  // everything above the meter
    for (int x = 0; x < 500; ++x) {
      const bool bright = At(renderer, x, y).r > 128;
      if (!bright) continue;
      (item->box.Contains(x, y) ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 200) << "the text shows";
  EXPECT_EQ(outside, 0) << "nothing of it outside the rectangle";
}

TEST_F(UiRendererTest, ContainFitKeepsTheAspectRatioOfAPicture) {
  // A 2:1 picture, left half white, right half black, into a square of 100 x 100 px.
  std::vector<std::uint8_t> rgba(40 * 20 * 4, 255);
  // Clears only the three colour bytes, so alpha stays 255 and the right half is opaque black. In
  // row 0 the first pixel changed is x = 20, bytes 80 to 82.
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x)
      for (int c = 0; c < 3; ++c) rgba[(y * 40 + x) * 4 + c] = 0;
  Get<Image>("Canvas/Pic")->sprite =
      image::Sprite::Create(image::Texture::Create("pic", 40, 20, rgba));
  renderer.Render();
  // The square is x 0-99, y 400-499: the picture fills x 0-99, y 425-474.
  EXPECT_TRUE(Near(At(renderer, 10, 450), {255, 255, 255, 255}));
  // Contain takes the smaller of the scales 100/40 and 100/20, which is 2.5. The picture becomes
  // 100 x 50 px, leaving 25 px free above and below, and its halves meet at x = 50.
  EXPECT_TRUE(Near(At(renderer, 90, 450), {0, 0, 0, 255}));
  EXPECT_TRUE(Near(At(renderer, 10, 410), BG)) << "above the picture";
  EXPECT_TRUE(Near(At(renderer, 10, 490), BG)) << "below it";

  Get<Image>("Canvas/Pic")->fit = Image::Fit::Cover;
  renderer.Render();
  // Cover takes the larger scale, 5, so the picture grows to 200 x 100 px and loses 50 px on each
  // side. Row 410, background a moment ago, now shows the picture, and the halves still meet at x
  // = 50.
  EXPECT_TRUE(Near(At(renderer, 10, 410), {255, 255, 255, 255}));
  EXPECT_TRUE(Near(At(renderer, 99, 410), {0, 0, 0, 255}));
  // Row 380 lies above the picture's square and also above the slider bar, which begins at row
  // 390, so only the background can show there.
  EXPECT_TRUE(Near(At(renderer, 50, 380), BG)) << "cropped to the rectangle";
}

TEST_F(UiRendererTest, APictureFileIsDecodedOnlyWhileItsDisplayCopyIsMade) {
  // The same 2:1 picture as above, as a PNG file.
  std::vector<std::uint8_t> rgba(40 * 20 * 4, 255);
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x)
      for (int c = 0; c < 3; ++c) rgba[(y * 40 + x) * 4 + c] = 0;
  auto texture = image::ImageDecoder::Decode(image::ImageEncoder::EncodePng(40, 20, rgba), "pic");
  // Decoding a file leaves its pixels unloaded, unlike the texture built from raw bytes in the
  // previous test. This is the starting state that the check after Render() compares with.
  EXPECT_FALSE(texture->PixelsResident());
  Get<Image>("Canvas/Pic")->sprite = image::Sprite::Create(texture);
  renderer.Render();
  EXPECT_FALSE(texture->PixelsResident()) << "the renderer keeps its display copy only";
  EXPECT_TRUE(Near(At(renderer, 10, 450), {255, 255, 255, 255}));
  EXPECT_TRUE(Near(At(renderer, 90, 450), {0, 0, 0, 255}));

  // Another size needs another copy: the file is decoded again, and the picture is the one a
  // renderer that never let go of the pixels draws.
  Get<Image>("Canvas/Pic")->fit = Image::Fit::Cover;
  // Contain needed the picture at 100 x 50 px and Cover needs it at 200 x 100 px before cropping,
  // so the first copy cannot serve again.
  renderer.Render();
  // The local keeps the pixels held while the second renderer draws. Both renderers have the same
  // language and no pointer, so their frames can be compared byte for byte.
  const image::PixelData held = texture->Pixels();
  UiRenderer fresh;
  fresh.Render();
  EXPECT_EQ(renderer.Rgba(), fresh.Rgba());
  EXPECT_TRUE(Near(At(renderer, 10, 410), {255, 255, 255, 255}));
}

TEST_F(UiRendererTest, ButtonsTintWhenHoveredAndTheTopmostPictureTakesThePress) {
  // The button: 150 x 50 px in the lower right corner; its child covers its top-left corner.
  renderer.Render();
  EXPECT_TRUE(Near(At(renderer, 480, 490), {255, 255, 255, 255}));
  Ref<Button> button = Get<Button>("Canvas/Btn");
  // ButtonAt looks through the items of the last frame, so it depends on the Render() above. The
  // button covers x 350-499, y 450-499 and its child only x 350-399, so this pixel is the button's
  // own picture and the next one is the child's.
  EXPECT_EQ(renderer.ButtonAt(480, 490), button);
  EXPECT_EQ(renderer.ButtonAt(360, 455), button) << "a child picture passes the press on";
  EXPECT_FALSE(renderer.ButtonAt(200, 200)) << "the background has no button";

  renderer.SetPointer(std::make_pair(480.0, 490.0), false);
  EXPECT_TRUE(renderer.Render());
  // The highlight colour #808080 multiplies a white sprite, which gives 128 in each channel.
  EXPECT_TRUE(Near(At(renderer, 480, 490), {128, 128, 128, 255})) << "hovered";
  // The pointer is taken away first, so the darker colour below can only come from the disabled
  // state and not from hovering.
  renderer.SetPointer(std::nullopt, false);
  button->interactable = false;
  renderer.Render();
  EXPECT_FALSE(renderer.ButtonAt(480, 490)) << "not interactable";
  EXPECT_LT(At(renderer, 480, 490).r, 200) << "drawn disabled";
}

TEST_F(UiRendererTest, SpriteRenderersDrawTheFillTheirMaterialNames) {
  // The meter: x 0-99, y 200-299; tinted yellow; a horizontal fill of 30 %.
  Material& m = SceneObject::Find("Canvas/Meter")->GetComponent<SpriteRenderer>()->material();
  const Rgba yellow{255, 255, 0, 255};
  renderer.Render();
  // A progress of 0.3 on a meter 100 px wide fills 30 columns, x 0-29.
  EXPECT_NEAR(CountInRow(renderer, 250, yellow), 30, 2);
  EXPECT_TRUE(Near(At(renderer, 5, 250), yellow));
  // The material is changed in place, and the next Render() must notice it by comparing items.
  // With the fill reversed, the 30 columns move to x 70-99.
  m.SetInt("_IsOppt", 1);
  renderer.Render();
  EXPECT_TRUE(Near(At(renderer, 95, 250), yellow)) << "from the right";
  EXPECT_TRUE(Near(At(renderer, 5, 250), BG));
  // Radial, a quarter clockwise from the top: the upper right quarter only.
  m.SetInt("_IsOppt", 0);
  m.SetInt("_FillMethod", 0);
  m.SetFloat("_Progress", 0.25f);
  renderer.Render();
  // The centre of the meter is (50, 250), so the three probes fall in the upper right, upper left
  // and lower right quarters. The last two would turn yellow if the sweep ran the wrong way or too
  // far.
  EXPECT_TRUE(Near(At(renderer, 80, 220), yellow));
  EXPECT_TRUE(Near(At(renderer, 20, 220), BG));
  EXPECT_TRUE(Near(At(renderer, 80, 280), BG));
}

TEST_F(UiRendererTest, AnUnchangedScreenIsNotDrawnAgain) {
  EXPECT_TRUE(renderer.Render());
  // The second call finds the same item list and skips drawing, which the false result reports.
  EXPECT_FALSE(renderer.Render());
  const std::vector<std::uint8_t> before = renderer.Rgba();
  Get<Text>("Canvas/Label")->text = "Loading 43%";
  EXPECT_TRUE(renderer.Render());
  EXPECT_FALSE(renderer.Render());
  EXPECT_NE(renderer.Rgba(), before) << "the new text shows, not a kept picture of the old";
  Get<Text>("Canvas/Label")->text = "Loading 42%";
  renderer.Render();
  // Compares whole frames, so setting the same text twice has to be repeatable down to the byte.
  EXPECT_EQ(renderer.Rgba(), before) << "the same text looks the same again";
  renderer.SetLanguage("ja");
  // Text, rectangle and colour are unchanged here, so the language alone has to trigger the
  // redraw.
  EXPECT_TRUE(renderer.Render()) << "another language sets texts anew";
  Screen::SetResolution(400, 600);
  EXPECT_TRUE(renderer.Render());
  EXPECT_EQ(renderer.width(), 400);
  EXPECT_EQ(renderer.height(), 600);
}

TEST_F(UiRendererTest, TheLanguageChoosesTheRegionalShapesOfHanCharacters) {
  // The same code points take other shapes in Japanese and simplified Chinese.
  Get<Text>("Canvas/Label")->text = "直骨";
  renderer.SetLanguage("zh-Hans");
  renderer.Render();
  const std::vector<std::uint8_t> chinese = renderer.Rgba();
  renderer.SetLanguage("ja");
  renderer.Render();
  // Only the language differs between the two frames, so any difference in pixels comes from the
  // glyphs chosen for the label.
  EXPECT_NE(renderer.Rgba(), chinese);
  // These checks expect exact font family names, so the Noto fonts named must be available to
  // TextPainter where the test runs.
  EXPECT_EQ(TextPainter::FontOfFirstCharacter("直", "ja"), "Noto Sans CJK JP");
  EXPECT_EQ(TextPainter::FontOfFirstCharacter("直", "zh-Hant"), "Noto Sans CJK TC");
  EXPECT_EQ(TextPainter::FontOfFirstCharacter("직", "ko"), "Noto Sans CJK KR");
  EXPECT_EQ(TextPainter::FontOfFirstCharacter("ก", "th"), "Noto Sans Thai");
}

TEST_F(UiRendererTest, MissingGlyphsAreCounted) {
  // The string mixes Latin, Chinese, Thai and Korean under the tag "en", so a count of zero
  // requires fallback to fonts for other scripts.
  EXPECT_EQ(TextPainter::MissingGlyphs("Hello, 世界, สวัสดี, 안녕", "en"), 0);
  // A private-use character no font draws.
  EXPECT_GT(TextPainter::MissingGlyphs("a\xf3\xb0\x80\x80", "en"), 0);
}

TEST_F(UiRendererTest, ThaiWrapsBetweenWordsThoughItHasNoSpaces) {
  const std::vector<std::string> words = {"ภาษา", "ไทย", "เป็น", "ภาษา", "ที่", "ไม่", "มี",
                                          "การ", "เว้น", "วรรค", "ระหว่าง", "คำ"};
  std::string text;
  std::set<int> boundaries;
  for (const std::string& w : words) {
    // Records the byte offset at which each word begins, before appending it. Offset 0 is
    // included, so the first line's start passes too. Thai letters take three bytes in UTF-8, so
    // the second word begins at 12, not 4.
    boundaries.insert(static_cast<int>(text.size()));
    text += w;
  }
  for (int width : {120, 180, 260}) {
    const std::vector<int> starts = TextPainter::LineStarts(text, "th", width, 28);
    // Without a second line the loop below would check only offset 0 and prove nothing about
    // wrapping.
    EXPECT_GT(starts.size(), 1u) << width;
    for (int start : starts) EXPECT_TRUE(boundaries.count(start)) << width << ": " << start;
  }
}

TEST_F(UiRendererTest, WritesThePictureAsPng) {
  renderer.Render();
  const std::string path = ::testing::TempDir() + "/frame.png";
  std::string error;
  ASSERT_TRUE(renderer.WritePng(path, &error)) << error;
  // The directory does not exist, so the file cannot be created. The call must return false and
  // leave a message for the caller.
  EXPECT_FALSE(renderer.WritePng("/nonexistent-dir/frame.png", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velmor::engine::render
