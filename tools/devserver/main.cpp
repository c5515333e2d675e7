// velmor-devserver: serves what velmor-pack wrote, plus the version replies, on loopback.

#include <fmt/format.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "tools/devserver/DevServer.h"
#include "tools/devserver/DevServerError.h"

int main(int argc, char** argv) {
  namespace ds = velmor::tools::devserver;
  CLI::App app{"velmor-devserver: loopback version service and content host"};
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
  CLI11_PARSE(app, argc, argv);

  // Block the stop signals before any thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  try {
    ds::DevServer server(options);
    server.Start();
    fmt::print("velmor-devserver: serving {} at {}\n", server.Root(), server.BaseUrl());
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
