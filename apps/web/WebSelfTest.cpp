// The browser build's platform parts in a real browser, one case at a time: the fetch
// transport's request and result semantics against velmor-devserver, the data folder on
// IndexedDB and the preferences across a reload. The page (selftest.html) passes:
//   --base URL      a server of the site
//   --slow URL      a server of the site that sends 2,000 body bytes a second
//   --closed URL    an address where nothing listens
//   --phase write|read
// Each case reports what it saw ({"name", "result", "status", "size", "sha256", "text",
// "error"}); the browser test compares that with the files. The report goes to the page as
// {"selftest": [...], "done": true}.

#include <emscripten.h>
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/app/FileSystem.h"
#include "engine/content/format/Sha256.h"
#include "engine/core/FrameLoop.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpRequest.h"
#include "engine/prefs/Prefs.h"
#include "engine/web/BrowserFileSystem.h"
#include "engine/web/BrowserFrameDriver.h"
#include "engine/web/BrowserStorage.h"
#include "engine/web/FetchHttpTransport.h"

// Runs a list of asynchronous checks as a chain: each case receives a callback that starts the
// next, so the cases share one request slot and one report. main reads the options and mounts the
// data folder, whose callback sets up files, preferences and HTTP, fills the list and starts the
// frame loop. Results gather in g_report and reach the page in one call when the list is used up.
// The write phase leaves a file and two preferences behind, which a later start in the read phase
// looks for.
extern "C" void velmor_page_show(const char* stateJson);

namespace {

using velmor::engine::FileSystem;
using velmor::engine::HttpClient;
using velmor::engine::HttpRequest;
using velmor::engine::HttpResultName;
using velmor::engine::content::Sha256;

struct Options {
  std::string base, slow, closed, phase = "write";
};
Options g_options;
nlohmann::json g_report = nlohmann::json::array();
// A case must call the callback it is given once it has reported; if it never does, the chain
// stops there and the page gets no report.
std::vector<std::function<void(std::function<void()>)>> g_cases;
std::size_t g_next = 0;
// Keeps the current request referenced after Get returns. One slot is enough because the next Get
// runs only after the previous case has reported.
std::shared_ptr<HttpRequest> g_request;

// Lies under the folder main mounts, which is what lets the read phase find the files after a
// reload.
const char* DATA = "/data/selftest";

void Report(nlohmann::json entry) { g_report.push_back(std::move(entry)); }

// Size and digest describe the body held in the request, so the case that downloads to a file
// overwrites both from the file. The etag key is present only when the header was.
nlohmann::json Seen(const std::string& name, HttpRequest& r) {
  nlohmann::json j;
  j["name"] = name;
  j["result"] = HttpResultName(r.result());
  j["status"] = r.responseCode();
  j["size"] = r.text().size();
  j["sha256"] = Sha256::ToHex(Sha256::Of(r.text()));
  j["error"] = r.error();
  if (auto etag = r.GetResponseHeader("ETag")) j["etag"] = *etag;
  return j;
}

void RunNext() {
  if (g_next >= g_cases.size()) {
    nlohmann::json state;
    state["selftest"] = g_report;
    state["done"] = true;
    velmor_page_show(state.dump().c_str());
    return;
  }
  // The index moves on before the case runs, because a case may call its callback before
  // returning, as the preference cases do; the nested RunNext must already see the next index.
  auto& run = g_cases[g_next++];
  run([] { RunNext(); });
}

// One GET; `setup` configures it, `seen` adds to what is reported.
void Get(const std::string& name, const std::string& url, std::function<void(HttpRequest&)> setup,
         std::function<void()> done, std::function<void(HttpRequest&, nlohmann::json&)> seen = {}) {
  g_request = HttpClient::Get(url);
  if (setup) setup(*g_request);
  // The captures are copies, since the callback can run after Get has returned. Reporting comes
  // before done(), which may start the next case or send the final report.
  g_request->SetCompleted([name, done, seen](HttpRequest& r) {
    nlohmann::json j = Seen(name, r);
    if (seen) seen(r, j);
    Report(std::move(j));
    done();
  });
  g_request->Send();
}

// Filled by the "whole" case and used by "range with validator", so those two must stay in this
// order. Stays empty if the server sends no ETag.
std::string g_etag;

void AddCases() {
  const std::string file = g_options.base + "/velmor-page.js";
  // Any phase other than "read" gets the write cases. The fallbacks "(none)" and -1 differ from
  // the written values, so a lost preference shows in the report.
  if (g_options.phase == "read") {
    g_cases.push_back([](std::function<void()> done) {
      nlohmann::json j;
      j["name"] = "prefs after reload";
      j["text"] = velmor::engine::Prefs::GetString("selftest.text", "(none)");
      j["size"] = velmor::engine::Prefs::GetInt("selftest.number", -1);
      j["result"] =
          FileSystem::IsFile(std::string(DATA) + "/download.js") ? "file kept" : "no file";
      Report(j);
      done();
    });
    return;
  }
  g_cases.push_back([file](std::function<void()> done) {
    Get("whole", file, {}, done, [](HttpRequest& r, nlohmann::json&) {
      if (auto etag = r.GetResponseHeader("ETag")) g_etag = *etag;
    });
  });
  g_cases.push_back([file](std::function<void()> done) {
    // g_etag is read when this setup runs, not when the case is added; at that earlier point it is
    // still empty.
    Get(
        "range with validator", file, [](HttpRequest& r) { r.SetRange(100, g_etag); }, done);
  });
  g_cases.push_back([file](std::function<void()> done) {
    Get(
        "range with a stale validator", file, [](HttpRequest& r) { r.SetRange(100, "\"stale\""); },
        done);
  });
  g_cases.push_back([file](std::function<void()> done) {
    // The cap belongs to HttpClient, not to one request, so the wrapped callback restores the
    // default before the next case starts.
    HttpClient::SetBodyCap(1000);
    Get("over the body cap", file, {}, [done] {
      HttpClient::SetBodyCap(HttpClient::DEFAULT_BODY_CAP);
      done();
    });
  });
  g_cases.push_back([file](std::function<void()> done) {
    Get(
        "longer than expected", file, [](HttpRequest& r) { r.SetExpectedLength(10); }, done);
  });
  g_cases.push_back([](std::function<void()> done) {
    Get("not found", g_options.base + "/no-such-file.txt", {}, done);
  });
  g_cases.push_back([](std::function<void()> done) {
    Get(
        "time-out", g_options.slow + "/velmor.data", [](HttpRequest& r) { r.SetTimeout(0.5); },
        done);
  });
  g_cases.push_back([](std::function<void()> done) {
    Get("nothing listens", g_options.closed + "/velmor-page.js", {}, done);
  });
  g_cases.push_back([file](std::function<void()> done) {
    const std::string target = std::string(DATA) + "/download.js";
    Get(
        "download to a file", file, [target](HttpRequest& r) { r.SetDownloadFile(target); }, done,
        [target](HttpRequest&, nlohmann::json& j) {
          // Replaces the figures with those of the file on disk; an unreadable file gives size 0
          // and an empty digest. The file is left in place for the read phase.
          const auto bytes = FileSystem::ReadAllText(target);
          j["size"] = bytes ? bytes->size() : 0;
          j["sha256"] = bytes ? Sha256::ToHex(Sha256::Of(*bytes)) : "";
        });
  });
  g_cases.push_back([](std::function<void()> done) {
    const std::string target = std::string(DATA) + "/missing.txt";
    Get(
        "failed download to a file", g_options.base + "/no-such-file.txt",
        [target](HttpRequest& r) { r.SetDownloadFile(target); }, done,
        [target](HttpRequest&, nlohmann::json& j) {
          j["text"] = FileSystem::Exists(target) ? "file left" : "no file";
        });
  });
  g_cases.push_back([](std::function<void()> done) {
    velmor::engine::Prefs::SetString("selftest.text", "值 \"quoted\"");
    velmor::engine::Prefs::SetInt("selftest.number", 7);
    nlohmann::json j;
    j["name"] = "prefs written";
    j["text"] = velmor::engine::Prefs::GetString("selftest.text");
    j["size"] = velmor::engine::Prefs::GetInt("selftest.number");
    Report(j);
    done();
  });
}

// The file backend comes first because the folder and the preferences depend on it, and AddCases
// needs the options main has parsed.
void Start() {
  using namespace velmor::engine;
  FileSystem::SetBackend(std::make_unique<web::BrowserFileSystem>());
  FileSystem::CreateDirectories(DATA, nullptr);
  Prefs::Open(DATA);
  FrameLoop& loop = FrameLoop::Main();
  HttpClient::SetTransport(std::make_unique<web::FetchHttpTransport>());
  HttpClient::SetMainQueue(loop.Queue());
  loop.UseRealClock(60.0);
  AddCases();
  // Posted to the loop's queue, so the first case starts from the loop and not in the middle of
  // this setup.
  loop.Queue().Post([] { RunNext(); });
  loop.SetDriver(std::make_unique<web::BrowserFrameDriver>());
  loop.Run();
}

}  // namespace

int main(int argc, char** argv) {
  // Reads name and value in pairs. With argc 4, argv[1] and argv[2] form a pair and argv[3] is
  // ignored for want of a value; unknown names are ignored too.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--base") g_options.base = value;
    if (name == "--slow") g_options.slow = value;
    if (name == "--closed") g_options.closed = value;
    if (name == "--phase") g_options.phase = value;
  }
  // Start is handed to the mount instead of being called here, because it creates and opens files
  // under the mounted folder.
  velmor::engine::web::BrowserStorage::Mount("/data", [] { Start(); });
  return 0;
}
