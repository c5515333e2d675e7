/*
 * Checks both directions of the page link: calls out through the installed binding, and deliveries
 * back to a component in the scene. The binding is process-wide state, so the first test installs
 * an empty one at its start and again at its end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/tests/LogCapture.h"
#include "engine/page/LocalPageFunctions.h"
#include "engine/page/PageEntryPoints.h"
#include "engine/page/PageFunctions.h"
#include "engine/scene/Component.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine::page {
namespace {

TEST(PageFunctionsTest, LocalBindingHasOnlyTheFunctionsGivenALocalBehaviour) {
  PageFunctions::Install(nullptr);
  LocalPageFunctions* local = PageFunctions::Local();
  ASSERT_NE(local, nullptr);
  try {
    PageFunctions::Current().Call("JB_Nothing", {});
    // Reached only if Call returned; without it a silent success would pass the test.
    FAIL() << "expected a missing function";
  } catch (const MissingPageFunctionError& e) {
    EXPECT_EQ(e.function(), "JB_Nothing");
    EXPECT_NE(std::string(e.what()).find("JB_Nothing"), std::string::npos);
  }
  // With 21 as its argument the behaviour returns 42, which shows that arguments and result both
  // pass through the binding.
  local->Define("Twice", [](const std::vector<PageValue>& args) {
    return PageValue(PageInt(args.at(0)) * 2);
  });
  EXPECT_EQ(PageFunctions::Current().Call("Twice", {std::int32_t{21}}), PageValue(42));
  // nullptr turns into an empty Behaviour, which removes the entry instead of storing it.
  local->Define("Twice", nullptr);
  EXPECT_FALSE(local->IsDefined("Twice"));
  EXPECT_THROW(PageFunctions::Current().Call("Twice", {1}), MissingPageFunctionError);
  // What a behaviour throws passes on as it is.
  local->Define("Boom", [](const std::vector<PageValue>&) -> PageValue {
    throw std::invalid_argument("bad");
  });
  EXPECT_THROW(PageFunctions::Current().Call("Boom", {}), std::invalid_argument);

  // Another binding replaces the local one; clearing it brings back a fresh local one.
  struct Page : PageFunctions {
    // Echoes the name it was called with, so the result proves that this binding answered.
    PageValue Call(std::string_view name, const std::vector<PageValue>&) override {
      return std::string(name);
    }
  };
  PageFunctions::Install(std::make_shared<Page>());
  EXPECT_EQ(PageFunctions::Local(), nullptr);
  EXPECT_EQ(PageText(PageFunctions::Current().Call("Any", {})), "Any");
  PageFunctions::Install(nullptr);
  ASSERT_NE(PageFunctions::Local(), nullptr);
  // "Boom" was defined on the first local binding, which was dropped when Page was installed.
  EXPECT_FALSE(PageFunctions::Local()->IsDefined("Boom"));
}

// Accepts two entries and refuses the rest. "Take" records the text it was given; "Die" destroys
// its own object and then throws, so one call tests both the component being kept alive and the
// exception being stopped.
class Receiver : public Component, public PageReceiver {
 public:
  bool ReceivePageCall(std::string_view entry, const PageValue& arg) override {
    if (entry == "Die") {
      Destroy(sceneObject());
      throw std::runtime_error("died on purpose");
    }
    if (entry != "Take") return false;
    got.push_back(PageText(arg));
    return true;
  }
  std::vector<std::string> got;
};

TEST(PageEntryPointsTest, DeliversToTheNamedObjectAndStopsWhatAnEntryPointThrows) {
  FrameLoop::Main().UseFixedStep(0.1);
  Ref<Receiver> r = CreateObjectWithComponent<Receiver>("Handler");
  testing::LogCapture warnings(LogType::Warning);
  testing::LogCapture exceptions(LogType::Exception);
  EXPECT_TRUE(PageEntryPoints::Deliver("Handler", "Take", std::string("x")));
  EXPECT_EQ(r->got, std::vector<std::string>{"x"});
  EXPECT_FALSE(PageEntryPoints::Deliver("Handler", "Other"));
  EXPECT_FALSE(PageEntryPoints::Deliver("Nobody", "Take"));
  // One warning for the unknown entry on an existing object and one for the unknown object.
  EXPECT_EQ(warnings.lines.size(), 2u);
  // True although the entry threw: the call had reached its receiver.
  EXPECT_TRUE(PageEntryPoints::Deliver("Handler", "Die"));
  ASSERT_EQ(exceptions.lines.size(), 1u);
  EXPECT_NE(exceptions.lines[0].find("died on purpose"), std::string::npos);
  // After this frame the destroyed object can no longer be found by name, so the late delivery
  // fails.
  FrameLoop::Main().RunFrame();
  EXPECT_FALSE(PageEntryPoints::Deliver("Handler", "Take", std::string("late")));
}

}  // namespace
}  // namespace velmor::engine::page
