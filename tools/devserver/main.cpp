// velmor-devserver: serves what velmor-pack wrote, plus the version replies, on loopback.

#include <fmt/format.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "tools/devserver/DevServer.h"
#include "tools/devserver/DevServerError.h"
#include "engine/http/WebUrl.h"
#include "tools/cli/HelpFormatter.h"
#include "velmor/Version.h"

// Parses the options, opens the optional log file, starts the server and sleeps until SIGINT or
// SIGTERM arrives. The exit code is 0 after a normal stop, --help or --version, and 2 for bad
// arguments, a log file that cannot be opened, or a DevServerError.
int main(int argc, char** argv) {
  namespace ds = velmor::tools::devserver;
  CLI::App app{"velmor-devserver: loopback version service and content host"};
  velmor::cli::UseHelpFormatter(app);
  app.set_version_flag("--version", velmor::VersionLine("velmor-devserver"));
  ds::DevServerOptions options;
  app.add_option("--root", options.root, "content root (velmor-pack output and version/ replies)")
      ->required();
  app.add_option("--port", options.port, "port to listen on; 0 picks a free one and prints it")
      ->check(CLI::Range(0, 65535));
  app.add_option("--host", options.host, "address to bind")->capture_default_str();
  app.add_option("--rate", options.bytesPerSecond,
                 "body bytes per second of each response (0: unlimited)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--faults", options.faultsFile,
                 "fault scenario (JSON): requests of the paths it names misbehave as it says")
      ->check(CLI::ExistingFile);
  app.add_option("--public-url", options.publicUrl,
                 "base URL replies name for this server (default: the address it listens on)")
      ->check(
          [](const std::string& url) -> std::string {
            // CLI11 takes a returned string as the error message and an empty one as acceptance.
            if (!velmor::engine::IsWebUrl(url)) return "not an http:// or https:// URL: " + url;
            return "";
          },
          "URL");
  std::string requestLogFile;
  app.add_option("--request-log", requestLogFile,
                 "also append the request log (one line per request) to this file");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the help, version or error text and returns 0 for the first two; CLI11's
    // various error codes all become 2.
    return app.exit(e) == 0 ? 0 : 2;
  }

  // One line per request on stderr and, when asked, in the file; lines never interleave.
  std::mutex logMutex;
  std::ofstream logFile;
  if (!requestLogFile.empty()) {
    // Append mode keeps the lines of earlier runs.
    logFile.open(requestLogFile, std::ios::app);
    if (!logFile) {
      fmt::print(stderr, "velmor-devserver: error: request log {} cannot be opened\n",
                 requestLogFile);
      return 2;
    }
  }
  // Runs on the server's threads and captures by reference, so the mutex and the file must outlive
  // the server; they do, as the server is local to the try block below.
  options.requestLog = [&](const ds::RequestRecord& record) {
    const std::string line = ds::DevServer::FormatRecord(record);
    std::lock_guard<std::mutex> lock(logMutex);
    fmt::print(stderr, "{}\n", line);
    if (logFile.is_open()) logFile << line << '\n' << std::flush;
  };

  // Block the stop signals before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask, so the call has to precede Start().
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    // The constructor throws for a bad root or scenario, Start() for an address that cannot be
    // bound; both end in the catch below.
    ds::DevServer server(options);
    server.Start();
    fmt::print("velmor-devserver: serving {} at {}\n", server.Root(), server.BaseUrl());
    // Stdout is buffered when it is a pipe; without the flush, a script waiting for the picked
    // port would not see this line while the server runs.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    fmt::print("velmor-devserver: stopped ({} requests, {} bytes)\n", server.RequestCount(),
               server.BytesServed());
  } catch (const ds::DevServerError& e) {
    fmt::print(stderr, "velmor-devserver: error: {}\n", e.what());
    return 2;
  }
  return 0;
}
