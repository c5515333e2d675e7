// The splash, the package images and the background change of the launcher screen.

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

#include "engine/app/Application.h"
#include "engine/app/FileSystem.h"
#include "engine/core/Time.h"
#include "engine/http/HttpClient.h"
#include "engine/image/ImageDecoder.h"
#include "engine/image/Sprite.h"
#include "engine/log/Log.h"
#include "engine/ui/Animation.h"
#include "engine/ui/Image.h"
#include "host/ui/LauncherLink.h"
#include "host/ui/UpdateView.h"

namespace velmor::host {

using engine::HttpClient;
using engine::HttpRequest;
using engine::HttpResult;
using engine::Log;
using engine::Ref;
using engine::SceneObject;
using engine::image::Sprite;
using engine::image::Texture;

namespace {

// Given to the launcher only when the package brings its own splash picture; otherwise the
// launcher's SHOW_TIME is left alone.
constexpr float SPLASH_SHOW_TIME = 5.6f;

// A sent request for a file of the package's asset folder ("!/assets/NAME"), or nullptr (logged
// under label) when it could not even start.
std::shared_ptr<HttpRequest> RequestPackageImage(const char* suffix, const char* label) {
  std::shared_ptr<HttpRequest> request =
      HttpClient::Get("jar:file://" + engine::Application::dataPath() + suffix);
  try {
    // Only a failure to start throws here. One that happens during the transfer shows up later in
    // result(), which PackageImage checks.
    request->Send();
  } catch (const std::exception& e) {
    Log::Info(std::string(label) + e.what());
    return nullptr;
  }
  return request;
}

// The picture of a finished request; nullptr when it failed or does not decode.
std::shared_ptr<Texture> PackageImage(const HttpRequest& request, const char* label,
                                      const char* name) {
  // Has to run after the caller's co_yield, when the result is known. A failed request is not
  // logged here because the caller has just logged its error text.
  if (request.result() != HttpResult::Success) return nullptr;
  try {
    return engine::image::ImageDecoder::Decode(request.data(), name);
  } catch (const std::exception& e) {
    Log::Warning(std::string(label) + e.what());
    return nullptr;
  }
}

// Returns null without logging when the parent, the child or the image element is missing; Show
// accepts that and does nothing.
Ref<engine::Image> ImageAt(const Ref<SceneObject>& parent, const char* path) {
  if (!parent) return {};
  Ref<SceneObject> object = parent->FindChild(path);
  if (!object) return {};
  return object->GetComponent<engine::Image>();
}

// Shows texture as a whole-picture sprite with a centred pivot and no name.
void Show(const Ref<engine::Image>& image, const std::shared_ptr<Texture>& texture,
          bool nativeSize) {
  if (!image) return;
  image->sprite = Sprite::Create(texture);
  // The native size comes from the sprite, so the sprite has to be assigned first.
  if (nativeSize) image->SetNativeSize();
}

}  // namespace

// The four requests run independently and may finish in any order. That works because each routine
// fills its own texture member and its own image element.
void UpdateView::ShowSplashAni() {
  StartRoutine(ShowSplashAniAndroid());
  StartRoutine(SetLogo());
  StartRoutine(SetUpdateBgAndroid());
  StartRoutine(SetUpdateBg1Android());
}

engine::Routine UpdateView::ShowSplashAniAndroid() {
  static constexpr const char* LABEL = "ShowSplashAniAndroid ";
  // The default is replaced only after a splash picture has been decoded, so a failure at any
  // stage still plays the plain notice animation.
  std::string animation = "ani_HealthNotice_Panel";
  std::shared_ptr<HttpRequest> request = RequestPackageImage("!/assets/splash.png", LABEL);
  if (request) {
    // Suspends the routine until the request is finished. Objects may disappear meanwhile, so
    // notice_panel is checked after this point and not before.
    co_yield request;
    Log::Info(LABEL + request->error());
    if (std::shared_ptr<Texture> texture = PackageImage(*request, LABEL, "splash.png")) {
      Log::Info("ShowSplashAniAndroid image get!");
      Show(ImageAt(notice_panel, "Image1"), texture, false);
      // The member keeps the texture within reach of CleanView, which destroys it. The other three
      // routines store theirs for the same reason.
      m_splashtex = texture;
      animation = "ani_HealthNotice_Panel_1";
      // A missing launcher costs only the longer display time; the animation below plays all the
      // same.
      if (!LauncherLink::SetShowTime(sceneObject(), SPLASH_SHOW_TIME)) {
        Log::Warning("ShowSplashAniAndroid: no launcher beside the view to take SHOW_TIME");
      }
    }
  }
  if (notice_panel) {
    if (Ref<engine::Animation> anim = notice_panel->GetComponent<engine::Animation>()) {
      anim->Play(animation);
    }
  }
}

// Replaces the logo if the package has a picture for it, and otherwise leaves the scene's own. The
// element is resized to the picture, so logos of different proportions are not stretched.
engine::Routine UpdateView::SetLogo() {
  static constexpr const char* LABEL = "SetLogo ";
  std::shared_ptr<HttpRequest> request = RequestPackageImage("!/assets/changelogo.png", LABEL);
  if (!request) co_return;
  co_yield request;
  Log::Info(LABEL + request->error());
  if (std::shared_ptr<Texture> texture = PackageImage(*request, LABEL, "changelogo.png")) {
    m_logotex = texture;
    Show(ImageAt(updateView, "bg/img_Title"), texture, true);
  }
}

engine::Routine UpdateView::SetUpdateBgAndroid() {
  static constexpr const char* LABEL = "SetUpdateBgAndroid ";
  std::shared_ptr<HttpRequest> request = RequestPackageImage("!/assets/updatebg.png", LABEL);
  if (!request) co_return;
  co_yield request;
  Log::Info(LABEL + request->error());
  if (std::shared_ptr<Texture> texture = PackageImage(*request, LABEL, "updatebg.png")) {
    m_updatebgtex = texture;
    // Keeps the element's size, so the picture fills the area laid out in the scene. ChangeBG sets
    // the sprite of this same element, so whichever of the two finishes last stays visible.
    Show(ImageAt(updateView, "bg/Image"), texture, false);
  }
}

engine::Routine UpdateView::SetUpdateBg1Android() {
  static constexpr const char* LABEL = "SetUpdateBg1Android ";
  std::shared_ptr<HttpRequest> request = RequestPackageImage("!/assets/updatebg1.png", LABEL);
  if (!request) co_return;
  co_yield request;
  Log::Info(LABEL + request->error());
  if (std::shared_ptr<Texture> texture = PackageImage(*request, LABEL, "updatebg1.png")) {
    m_updatebg1tex = texture;
    // This picture belongs to the health notice and not to the update panel, and it brings its own
    // size.
    Show(ImageAt(notice_panel, "Image"), texture, true);
  }
}

void UpdateView::RefindUpdatePanel() {
  // A panel that is still alive is kept, which makes the call cheap enough to open every
  // background operation.
  if (updateView) return;
  ui_layer = SceneObject::Find("Canvas/ui_layer");
  // Renews only the layer and the panel; the label, bar and button references stay as
  // InitUpdatePanel set them.
  updateView = ui_layer ? ui_layer->FindChild("updatePanel") : Ref<SceneObject>();
}

// "err" stands for every failure, but only a missing image or sprite is logged.
std::string UpdateView::GetBgName() {
  RefindUpdatePanel();
  if (!updateView) return "err";
  Ref<SceneObject> bg = updateView->FindChild("bg/Image");
  if (!bg) return "err";
  Ref<engine::Image> image = bg->GetComponent<engine::Image>();
  if (!image || !image->sprite) {
    Log::Error("GetBgName,出错");
    return "err";
  }
  return image->sprite->Name();
}

// Reads and decodes before it returns, so the caller waits for the whole change. The sprite is
// assigned last, so an exception from any earlier step reaches the single catch with the old
// background still showing.
void UpdateView::ChangeBG(const std::string& bgNamePath) {
  RefindUpdatePanel();
  if (!updateView) return;
  Ref<SceneObject> bg = updateView->FindChild("bg/Image");
  if (!bg) return;
  double started = engine::Time::realTime();
  try {
    std::vector<std::uint8_t> bytes = ReadFile(bgNamePath);
    // The decoder gives the picture the file's own size, whatever size it was made with.
    // A small file may describe a huge picture: the side limit refuses it from the header.
    std::shared_ptr<Texture> texture = engine::image::ImageDecoder::Decode(
        bytes, {}, engine::Application::settings().backgroundMaxSide);
    Ref<engine::Image> image = bg->GetComponent<engine::Image>();
    // Thrown to take the same path as an unreadable or undecodable file.
    if (!image) throw std::runtime_error("\"bg/Image\" has no image element");
    image->sprite = Sprite::Create(texture);
    Log::Warning(fmt::format("ChangeBG, 耗时：{}", engine::Time::realTime() - started));
  } catch (const std::exception& e) {
    Log::Warning(fmt::format("ChangeBG: {}", e.what()));
    Log::Error("changeBG,出错");
  }
}

std::vector<std::uint8_t> UpdateView::ReadFile(const std::string& filePath) {
  std::string error;
  std::optional<std::vector<std::uint8_t>> bytes =
      engine::FileSystem::ReadAllBytes(filePath, &error);
  // Only an empty optional counts as failure; an empty vector inside it is returned like any other
  // content.
  if (!bytes) throw std::runtime_error("cannot read \"" + filePath + "\": " + error);
  // Dereferencing the optional gives an lvalue, which a plain return would copy; the move hands
  // over the buffer instead.
  return std::move(*bytes);
}

}  // namespace velmor::host
