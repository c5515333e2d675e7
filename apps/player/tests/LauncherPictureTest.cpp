// The launcher screen of the sample package as pictures: what a player must see in each state,
// checked on the pixels that matter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "apps/player/LauncherPicture.h"
#include "apps/player/LauncherShots.h"
#include "engine/render/TextPainter.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "host/ui/UpdateView.h"
#include "velmor/SamplePaths.h"

namespace velmor::player {
namespace {

namespace fs = std::filesystem;
using engine::render::TextPainter;
using engine::render::UiRenderer;

// Scene paths of the items under test. PANEL and TIP have to stand above the paths built from
// them, as the strings are initialised in order.
const std::string PANEL = "Canvas/ui_layer/updatePanel";
const std::string STATUS = PANEL + "/bg/LoadingNode/Slider/JinDuText";
const std::string FILL = PANEL + "/bg/LoadingNode/Slider/Fill";
const std::string BAR = PANEL + "/bg/LoadingNode/Slider/Background";
const std::string LOGO = PANEL + "/bg/img_Title";
const std::string TIP = "Canvas/popup_layer/updatetips";
const std::string TIP_BUTTON = TIP + "/BtnSure";
const std::string TIP_CLOSE = TIP + "/close";
const std::string NOTICE = "Canvas/popup_layer/HealthNotice_Panel";

// One pixel's colour, each channel from 0 to 255.
struct Rgb {
  int r, g, b;
};

// Unpacks red from the top byte, then green and blue; the lowest byte is ignored. 0x11223344 gives
// 17, 34, 51. Fractions of a coordinate are cut off.
Rgb At(const UiRenderer& r, double x, double y) {
  const std::uint32_t v = r.PixelAt(static_cast<int>(x), static_cast<int>(y));
  return {int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff)};
}

// Sum of the channel differences, from 0 for equal colours to 765 between black and white.
int Distance(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The pixels of a box that differ (by more than a little) between two frames of one size.
int Changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
            const UiRenderer::Box& box) {
  // The box is not clipped to the frame, so it must lie inside both buffers, which hold four bytes
  // per pixel in rows of `width`.
  int n = 0;
  for (int y = int(box.y); y < int(box.y + box.h); ++y) {
    for (int x = int(box.x); x < int(box.x + box.w); ++x) {
      // Pixel (10, 2) of a 1080 wide frame starts at byte (2 * 1080 + 10) * 4 = 8680. The fourth
      // byte of the pixel is not compared.
      const std::size_t i = (std::size_t(y) * width + x) * 4;
      const int d = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) +
                    std::abs(a[i + 2] - b[i + 2]);
      // A summed difference of up to 24 is taken as no change, such as 8 in each channel.
      n += d > 24 ? 1 : 0;
    }
  }
  return n;
}

// A box without any area fails as well, so an item that collapsed to nothing does not pass as
// being on screen.
bool Inside(const UiRenderer::Box& b, int w, int h) {
  return b.x >= 0 && b.y >= 0 && b.x + b.w <= w && b.y + b.h <= h && b.w > 0 && b.h > 0;
}

// All tests share one LauncherShots, so the scene, its clock and any open dialog carry over from
// one test to the next. A test therefore puts up the state it needs and leaves no dialog behind
// for those that follow.
class LauncherPictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "velmor-picture-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    data_ = tmpl;
    shots_ = new LauncherShots(VELMOR_SAMPLE_PACKAGE_DIR, data_, 1080, 1920);
  }
  static void TearDownTestSuite() {
    delete shots_;
    shots_ = nullptr;
    std::error_code ec;
    fs::remove_all(data_, ec);
  }
  // Puts the size back before each test, because the device size test leaves the screen at its
  // last size while the others count on 1080x1920.
  void SetUp() override { shots_->SetScreen(1080, 1920); }

  const UiRenderer::Item& Item(const std::string& path) {
    const UiRenderer::Item* item = shots_->renderer().ItemAt(path);
    // Throws instead of returning null, so a missing item fails the test with its path in the
    // message rather than crashing on the first use.
    if (!item) throw std::runtime_error("nothing drawn for " + path);
    return *item;
  }

  // Keeps the frame as a picture in the build folder, for a person to look at after a run.
  static void Keep(const std::string& name) {
    const fs::path dir = fs::path(VELMOR_BINARY_DIR) / "test-screenshots";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The result of the write is not checked: a picture that cannot be kept does not fail a test.
    shots_->renderer().WritePng((dir / (name + ".png")).string());
  }

  static inline LauncherShots* shots_ = nullptr;
  static inline std::string data_;
};

// Asks the text painter directly and renders no frame, so the shared scene and its clock are still
// untouched when the splash test starts.
TEST_F(LauncherPictureTest, EveryLauncherTextOfEveryLanguageHasItsGlyphs) {
  for (std::int32_t type = 1; type <= 8; ++type) {
    const std::string tag = LauncherPicture::LanguageTag(type);
    for (const std::string& text : LauncherShots::LauncherTexts(type)) {
      EXPECT_EQ(TextPainter::MissingGlyphs(text, tag), 0) << tag << ": " << text;
    }
  }
  // The scene's own labels and the package dialog's texts.
  for (const char* text : {"12+", "×", "健康游戏忠告", "下載更新（約86M）", "发现新版本", "提示"}) {
    EXPECT_EQ(TextPainter::MissingGlyphs(text, "zh-Hans"), 0) << text;
  }
}

// Needs the clock as SetUpTestSuite left it, so it has to come before the other tests that drive
// the shared scene.
TEST_F(LauncherPictureTest, SplashThenHealthNoticeWithTheLegalLine) {
  // The sample has a splash picture: it covers the screen first, the notice follows.
  shots_->Advance(1.0);
  const UiRenderer& r = shots_->Render(1);
  const UiRenderer::Item& splash = Item(NOTICE + "/Image1");
  EXPECT_NEAR(splash.alpha, 1.0, 0.01);
  EXPECT_TRUE(Inside(splash.clip, 1080, 1920));
  // The clip has to stay on the screen, but the box may be wider than it: a picture that covers
  // the screen can overhang its edges.
  EXPECT_GE(splash.box.w, 1080);
  EXPECT_EQ(r.ItemAt(NOTICE + "/Legal"), nullptr) << "not yet";
  // A copy of the pixels, kept for the comparison with the notice after the scene has moved on.
  const std::vector<std::uint8_t> splashPixels = r.Rgba();
  Keep("splash");

  shots_->Advance(3.0);
  const UiRenderer& later = shots_->Render(1);
  EXPECT_EQ(later.ItemAt(NOTICE + "/Image1"), nullptr) << "the splash faded out";
  for (const char* label : {"/Title", "/Notice", "/Legal"}) {
    const UiRenderer::Item& item = Item(NOTICE + label);
    EXPECT_NEAR(item.alpha, 1.0, 0.01) << label;
    EXPECT_TRUE(Inside(item.box, 1080, 1920)) << label;
  }
  Keep("notice");
  const UiRenderer::Item& legal = Item(NOTICE + "/Legal");
  EXPECT_NE(legal.text.find("ISBN"), std::string::npos) << legal.text;
  // More than 500 pixels of the label's box must differ from the splash frame. The text check
  // above shows only what the label holds, this one that something was painted there.
  EXPECT_GT(Changed(splashPixels, later.Rgba(), 1080, legal.box), 500) << "the legal line shows";
}

TEST_F(LauncherPictureTest, ProgressPanelInEveryLanguage) {
  // A set drops equal pictures, so its size at the end is the number of languages whose status
  // line looks different.
  std::set<std::vector<std::uint8_t>> statusPictures;
  for (std::int32_t type = 1; type <= 8; ++type) {
    SCOPED_TRACE(LauncherPicture::LanguageTag(type));
    for (float progress : {0.07f, 0.42f, 0.93f}) {
      shots_->ShowProgress(type, progress, 48.6);
      const UiRenderer& r = shots_->Render(type);
      EXPECT_EQ(r.ItemAt(TIP), nullptr) << "the dialog is hidden";
      EXPECT_EQ(r.ItemAt(NOTICE + "/Image1"), nullptr) << "the notice is gone";
      // The bar's fill: its width in proportion to the progress, within 2 px, on a middle row.
      const UiRenderer::Item& bar = Item(BAR);
      const UiRenderer::Item& fill = Item(FILL);
      const double y = bar.box.y + bar.box.h / 2;
      // The reference colour is taken halfway along the part that should be filled, at 21% of the
      // bar for a progress of 42%, well away from both ends.
      const Rgb fillColour = At(r, bar.box.x + bar.box.w * progress / 2, y);
      int filled = 0;
      for (int x = int(bar.box.x); x < int(bar.box.x + bar.box.w); ++x) {
        // Counts the columns on the middle row that are close to the reference colour. A bar 600
        // px wide at 0.42 should give 252, give or take 2.
        filled += Distance(At(r, x, y), fillColour) < 40 ? 1 : 0;
      }
      EXPECT_NEAR(filled, bar.box.w * progress, 2) << "progress " << progress;
      // The fill's box is the full bar at any progress, so the box cannot tell how much is filled;
      // that is why the pixels are counted above.
      EXPECT_EQ(fill.box, bar.box);
      // The status text: drawn, and only inside its label's rectangle.
      const UiRenderer::Item& status = Item(STATUS);
      EXPECT_TRUE(Inside(status.box, 1080, 1920));
      // The number in the text must be the percentage of this pass: 0.07 shows as 7.0, 0.42 as
      // 42.0 and 0.93 as 93.0.
      EXPECT_NE(status.text.find(progress < 0.1f ? "7.0" : progress < 0.5f ? "42.0" : "93.0"),
                std::string::npos)
          << status.text;
    }
    // Text pixels inside the label: what differs from the panel without the text.
    const UiRenderer& r = shots_->Render(type);
    const std::vector<std::uint8_t> with = r.Rgba();
    Keep("progress-" + LauncherPicture::LanguageTag(type));
    // Copied, so the Render without the text cannot alter the box that both comparisons use.
    const UiRenderer::Box box = Item(STATUS).box;
    engine::Ref<engine::Text> label =
        engine::SceneObject::Find(STATUS)->GetComponent<engine::Text>();
    const std::string text = label->text;
    // The same panel is rendered with an empty label, so the two frames differ just where the text
    // was. The text goes back right after, before any check.
    label->text.clear();
    const std::vector<std::uint8_t> without = shots_->Render(type).Rgba();
    label->text = text;
    const int inside = Changed(with, without, 1080, box);
    EXPECT_GT(inside, 300) << "the status line shows";
    // The changes in the whole frame equal those in the label's box, so none lie outside it.
    EXPECT_EQ(Changed(with, without, 1080, {0, 0, 1080, 1920}), inside)
        << "no text pixel outside the label";
    // The label's pixels, one picture per language.
    std::vector<std::uint8_t> labelPixels;
    for (int yy = int(box.y); yy < int(box.y + box.h); ++yy) {
      const std::size_t row = std::size_t(yy) * 1080 * 4;
      // Cuts the label's part out of each row and joins the rows. Comparing whole frames would let
      // a difference elsewhere on the screen pass for a different text.
      labelPixels.insert(labelPixels.end(), with.begin() + row + std::size_t(box.x) * 4,
                         with.begin() + row + std::size_t(box.x + box.w) * 4);
    }
    statusPictures.insert(labelPixels);
  }
  EXPECT_EQ(statusPictures.size(), 8u) << "each language's status line looks different";
}

// Tries four screens with different proportions, from 9:16 phones to a 3:4 tablet, and checks both
// forms of the dialog on each.
TEST_F(LauncherPictureTest, DialogButtonsStayOnScreenAtEveryDeviceSize) {
  struct Size {
    int w, h;
  };
  for (Size s : {Size{720, 1280}, Size{1080, 1920}, Size{1170, 2532}, Size{1536, 2048}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    shots_->SetScreen(s.w, s.h);
    shots_->ShowProgress(3, 0.5f, 10);
    // No press counter is needed here, as this test never clicks the button.
    shots_->ShowTip(3, nullptr);
    const UiRenderer& r = shots_->Render(3);
    EXPECT_EQ(r.width(), s.w);
    const UiRenderer::Item& button = Item(TIP_BUTTON);
    EXPECT_TRUE(Inside(button.box, s.w, s.h));
    EXPECT_TRUE(Inside(Item(TIP_BUTTON + "/Text").box, s.w, s.h));
    // The button is what a press at its centre reaches.
    const double cx = button.box.x + button.box.w / 2, cy = button.box.y + button.box.h / 2;
    // Compares with the view's own button, so an item lying on top that took the press instead
    // would fail here.
    EXPECT_EQ(r.ButtonAt(cx, cy), shots_->view().tipBtn);
    EXPECT_TRUE(Inside(Item(LOGO).box, s.w, s.h)) << "the logo too";
    Keep("tip-" + std::to_string(s.w) + "x" + std::to_string(s.h));

    shots_->ShowPackageDialog(false);
    shots_->Render(2);
    // The package dialog reuses the tip's button and adds the close button, so both are checked
    // again with its layout.
    EXPECT_TRUE(Inside(Item(TIP_BUTTON).box, s.w, s.h));
    EXPECT_TRUE(Inside(Item(TIP_CLOSE).box, s.w, s.h));
    // Takes the dialog down so that the next size, and the next test, start without it.
    shots_->view().HideTipView();
  }
}

// Shows the three forms in turn: the optional dialog with a close button, the forced one without,
// and the success form opened straight after the forced one.
TEST_F(LauncherPictureTest, ForcedPackageDialogHasNoCloseButtonAndSuccessKeepsItClosed) {
  shots_->ShowProgress(3, 0.5f, 10);
  shots_->ShowPackageDialog(false);
  const UiRenderer& r = shots_->Render(2);
  // Taken while the close button is drawn; in the forced form there is no such item to ask for its
  // place.
  const UiRenderer::Box close = Item(TIP_CLOSE).box;
  const std::vector<std::uint8_t> open = r.Rgba();
  Keep("package");

  shots_->ShowPackageDialog(true);
  const std::vector<std::uint8_t> forced = shots_->Render(2).Rgba();
  EXPECT_EQ(shots_->renderer().ItemAt(TIP_CLOSE), nullptr);
  Keep("package-forced");
  // More than a third of the button's area has to change, so a button that was merely shifted or
  // dimmed a little is not enough.
  EXPECT_GT(Changed(open, forced, 1080, close), close.w * close.h / 3)
      << "the close button's place shows the dialog instead";
  // The place must not react to a press either; a button that is unseen but still answers would be
  // caught here.
  EXPECT_EQ(shots_->renderer().ButtonAt(close.x + close.w / 2, close.y + close.h / 2), nullptr);

  shots_->ShowPackageSuccess();
  shots_->Render(2);
  // The success form follows a forced dialog and must not bring the close button back.
  EXPECT_EQ(shots_->renderer().ItemAt(TIP_CLOSE), nullptr);
  EXPECT_EQ(Item(TIP_BUTTON + "/Text").text, "确定");
  Keep("success");
  shots_->view().HideTipView();
}

// Finds the button by its position on the screen, as a real press would, and clicks it. The
// counter handed to ShowTip shows that the handler ran exactly once.
TEST_F(LauncherPictureTest, TipButtonPressRetriesAndHidesTheDialog) {
  shots_->ShowProgress(3, 0.3f, 10);
  int presses = 0;
  shots_->ShowTip(3, &presses);
  const UiRenderer& r = shots_->Render(3);
  const UiRenderer::Box b = Item(TIP_BUTTON).box;
  engine::Ref<engine::Button> button = r.ButtonAt(b.x + b.w / 2, b.y + b.h / 2);
  ASSERT_TRUE(button);
  button->Click();
  EXPECT_EQ(presses, 1);
  // The scene moves on a little before the frame that must no longer hold the dialog.
  shots_->Advance(0.1);
  EXPECT_EQ(shots_->Render(3).ItemAt(TIP), nullptr);
}

TEST_F(LauncherPictureTest, LogoAndChangedBackgroundAreDrawnInTheirPlaces) {
  shots_->ShowProgress(3, 0.6f, 10);
  const UiRenderer& r = shots_->Render(3);
  const std::vector<std::uint8_t> before = r.Rgba();
  // The logo: in the upper part of the screen, centred, and its pixels are its own.
  const UiRenderer::Box logo = Item(LOGO).box;
  // 540 is the middle of the 1080 wide screen.
  EXPECT_NEAR(logo.x + logo.w / 2, 540, 2);
  EXPECT_LT(logo.y + logo.h, 1920 / 2);
  engine::Ref<engine::SceneObject> logoObject = engine::SceneObject::Find(LOGO);
  // The logo's own pixels are found by rendering once without it. It is made active again at once,
  // so the background part below compares frames that both have a logo.
  logoObject->SetActive(false);
  const std::vector<std::uint8_t> noLogo = shots_->Render(3).Rgba();
  logoObject->SetActive(true);
  // At least a quarter of the rectangle must change; the rest may be transparent parts of the
  // picture or colours close to the background.
  EXPECT_GT(Changed(before, noLogo, 1080, logo), logo.w * logo.h / 4);
  EXPECT_EQ(Changed(before, noLogo, 1080, {0, 0, 1080, 1920}),
            Changed(before, noLogo, 1080, logo))
      << "the logo draws nothing outside its rectangle";

  // A background named by a reply replaces the packaged one behind the panel.
  const std::string other = std::string(VELMOR_SAMPLE_PACKAGE_DIR) + "/assets/updatebg1.png";
  shots_->ChangeBackground(other);
  const std::vector<std::uint8_t> after = shots_->Render(3).Rgba();
  Keep("background");
  // Looks at a band 300 px high across the full width, from y = 1100 down. At least 81000 of its
  // 324000 pixels must change.
  EXPECT_GT(Changed(before, after, 1080, {0, 1100, 1080, 300}), 1080 * 300 / 4);
  const UiRenderer::Box fill = Item(FILL).box;
  // The part of the bar that is surely filled at 0.6: 20 px in from the left end, 20 px short of
  // the edge of the progress, and 4 px off the top and bottom, so no blended edge pixel is
  // compared.
  const UiRenderer::Box solid{fill.x + 20, fill.y + 4, fill.w * 0.6 - 40, fill.h - 8};
  EXPECT_EQ(Changed(before, after, 1080, solid), 0) << "the bar's fill stays as it was";
}

}  // namespace
}  // namespace velmor::player
