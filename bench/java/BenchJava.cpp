// The Java bridge's costs on the real JVM: starting the VM and connecting to the host SDK
// component as the SDK layer does, a call by name, and a call from Java into a C++ proxy.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/java/JavaBridge.h"
#include "engine/java/JavaProxy.h"
#include "engine/java/JavaVm.h"

namespace {

using namespace velmor::engine::java;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

class Quiet : public JavaProxyHandler {
 public:
  JavaValue Invoke(const std::string&, const std::vector<JavaValue>&) override { return {}; }
};

// Best of `rounds` runs of `n` repetitions, per repetition.
template <typename F>
double BestPerCall(int rounds, int n, F&& f) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) f(i);
    best = std::min(best, Seconds(start) / n);
  }
  return best;
}

}  // namespace

int main() {
  // 1. VM start and the SDK layer's connection: class, bridge object, message callback proxy,
  //    the plug-in looked up.
  const auto start = Clock::now();
  JavaVm::Start({{VELMOR_HOSTSDK_JAR}, {}});
  const double vmSeconds = Seconds(start);
  const auto connectStart = Clock::now();
  JavaClass bridgeClass = JavaBridge::FindClass("com.velmor.hostsdk.HostBridge");
  const JavaObject bridge = JavaBridge::CallStatic<JavaObject>(bridgeClass, "getInstance");
  bridgeClass.Reset();
  JavaBridge::Call(bridge, "setMessageCallback",
                   {JavaProxy::Create("com.velmor.hostsdk.IMessageCallback",
                                      std::make_shared<Quiet>())});
  const JavaObject device = JavaBridge::Call<JavaObject>(bridge, "getPlugin", {"Device"});
  const double connectSeconds = Seconds(connectStart);
  fmt::print("Java VM start: {:.1f} ms; bridge connection (class, getInstance, callback proxy, "
             "getPlugin): {:.1f} ms; together {:.1f} ms\n",
             vmSeconds * 1e3, connectSeconds * 1e3, Seconds(start) * 1e3);

  // 2. By-name calls: the component's own recording stays out of it, so a plain JDK method.
  const JavaClass integer = JavaBridge::FindClass("java.lang.Integer");
  const JavaClass string = JavaBridge::FindClass("java.lang.String");
  const double intCall = BestPerCall(5, 200000, [&](int i) {
    JavaBridge::CallStatic<std::int32_t>(integer, "signum", {i});
  });
  const double textCall = BestPerCall(5, 100000, [&](int i) {
    JavaBridge::CallStatic<std::string>(string, "valueOf", {i});
  });
  fmt::print("by-name call, int32 in and out (Integer.signum): {:.2f} us\n", intCall * 1e6);
  fmt::print("by-name call, int32 in, text out (String.valueOf): {:.2f} us\n", textCall * 1e6);

  // 3. Java -> C++: proxies called from a Java loop, timed around the whole loop.
  const JavaClass loop = JavaBridge::FindClass("com.velmor.bench.ProxyLoop");
  const JavaObject runnable = JavaProxy::Create("java.lang.Runnable", std::make_shared<Quiet>());
  const JavaObject callback =
      JavaProxy::Create("com.velmor.hostsdk.IMessageCallback", std::make_shared<Quiet>());
  const int n = 200000;
  const double plain = BestPerCall(5, 1, [&](int) { JavaBridge::CallStatic(loop, "run", {runnable, n}); }) / n;
  const double message =
      BestPerCall(5, 1, [&](int) { JavaBridge::CallStatic(loop, "message", {callback, n}); }) / n;
  fmt::print("Java -> C++ proxy call, no arguments (Runnable.run): {:.2f} us\n", plain * 1e6);
  fmt::print("Java -> C++ proxy call, int32 and text (callCScriptFunc(5, \"1\")): {:.2f} us\n",
             message * 1e6);
  (void)device;
  return 0;
}
