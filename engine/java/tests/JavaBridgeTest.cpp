// The Java bridge against a real JVM (one per test process).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/java/JavaBridge.h"
#include "engine/java/JavaError.h"
#include "engine/java/JavaProxy.h"
#include "engine/java/JavaVm.h"

namespace velmor::engine::java {
namespace {

// The VM is started by the first fixture test that finds none running and is left up for the tests
// after it, so Java state and a call to StopCalls carry over between tests in one process. Only
// the probe class reference is looked up afresh for each test.
class JavaBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The check is needed because a second Start throws JavaError.
    if (!JavaVm::IsRunning()) JavaVm::Start({{VELMOR_ENGINE_JAVA_TEST_JAR}, {}});
    probe_ = JavaBridge::FindClass("com.velmor.enginetest.BridgeProbe");
  }
  JavaClass probe_;
};

TEST_F(JavaBridgeTest, CallsByNameCarryEveryKindBothWays) {
  EXPECT_EQ(JavaBridge::CallStatic<std::int32_t>(probe_, "add", {40, 2}), 42);
  EXPECT_FALSE(JavaBridge::CallStatic<bool>(probe_, "not", {true}));
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "echo", {"text"}), "text");
  EXPECT_TRUE(JavaBridge::CallStatic(probe_, "nothing").IsNone());
  // The same call that gave no value above reads as an empty string here, while a real result of
  // the wrong kind throws, as the last check of this test shows.
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "nothing"), "");
  EXPECT_TRUE(JavaBridge::CallStatic<bool>(probe_, "isNull", {JavaValue()}));

  const JavaObject a = JavaBridge::CallStatic<JavaObject>(probe_, "create", {"a"});
  const JavaObject b = JavaBridge::CallStatic<JavaObject>(probe_, "create", {"b"});
  ASSERT_TRUE(a);
  EXPECT_EQ(JavaBridge::ClassNameOf(a), "com.velmor.enginetest.BridgeProbe");
  EXPECT_EQ(JavaBridge::Call<std::string>(a, "getName"), "a");
  EXPECT_TRUE(JavaBridge::Call(a, "hear", {"one"}).IsNone());
  JavaBridge::Call(a, "hear", {"two"});
  // Both texts come back joined, so the two separate calls reached one and the same Java object.
  EXPECT_EQ(JavaBridge::Call<std::string>(a, "heard"), "one|two");
  EXPECT_EQ(JavaBridge::Call<std::string>(a, "describe", {b}), "a+b");
  EXPECT_FALSE(JavaBridge::CallStatic<bool>(probe_, "isNull", {a}));

  // A copy is its own global reference; the original stays usable after the copy goes.
  { JavaObject copy = a; }
  EXPECT_EQ(JavaBridge::Call<std::string>(a, "getName"), "a");
  // A result of another kind than asked for is an error, not a guess.
  EXPECT_THROW(JavaBridge::CallStatic<std::int32_t>(probe_, "echo", {"x"}), JavaError);
}

TEST_F(JavaBridgeTest, JavaFailuresBecomeCppExceptionsAndAreClearedOnTheJavaSide) {
  // A try block instead of EXPECT_THROW, because the class name, message and full text of the
  // exception are checked too.
  try {
    JavaBridge::CallStatic(probe_, "fail", {"broken 渠道"});
    FAIL() << "no exception";
  } catch (const JavaException& e) {
    EXPECT_EQ(e.ClassName(), "java.lang.IllegalStateException");
    EXPECT_EQ(e.Message(), "broken 渠道");
    // Message() is the bare Java text, while what() also names the call that failed. Searching
    // from the simple class name on passes with or without the package in front.
    EXPECT_NE(std::string(e.what()).find("BridgeProbe.fail"), std::string::npos) << e.what();
  }
  // Nothing is left pending: the next call works.
  EXPECT_EQ(JavaBridge::CallStatic<std::int32_t>(probe_, "add", {1, 2}), 3);

  try {
    JavaBridge::FindClass("com.velmor.NoSuchClass");
    FAIL() << "no exception";
  } catch (const JavaException& e) {
    EXPECT_EQ(e.ClassName(), "java.lang.ClassNotFoundException");
    EXPECT_NE(std::string(e.what()).find("com.velmor.NoSuchClass"), std::string::npos);
  }
  struct Missing {
    const char* method;
    JavaArgs args;
  };
  // Each entry misses for a different reason: unknown name, one argument for two, strings for
  // integers, an integer for a boolean, and an instance method called statically. The lookup
  // therefore has to match name, argument count, kinds and staticness together.
  const Missing missing[] = {{"noSuchMethod", {}}, {"add", {1}}, {"add", {"1", "2"}},
                             {"not", {1}}, {"getName", {}}};  // getName is not static
  for (const Missing& m : missing) {
    try {
      JavaBridge::CallStatic(probe_, m.method, m.args);
      // ADD_FAILURE lets the remaining entries run, where FAIL would return from the test.
      ADD_FAILURE() << m.method;
    } catch (const JavaException& e) {
      EXPECT_EQ(e.ClassName(), "java.lang.NoSuchMethodError") << m.method;
      EXPECT_NE(std::string(e.what()).find(m.method), std::string::npos) << e.what();
    }
  }
  // An empty JavaObject gets its own exception type, so callers can tell it from an exception
  // thrown by Java.
  EXPECT_THROW(JavaBridge::Call(JavaObject(), "getName"), JavaNullObjectError);
  EXPECT_EQ(JavaBridge::CallStatic<std::int32_t>(probe_, "add", {2, 2}), 4);
}

TEST_F(JavaBridgeTest, TextsWithNulChineseAndEmojiCrossByteExactBothWays) {
  // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
  // end after the a.
  const std::string text = std::string("a\0b", 3) + " 渠道号 😀𝄞";
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "echo", {text}), text);
  // Java sees UTF-16: a, NUL, b, space, three ideographs, space, two surrogate pairs.
  EXPECT_EQ(JavaBridge::CallStatic<std::int32_t>(probe_, "length", {text}), 12);
  // A text made on the Java side from code points arrives as the same UTF-8.
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "fromCodePoints", {0x1F600, 0, 0x6E20}),
            std::string("😀\0渠", 8));
}

// A C++ greeter that records what reaches it.
class Greeter : public JavaProxyHandler {
 public:
  // Dispatches on the method name and reads arguments by position; an unknown name answers with an
  // empty value. The lock is held for the whole call since Java may call from several threads, and
  // it is released when greet throws.
  JavaValue Invoke(const std::string& method, const std::vector<JavaValue>& args) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded before the dispatch, so a call that throws is counted as well.
    threads.push_back(std::this_thread::get_id());
    if (method == "greet") {
      if (args[0].As<std::string>() == "boom") throw std::runtime_error("greeter broke: 坏");
      std::string text;
      // The first argument is repeated as often as the second says, and the third adds an
      // exclamation mark: "吴", 2, true gives "吴吴!".
      for (int i = 0; i < args[1].As<std::int32_t>(); ++i) text += args[0].As<std::string>();
      return args[2].As<bool>() ? text + "!" : text;
    }
    if (method == "count") return 7;
    if (method == "ready") return true;
    if (method == "tell") {
      told.push_back(args[0].As<std::string>());
      return {};
    }
    if (method == "pass") return args[0];
    return {};
  }
  std::mutex mutex;
  std::vector<std::string> told;
  std::vector<std::thread::id> threads;
};

TEST_F(JavaBridgeTest, ProxiesAnswerJavaCallsAndObjectMethods) {
  auto greeter = std::make_shared<Greeter>();
  const JavaObject proxy = JavaProxy::Create("com.velmor.enginetest.Greeter", greeter);
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "useGreeter", {proxy, "吴"}),
            "吴吴!/7/true/true");
  // A call without a result leaves no trace in the returned string, so the recorded text is what
  // shows that it arrived.
  EXPECT_EQ(greeter->told, std::vector<std::string>{"hello 吴"});

  // A second proxy over the same handler, so that the Java side can compare two distinct proxy
  // objects.
  const JavaObject other = JavaProxy::Create("com.velmor.enginetest.Greeter", greeter);
  const std::string objectMethods =
      JavaBridge::CallStatic<std::string>(probe_, "objectMethods", {proxy, other});
  // rfind with position 0 can match only at the start, which makes this a prefix test; what
  // follows the @ is left open.
  EXPECT_EQ(objectMethods.rfind("velmor proxy of com.velmor.enginetest.Greeter@", 0), 0u)
      << objectMethods;
  EXPECT_NE(objectMethods.find("|true|true|false"), std::string::npos) << objectMethods;
  // C++ may call its own proxy like any Java object.
  EXPECT_EQ(JavaBridge::Call<std::int32_t>(proxy, "count"), 7);

  EXPECT_THROW(JavaProxy::Create("com.velmor.NoSuchInterface", greeter), JavaException);
}

TEST_F(JavaBridgeTest, ACppExceptionInAProxyBecomesAJavaException) {
  auto greeter = std::make_shared<Greeter>();
  const JavaObject proxy = JavaProxy::Create("com.velmor.enginetest.Greeter", greeter);
  // The what() text of the C++ exception must arrive unchanged as the message of a
  // java.lang.RuntimeException, non-ASCII characters included.
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "greetCatching", {proxy, "boom"}),
            "java.lang.RuntimeException: greeter broke: 坏");
  // The same proxy still answers after a call that threw.
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "greetCatching", {proxy, "x"}), "x");
  // Uncaught on the Java side, it comes back to C++ as a Java exception.
  try {
    JavaBridge::CallStatic(probe_, "greetFromThread", {proxy, "boom"});
  } catch (const JavaException&) {
  }
  EXPECT_EQ(JavaBridge::CallStatic<std::int32_t>(probe_, "add", {1, 1}), 2);
}

TEST_F(JavaBridgeTest, JavaThreadCallsArriveOnThatThread) {
  auto greeter = std::make_shared<Greeter>();
  const JavaObject proxy = JavaProxy::Create("com.velmor.enginetest.Greeter", greeter);
  EXPECT_EQ(JavaBridge::CallStatic<std::string>(probe_, "greetFromThread", {proxy, "worker-1"}),
            "worker-1");
  // ASSERT stops the test here if no call arrived, since the next line reads the first element.
  ASSERT_EQ(greeter->threads.size(), 1u);
  EXPECT_NE(greeter->threads[0], std::this_thread::get_id());
}

TEST_F(JavaBridgeTest, NativeThreadsAreAttachedAsDaemonsAndDetachedWhenTheyEnd) {
  bool daemon = false;
  // Declared outside the lambda so that the reference outlives the native thread and can be
  // queried after its end.
  JavaObject javaThread;
  std::string echoed;
  std::thread native([&] {
    daemon = JavaBridge::CallStatic<bool>(probe_, "currentThreadIsDaemon");
    javaThread = JavaBridge::CallStatic<JavaObject>(probe_, "currentThread");
    echoed = JavaBridge::CallStatic<std::string>(probe_, "echo", {"from a native thread"});
  });
  // The join must come first: it makes the captured results readable here and lets the thread's
  // detaching finish before isAlive is asked.
  native.join();
  EXPECT_TRUE(daemon);
  EXPECT_EQ(echoed, "from a native thread");
  // Detaching ended the Java thread that stood for it.
  EXPECT_FALSE(JavaBridge::CallStatic<bool>(probe_, "isAlive", {javaThread}));
  // The test's own thread is no daemon, so the true above is not simply the answer for every
  // thread.
  EXPECT_FALSE(JavaBridge::CallStatic<bool>(probe_, "currentThreadIsDaemon"));
}

TEST_F(JavaBridgeTest, ManyCallsFromManyThreadsFreeTheirLocalReferences) {
  // Each call runs in its own local frame: without that, 100,000 calls on one attached thread
  // would pile up local references until the VM gives up.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. It also makes the
    // sums differ: at i = 10, thread 3 must get 13.
    threads.emplace_back([&, t] {
      const JavaObject probe = JavaBridge::CallStatic<JavaObject>(probe_, "create", {"p"});
      for (int i = 0; i < 25000; ++i) {
        // Mismatches go to one atomic counter that is checked after the joins, instead of one
        // assertion per iteration.
        if (JavaBridge::Call<std::string>(probe, "describe", {probe}) != "p+p") ++wrong;
        if (JavaBridge::CallStatic<std::int32_t>(probe_, "add", {i, t}) != i + t) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(JavaBridgeTest, ProxyCallsAfterTheLoopHasEndedAreDropped) {
  auto greeter = std::make_shared<Greeter>();
  const JavaObject proxy = JavaProxy::Create("com.velmor.enginetest.Greeter", greeter);
  EXPECT_EQ(JavaBridge::CallStatic<std::int32_t>(probe_, "countOf", {proxy}), 7);
  // The fixture does not undo this for a running VM, so in a shared process the test belongs after
  // the others that use proxies.
  JavaVm::StopCalls();
  // Calls into Java still work; only the way back is cut, and Java gets 0 where the greeter would
  // answer 7.
  EXPECT_EQ(JavaBridge::CallStatic<std::int32_t>(probe_, "countOf", {proxy}), 0);
  // One entry for two countOf calls: the second never reached the handler.
  EXPECT_EQ(greeter->threads.size(), 1u);
}

// A plain TEST, as the fixture's SetUp would start a VM. It needs a process in which none has run
// yet, or the IsRunning check after the failed start would not hold.
TEST(JavaVmStartTest, AJavaHomeWithoutAJvmSaysWhatToDo) {
  ::setenv("JAVA_HOME", "/nonexistent-jdk", 1);
  try {
    JavaVm::Start({});
    FAIL() << "started";
  } catch (const JavaUnavailableError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-jdk"), std::string::npos) << e.what();
  }
  ::unsetenv("JAVA_HOME");
  // A failed start must leave nothing half running, so that Start can be tried again below.
  EXPECT_FALSE(JavaVm::IsRunning());
  EXPECT_THROW(JavaBridge::FindClass("java.lang.String"), JavaUnavailableError);
  // The build's JDK is there: a start now succeeds, and a second one is refused.
  JavaVm::Start({});
  EXPECT_TRUE(JavaVm::IsRunning());
  EXPECT_THROW(JavaVm::Start({}), JavaError);
  EXPECT_EQ(JavaBridge::FindClass("java.lang.String").Name(), "java.lang.String");
}

}  // namespace
}  // namespace velmor::engine::java
