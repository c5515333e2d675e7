// The loopback test server's fault model: each kind as a client sees it, and the scenario form.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/http/testing/FaultModel.h"
#include "engine/http/testing/TestServer.h"

namespace velmor::engine::httptest {
namespace {

namespace fs = std::filesystem;

// One reply as the httplib client reports it. An absent Content-Length header leaves
// `contentLength` empty, which is what the endless case expects.
struct Seen {
  int status = 0;
  std::string body;
  std::string contentLength;
  bool complete = false;  // the client read the reply to its announced end
};

// Reads at most `limit` body bytes of GET path.
Seen Fetch(TestServer& server, const std::string& path, std::size_t limit = 1 << 20) {
  httplib::Client client("127.0.0.1", server.Port());
  // A stalled reply ends here: after two seconds without data the client gives up, the result is
  // false and `complete` stays false.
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
        // The check comes after the append, so the body can end a little above `limit`. Returning
        // false cancels the transfer, which makes the result false as well.
        return seen.body.size() < limit;
      });
  seen.complete = static_cast<bool>(result);
  return seen;
}

// What a plain socket client sees of one request: the bytes, and how the connection ended.
struct RawSeen {
  std::string reply;  // head and body as received
  // Silent is the starting value and stays when the wait runs out or the connection cannot be
  // made.
  enum class End { Closed, Reset, Silent } end = End::Silent;
  // Without a blank line, find gives npos and the whole reply counts as head, while Body() is then
  // empty.
  std::string Head() const { return reply.substr(0, reply.find("\r\n\r\n")); }
  std::string Body() const {
    const std::size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
  }
};

// GET `path` with `headers`; Silent when nothing more came for `quietMs`.
RawSeen RawGet(int port, const std::string& path, const std::string& headers = "",
               int quietMs = 3000) {
  RawSeen seen;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return seen;
  }
  // "Connection: close" makes the server end the connection after its reply, so Closed marks a
  // normal end. Each line in `headers` must bring its own CRLF, because only the blank line is
  // added here.
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts anew for each piece received, so `quietMs` limits the silence between pieces
    // and not the whole reply.
    if (::poll(&p, 1, quietMs) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      seen.reply.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // recv gives 0 for an orderly close. A reset shows as ECONNRESET, and whatever arrived before
    // it stays in `reply`.
    seen.end = n == 0                ? RawSeen::End::Closed
               : errno == ECONNRESET ? RawSeen::End::Reset
                                     : RawSeen::End::Closed;
    break;
  }
  ::close(fd);
  return seen;
}

// Serves one file of 1000 times 'a' under /files/. The sizes expected in the tests are all derived
// from that 1000.
class FaultModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = fs::temp_directory_path() / ("velmor-faults-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first request.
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
    // nullptr skips the check, while "" demands that the header is absent.
    const char* contentLength;
  };
  // Worked from the 1000-byte file: oversize 24 sends and announces 1024, short-length 10 sends
  // and announces 10, and long-length 10 announces 1010 but sends 1000, so the client waits for
  // ten bytes that never come and the reply is incomplete.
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
    // The last value is the number of requests the fault applies to. With 1 it is used up by the
    // first Fetch, and the second one shows the server mended.
    server_.Faults().Add({"/files/*", c.fault, 1});
    Seen seen = Fetch(server_, "/files/file.bin");
    EXPECT_EQ(seen.status, c.status) << c.name;
    // The length of a substituted body depends on the port in the server's URL, so the text itself
    // is compared and the `bodyBytes` of that case is unused.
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

// The faults of the connection, the validators and the head, as a plain socket sees them.
TEST_F(FaultModelTest, ConnectionValidatorAndHeadFaultsAsASocketSeesThem) {
  // Taken before any fault is added, to learn the file's real ETag.
  const RawSeen normal = RawGet(server_.Port(), "/files/file.bin");
  const std::string etagLine = normal.Head().substr(normal.Head().find("ETag: "));
  // "ETag: " is six characters long, so the value starts at 6 and its length is the position of
  // the line end less those six. The quotes stay in, as If-Range needs them.
  const std::string etag = etagLine.substr(6, etagLine.find("\r\n") - 6);
  // Normally this gets a 206 with bytes 10 to 999, which is 990 bytes. A 200 with all 1000 shows
  // that the range was not honoured.
  const std::string resume = "Range: bytes=10-\r\nIf-Range: " + etag + "\r\n";
  using End = RawSeen::End;
  struct Case {
    const char* name;
    Fault fault;
    std::string headers;     // of the request
    const char* statusLine;  // "" when nothing at all comes
    std::size_t bodyBytes;
    End end;
  };
  const Case cases[] = {
      {"never-answer", Fault::NeverAnswer(), "", "", 0, End::Silent},
      {"reset", Fault::Reset(100), "", "HTTP/1.1 200 OK", 100, End::Reset},
      {"ignore-range", Fault::IgnoreRange(), resume, "HTTP/1.1 200 OK", 1000, End::Closed},
      // The resource's validator changed: the If-Range no longer matches.
      {"etag-change", Fault::EtagChange(), resume, "HTTP/1.1 200 OK", 1000, End::Closed},
      {"redirect", Fault::Redirect("{ServerBase}/files/{Path}"), "", "HTTP/1.1 302 Found", 6,
       End::Closed},
      {"big-headers", Fault::BigHeaders(65536), "", "HTTP/1.1 200 OK", 1000, End::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Faults().Clear();
    server_.Faults().Add({"/files/*", c.fault, 1});
    // The never-answer case uses up this whole wait, so it is shorter than the default of three
    // seconds.
    const RawSeen seen = RawGet(server_.Port(), "/files/file.bin", c.headers, 1500);
    // For an empty reply find gives npos and the first line is "", which matches the never-answer
    // case.
    EXPECT_EQ(seen.reply.substr(0, seen.reply.find("\r\n")), c.statusLine) << seen.Head();
    EXPECT_EQ(seen.Body().size(), c.bodyBytes);
    EXPECT_EQ(static_cast<int>(seen.end), static_cast<int>(c.end));
    if (c.fault.kind == Fault::Kind::EtagChange) {
      // The old ETag must be gone from the head, not merely joined by the changed one.
      EXPECT_EQ(seen.Head().find(etag), std::string::npos) << seen.Head();
      EXPECT_NE(seen.Head().find("ETag: " + Fault::ChangedEtag(etag)), std::string::npos);
    }
    if (c.fault.kind == Fault::Kind::Redirect) {
      // {Path} expands to the request's path with its leading slash, hence the double slash after
      // "/files".
      EXPECT_NE(seen.Head().find("Location: " + server_.Url("") + "/files//files/file.bin"),
                std::string::npos)
          << seen.Head();
    }
    if (c.fault.kind == Fault::Kind::BigHeaders) {
      // The padding alone accounts for 65536 bytes, and the ordinary head lines may add less than
      // 1024 to it.
      EXPECT_GE(seen.Head().size(), 65536u);
      EXPECT_LT(seen.Head().size(), 65536u + 1024u);
    }
    // "times": 1 — the next request (a resume under the old validator) is answered normally.
    const RawSeen mended = RawGet(server_.Port(), "/files/file.bin", resume);
    EXPECT_EQ(mended.reply.substr(0, mended.reply.find("\r\n")), "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(mended.Body(), std::string(990, 'a'));
  }
}

// A fault wins over a fixed reply just as it does over a folder file, and a path without a
// wildcard names that one path.
TEST_F(FaultModelTest, FixedRepliesTakeFaultsToo) {
  server_.SetReply("/version", TestServer::Reply::Of("{\"good\": true}"));
  server_.Faults().Add({"/version", Fault::Substitute("{\"bad\": true}")});
  EXPECT_EQ(Fetch(server_, "/version").body, "{\"bad\": true}");
  EXPECT_EQ(Fetch(server_, "/version").body, "{\"bad\": true}");  // no "times": always
  server_.Faults().Clear();
  EXPECT_EQ(Fetch(server_, "/version").body, "{\"good\": true}");
}

// The rules are tried in order. The first request takes the substitute and uses up its single
// time, so the second falls through to the wildcard rule and gets three bytes. "other.json" is
// found next to the scenario file.
TEST_F(FaultModelTest, ScenarioFileGivesTheSameModel) {
  std::ofstream(dir_ / "other.json") << "other build";
  std::ofstream(dir_ / "scenario.json") << R"({"faults": [
    {"path": "/files/file.bin", "kind": "substitute", "file": "other.json", "times": 1},
    {"path": "/files/*", "kind": "short-length", "length": 3}
  ]})";
  // Faults() returns a reference, so the assignment replaces the model of the server that is
  // already running.
  server_.Faults() = FaultModel::FromFile(dir_ / "scenario.json");
  EXPECT_EQ(Fetch(server_, "/files/file.bin").body, "other build");
  EXPECT_EQ(Fetch(server_, "/files/file.bin").body, "aaa");

  // One mistake each: no object at the top, a path without its leading slash, an unknown kind, a
  // rate of zero, a substitute without content, a status out of range, a negative count, a
  // redirect without a target, and a redirect with a status that is no redirect.
  const char* broken[] = {
      "[]",
      R"({"faults": [{"path": "files", "kind": "endless"}]})",
      R"({"faults": [{"path": "/f", "kind": "meteor"}]})",
      R"({"faults": [{"path": "/f", "kind": "trickle", "rate": 0}]})",
      R"({"faults": [{"path": "/f", "kind": "substitute"}]})",
      R"({"faults": [{"path": "/f", "kind": "status", "status": 42}]})",
      R"({"faults": [{"path": "/f", "kind": "stall", "after": -1}]})",
      R"({"faults": [{"path": "/f", "kind": "redirect"}]})",
      R"({"faults": [{"path": "/f", "kind": "redirect", "location": "/x", "status": 200}]})",
  };
  for (const char* text : broken) {
    EXPECT_THROW(FaultModel::FromJson(text), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace velmor::engine::httptest
