/*
 * Pins down the life cycle of components by stepping the main frame loop 0.1 seconds at a time and
 * checking what small test components recorded. A probe appends its callbacks to one shared list
 * as tag and callback name, while other components spawn, destroy or run routines from inside a
 * frame. Objects go into the active scene and no teardown removes them, so the list is cleared
 * before each case. Changes asked for during a frame, such as Destroy, are checked both before and
 * after that frame ends.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/core/tests/LogCapture.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine {
namespace {

// Records its life cycle into a shared list, tagged with its name.
class Probe : public Component {
 public:
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    // Counted before the throw, so an Update that fails still shows up in updates.
    ++updates;
    if (throwInUpdate) throw std::runtime_error("update exploded");
  }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

  void Note(const std::string& what) {
    // events is null until the test sets it, which is after AddComponent has already called Awake
    // and OnEnable.
    if (events) events->push_back(tag + ":" + what);
  }

  std::vector<std::string>* events = nullptr;
  std::string tag;
  int updates = 0;
  bool throwInUpdate = false;
  std::string payload = "still readable";
};

// Shared, not per fixture: objects of earlier cases may outlive them when cases share a process.
std::vector<std::string>& Events() {
  // Lives until the process ends, so the pointer kept by a leftover probe stays valid.
  static std::vector<std::string> events;
  return events;
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a fixed step, delays translate into frames: 0.2 seconds is two frames.
    loop.UseFixedStep(0.1);
    events.clear();
  }
  Ref<Probe> MakeProbe(const std::string& name) {
    Ref<Probe> p = CreateObjectWithComponent<Probe>(name);
    p->events = &events;
    p->tag = name;
    return p;
  }
  FrameLoop& loop = FrameLoop::Main();
  std::vector<std::string>& events = Events();
};

TEST_F(ComponentTest, StartRunsInTheNextFrameBeforeTheFirstUpdate) {
  auto obj = SceneObject::Create("Holder");
  Ref<Probe> p = obj->AddComponent<Probe>();
  EXPECT_EQ(p->sceneObject(), obj);
  p->events = &events;
  p->tag = "p";
  // Awake/OnEnable ran inside AddComponent, before events was set: check via Start/Update.
  EXPECT_EQ(p->updates, 0);
  loop.RunFrame();
  EXPECT_EQ(events, std::vector<std::string>{"p:Start"});
  EXPECT_EQ(p->updates, 1);
  loop.RunFrame();
  // Still the one entry: Start is not repeated in the second frame.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(p->updates, 2);
}

class Spawner : public Component {
 public:
  void Update() override {
    // Later frames find spawned set and add no second probe.
    if (!spawned) spawned = sceneObject()->AddComponent<Probe>();
  }
  Ref<Probe> spawned;
};

TEST_F(ComponentTest, ComponentAddedDuringUpdateStartsNextFrame) {
  Ref<Spawner> s = CreateObjectWithComponent<Spawner>("Spawner");
  loop.RunFrame();  // Spawner starts and adds a Probe
  ASSERT_TRUE(s->spawned);
  // The probe joined in the middle of a frame and has to wait for the next one.
  EXPECT_EQ(s->spawned->updates, 0);
  loop.RunFrame();
  EXPECT_EQ(s->spawned->updates, 1);
}

TEST_F(ComponentTest, InactiveOrDisabledComponentsDoNotUpdate) {
  Ref<Probe> p = MakeProbe("A");
  Ref<SceneObject> child = SceneObject::Create("child", p->sceneObject());
  Ref<Probe> c = child->AddComponent<Probe>();
  c->events = &events;
  c->tag = "child";
  loop.RunFrame();
  // Drops the Start entries, so that the final list holds activation changes alone.
  events.clear();
  p->sceneObject()->SetActive(false);
  EXPECT_FALSE(child->activeInTree());
  EXPECT_TRUE(child->isActive());
  loop.RunFrame();
  // Both counts stay at 1 from the first frame: the child stops with its parent although its own
  // flag is still set.
  EXPECT_EQ(p->updates, 1);
  EXPECT_EQ(c->updates, 1);
  p->sceneObject()->SetActive(true);
  c->SetEnabled(false);
  loop.RunFrame();
  EXPECT_EQ(p->updates, 2);
  EXPECT_EQ(c->updates, 1);
  // The parent comes before the child both when switching off and when switching on. The last
  // entry is from SetEnabled, which reports OnDisable while the object itself stays active.
  EXPECT_EQ(events, (std::vector<std::string>{"A:OnDisable", "child:OnDisable", "A:OnEnable",
                                              "child:OnEnable", "child:OnDisable"}));
}

TEST_F(ComponentTest, DestroyTakesEffectAtTheEndOfTheFrame) {
  Ref<Probe> victim = MakeProbe("Victim");
  Ref<SceneObject> obj = victim->sceneObject();
  Ref<SceneObject> child = SceneObject::Create("Inner", obj);

  class Destroyer : public Component {
   public:
    void Update() override {
      if (target && !done) {
        Destroy(target);
        done = true;
        // Read in the same Update as the Destroy call, to show that the target outlives the call.
        aliveRightAfter = target.Alive();
      }
    }
    Ref<SceneObject> target;
    bool done = false;
    bool aliveRightAfter = false;
  };
  Ref<Destroyer> d = CreateObjectWithComponent<Destroyer>("Destroyer");
  d->target = obj;
  loop.RunFrame();
  EXPECT_TRUE(d->aliveRightAfter);
  EXPECT_FALSE(obj.Alive());
  EXPECT_FALSE(victim.Alive());
  EXPECT_FALSE(child.Alive());
  EXPECT_FALSE(SceneObject::Find("Victim"));
  // A destroyed component is not freed while a Ref holds it, so its fields can still be read
  // though Alive is false.
  EXPECT_EQ(victim->payload, "still readable");
  // Start is listed because the victim lived through its first frame; OnDisable comes before
  // OnDestroy.
  EXPECT_EQ(events,
            (std::vector<std::string>{"Victim:Start", "Victim:OnDisable", "Victim:OnDestroy"}));
  Destroy(obj);  // again: nothing happens
  loop.RunFrame();
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(ComponentTest, DestroyingOneComponentLeavesItsObject) {
  Ref<Probe> p = MakeProbe("Keep");
  Ref<Probe> second = p->sceneObject()->AddComponent<Probe>();
  // The explicit Ref<Component> selects the overload that destroys a single component.
  Destroy(Ref<Component>(p));
  EXPECT_TRUE(p.Alive());
  loop.RunFrame();
  EXPECT_FALSE(p.Alive());
  EXPECT_TRUE(p->sceneObject().Alive());
  // The destroyed probe was added first, so getting second shows that the lookup passes over it.
  EXPECT_EQ(p->sceneObject()->GetComponent<Probe>(), second);
}

class Looper : public Component {
 public:
  Routine Count() {
    for (;;) {
      ++ticks;
      // Suspends until the next frame, so each resume adds one tick.
      co_yield nullptr;
    }
  }
  Routine Wait() {
    co_yield WaitSeconds{0.3};
    ++afterWait;
  }
  int ticks = 0;
  int afterWait = 0;
};

TEST_F(ComponentTest, RoutinesStopWhenStoppedOrWhenTheOwnerIsDestroyed) {
  Ref<Looper> a = CreateObjectWithComponent<Looper>("A");
  RoutineHandle h = a->StartRoutine(a->Count());
  a->StartRoutine(a->Wait());
  loop.RunFrames(2);
  // StartRoutine runs the first step itself: one tick at the start plus one in each of two frames
  // makes 3.
  EXPECT_EQ(a->ticks, 3);
  a->StopRoutine(h);
  loop.RunFrames(3);
  EXPECT_EQ(a->ticks, 3);
  // Stopping h left the other routine alone, and its 0.3 seconds ended within these five frames.
  EXPECT_EQ(a->afterWait, 1);

  Ref<Looper> b = CreateObjectWithComponent<Looper>("B");
  b->StartRoutine(b->Count());
  b->StartRoutine(b->Wait());
  Destroy(b->sceneObject());
  loop.RunFrame();  // the routine still steps in the frame of the Destroy call
  const int ticks = b->ticks;
  loop.RunFrames(5);
  EXPECT_EQ(b->ticks, ticks);
  // The owner was gone after one frame, about 0.1 of the 0.3 seconds, so the wait never finished.
  EXPECT_EQ(b->afterWait, 0);
  EXPECT_FALSE(b->StartRoutine(b->Count()));  // a destroyed component starts nothing

  Ref<Looper> c = CreateObjectWithComponent<Looper>("C");
  c->StartRoutine(c->Count());
  c->StartRoutine(c->Count());
  c->StopAllRoutines();
  loop.RunFrames(2);
  // One tick from each StartRoutine call; the stop came before any frame could add more.
  EXPECT_EQ(c->ticks, 2);
}

TEST_F(ComponentTest, InvokeCallsTheRegisteredMethodAfterGameTime) {
  testing::LogCapture errors(LogType::Error);
  Ref<Probe> p = MakeProbe("Mgr");
  std::vector<std::string> calls;
  p->RegisterMethod("InvokeDelayAction",
                    [&] { calls.push_back("delay " + std::to_string(Time::frameCount())); });
  p->RegisterMethod("Other", [&] { calls.push_back("other"); });
  const auto f = Time::frameCount();
  p->Invoke("InvokeDelayAction", 0.2);
  p->Invoke("InvokeDelayAction", 0.5);
  p->Invoke("Other", 0.1);
  p->Invoke("Missing", 0.1);
  EXPECT_TRUE(p->IsInvoking("InvokeDelayAction"));
  p->CancelInvoke("Other");
  loop.RunFrames(5);
  // Counted from frame f, 0.2 seconds falls due at f + 2 and 0.5 at f + 5. The second call with
  // the same name did not replace the first, and Other was cancelled before its frame.
  EXPECT_EQ(calls, (std::vector<std::string>{"delay " + std::to_string(f + 2),
                                             "delay " + std::to_string(f + 5)}));
  EXPECT_FALSE(p->IsInvoking("InvokeDelayAction"));
  // Only the unregistered name is logged as an error; the cancelled call leaves no line.
  ASSERT_EQ(errors.lines.size(), 1u);
  EXPECT_NE(errors.lines[0].find("Missing"), std::string::npos);

  // Pending invokes of a destroyed component never run.
  p->Invoke("InvokeDelayAction", 0.2);
  Destroy(p->sceneObject());
  loop.RunFrames(4);
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ComponentTest, ExceptionInUpdateIsLoggedAndOthersStillRun) {
  testing::LogCapture exceptions(LogType::Exception);
  Ref<Probe> bad = MakeProbe("Bad");
  bad->throwInUpdate = true;
  Ref<Probe> good = MakeProbe("Good");
  loop.RunFrames(2);
  EXPECT_EQ(good->updates, 2);
  // An exception does not disable the component: it is updated, and logged, again in the second
  // frame.
  EXPECT_EQ(bad->updates, 2);
  ASSERT_EQ(exceptions.lines.size(), 2u);
  EXPECT_NE(exceptions.lines[0].find("update exploded"), std::string::npos);
}

TEST_F(ComponentTest, FindAndFindChildWalkTheHierarchy) {
  Ref<SceneObject> canvas = SceneObject::Create("Canvas");
  Ref<SceneObject> bg = SceneObject::Create("bg", canvas);
  Ref<SceneObject> node = SceneObject::Create("LoadingNode", bg);
  Ref<SceneObject> slider = SceneObject::Create("Slider", node);
  Ref<Probe> probe = slider->AddComponent<Probe>();

  struct Case {
    const char* query;
    Ref<SceneObject> expected;
  };
  // A bare name is found at any depth, while a path must start at a root and match at each step.
  // The empty query finds nothing.
  for (const Case& c : {Case{"Slider", slider}, Case{"Canvas/bg/LoadingNode", node},
                        Case{"Canvas/nope", {}}, Case{"", {}}}) {
    EXPECT_EQ(SceneObject::Find(c.query), c.expected) << c.query;
  }
  EXPECT_EQ(canvas->FindChild("bg/LoadingNode/Slider"), slider);
  EXPECT_FALSE(canvas->FindChild("bg/Missing/Slider"));
  EXPECT_EQ(canvas->FindComponentBelow<Probe>(), probe);

  node->SetActive(false);
  EXPECT_FALSE(SceneObject::Find("Slider"));                      // inactive: not found globally
  EXPECT_EQ(canvas->FindChild("bg/LoadingNode/Slider"), slider);  // but by child path
  // The search stops at the inactive LoadingNode, so the probe below it counts only with
  // includeInactive.
  EXPECT_FALSE(canvas->FindComponentBelow<Probe>());
  EXPECT_EQ(canvas->FindComponentBelow<Probe>(true), probe);
  // Slider is a descendant of canvas, so this move would close the hierarchy into a loop.
  EXPECT_THROW(canvas->SetParent(slider), std::invalid_argument);
}

TEST_F(ComponentTest, EmptyReferenceReadsAsGoneAndThrowsOnUse) {
  Ref<Probe> none;
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.Empty());
  // An empty Ref throws on use, unlike a Ref to a destroyed component, which can still be read.
  EXPECT_THROW(none->Update(), std::logic_error);
}

}  // namespace
}  // namespace velmor::engine
