/*
 * Runs the sample package's own launcher scene from start to settled pictures, once from the
 * folder and once from the zip. The application is set up on the package, the component types are
 * registered, and the scene text is read through the package and loaded. The test then checks the
 * objects and references the scene provides, lets the view finish its picture reads, and checks
 * what the view found, chose and displays.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/prefs/Prefs.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Animation.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSnapshot.h"
#include "host/launcher/AddressableUpdater.h"
#include "host/ui/AotCanvasScalerMatchReso.h"
#include "host/ui/AotResolutionFitRoot.h"
#include "host/ui/UpdateView.h"
#include "host/ui/tests/ViewFixture.h"
#include "velmor/SamplePaths.h"

namespace velmor::host {
namespace {

using engine::Ref;
using engine::SceneObject;

// The parameter is the path of a built package.
class LauncherSceneTest : public ::testing::TestWithParam<const char*> {};

// The sample package as built, folder and zip: its launcher scene loads with every object the
// launcher and the view look for, and the view's start runs against it.
TEST_P(LauncherSceneTest, SampleLauncherSceneStartsTheView) {
  // Inside this namespace testing means velmor::host::testing, the fixture helpers; gtest's own
  // namespace is written ::testing. The folder holds just the data directory, as the package
  // already exists.
  testing::TempFolder dir;
  engine::DeviceProfile profile;
  profile.dataDirectory = dir / "data";
  profile.systemLanguage = "en";
  engine::Application::Setup(engine::ApplicationPackage::Open(GetParam()), profile);
  engine::Prefs::Open(profile.dataDirectory);
  engine::HttpClient::SetMainQueue(engine::FrameLoop::Main().Queue());
  engine::FrameLoop::Main().UseFixedStep(1.0 / 30.0);
  // The scene names its components by type, so these registrations have to be done before
  // LoadScene.
  engine::UiComponents::Register();
  UpdateView::Register();
  AddressableUpdater::Register();
  AotCanvasScalerMatchReso::Register();
  AotResolutionFitRoot::Register();

  // Read through the package and not from the source tree, so the zip form is exercised too.
  std::optional<std::string> scene =
      engine::Application::package()->LoadResourceText("LauncherScene");
  ASSERT_TRUE(scene.has_value());
  testing::LoadScene(*scene);

  for (const char* name : {"Mgr", "EventSystem", "Directional Light", "Canvas", "Camera",
                           "Canvas/ui_layer", "Canvas/popup_layer"}) {
    EXPECT_TRUE(SceneObject::Find(name)) << name;
  }
  Ref<SceneObject> mgr = SceneObject::Find("Mgr");
  Ref<UpdateView> view = mgr->GetComponent<UpdateView>();
  Ref<AddressableUpdater> launcher = mgr->GetComponent<AddressableUpdater>();
  // ASSERT, because both are dereferenced below.
  ASSERT_TRUE(view);
  ASSERT_TRUE(launcher);
  // Both fields are references written in the scene; comparing them with the found objects shows
  // that they were resolved to the right ones.
  EXPECT_EQ(launcher->mgr, mgr);
  EXPECT_EQ(launcher->downLoad,
            SceneObject::Find("Canvas")->FindChild("ui_layer/updatePanel/downLoad"));
  EXPECT_FALSE(launcher->downLoad->isActive());
  Ref<engine::CanvasScaler> scaler =
      SceneObject::Find("Canvas")->GetComponent<engine::CanvasScaler>();
  EXPECT_EQ(scaler->referenceResolution, (engine::Vector2{1080, 1920}));
  EXPECT_TRUE(SceneObject::Find("Canvas")->GetComponent<AotCanvasScalerMatchReso>());
  // The log viewer's object, under the name the package's settings give.
  EXPECT_TRUE(engine::SceneManager::Instance().GetActiveScene().FindRoot(
      engine::Application::settings().logViewerObjectName));

  // The pictures arrive through real reads, so the checks below hold only after these frames.
  testing::RunUntilImagesSettle();

  // Every object of the view was found.
  EXPECT_TRUE(view->ui_layer && view->popup_layer && view->updateView && view->tipView &&
              view->notice_panel && view->ageTipView);
  EXPECT_TRUE(view->Text_JinDuText && view->progressBar && view->agePromptBtn && view->tipBtn &&
              view->tipText && view->ageSureBtn);
  // Text 7 of the table in English, which follows from the "en" in the profile.
  EXPECT_EQ(view->tipView->FindChild("Text")->GetComponent<engine::Text>()->text,
            "Gentle reminder");
  // The sample carries all four pictures: the splash animation, 5.6 s, and the pictures shown.
  EXPECT_EQ(view->notice_panel->GetComponent<engine::Animation>()->playing(),
            "ani_HealthNotice_Panel_1");
  // The view sets this on the launcher beside it; without a splash picture it would be 3.6.
  EXPECT_FLOAT_EQ(launcher->SHOW_TIME, 5.6f);
  for (const auto& texture :
       {view->m_splashtex, view->m_logotex, view->m_updatebgtex, view->m_updatebg1tex}) {
    ASSERT_NE(texture, nullptr);
  }
  EXPECT_EQ(view->m_updatebgtex->Width(), 1080);
  auto shown = engine::UiSnapshot::Take();
  auto logo = engine::UiSnapshot::Find(shown, "Canvas/ui_layer/updatePanel/bg/img_Title");
  ASSERT_TRUE(logo);
  // The logo takes the size of its texture, so the expected size is read from the texture and not
  // written as numbers.
  EXPECT_EQ(logo->size, (engine::Vector2{static_cast<float>(view->m_logotex->Width()),
                                         static_cast<float>(view->m_logotex->Height())}));
  // The match is on the dump's exact wording, so a change of its format shows up here; on failure
  // the whole dump is printed.
  std::string dump = engine::UiSnapshot::Dump();
  EXPECT_NE(dump.find("Canvas/ui_layer/updatePanel/bg/Image [1080 x 1920] image=\"\" (1080 x 1920) "
                      "texture=\"updatebg.png\""),
            std::string::npos)
      << dump;
}

// The name comes from the position, so the folder must stay first in the list.
INSTANTIATE_TEST_SUITE_P(Forms, LauncherSceneTest,
                         ::testing::Values(VELMOR_SAMPLE_PACKAGE_DIR, VELMOR_SAMPLE_PACKAGE_ZIP),
                         [](const auto& info) { return info.index == 0 ? "Folder" : "Zip"; });

}  // namespace
}  // namespace velmor::host
