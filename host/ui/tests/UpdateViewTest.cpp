/*
 * Tests the launcher's update view on the sample scene, with a package whose pictures each test
 * picks. SetUpScene prepares the package, loads the scene and adds the view, which does not start
 * until the next frame; in that gap a test can call the view early. StartView then runs frames
 * until the picture reads are over. From there the tests call the view or click buttons and read
 * the effect from the scene objects, the view's fields and the captured log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image/AssetGarbage.h"
#include "engine/ui/Animation.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/ui/UpdateView.h"
#include "host/ui/tests/ViewFixture.h"

namespace velmor::host {
namespace {

using engine::Ref;
using engine::SceneObject;
using namespace velmor::host::testing;

// Takes a path below Canvas and also finds inactive objects, which the tests for hidden dialogs
// rely on. It throws where nothing is found, so the failure names the path instead of ending in a
// null dereference.
Ref<SceneObject> At(const std::string& path) {
  Ref<SceneObject> object = SceneObject::Find("Canvas")->FindChild(path);
  if (!object) throw std::runtime_error("no object Canvas/" + path);
  return object;
}
std::string TextAt(const std::string& path) { return At(path)->GetComponent<engine::Text>()->text; }
Ref<engine::Button> ButtonAt(const std::string& path) {
  return At(path)->GetComponent<engine::Button>();
}
Ref<engine::Image> ImageAt(const std::string& path) {
  return At(path)->GetComponent<engine::Image>();
}

// Relative to Canvas, as At expects; longer paths are made by appending to these.
const std::string TIPS = "popup_layer/updatetips";
const std::string PANEL = "ui_layer/updatePanel";
const std::string NOTICE = "popup_layer/HealthNotice_Panel";

class UpdateViewTest : public ::testing::Test {
 protected:
  // The scene, then the view on "Mgr"; the view starts in the next frame.
  void SetUpScene(Files assets = {}) {
    // Must come before LoadScene, because it registers the component types that the scene names.
    SetUpPackage(dir, std::move(assets));
    LoadScene(SceneWithoutMgrComponents());
    view = SceneObject::Find("Mgr")->AddComponent<UpdateView>();
  }
  // Two frames start the view and its reads, then frames run until no read is pending, and three
  // more let the results be applied.
  void StartView() { RunUntilImagesSettle(); }

  // Goes away with the fixture, so each test has its own package and data directory.
  TempFolder dir;
  Ref<UpdateView> view;
};

// Text set before the start is kept in waitTipStr, and the start moves it into the dialog. After
// the start the same call shows the text at once.
TEST_F(UpdateViewTest, TipTextBeforeStartWaitsForTheDialogThenActsAtOnce) {
  SetUpScene();
  view->SetTipText("waiting");
  EXPECT_FALSE(At(TIPS)->isActive());
  EXPECT_EQ(view->waitTipStr, "waiting");

  StartView();
  EXPECT_TRUE(At(TIPS)->isActive());
  EXPECT_EQ(TextAt(TIPS + "/Update/text"), "waiting");
  // Emptied once shown, so the text does not count as still waiting.
  EXPECT_FALSE(view->waitTipStr.has_value());
  // Launcher texts of the system language (traditional Chinese): title 7, button 6, status 5.
  EXPECT_EQ(TextAt(TIPS + "/Text"), "溫馨提示");
  EXPECT_EQ(TextAt(TIPS + "/BtnSure/Text"), "確定");
  EXPECT_EQ(TextAt(PANEL + "/bg/LoadingNode/Slider/JinDuText"),
            "當前網路環境不佳，請檢查網路後重試！");

  // Dialog and panel are both hidden first, so that finding them active below is the work of
  // SetTipText.
  view->HideTipView();
  At(PANEL)->SetActive(false);
  // Created just before the call, so it holds no lines from the start.
  LogLines log;
  view->SetTipText("now");
  EXPECT_TRUE(log.Has("show Tip = now"));
  EXPECT_TRUE(At(TIPS)->isActive());
  EXPECT_TRUE(At(PANEL)->isActive());
  EXPECT_FALSE(At(NOTICE)->isActive());
  EXPECT_EQ(TextAt(TIPS + "/Update/text"), "now");
}

TEST_F(UpdateViewTest, WithoutWaitingTextTheDialogStartsHidden) {
  SetUpScene();
  // Switched on by hand, so that finding it inactive afterwards shows that the start hides it.
  At(TIPS)->SetActive(true);
  StartView();
  EXPECT_FALSE(At(TIPS)->isActive());
  EXPECT_TRUE(At(NOTICE)->isActive());
}

// An action given before the start must survive the start. After it, each new action takes the
// place of the one before: two are set, one click follows, and just "second" is recorded.
TEST_F(UpdateViewTest, TipButtonActionBeforeStartIsAddedAndLaterActionsReplace) {
  SetUpScene();
  std::vector<std::string> clicks;
  view->SetTipBtnCB([&] { clicks.push_back("early"); });
  StartView();
  view->SetTipText("shown");  // a hidden dialog's button takes no clicks
  ButtonAt(TIPS + "/BtnSure")->Click();
  EXPECT_EQ(clicks, (std::vector<std::string>{"early"}));

  view->SetTipBtnCB([&] { clicks.push_back("first"); });
  view->SetTipBtnCB([&] { clicks.push_back("second"); });
  clicks.clear();
  ButtonAt(TIPS + "/BtnSure")->Click();
  EXPECT_EQ(clicks, (std::vector<std::string>{"second"}));

  view->SetTipBtnStr("重试");
  EXPECT_EQ(TextAt(TIPS + "/BtnSure/Text"), "重试");
}

TEST_F(UpdateViewTest, ProgressBelowOneMovesTheBarOneOrMoreLeavesIt) {
  SetUpScene();
  StartView();
  Ref<engine::Slider> bar = At(PANEL + "/bg/LoadingNode/Slider")->GetComponent<engine::Slider>();
  // The steps share one bar, so their order matters: 1.0 and 1.5 leave the 0.5 of the first step
  // in place, 0.999 moves it again, and 0 shows that the bar may also go back.
  struct Step {
    float progress;
    float shown;
  } steps[] = {{0.5f, 0.5f}, {1.0f, 0.5f}, {1.5f, 0.5f}, {0.999f, 0.999f}, {0.0f, 0.0f}};
  for (const Step& s : steps) {
    view->UpdateProgress(s.progress);
    EXPECT_FLOAT_EQ(bar->value(), s.shown) << s.progress;
  }
  view->SetStatuceText("12.00MB/30.00MB");
  EXPECT_EQ(TextAt(PANEL + "/bg/LoadingNode/Slider/JinDuText"), "12.00MB/30.00MB");
}

// Only the value 1 takes the close button away; 0 and 2 both leave it, so the flag is not a plain
// zero or non-zero test.
TEST_F(UpdateViewTest, PackageDialogShowsCloseUnlessForced) {
  SetUpScene();
  StartView();
  struct Case {
    int is_force;
    bool closeShown;
  } cases[] = {{1, false}, {0, true}, {2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.is_force);
    // Fails the test if the dialog keeps an earlier button action beside the new one.
    view->SetTipBtnCB([] { ADD_FAILURE() << "old action ran"; });
    ApkData data;
    data.is_force = c.is_force;
    data.title = "新版本";
    data.content = "发现新版本，请更新。";
    // The size is set into the launcher's own text for the device language, giving "約35M", while
    // title and content are shown as they come.
    data.size = "35";
    std::vector<std::string> calls;
    view->HideTipView();
    view->SetApkUpdateModel(
        data, [&] { calls.push_back("sure"); }, [&] { calls.push_back("cancel"); });

    EXPECT_TRUE(At(TIPS)->isActive());
    EXPECT_EQ(At(TIPS + "/close")->isActive(), c.closeShown);
    EXPECT_EQ(TextAt(TIPS + "/Update/text"), "发现新版本，请更新。");
    EXPECT_EQ(TextAt(TIPS + "/BtnSure/Text"), "下載更新（約35M）");
    EXPECT_EQ(TextAt(TIPS + "/Text"), "新版本");
    ButtonAt(TIPS + "/BtnSure")->Click();
    // Where close is shown, its click still counts after the confirm click, so confirming does not
    // hide the dialog.
    ButtonAt(TIPS + "/close")->Click();  // an inactive close button takes no clicks
    EXPECT_EQ(calls, c.closeShown ? (std::vector<std::string>{"sure", "cancel"})
                                  : (std::vector<std::string>{"sure"}));
  }

  // The last case left the close button visible, so its absence below comes from this call. The
  // texts are fixed ones: the button reads "确定" although the device language is traditional
  // Chinese.
  view->SetApkUpdateSuccess();
  EXPECT_FALSE(At(TIPS + "/close")->isActive());
  EXPECT_EQ(TextAt(TIPS + "/Text"), "提示");
  EXPECT_EQ(TextAt(TIPS + "/BtnSure/Text"), "确定");
}

// Opened a second time before the disable, as the confirm button has already closed it.
TEST_F(UpdateViewTest, AgeTipsOpenFromThePanelAndCloseOnConfirmOrDisable) {
  SetUpScene();
  StartView();
  EXPECT_FALSE(At("popup_layer/agetips")->isActive());
  ButtonAt(PANEL + "/bg/age")->Click();
  EXPECT_TRUE(At("popup_layer/agetips")->isActive());
  ButtonAt("popup_layer/agetips/BtnSure")->Click();
  EXPECT_FALSE(At("popup_layer/agetips")->isActive());
  ButtonAt(PANEL + "/bg/age")->Click();
  view->SetEnabled(false);
  EXPECT_FALSE(At("popup_layer/agetips")->isActive());
}

// The splash decides the notice animation and the launcher's minimum screen time.
TEST_F(UpdateViewTest, SplashPictureChoosesAnimationAndShowTime) {
  // A splash that cannot be decoded must give the same result as none at all: the shorter
  // animation, 3.6 s and the scene's own picture.
  struct Case {
    const char* name;
    Files assets;
    const char* animation;
    float showTime;
    bool splashShown;
  } cases[] = {
      {"without splash", {}, "ani_HealthNotice_Panel", 3.6f, false},
      {"with splash", {{"assets/splash.png", Png(64, 36)}}, "ani_HealthNotice_Panel_1", 5.6f, true},
      {"undecodable splash",
       {{"assets/splash.png", "not a picture"}},
       "ani_HealthNotice_Panel",
       3.6f,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so that the splash of one is not found by the next.
    TempFolder caseDir;
    SetUpPackage(caseDir, c.assets);
    LoadScene(SceneWithoutMgrComponents());
    Ref<SceneObject> mgr = SceneObject::Find("Mgr");
    // A launcher that never starts: only its SHOW_TIME matters here.
    Ref<AddressableUpdater> launcher = mgr->AddComponent<AddressableUpdater>();
    // Done before any frame runs, so the launcher is off when its start would be due. The view
    // still finds it on the same object and sets the time.
    launcher->SetEnabled(false);
    Ref<UpdateView> v = mgr->AddComponent<UpdateView>();
    LogLines log;
    RunUntilImagesSettle();

    EXPECT_EQ(At(NOTICE)->GetComponent<engine::Animation>()->playing(), c.animation);
    EXPECT_FLOAT_EQ(launcher->SHOW_TIME, c.showTime);
    EXPECT_EQ(log.Has("ShowSplashAniAndroid image get!"), c.splashShown);
    EXPECT_EQ(v->m_splashtex != nullptr, c.splashShown);
    if (c.splashShown) {
      // Compares the texture itself and not its size, so the picture shown must be the very one
      // the view holds.
      EXPECT_EQ(ImageAt(NOTICE + "/Image1")->sprite->GetTexture(), v->m_splashtex);
    } else {
      EXPECT_EQ(ImageAt(NOTICE + "/Image1")->sprite->Name(), "splash_default");
    }
    // The cases share one process, so the old objects have to go before the next scene is searched
    // by name. The destroys take effect in the frame that follows, while the application is still
    // set up.
    engine::SceneObject::Destroy(mgr);
    engine::SceneObject::Destroy(SceneObject::Find("Canvas"));
    engine::FrameLoop::Main().RunFrame();
    engine::Application::Reset();
    engine::Prefs::Close();
  }
}

// The three pictures have different sizes, so one put in the wrong place would show. Logo and
// notice picture take their own size, 300 x 120 and 50 x 40, while the 200 x 100 background is
// stretched to 1080 x 1920.
TEST_F(UpdateViewTest, PackageImagesReplaceTheSceneImages) {
  SetUpScene({{"assets/changelogo.png", Png(300, 120)},
              {"assets/updatebg.png", Png(200, 100)},
              {"assets/updatebg1.png", Png(50, 40)}});
  LogLines log;
  StartView();
  EXPECT_TRUE(log.Has("SetLogo "));
  EXPECT_TRUE(log.HasPrefix("ShowSplashAniAndroid "));  // no splash: the read's error follows

  Ref<engine::Image> logo = ImageAt(PANEL + "/bg/img_Title");
  EXPECT_EQ(logo->sprite->GetTexture(), view->m_logotex);
  EXPECT_EQ(At(PANEL + "/bg/img_Title")->GetComponent<engine::UiRect>()->size,
            (engine::Vector2{300, 120}));  // native size
  EXPECT_EQ(ImageAt(PANEL + "/bg/Image")->sprite->GetTexture(), view->m_updatebgtex);
  EXPECT_EQ(At(PANEL + "/bg/Image")->GetComponent<engine::UiRect>()->size,
            (engine::Vector2{1080, 1920}));  // stretched, not native
  EXPECT_EQ(ImageAt(NOTICE + "/Image")->sprite->GetTexture(), view->m_updatebg1tex);
  EXPECT_EQ(At(NOTICE + "/Image")->GetComponent<engine::UiRect>()->size, (engine::Vector2{50, 40}));

  view->CleanView();
  // The fields still point at the textures after CleanView, which is why their state can be asked.
  // The splash field is null because the package has no such file.
  for (const auto& texture : {view->m_logotex, view->m_updatebgtex, view->m_updatebg1tex}) {
    EXPECT_TRUE(texture->IsDestroyed());
  }
  EXPECT_EQ(view->m_splashtex, nullptr);
}

TEST_F(UpdateViewTest, ChangeBackgroundKeepsTheOldOneOnFailure) {
  SetUpScene();
  StartView();
  ASSERT_EQ(view->GetBgName(), "bg_default");
  // Written outside the package, since ChangeBG takes a plain file path.
  WriteFile(dir / "bg/broken.png", "garbage");
  WriteFile(dir / "bg/good.png", Png(320, 180, 10));

  for (const std::string& bad : {dir / "bg/missing.png", dir / "bg/broken.png"}) {
    // A fresh capture for each file, so the message of the first failure cannot stand in for the
    // second.
    LogLines log;
    view->ChangeBG(bad);
    EXPECT_TRUE(log.Has("changeBG,出错")) << bad;
    EXPECT_EQ(view->GetBgName(), "bg_default") << bad;
  }

  LogLines log;
  view->ChangeBG(dir / "bg/good.png");
  EXPECT_TRUE(log.HasPrefix("ChangeBG, 耗时："));
  Ref<engine::Image> bg = ImageAt(PANEL + "/bg/Image");
  EXPECT_EQ(bg->sprite->GetTexture()->Width(), 320);  // the file's own size
  EXPECT_EQ(bg->sprite->GetTexture()->Height(), 180);
  // The new sprite has no name, so it never equals a background file name.
  EXPECT_EQ(view->GetBgName(), "");
  EXPECT_NE(view->GetBgName(), "good.png");
}

TEST_F(UpdateViewTest, BackgroundNameIsErrWithoutTheBackgroundImage) {
  SetUpScene();
  StartView();
  SceneObject::Destroy(At(PANEL + "/bg/Image"));
  // The frame carries out the destroy; the name is asked after it.
  engine::FrameLoop::Main().RunFrame();
  EXPECT_EQ(view->GetBgName(), "err");
  LogLines log;
  // The file does not exist, so an attempt to load it would have logged the failure.
  view->ChangeBG(dir / "anything.png");
  EXPECT_FALSE(log.Has("changeBG,出错"));  // returns before trying
}

}  // namespace
}  // namespace velmor::host
