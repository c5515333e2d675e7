/*
 * Runs real DevServer instances on free loopback ports and checks what clients receive. Most tests
 * share a fixture with a temporary content root, a started server and an httplib client; the
 * others build their own server because they need special options, a fault scenario or a failing
 * start. Files are often written or removed while the server runs, so these tests also depend on
 * content being looked up per request. Where the exact bytes, a reset or silence on the connection
 * matter, a plain socket replaces the httplib client.
 */
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/devserver/DevServer.h"
#include "tools/devserver/DevServerError.h"

namespace velmor::tools::devserver {
namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary directory and deletes it with all its content on destruction. It is
// declared before any server that uses it, so that it is destroyed after that server.
class Root {
 public:
  Root() {
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and tmpl holds the real
    // directory name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "velmor-devserver-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~Root() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Creates missing parent folders and replaces an existing file. The temporary stream is closed
  // at the end of its statement, so the data is on file before the next request is sent.
  void Write(const std::string& name, const std::string& data) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name, std::ios::binary) << data;
  }
  std::string Path() const { return path_.string(); }

 private:
  fs::path path_;
};

// The content shows its own offsets: digits fill bytes 0 to 9 and the letters a to j bytes 10 to
// 19, so a wrong range is visible in the body.
const std::string BUNDLE = "0123456789abcdefghij";  // 20 bytes

// Starts one server per test on a root with a bundle, a default version reply and a reply for the
// key ios_0_1. Keys such as android_0_0 have no file and fall back to the default.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write("update/bundles/a.bundle", BUNDLE);
    root_.Write("version/default.json", R"({"catalog_url": "{ServerBase}/update/catalog/"})");
    root_.Write("version/ios_0_1.json", R"({"who": "ios"})");
    // The word "outside" is the marker that the refusal tests search for in replies; it must not
    // turn up there.
    root_.Write("secret.txt", "outside");
    DevServerOptions options;
    // The trailing '/' makes every fixture test also cover a root given in that form.
    options.root = root_.Path() + "/";
    server_ = std::make_unique<DevServer>(options);
    server_->Start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
  }

  // Members are destroyed in reverse order: the client first, then the server, and the directory
  // last, when nothing serves from it any more.
  Root root_;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(DevServerTest, VersionRepliesPerKeyWithDefaultAndOwnBaseUrl) {
  auto own = client_->Get("/version?key=ios_0_1");
  // A failed request yields an empty result, so this must be an ASSERT: the next lines dereference
  // it.
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(own->body, R"({"who": "ios"})");
  EXPECT_EQ(own->get_header_value("Content-Type"), "application/json");

  auto fallback = client_->Get("/version?key=android_0_0");
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->status, 200);
  // The placeholder is followed by "/update" in the file, so this also checks that the base URL
  // brings no '/' of its own.
  EXPECT_EQ(fallback->body, R"({"catalog_url": ")" + server_->BaseUrl() + R"(/update/catalog/"})");
  EXPECT_EQ(server_->BaseUrl(), "http://127.0.0.1:" + std::to_string(server_->Port()));
}

TEST(DevServerLogTest, PublicUrlNamesTheServerInRepliesAndEachRequestIsLogged) {
  Root root;
  root.Write("update/bundles/a.bundle", BUNDLE);
  root.Write("version/default.json", R"({"catalog_url": "{ServerBase}/update/catalog/"})");
  std::mutex mutex;
  std::vector<RequestRecord> records;
  DevServerOptions options;
  options.root = root.Path();
  // Ends in '/', while the reply expected below has a single '/' before "update": the trailing one
  // has to be dropped on replacement.
  options.publicUrl = "http://game.lan:8080/";
  options.requestLog = [&](const RequestRecord& r) {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back(r);
  };
  DevServer server(options);
  server.Start();
  httplib::Client client("127.0.0.1", server.Port());

  auto reply = client.Get("/version?key=android_0_0");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, R"({"catalog_url": "http://game.lan:8080/update/catalog/"})");
  ASSERT_TRUE(client.Get("/update/bundles/a.bundle"));
  ASSERT_TRUE(client.Get("/update/bundles/a.bundle", {{"Range", "bytes=5-9"}}));
  ASSERT_TRUE(client.Get("/update/bundles/none.bundle"));
  // A client can hold its reply before the request is logged, so the server is stopped before the
  // records are counted.
  server.Stop();

  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(records.size(), 4u);
  // One request and its expected record; bytes of -1 means the size is not checked, as for the
  // 404, whose error text is not fixed here.
  struct Expected {
    std::string target;
    std::string range;
    int status;
    std::int64_t bytes;
  };
  const Expected expected[] = {
      {"/version?key=android_0_0", "", 200, static_cast<std::int64_t>(reply->body.size())},
      {"/update/bundles/a.bundle", "", 200, 20},
      {"/update/bundles/a.bundle", "bytes=5-9", 206, 5},
      {"/update/bundles/none.bundle", "", 404, -1},
  };
  // Each request is logged once its answer went out; on a loaded machine two answers may be
  // logged in either order, so each is looked up by what it asked for.
  const RequestRecord* ranged = nullptr;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.target + " " + e.range);
    // Two requests share the bundle's target, so the Range header is needed to tell them apart.
    const auto it = std::find_if(records.begin(), records.end(), [&e](const RequestRecord& r) {
      return r.target == e.target && r.range == e.range;
    });
    ASSERT_NE(it, records.end());
    EXPECT_EQ(it->method, "GET");
    EXPECT_EQ(it->status, e.status);
    if (e.bytes >= 0) {
      EXPECT_EQ(it->bytes, e.bytes);
    }
    EXPECT_GE(it->milliseconds, 0.0);
    if (!e.range.empty()) ranged = &*it;
  }
  ASSERT_NE(ranged, nullptr);
  // The first 52 characters end right after "5 B"; the duration that follows differs from run to
  // run.
  EXPECT_EQ(DevServer::FormatRecord(*ranged).substr(0, 52),
            "GET /update/bundles/a.bundle range=bytes=5-9 206 5 B");
}

TEST_F(DevServerTest, TheEnvelopeServedIsThatOfTheReplyServedForTheKey) {
  // Written after the server started, so the envelopes must be found without a restart.
  root_.Write("version/default.json.sig", "default envelope");
  root_.Write("version/qa_0_1.json", R"({"who": "qa"})");
  root_.Write("version/qa_0_1.json.sig", "qa envelope");
  struct Case {
    const char* query;
    int status;
    const char* body;
  };
  // qa_0_1 has both files and gets its own envelope. android_0_0 has neither, so reply and
  // envelope both come from the default. ios_0_1 has only a reply: sending the default's envelope
  // would pair a signature with a different text, hence 404.
  const Case cases[] = {
      {"/version.sig?key=qa_0_1", 200, "qa envelope"},
      {"/version.sig?key=android_0_0", 200, "default envelope"},  // the default reply's
      // A reply of its own without an envelope: never the default's envelope.
      {"/version.sig?key=ios_0_1", 404, nullptr},
      {"/version.sig?key=..%2Fsecret", 400, nullptr},
  };
  for (const Case& c : cases) {
    auto res = client_->Get(c.query);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->status, c.status) << c.query;
    if (c.body) {
      EXPECT_EQ(res->body, c.body) << c.query;
    }
  }
}

TEST_F(DevServerTest, RefusesVersionKeysThatAreNotPlainFileNames) {
  // Covers a missing key, an empty one, and keys that decode to "../secret", "a/b", ".." and
  // "a\b". The check therefore has to look at the decoded key, not at the text in the URL.
  for (const char* query : {"/version", "/version?key=", "/version?key=..%2Fsecret",
                            "/version?key=a%2Fb", "/version?key=%2E%2E", "/version?key=a%5Cb"}) {
    auto res = client_->Get(query);
    ASSERT_TRUE(res) << query;
    EXPECT_EQ(res->status, 400) << query;
    EXPECT_EQ(res->body.find("outside"), std::string::npos) << query;
  }
}

TEST_F(DevServerTest, VersionWithoutAnyReplyIsNotFound) {
  // With the default gone, android_0_0 has nothing to fall back to; the ios reply that still
  // exists must not be used for it.
  fs::remove(root_.Path() + "/version/default.json");
  auto res = client_->Get("/version?key=android_0_0");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_NE(res->body.find("no version reply for key android_0_0"), std::string::npos);
}

TEST_F(DevServerTest, ServesFilesWithLengthAndValidators) {
  auto res = client_->Get("/update/bundles/a.bundle");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, BUNDLE);
  EXPECT_EQ(res->get_header_value("Content-Length"), "20");
  EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
  const std::string etag = res->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_FALSE(res->get_header_value("Last-Modified").empty());

  // Sending the current validator back must give 304 without a body, which tells the client that
  // its copy is still good.
  auto same = client_->Get("/update/bundles/a.bundle", {{"If-None-Match", etag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_TRUE(same->body.empty());

  // A rewritten file gets a new validator, even within the same second.
  root_.Write("update/bundles/a.bundle", "changed!");
  auto changed = client_->Get("/update/bundles/a.bundle");
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->get_header_value("ETag"), etag);
  // 20 bytes for the first reply, none for the 304 and 8 for "changed!" make 28.
  EXPECT_GE(server_->BytesServed(), 28);
}

// One Range header and its expected answer. A null body is not compared; an empty contentRange
// means the header must be absent, since httplib returns "" for a missing header.
struct RangeCase {
  const char* range;
  int status;
  const char* body;
  const char* contentRange;
};

TEST_F(DevServerTest, AnswersSingleByteRanges) {
  // The file has 20 bytes, so its last offset is 19. "-3" asks for the last three bytes, 20 - 3 =
  // 17 to 19. An end past the file is cut, so 18-99 becomes 18-19, but a start of 20 has no byte
  // to give and is a 416 that names the size.
  const RangeCase cases[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/20"},
      {"bytes=15-", 206, "fghij", "bytes 15-19/20"},
      {"bytes=-3", 206, "hij", "bytes 17-19/20"},
      {"bytes=18-99", 206, "ij", "bytes 18-19/20"},
      {"bytes=0-0", 206, "0", "bytes 0-0/20"},
      {"bytes=20-", 416, nullptr, "bytes */20"},
      {"bytes=0-1,4-5", 200, "0123456789abcdefghij", ""},  // several: whole file
      {"bytes=5-2", 416, nullptr, ""},                     // malformed: refused
      {"items=0-1", 416, nullptr, ""},
  };
  for (const RangeCase& c : cases) {
    auto res = client_->Get("/update/bundles/a.bundle", {{"Range", c.range}});
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    if (c.body) {
      EXPECT_EQ(res->body, c.body) << c.range;
    }
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
  }
}

TEST_F(DevServerTest, IfRangeServesTheWholeFileWhenTheValidatorChanged) {
  const std::string etag = client_->Get("/update/bundles/a.bundle")->get_header_value("ETag");
  // The validator still matches, so the range is honoured and the 10 bytes from offset 10 arrive.
  auto match =
      client_->Get("/update/bundles/a.bundle", {{"Range", "bytes=10-"}, {"If-Range", etag}});
  ASSERT_TRUE(match);
  EXPECT_EQ(match->status, 206);
  EXPECT_EQ(match->body, "abcdefghij");

  // With another validator the client's first 10 bytes may belong to a different file. Sending the
  // whole file with 200 keeps it from joining two versions.
  auto stale =
      client_->Get("/update/bundles/a.bundle", {{"Range", "bytes=10-"}, {"If-Range", "\"0-0\""}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 200);
  EXPECT_EQ(stale->body, BUNDLE);
}

TEST_F(DevServerTest, NeverLeavesTheRoot) {
  // Lands beside the root in the shared temporary directory, so a request that climbs one level
  // would find a real file.
  root_.Write("../velmor-devserver-outside.txt", "outside");
  // Plain and encoded "..", an empty path segment, a folder, a missing file and an encoded NUL all
  // get the same 404. "/update/../secret.txt" is refused although it resolves to a file inside the
  // root.
  for (const char* path : {"/../velmor-devserver-outside.txt", "/update/../secret.txt",
                           "/update/%2e%2e/secret.txt", "/update//bundles/a.bundle", "/update",
                           "/update/bundles/missing.bundle", "/update/bundles/a.bundle%00x"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body.find("outside"), std::string::npos) << path;
  }
  // Root's destructor deletes only its own directory, so this neighbour is removed by hand.
  fs::remove(fs::path(root_.Path()).parent_path() / "velmor-devserver-outside.txt");
}

TEST_F(DevServerTest, StopEndsAThrottledResponseInFlight) {
  // 1 << 20 is 1048576 bytes; at 65536 bytes per second that takes 16 seconds, far longer than the
  // test needs to call Stop().
  root_.Write("update/bundles/big.bundle", std::string(1 << 20, 'x'));
  server_->SetBytesPerSecond(64 * 1024);  // 16 s for the whole file
  // Plain variables shared with the reader thread; they are read here only after join(), which
  // orders the accesses.
  std::size_t received = 0;
  bool ok = true;
  std::thread reader([&] {
    httplib::Client slow("127.0.0.1", server_->Port());
    auto res = slow.Get("/update/bundles/big.bundle", [&](const char*, std::size_t n) {
      received += n;
      return true;
    });
    // True only for a complete download, so a cut connection or a short body leaves it false.
    ok = res && res->status == 200 && received == (1u << 20);
  });
  while (server_->BytesServed() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server_->Stop();
  reader.join();
  EXPECT_FALSE(ok);
  EXPECT_LT(received, 1u << 20);
  EXPECT_FALSE(server_->IsRunning());
}

// A scenario file faults chosen attempts of chosen paths; the rest is served normally.
TEST(DevServerFaultTest, ScenarioFaultsTheAttemptsItNames) {
  Root root;
  root.Write("update/bundles/a.bundle", BUNDLE);
  root.Write("version/default.json", R"({"base": "{ServerBase}"})");
  // Both bundle entries match the same path and each is used once, so they apply in turn: the
  // first bundle request is shortened, the second announces too much, and the third is normal.
  root.Write("faults.json", R"({"faults": [
    {"path": "/version", "kind": "status", "status": 503, "times": 1},
    {"path": "/update/bundles/*", "kind": "short-length", "length": 4, "times": 1},
    {"path": "/update/bundles/*", "kind": "long-length", "extra": 5, "times": 1}
  ]})");
  DevServerOptions options{root.Path()};
  options.faultsFile = root.Path() + "/faults.json";
  DevServer server(options);
  server.Start();
  httplib::Client client("127.0.0.1", server.Port());

  auto first = client.Get("/version?key=k");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 503);
  auto second = client.Get("/version?key=k");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  EXPECT_EQ(second->body, R"({"base": ")" + server.BaseUrl() + R"("})");

  // The faults apply to the reply the request would get: here a range of the file.
  auto shortened = client.Get("/update/bundles/a.bundle", {{"Range", "bytes=10-"}});
  ASSERT_TRUE(shortened);
  EXPECT_EQ(shortened->status, 206);
  // The range from 10 gives "abcdefghij", and the fault's length of 4 leaves "abcd" with status
  // 206.
  EXPECT_EQ(shortened->body, BUNDLE.substr(10, 4));
  // A new client gives each step its own connection, independent of how the faulted one ended.
  httplib::Client other("127.0.0.1", server.Port());
  auto cut = other.Get("/update/bundles/a.bundle");
  // Passes when the client reports an error and also when it returns an incomplete body; only a
  // full, successful download would be wrong.
  EXPECT_FALSE(cut && cut->body == BUNDLE);  // announced 25 bytes, closed after 20
  httplib::Client third("127.0.0.1", server.Port());
  auto whole = third.Get("/update/bundles/a.bundle");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, BUNDLE);
}

// One GET on a plain socket: what arrived, and whether the connection ended in a reset or
// went quiet for `quietMs`.
struct RawReply {
  // All bytes received, status line and headers included.
  std::string text;
  bool reset = false;
  bool silent = false;
  // Without a line end, find() returns npos and substr() gives the whole text, so an empty reply
  // has an empty status line.
  std::string StatusLine() const { return text.substr(0, text.find("\r\n")); }
  std::string Body() const {
    const std::size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? "" : text.substr(at + 4);
  }
};

// Sends one request and reads until the peer closes, the connection resets or nothing arrives for
// quietMs. That limit applies to each wait, not to the whole reply, so a slow but steady answer is
// read to its end. "Connection: close" makes a normal reply finish with a close instead of a wait.
// Each line in headers must end in "\r\n".
RawReply RawGet(int port, const std::string& target, const std::string& headers = "",
                int quietMs = 1500) {
  RawReply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
                                "\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // 0 is a timeout and a negative value a poll error; both are recorded as silence.
      if (::poll(&p, 1, quietMs) <= 0) {
        reply.silent = true;
        break;
      }
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        // A recv result of 0 is an orderly close and leaves both flags false; only ECONNRESET
        // counts as a reset.
        reply.reset = n < 0 && errno == ECONNRESET;
        break;
      }
      // A reply can arrive in several pieces, so each is appended until the loop ends.
      reply.text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

// The faults of the connection, the resource's validator and ranges, and the head, each
// given to its own file once; the second request of each is answered normally.
TEST(DevServerFaultTest, ConnectionValidatorRangeAndHeadFaults) {
  Root root;
  for (const char* name : {"never", "reset", "range", "etag", "moved", "head"}) {
    root.Write(std::string("update/") + name, BUNDLE);
  }
  root.Write("version/default.json", "{}");
  root.Write("faults.json", R"({"faults": [
    {"path": "/update/never", "kind": "never-answer", "times": 1},
    {"path": "/update/reset", "kind": "reset", "after": 5, "times": 1},
    {"path": "/update/range", "kind": "ignore-range", "times": 1},
    {"path": "/update/etag", "kind": "etag-change", "times": 1},
    {"path": "/update/moved", "kind": "redirect", "location": "http://localhost:{ServerPort}{Path}",
     "status": 307, "times": 1},
    {"path": "/update/head", "kind": "big-headers", "size": 65536, "times": 1},
    {"path": "/version", "kind": "never-answer", "times": 1}
  ]})");
  DevServerOptions options{root.Path()};
  options.faultsFile = root.Path() + "/faults.json";
  std::vector<std::string> log;
  std::mutex logMutex;
  options.requestLog = [&](const RequestRecord& r) {
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back(DevServer::FormatRecord(r));
  };
  std::string etag;
  {
    // The validator of the file as a server without faults gives it.
    DevServer plain(DevServerOptions{root.Path()});
    plain.Start();
    auto head = httplib::Client("127.0.0.1", plain.Port()).Head("/update/etag");
    ASSERT_TRUE(head);
    etag = head->get_header_value("ETag");
  }
  DevServer server(options);
  server.Start();
  // Asks for the bytes from offset 10 only if the file is unchanged; a server without a fault
  // answers with 206.
  const std::string resume = "Range: bytes=10-\r\nIf-Range: " + etag + "\r\n";

  // Nothing at all may arrive, not even a status line, so this call lasts the full quiet time.
  const RawReply never = RawGet(server.Port(), "/update/never");
  EXPECT_TRUE(never.silent);
  EXPECT_EQ(never.text, "");
  const RawReply silentVersion = RawGet(server.Port(), "/version?key=k");
  EXPECT_TRUE(silentVersion.silent);
  EXPECT_EQ(silentVersion.text, "");

  // The head and the first 5 body bytes "01234" arrive, and then the connection ends in a reset,
  // not in an orderly close.
  const RawReply reset = RawGet(server.Port(), "/update/reset");
  EXPECT_EQ(reset.StatusLine(), "HTTP/1.1 200 OK");
  EXPECT_EQ(reset.Body(), BUNDLE.substr(0, 5));
  EXPECT_TRUE(reset.reset);

  // Two faults with the same visible result: one ignores the Range header, the other changes the
  // validator so that If-Range no longer matches. Either way the whole file must come with 200.
  for (const char* name : {"/update/range", "/update/etag"}) {
    SCOPED_TRACE(name);
    const RawReply whole = RawGet(server.Port(), name, resume);
    EXPECT_EQ(whole.StatusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(whole.Body(), BUNDLE);
    // Only the etag fault must hide the old validator; the range fault may still send it.
    if (std::string(name) == "/update/etag") {
      EXPECT_EQ(whole.text.find("ETag: " + etag), std::string::npos) << whole.text;
    }
  }
  // The next attempt has the old validator again: the resume is answered.
  const RawReply resumed = RawGet(server.Port(), "/update/etag", resume);
  EXPECT_EQ(resumed.StatusLine(), "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(resumed.Body(), BUNDLE.substr(10));

  const RawReply moved = RawGet(server.Port(), "/update/moved?x=1");
  // "{ServerPort}" and "{Path}" are filled in from the server and the request, and the path keeps
  // its query "?x=1".
  EXPECT_EQ(moved.StatusLine(), "HTTP/1.1 307 Temporary Redirect");
  EXPECT_NE(moved.text.find(
                fmt::format("Location: http://localhost:{}/update/moved?x=1\r\n", server.Port())),
            std::string::npos)
      << moved.text;

  const RawReply big = RawGet(server.Port(), "/update/head");
  EXPECT_EQ(big.StatusLine(), "HTTP/1.1 200 OK");
  // The head must end at offset 65536 or later. A head without an end gives npos, which passes
  // here, but Body() is then empty and the next check fails.
  EXPECT_GE(big.text.find("\r\n\r\n"), 65536u);
  EXPECT_EQ(big.Body(), BUNDLE);

  // Each of these faults has "times" set to 1 and was used up above, so a plain request now gets
  // the whole file.
  for (const char* name : {"/update/never", "/update/reset", "/update/moved", "/update/head"}) {
    const RawReply mended = RawGet(server.Port(), name);
    EXPECT_EQ(mended.StatusLine(), "HTTP/1.1 200 OK") << name;
    EXPECT_EQ(mended.Body(), BUNDLE) << name;
  }
  server.Stop();
}

TEST(DevServerFaultTest, BadScenarioIsAClearError) {
  Root root;
  root.Write("faults.json", R"({"faults": [{"path": "/x", "kind": "sideways"}]})");
  DevServerOptions options{root.Path()};
  options.faultsFile = root.Path() + "/faults.json";
  try {
    // The scenario is read by the constructor, so the error comes before any port is bound. The
    // message has to name the unknown kind.
    DevServer server(options);
    FAIL() << "no error";
  } catch (const DevServerError& e) {
    EXPECT_NE(std::string(e.what()).find("unknown kind \"sideways\""), std::string::npos)
        << e.what();
  }
  options.faultsFile = root.Path() + "/missing.json";
  // The braces matter: DevServer(options) as a statement would declare a variable named options
  // instead of building a server from it.
  EXPECT_THROW(DevServer{options}, DevServerError);
}

// Clients that open connections and send nothing hold a worker each; the version request
// must still be answered at once.
TEST(DevServerLoadTest, AnswersWhileManyIdleConnectionsAreOpen) {
  Root root;
  root.Write("version/default.json", "{}");
  DevServer server(DevServerOptions{root.Path()});
  server.Start();
  std::vector<int> idle;
  // 200 idle connections and the one real request stay below the default of 256 workers. With
  // fewer workers than open connections, the request would wait for one to become free.
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    idle.push_back(fd);
  }
  httplib::Client client("127.0.0.1", server.Port());
  // The one-second limits turn "at once" into a check: a request stuck behind the idle connections
  // fails instead of passing late.
  client.set_connection_timeout(1);
  client.set_read_timeout(1);
  auto res = client.Get("/version?key=k");
  // Closed before the assertion, since a failing ASSERT leaves the function and would skip this.
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
}

TEST(DevServerRootTest, MissingRootIsAClearError) {
  const std::string missing = "/nonexistent/velmor-devserver-root";
  try {
    DevServer server(DevServerOptions{missing});
    FAIL() << "no error";
  } catch (const DevServerError& e) {
    EXPECT_EQ(std::string(e.what()), "content root " + missing + " does not exist");
  }
  // A path that exists but is a regular file is refused as well.
  EXPECT_THROW(DevServer(DevServerOptions{"/etc/hostname"}), DevServerError);
  // An empty root is an error and is not taken as the current directory.
  EXPECT_THROW(DevServer(DevServerOptions{""}), DevServerError);
}

TEST(DevServerRootTest, PortInUseIsAClearError) {
  Root root;
  DevServer first(DevServerOptions{root.Path()});
  // The first server takes a free port and stays alive to the end of the test, so the port is
  // still held when the second one tries it.
  const int port = first.Start();
  DevServerOptions options{root.Path()};
  options.port = port;
  DevServer second(options);
  // Building the second server succeeds; the conflict shows only when Start() binds the address.
  EXPECT_THROW(second.Start(), DevServerError);
}

}  // namespace
}  // namespace velmor::tools::devserver
