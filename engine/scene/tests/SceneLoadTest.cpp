/*
 * Checks scene loading from JSON text: building objects, resolving references between them,
 * activation, unloading and error messages. LoadScene builds the objects at once and throws on bad
 * input, while the objects wake in a later frame, once the load is allowed to activate. The two
 * test components are made from their type names, so both are registered before a scene is loaded.
 * What they report goes to a global list or into their own fields.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneLoadContext.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine {
namespace {

// Global because the loader creates the components and wakes them itself, which leaves a test no
// moment to hand them a list.
std::vector<std::string> gEvents;

class Label : public Component {
 public:
  void Deserialize(const nlohmann::json& fields, SceneLoadContext&) override {
    text = fields.value("text", std::string());
  }
  void Awake() override { gEvents.push_back("Awake " + sceneObject()->name()); }
  void Start() override { gEvents.push_back("Start " + sceneObject()->name()); }
  void OnDestroy() override { gEvents.push_back("OnDestroy " + sceneObject()->name()); }
  std::string text;
};

class Manager : public Component {
 public:
  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override {
    downLoad = ctx.ObjectField(fields, "downLoad");
    // The label is optional; without the field the reference stays empty and Awake records an
    // empty text.
    if (fields.contains("label"))
      label = ctx.GetComponent<Label>(fields.at("label").get<std::string>());
    retries = fields.value("retries", 0);  // a wrong type throws: reported with its place
  }
  void Awake() override {
    // Every reference resolved before any Awake of the scene.
    labelTextAtAwake = label ? label->text : "";
  }
  Ref<SceneObject> downLoad;
  Ref<Label> label;
  int retries = 0;
  std::string labelTextAtAwake;
};

class SceneLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop.UseFixedStep(0.1);
    ComponentRegistry::Register<Label>("Label");
    ComponentRegistry::Register<Manager>("Manager");
    gEvents.clear();
  }
  SceneManager& scenes = SceneManager::Instance();
  FrameLoop& loop = FrameLoop::Main();
};

// Mgr comes first but refers to objects listed after it, so its paths can only resolve once the
// whole tree is built. The downLoad object is inactive, which must not stop a path from finding
// it.
const char* kLauncher = R"({
  "objects": [
    { "name": "Mgr", "components": [
        { "type": "Manager", "fields": { "downLoad": "Canvas/bg/downLoad", "label": "Canvas/bg",
                                         "retries": 3 } } ] },
    { "name": "Canvas", "children": [
        { "name": "bg", "components": [ { "type": "Label", "fields": { "text": "hello" } } ],
          "children": [ { "name": "downLoad", "active": false } ] } ] }
  ]
})";

const char* kGame = R"({
  "objects": [ { "name": "Game", "components": [ { "type": "Label" } ] } ]
})";

TEST_F(SceneLoadTest, FieldsResolveByPathBeforeAwake) {
  auto op = scenes.LoadScene("launcher", kLauncher, true);
  // Even with immediate activation allowed, the load finishes in the next frame, not inside
  // LoadScene.
  EXPECT_FALSE(op->IsDone());
  EXPECT_FALSE(SceneObject::Find("Mgr"));  // built, not yet active
  loop.RunFrame();
  ASSERT_TRUE(op->IsDone());
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  Ref<Manager> mgr = SceneObject::Find("Mgr")->GetComponent<Manager>();
  ASSERT_TRUE(mgr);
  EXPECT_EQ(mgr->retries, 3);
  // Mgr precedes the label in the scene text, yet its Awake already saw the label's deserialized
  // text.
  EXPECT_EQ(mgr->labelTextAtAwake, "hello");
  ASSERT_FALSE(mgr->downLoad.Empty());
  EXPECT_EQ(mgr->downLoad->name(), "downLoad");
  EXPECT_FALSE(mgr->downLoad->isActive());
  EXPECT_EQ(scenes.GetActiveScene().name(), "launcher");
}

TEST_F(SceneLoadTest, DeferredActivationKeepsObjectsMarkedToStay) {
  loop.RunFrame();
  scenes.LoadScene("launcher", kLauncher, true);
  loop.RunFrames(2);
  Ref<SceneObject> canvas = SceneObject::Find("Canvas");
  Ref<SceneObject> mgr = SceneObject::Find("Mgr");
  // Goes into the active scene, launcher, and so is unloaded with it although no scene text
  // mentions it.
  Ref<SceneObject> runtime = SceneObject::Create("MadeAtRuntime");
  KeepAcrossSceneLoads(canvas);
  // Forgets what the launcher scene reported, so the later checks see only the effects of the
  // second load.
  gEvents.clear();

  auto op = scenes.LoadScene("GameScene", kGame, false);
  bool completed = false;
  // IsDone is read inside the callback, to show that the operation already counts as done when
  // listeners are told.
  op->OnCompleted([&](SceneLoadOperation& done) { completed = done.IsDone(); });
  loop.RunFrames(5);
  EXPECT_FALSE(op->IsDone());
  // Without permission to activate, progress waits at 0.9 however many frames pass, and the old
  // scene stays alive.
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  EXPECT_TRUE(mgr.Alive());
  EXPECT_FALSE(SceneObject::Find("Game"));
  EXPECT_TRUE(gEvents.empty());  // nothing of the waiting scene has woken

  op->Activate();
  loop.RunFrame();
  EXPECT_TRUE(op->IsDone());
  EXPECT_TRUE(completed);
  EXPECT_FALSE(mgr.Alive());
  EXPECT_FALSE(runtime.Alive());
  EXPECT_TRUE(canvas.Alive());
  EXPECT_EQ(SceneObject::Find("Canvas/bg"), canvas->FindChild("bg"));
  EXPECT_TRUE(SceneObject::Find("Game"));
  // The exact list also shows that the label on bg was not destroyed: it went along with the kept
  // canvas. Awake and Start of the new object both fall within the one frame after Activate.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"Awake Game", "Start Game"}));
  EXPECT_EQ(scenes.GetActiveScene().name(), "GameScene");
}

TEST_F(SceneLoadTest, ErrorsNameTheSceneAndWhatIsWrong) {
  struct Case {
    const char* json;
    const char* expected;  // part of the message
  };
  // The retries case fails inside Manager::Deserialize with an exception of the JSON library, and
  // must still arrive as a SceneFormatError naming the component. The last case shows that a
  // nested object is named by its path, A/B.
  const Case cases[] = {
      {"{ not json", "not valid JSON"},
      {"[]", "top level must be a JSON object"},
      {R"({"objects": [ {"active": true} ]})", "\"name\" must be a non-empty text"},
      {R"({"objects": [ {"name": "A", "components": [ {"type": "Nope"} ]} ]})",
       "object \"A\"... unknown component type \"Nope\""},
      {R"({"objects": [ {"name": "A", "components": [
          {"type": "Manager", "fields": {"downLoad": "Canvas/missing"}} ]} ]})",
       "no object at path \"Canvas/missing\""},
      {R"({"objects": [ {"name": "A", "components": [
          {"type": "Manager", "fields": {"retries": "three"}} ]} ]})",
       "component \"Manager\""},
      {R"({"objects": [ {"name": "A", "children": [ {"name": "B", "active": 1} ]} ]})",
       "object \"A/B\": \"active\" must be true or false"},
  };
  for (const Case& c : cases) {
    try {
      // The error must come from this call itself, with no frame run.
      scenes.LoadScene("broken.json", c.json, true);
      ADD_FAILURE() << "no error for " << c.json;
    } catch (const SceneFormatError& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("scene \"broken.json\""), std::string::npos) << message;
      std::string expected = c.expected;
      // "x... y": both parts, in order.
      std::size_t dots = expected.find("...");
      // For the Nope case this looks up the part before the dots, object "A". Without dots the
      // position is npos, and substr then yields the whole expected text.
      std::size_t at = message.find(expected.substr(0, dots));
      EXPECT_NE(at, std::string::npos) << message;
      if (dots != std::string::npos) {
        // Skips the three dots and searches from the first match onward, so the parts must appear
        // in that order.
        EXPECT_NE(message.find(expected.substr(dots + 3), at), std::string::npos) << message;
      }
    }
  }
  loop.RunFrame();
  EXPECT_FALSE(SceneObject::Find("A"));  // nothing of a failed scene stays
}

}  // namespace
}  // namespace velmor::engine
