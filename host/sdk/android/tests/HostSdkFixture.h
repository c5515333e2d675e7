#pragma once
// Tests against the real Java bridge component in a real Java VM (one per test process): start
// the VM with the component, configure it, deliver answers from Java threads, read its record.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/java/JavaBridge.h"
#include "engine/java/JavaVm.h"

namespace velmor::host::testing {

class HostSdk {
 public:
  // Starts the VM (once per process) and configures the component from properties text.
  static void Start(const std::string& properties = "") {
    using engine::java::JavaVm;
    if (!JavaVm::IsRunning()) JavaVm::Start({{VELMOR_HOSTSDK_JAR}, {}});
    Call("configure", {properties});
  }

  // Every line of the component's record, in order.
  static std::vector<nlohmann::json> Record() {
    std::vector<nlohmann::json> lines;
    std::istringstream text(Call("lines").As<std::string>());
    for (std::string line; std::getline(text, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  // The calls of the record as "method arg arg" (texts unquoted).
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const nlohmann::json& line : Record()) {
      if (!line.contains("call")) continue;
      std::string call = line["call"];
      for (const nlohmann::json& arg : line["args"]) {
        call += " " + (arg.is_string() ? arg.get<std::string>() : arg.dump());
      }
      calls.push_back(call);
    }
    return calls;
  }

  static std::vector<std::string> Reports() {
    std::vector<std::string> reports;
    const int n = Call("reportCount").As<std::int32_t>();
    for (int i = 0; i < n; ++i) reports.push_back(Call("report", {i}).As<std::string>());
    return reports;
  }

  // The number of answer lines (each written once every callback has returned).
  static int Answers() {
    int n = 0;
    for (const nlohmann::json& line : Record()) n += line.contains("answer") ? 1 : 0;
    return n;
  }

  // Sends (code, message) to every registered callback from a new Java thread and waits for it;
  // an empty optional message is Java's null.
  static void Deliver(std::int32_t code, const engine::java::JavaValue& message) {
    Call("deliverFromJavaThread", {code, message});
  }

  static int CallbackCount() { return Call("callbackCount").As<std::int32_t>(); }

  static bool WaitFor(const std::function<bool()>& condition, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  static engine::java::JavaValue Call(const std::string& method,
                                      const engine::java::JavaArgs& args = {}) {
    static const engine::java::JavaClass control =
        engine::java::JavaBridge::FindClass("com.velmor.hostsdk.HostSdkControl");
    return engine::java::JavaBridge::CallStatic(control, method, args);
  }
};

}  // namespace velmor::host::testing
