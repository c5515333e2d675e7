// The iOS bridge's per-call costs, against the dlopened native host stand-in: a query through
// the wrapper, the same query from the game code, and native events through the synchronised
// event table from one thread and from four at once (with the main loop registering meanwhile).
// Every event writes its "checkTriggerEvent" line, into a log file as in the player. Medians of
// five runs, nanoseconds per call.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/content/BenchPackage.h"
#include "engine/app/Application.h"
#include "engine/app/ApplicationPackage.h"
#include "engine/code/CodeRuntime.h"
#include "engine/log/Log.h"
#include "engine/native/NativeLibrary.h"
#include "host/gamecode/VelmorModule.h"
#include "host/sdk/ios/IOSNativeHost.h"
#include "host/sdk/ios/IOSUtil.h"

namespace fs = std::filesystem;
using velmor::bench::Median;
using velmor::host::sdk::ios::IOSUtil;
using velmor::host::sdk::ios::OCEventKey;
using Clock = std::chrono::steady_clock;

namespace {

// The body receives the call count and runs the loop itself, so the clock is read only twice per
// run. With five samples the median is the third smallest.
template <typename Body>
double NsPerCall(int calls, Body&& body) {
  std::vector<double> samples;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    body(calls);
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      calls);
  }
  return Median(samples);
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / fmt::format("velmor-bench-ios-{}", ::getpid());
  fs::create_directories(dir / "package" / "resources");
  // The temporary stream closes at the end of this statement, so the manifest is complete on disk
  // before the package is opened.
  std::ofstream(dir / "package" / "package.json")
      << R"({"applicationId": "com.velmor.bench", "applicationVersion": "1.0.0"})";
  velmor::engine::DeviceProfile profile;
  profile.platform = velmor::engine::RuntimePlatform::Ios;
  profile.dataDirectory = (dir / "data").string();
  velmor::engine::Application::Setup(
      velmor::engine::ApplicationPackage::Open((dir / "package").string()), profile);
  // Keeps the event lines out of the printed results and the terminal's cost out of the timings.
  velmor::engine::Log::SetConsole(velmor::engine::Log::Console::None);
  velmor::engine::Log::SetFile((dir / "bench.log").string());

  auto library = velmor::engine::NativeLibrary::Open(VELMOR_IOS_HOST_STANDIN_LIBRARY);
  using Configure = const char*(const char*, const char*);
  const fs::path config = dir / "standin.json";
  std::ofstream(config) << R"({"delivery": "never"})";
  library->Require<Configure>("velmor_ios_standin_configure")(config.c_str(), "");
  IOSUtil::BindNativeHost(velmor::host::sdk::ios::IOSNativeHost::Bind(library));

  // Atomic because the events are raised from several threads at once. The handler holds a
  // reference to it, so it must outlive the last event.
  std::atomic<long> delivered{0};
  IOSUtil::checkRecordEvent(OCEventKey::adPlay,
                            [&delivered](const std::string&) { delivered.fetch_add(1); });

  fmt::print("getChannelId through the stand-in      {:8.0f} ns\n", NsPerCall(200'000, [](int n) {
               for (int i = 0; i < n; ++i) IOSUtil::getChannelId();
             }));

  velmor::host::VelmorModule::Register();
  auto& runtime = velmor::engine::code::CodeRuntime::Instance();
  // The loop runs inside Lua, so the cost of the one CallFunction is spread over all the queries.
  runtime.LoadAssembly("bench", "function Q(n) for i = 1, n do velmor.ios.getChannelId() end end");
  // One call per run makes NsPerCall return the whole run's time, and the division outside must
  // match Q's argument: a run of 40 ms is 40,000,000 ns, or 200 ns per query.
  fmt::print("velmor.ios.getChannelId() from Lua     {:8.0f} ns\n",
             NsPerCall(1, [&runtime](int) { runtime.CallFunction("Q", {"200000"}); }) / 200'000);

  fmt::print("event, one native thread               {:8.0f} ns\n", NsPerCall(200'000, [](int n) {
               // Creating and joining the thread falls inside the timing, but is shared among
               // 200,000 events.
               std::thread native([n] {
                 for (int i = 0; i < n; ++i) IOSUtil::checkTriggerEvent(OCEventKey::adPlay, "p");
               });
               native.join();
             }));

  // Elapsed time is divided by the events of all four threads, 50,000 each, so this is a
  // throughput figure: if each event took 400 ns with the threads fully in parallel, it would show
  // 100 ns.
  fmt::print("event, four native threads + main      {:8.0f} ns\n", NsPerCall(200'000, [&](int n) {
               std::vector<std::thread> natives;
               std::atomic<bool> done{false};
               for (int t = 0; t < 4; ++t) {
                 natives.emplace_back([n] {
                   for (int i = 0; i < n / 4; ++i) {
                     IOSUtil::checkTriggerEvent(OCEventKey::adPlay, "p");
                   }
                 });
               }
               // Plays the main loop's part from a thread of its own. It registers under adClose,
               // leaving the counting handler on adPlay alone.
               std::thread registering([&done] {
                 while (!done.load()) {
                   IOSUtil::checkRecordEvent(OCEventKey::adClose, [](const std::string&) {});
                 }
               });
               for (std::thread& t : natives) t.join();
               // Set after the native threads end, so registering goes on throughout their work,
               // and before the join, which would otherwise never return.
               done = true;
               registering.join();
             }));
  // The two event measurements raise 2,000,000 events in total: five runs of 200,000 each.
  fmt::print("events delivered: {}\n", delivered.load());
  velmor::engine::Log::SetFile("");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
