// The loopback test server's fault model: each kind as a client sees it, and the scenario form.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/http/testing/FaultModel.h"
#include "engine/http/testing/TestServer.h"

namespace velmor::engine::httptest {
namespace {

namespace fs = std::filesystem;

struct Seen {
  int status = 0;
  std::string body;
  std::string contentLength;
  bool complete = false;  // the client read the reply to its announced end
};

// Reads at most `limit` body bytes of GET path.
Seen Fetch(TestServer& server, const std::string& path, std::size_t limit = 1 << 20) {
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(2, 0);
  Seen seen;
  auto result = client.Get(
      path,
      [&](const httplib::Response& response) {
        seen.status = response.status;
        seen.contentLength = response.get_header_value("Content-Length");
        return true;
      },
      [&](const char* data, std::size_t n) {
        seen.body.append(data, n);
        return seen.body.size() < limit;
      });
  seen.complete = static_cast<bool>(result);
  return seen;
}

class FaultModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmor-faults-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file.bin", std::ios::binary) << std::string(1000, 'a');
    server_.ServeFolder("/files/", dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  TestServer server_;
};

TEST_F(FaultModelTest, EachKindMisbehavesAsNamedThenTheServerMends) {
  struct Case {
    const char* name;
    Fault fault;
    int status;
    std::size_t bodyBytes;
    bool complete;
    const char* contentLength;
  };
  const Case cases[] = {
      {"endless", Fault::Endless(), 200, 1 << 20, false, ""},
      {"oversize", Fault::Oversize(24), 200, 1024, true, "1024"},
      {"substitute", Fault::Substitute("at {ServerBase}/x"), 200, 0, true, nullptr},
      {"stall", Fault::Stall(10), 200, 10, false, "1000"},
      {"short-length", Fault::ShortLength(10), 200, 10, true, "10"},
      {"long-length", Fault::LongLength(10), 200, 1000, false, "1010"},
      {"status", Fault::Status(503), 503, 0, true, nullptr},
      {"trickle", Fault::Trickle(100000), 200, 1000, true, "1000"},
  };
  for (const Case& c : cases) {
    server_.Faults().Clear();
    server_.Faults().Add({"/files/*", c.fault, 1});
    Seen seen = Fetch(server_, "/files/file.bin");
    EXPECT_EQ(seen.status, c.status) << c.name;
    if (c.fault.kind == Fault::Kind::Substitute) {
      EXPECT_EQ(seen.body, "at " + server_.Url("") + "/x") << c.name;
    } else if (c.fault.kind == Fault::Kind::Endless) {
      EXPECT_GE(seen.body.size(), c.bodyBytes) << c.name;  // the client stopped reading
    } else if (c.fault.kind != Fault::Kind::Status) {
      EXPECT_EQ(seen.body.size(), c.bodyBytes) << c.name;
    }
    EXPECT_EQ(seen.complete, c.complete) << c.name;
    if (c.contentLength) {
      EXPECT_EQ(seen.contentLength, c.contentLength) << c.name;
    }
    // "times": 1 — the next request is served normally.
    Seen mended = Fetch(server_, "/files/file.bin");
    EXPECT_EQ(mended.status, 200) << c.name;
    EXPECT_EQ(mended.body, std::string(1000, 'a')) << c.name;
  }
}

TEST_F(FaultModelTest, FixedRepliesTakeFaultsToo) {
  server_.SetReply("/version", TestServer::Reply::Of("{\"good\": true}"));
  server_.Faults().Add({"/version", Fault::Substitute("{\"bad\": true}")});
  EXPECT_EQ(Fetch(server_, "/version").body, "{\"bad\": true}");
  EXPECT_EQ(Fetch(server_, "/version").body, "{\"bad\": true}");  // no "times": always
  server_.Faults().Clear();
  EXPECT_EQ(Fetch(server_, "/version").body, "{\"good\": true}");
}

TEST_F(FaultModelTest, ScenarioFileGivesTheSameModel) {
  std::ofstream(dir_ / "other.json") << "other build";
  std::ofstream(dir_ / "scenario.json") << R"({"faults": [
    {"path": "/files/file.bin", "kind": "substitute", "file": "other.json", "times": 1},
    {"path": "/files/*", "kind": "short-length", "length": 3}
  ]})";
  server_.Faults() = FaultModel::FromFile(dir_ / "scenario.json");
  EXPECT_EQ(Fetch(server_, "/files/file.bin").body, "other build");
  EXPECT_EQ(Fetch(server_, "/files/file.bin").body, "aaa");

  const char* broken[] = {
      "[]",
      R"({"faults": [{"path": "files", "kind": "endless"}]})",
      R"({"faults": [{"path": "/f", "kind": "meteor"}]})",
      R"({"faults": [{"path": "/f", "kind": "trickle", "rate": 0}]})",
      R"({"faults": [{"path": "/f", "kind": "substitute"}]})",
      R"({"faults": [{"path": "/f", "kind": "status", "status": 42}]})",
      R"({"faults": [{"path": "/f", "kind": "stall", "after": -1}]})",
  };
  for (const char* text : broken) {
    EXPECT_THROW(FaultModel::FromJson(text), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace velmor::engine::httptest
