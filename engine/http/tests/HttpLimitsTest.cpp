// What a hostile server cannot make a transfer do: grow a body past its cap, or keep a
// transfer alive for ever with a trickle; and what a killed download leaves behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "engine/core/MainQueue.h"
#include "engine/http/HttpClient.h"
#include "engine/http/testing/TestServer.h"

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;
using httptest::Fault;
using httptest::TestServer;
using Reply = TestServer::Reply;

class HttpLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpClient::SetMainQueue(queue_);
    dir_ = fs::temp_directory_path() /
           ("velmor_http_limits_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    HttpClient::Shutdown();
    queue_.RunPending();
    fs::remove_all(dir_);
  }
  void Drain(HttpRequest& request) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!request.IsDone() && std::chrono::steady_clock::now() < end) {
      queue_.RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(request.IsDone()) << request.url();
  }
  int FilesIn(const fs::path& dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
    return n;
  }

  MainQueue queue_;
  TestServer server_;
  fs::path dir_;
};

// A cap holds in every body mode, for an announced length and for a body that never ends.
TEST_F(HttpLimitsTest, BodyCapEndsTheTransferAsItArrives) {
  server_.SetReply("/announced", Reply::Of(std::string(5000, 'a')));
  server_.SetReply("/endless", Reply::Of(std::string(700, 'b')));
  server_.Faults().Add({"/endless", Fault::Endless()});
  enum class Mode { Memory, File, Stream };
  for (const char* path : {"/announced", "/endless"}) {
    for (Mode mode : {Mode::Memory, Mode::File, Mode::Stream}) {
      SCOPED_TRACE(std::string(path) + " mode " + std::to_string(static_cast<int>(mode)));
      auto request = HttpClient::Get(server_.Url(path));
      request->SetMaxBodyBytes(4096);
      std::size_t streamed = 0;
      if (mode == Mode::File) request->SetDownloadFile((dir_ / "target").string());
      if (mode == Mode::Stream) {
        request->SetStream([&streamed](const char*, std::size_t n) {
          streamed += n;
          return true;
        });
      }
      request->Send();
      Drain(*request);
      EXPECT_EQ(request->result(), HttpResult::DataProcessingError);
      EXPECT_NE(request->error().find("exceeds the cap of 4096 bytes"), std::string::npos)
          << request->error();
      EXPECT_LE(streamed, 4096u);
      EXPECT_EQ(FilesIn(dir_), 0);  // neither the target nor a temp file
    }
  }
  // Within the cap: taken.
  auto request = HttpClient::Get(server_.Url("/announced"));
  request->SetMaxBodyBytes(5000);
  request->Send();
  Drain(*request);
  EXPECT_EQ(request->result(), HttpResult::Success) << request->error();
}

// Progress that never stops is no progress: the low-speed limit ends a trickle, and says so.
TEST_F(HttpLimitsTest, LowSpeedLimitEndsATrickle) {
  server_.SetReply("/slow", Reply::Of(std::string(1000, 'c')));
  server_.Faults().Add({"/slow", Fault::Trickle(2)});
  auto request = HttpClient::Get(server_.Url("/slow"));
  request->SetLowSpeedLimit(64, 1);
  request->Send();
  Drain(*request);
  EXPECT_EQ(request->result(), HttpResult::ConnectionError);
  EXPECT_TRUE(request->endedTooSlow());
  EXPECT_NE(request->error().find("transfer slower than 64 bytes/s for 1 s"), std::string::npos)
      << request->error();

  // A slow but steady link is left alone; and 0 turns the limit off.
  server_.Faults().Clear();
  server_.SetReply("/steady", Reply::Of(std::string(3000, 'd')).Rate(1500));
  for (std::uint32_t limit : {64u, 0u}) {
    auto steady = HttpClient::Get(server_.Url("/steady"));
    steady->SetLowSpeedLimit(limit, 1);
    steady->Send();
    Drain(*steady);
    EXPECT_EQ(steady->result(), HttpResult::Success) << steady->error();
    EXPECT_FALSE(steady->endedTooSlow());
  }
}

// Temp files of file downloads are removed only when a killed process left them (older than
// this process); other files and fresh temp files stay.
TEST_F(HttpLimitsTest, StaleTempFilesOfKilledDownloadsAreRemoved) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".bg.png.Ab3dE9.tmp", ".settings_x.json.000000.tmp", "keep.tmp",
                           ".hidden", "bg.png", ".bg.png.fresh1.tmp"}) {
    std::ofstream(dir_ / name) << "x";
    if (std::string(name) != ".bg.png.fresh1.tmp") fs::last_write_time(dir_ / name, old);
  }
  EXPECT_EQ(HttpClient::RemoveStaleTempFiles(dir_.string()), 2);
  EXPECT_FALSE(fs::exists(dir_ / ".bg.png.Ab3dE9.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / ".settings_x.json.000000.tmp"));
  for (const char* kept : {"keep.tmp", ".hidden", "bg.png", ".bg.png.fresh1.tmp"}) {
    EXPECT_TRUE(fs::exists(dir_ / kept)) << kept;
  }
  EXPECT_EQ(HttpClient::RemoveStaleTempFiles((dir_ / "missing").string()), 0);
}

// A redirect is followed on the request's own scheme, host and port only; a reply whose head
// runs past its bound fails the request.
TEST_F(HttpLimitsTest, RedirectsLeaveNoOriginAndHugeHeadsFail) {
  server_.SetReply("/file", Reply::Of("the body"));
  struct Case {
    const char* name;
    Fault fault;
    bool succeeds;
    const char* says;
    int requests;  // of /file, the redirected one included
  };
  const Case cases[] = {
      {"same host", Fault::Redirect("{ServerBase}{Path}"), true, "", 2},
      {"relative", Fault::Redirect("/file", 301), true, "", 2},
      {"other host", Fault::Redirect("http://localhost:{ServerPort}{Path}"), false,
       "redirect to http://localhost:", 1},
      {"other scheme", Fault::Redirect("file:///etc/hostname"), false,
       "redirect to file:///etc/hostname refused", 1},
      {"other port", Fault::Redirect("http://127.0.0.1:9{Path}", 307), false, "refused", 1},
      {"64 KiB of headers", Fault::BigHeaders(65536), false, "head is longer than", 1},
      {"4 KiB of headers", Fault::BigHeaders(4096), true, "", 1},
  };
  for (const Case& c : cases) {
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (toFile ? " to a file" : " to memory"));
      TestServer server;
      server.SetReply("/file", Reply::Of("the body"));
      server.Faults().Add({"/file", c.fault, 1});
      auto request = HttpClient::Get(server.Url("/file"));
      if (toFile) request->SetDownloadFile((dir_ / "target").string());
      request->Send();
      Drain(*request);
      EXPECT_EQ(request->result() == HttpResult::Success, c.succeeds) << request->error();
      EXPECT_NE(request->error().find(c.says), std::string::npos) << request->error();
      EXPECT_EQ(server.RequestCount("/file"), c.requests);
      if (c.succeeds) {
        std::string kept = request->text();
        if (toFile) {
          std::ifstream in(dir_ / "target", std::ios::binary);
          kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_EQ(kept, "the body");
      } else {
        EXPECT_EQ(FilesIn(dir_), 0);
      }
      fs::remove_all(dir_);
      fs::create_directories(dir_);
    }
  }
}

}  // namespace
}  // namespace velmor::engine
