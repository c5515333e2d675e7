// The launcher screen in a real window on a private X server: the window shows what the
// offscreen renderer draws, a click delivered by the X server presses the tip dialog's button,
// a resize fits the screen again and a close is reported.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

#include "apps/player/LauncherShots.h"
#include "apps/player/WindowScreen.h"
#include "apps/player/tests/XScreen.h"
#include "apps/player/tests/XvfbServer.h"
#include "engine/core/FrameLoop.h"
#include "engine/ui/Screen.h"
#include "host/ui/UpdateView.h"
#include "velmor/SamplePaths.h"

namespace velmor::player {
namespace {

namespace fs = std::filesystem;
using engine::render::UiRenderer;

const std::string TIP = "Canvas/popup_layer/updatetips";

using testing::Capture;

class WindowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velmor-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    data_ = tmpl;
    xvfb_ = std::make_unique<testing::XvfbServer>(1000, 1400);
    x_ = std::make_unique<testing::XScreen>(xvfb_->display());
    ASSERT_TRUE(x_->connected()) << "cannot reach " << xvfb_->display();
    shots_ = std::make_unique<LauncherShots>(VELMOR_SAMPLE_PACKAGE_DIR, data_, 720, 1280);
  }
  void TearDown() override {
    window_.reset();
    shots_.reset();
    x_.reset();
    xvfb_.reset();
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  // Runs the player's frame (events, the model, a picture) until `done` or two seconds.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      open_ = window_->Pump(shots_->renderer(), shots_->picture()) && open_;
      engine::FrameLoop::Main().RunFrame();
      shots_->renderer().SetLanguage("en");
      if (shots_->renderer().Render()) window_->Present(shots_->renderer());
      x_->Sync();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  Capture Grab() { return x_->Grab(window_->window()); }

  // The share of pixels that differ by more than a little between the window and the
  // offscreen frame (the window shows it at scale 1).
  double Mismatch(const Capture& c, const UiRenderer& r) {
    if (c.width != r.width() || c.height != r.height()) return 1;
    std::size_t off = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint32_t want = r.PixelAt(x, y) >> 8;
        const std::uint32_t got = c.rgb[std::size_t(y) * c.width + x];
        int d = 0;
        for (int shift : {0, 8, 16}) {
          d = std::max(d, std::abs(int((want >> shift) & 0xff) - int((got >> shift) & 0xff)));
        }
        off += d > 12 ? 1 : 0;
      }
    }
    return static_cast<double>(off) / (static_cast<double>(c.width) * c.height);
  }

  void ClickAt(double x, double y) { x_->ClickAt(window_->window(), x, y); }

  std::string data_;
  std::unique_ptr<testing::XvfbServer> xvfb_;
  std::unique_ptr<testing::XScreen> x_;
  std::unique_ptr<LauncherShots> shots_;
  std::unique_ptr<WindowScreen> window_;
  bool open_ = true;
};

TEST_F(WindowScreenTest, ClickOnTheTipButtonRetriesAndTheWindowShowsTheOffscreenPicture) {
  shots_->ShowProgress(3, 0.5f, 10);
  int presses = 0;
  shots_->ShowTip(3, &presses);
  std::string error;
  window_ = WindowScreen::Open(720, 1280, "velmor test", &error);
  ASSERT_TRUE(window_) << error;
  EXPECT_DOUBLE_EQ(window_->scale(), 1.0) << "fits the 1000 x 1400 display";

  // The window shows the dialog as the offscreen renderer draws it.
  EXPECT_TRUE(RunUntil([&] { return Mismatch(Grab(), shots_->renderer()) < 0.002; }))
      << "mismatch " << Mismatch(Grab(), shots_->renderer());
  const Capture withDialog = Grab();
  ASSERT_NE(shots_->renderer().ItemAt(TIP), nullptr);

  // A click on the button, as the X server delivers it: the retry runs, the dialog goes.
  const UiRenderer::Box b = shots_->renderer().ItemAt(TIP + "/BtnSure")->box;
  ClickAt(b.x + b.w / 2, b.y + b.h / 2);
  EXPECT_TRUE(RunUntil([&] { return presses == 1; }));
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(window_->clicks(), 1);
  EXPECT_TRUE(RunUntil([&] {
    return !shots_->renderer().ItemAt(TIP) && Mismatch(Grab(), shots_->renderer()) < 0.002;
  }));
  EXPECT_GT(Mismatch(withDialog, shots_->renderer()), 0.05) << "the dialog is gone";

  // A click beside every button does nothing.
  ClickAt(20, 640);
  RunUntil([] { return false; });
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(open_);
}

TEST_F(WindowScreenTest, ResizeFitsTheScreenAgainAndCloseIsReported) {
  shots_->ShowProgress(3, 0.5f, 10);
  std::string error;
  window_ = WindowScreen::Open(720, 1280, "velmor test", &error);
  ASSERT_TRUE(window_) << error;
  RunUntil([] { return false; });
  SDL_SetWindowPosition(window_->window(), 0, 0);
  SDL_SetWindowSize(window_->window(), 900, 1000);
  EXPECT_TRUE(RunUntil([] { return engine::Screen::width() == 900; }));
  EXPECT_EQ(engine::Screen::height(), 1000);
  EXPECT_TRUE(RunUntil([&] { return Mismatch(Grab(), shots_->renderer()) < 0.002; }));
  EXPECT_EQ(shots_->renderer().width(), 900);
  // The panel's bar still fits inside the wider, lower screen.
  const UiRenderer::Box bar =
      shots_->renderer().ItemAt("Canvas/ui_layer/updatePanel/bg/LoadingNode/Slider/Background")->box;
  EXPECT_GE(bar.x, 0);
  EXPECT_LE(bar.y + bar.h, 1000);

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(RunUntil([&] { return !open_; }));
}

}  // namespace
}  // namespace velmor::player
