/*
 * Exercises the HTTP client against loopback servers: result kinds, completion delivery,
 * redirects, TLS trust, downloads to files, size limits, resumable streams, blocking waits and
 * shutdown. A test prepares replies on a TestServer, builds a request, sends it and then pumps the
 * main queue until the request is done, since transfers run on an I/O thread while completions are
 * delivered through that queue. The client, its body cap and its added certificates are shared by
 * the whole process, so the fixture sets them up before each test and tears them down afterwards.
 */
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/MainQueue.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/http/TrustedCertificates.h"
#include "engine/http/testing/TestServer.h"

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;
using httptest::TestServer;
using Reply = TestServer::Reply;

// Gives the same text for the same size. The step of 7 alone would repeat every 26 bytes; the i /
// 251 term shifts the letters by one more every 251 bytes, so a lost or misplaced piece shows up
// in a comparison. Byte 0 is 'a', byte 1 is 'h', and byte 251 is 'q' (1757 + 1 = 1758, which
// leaves 16).
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// A file that cannot be opened reads as an empty string, so a comparison with real contents fails
// instead of throwing.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// bytes are written out when the function returns.
void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A loopback port with nobody listening on it.
int ClosedPort() {
  // The port stays 0 in the bind, which lets the system pick a free one. As listen is never
  // called, and the socket is closed at the end, a connection to that port is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // getsockname replaces the zero port in `address` with the one the system picked.
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Owns the main queue, a plain HTTP server and a scratch folder for each test, and holds the
// helpers that stand in for the frame loop.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the first request, as completions are delivered through this queue.
    HttpClient::SetMainQueue(queue_);
    // The cap is a static setting that BodyCap lowers to 1000; without this line it would carry
    // over into later tests of the same process.
    HttpClient::SetBodyCap(HttpClient::DEFAULT_BODY_CAP);
    dir_ = fs::temp_directory_path() /
           ("velmor_http_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that broke off may have left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }

  void TearDown() override {
    // The order matters. Shutdown ends the transfers that tests left running, RunPending then
    // delivers the completions this queued while the queue still exists, and only after that are
    // the folders removed that downloads may have been writing to.
    HttpClient::Shutdown();
    TrustedCertificates::Clear();
    queue_.RunPending();
    fs::remove_all(dir_);
  }

  // Runs the main queue until the request is done, as the frame loop would.
  void Drain(HttpRequest& request, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    // IsDone turns true through the queue, so waiting without RunPending would run into the limit
    // every time.
    while (!request.IsDone() && std::chrono::steady_clock::now() < end) {
      queue_.RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal assertion leaves this helper but not the calling test, which goes on with an
    // unfinished request after the failure is recorded.
    ASSERT_TRUE(request.IsDone()) << request.url();
  }

  // Sends a GET and returns the finished request. With the default timeout of 0, the 20 seconds of
  // Drain are the bound the tests rely on.
  std::shared_ptr<HttpRequest> Fetch(const std::string& url, double timeout = 0) {
    auto request = HttpClient::Get(url);
    request->SetTimeout(timeout);
    request->Send();
    Drain(*request);
    return request;
  }

  // Lists every entry, so a leftover temporary file beside a target is noticed too. The order of
  // the names is unspecified, which does not matter to callers that expect at most one.
  std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declared first and therefore destroyed last, after the server.
  MainQueue queue_;
  TestServer server_;
  fs::path dir_;
};

TEST_F(HttpClientTest, ResultKinds) {
  server_.SetReply("/ok", Reply::Of("hello"));
  server_.SetReply("/missing", Reply::Of("no such thing").Status(404));
  server_.SetReply("/broken", Reply::Of().Status(500));
  server_.SetReply("/slow", Reply::Of("late").Delay(3000));
  struct Case {
    std::string url;
    double timeout;
    HttpResult result;
    // -1 leaves the code unchecked.
    long code;
    std::string text;
  };
  // The slow reply sends its head at once and its body after three seconds, so the 0.3 second
  // timeout strikes in between. Whether a status was already noted by then is not part of the
  // test, hence the -1. A refused connection has no status at all and reports 0.
  const std::vector<Case> cases = {
      {server_.Url("/ok"), 5, HttpResult::Success, 200, "hello"},
      {server_.Url("/missing"), 5, HttpResult::ProtocolError, 404, "no such thing"},
      {server_.Url("/broken"), 5, HttpResult::ProtocolError, 500, ""},
      {fmt::format("http://127.0.0.1:{}/x", ClosedPort()), 5, HttpResult::ConnectionError, 0, ""},
      {server_.Url("/slow"), 0.3, HttpResult::ConnectionError, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = Fetch(c.url, c.timeout);
    EXPECT_EQ(request->result(), c.result) << request->error();
    if (c.code >= 0) {
      EXPECT_EQ(request->responseCode(), c.code);
    }
    // The body of an error reply remains readable, while a transfer that broke off gives no text.
    EXPECT_EQ(request->text(), c.text);
    // The error text is empty exactly when the request succeeded.
    EXPECT_EQ(request->error().empty(), c.result == HttpResult::Success) << request->error();
  }
  // Each Send counts one pending operation and each completion takes it off again, for failures as
  // well.
  EXPECT_EQ(queue_.PendingIo(), 0);
}

TEST_F(HttpClientTest, ProtocolErrorTextNamesTheStatus) {
  server_.SetReply("/missing", Reply::Of().Status(404));
  auto request = Fetch(server_.Url("/missing"));
  EXPECT_NE(request->error().find("404"), std::string::npos) << request->error();
}

TEST_F(HttpClientTest, CompletionRunsOnceOnTheMainQueueWithHeadersSent) {
  server_.SetReply("/v", Reply::Of("{}").Header("X-Answer", "42"));
  auto request = HttpClient::Get(server_.Url("/v"));
  request->SetRequestHeader("Cache-Control", "no-cache");
  int calls = 0;
  std::thread::id callThread;
  request->SetCompleted([&](HttpRequest& done) {
    ++calls;
    callThread = std::this_thread::get_id();
    EXPECT_TRUE(done.IsDone());
  });
  request->Send();
  // The count rises within Send itself, before the main queue has run.
  EXPECT_EQ(queue_.PendingIo(), 1);
  // Nothing completes behind the main loop's back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The small reply has long arrived after 200 ms, yet the request is not done until the main
  // thread runs the queue.
  EXPECT_FALSE(request->IsDone());
  EXPECT_EQ(calls, 0);
  Drain(*request);
  // One more run, so that a completion queued twice would be counted.
  queue_.RunPending();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(callThread, std::this_thread::get_id());
  // Sent as "X-Answer": the lookup ignores case.
  EXPECT_EQ(request->GetResponseHeader("x-answer"), "42");
  EXPECT_EQ(server_.LastHeader("/v", "Cache-Control"), "no-cache");
  EXPECT_EQ(queue_.PendingIo(), 0);
}

// Its reply head was built on the I/O thread, which frees that copy while it serves the next
// requests; the request keeps a head of its own.
TEST_F(HttpClientTest, AFinishedRequestKeepsItsHeadWhileTheClientGoesOn) {
  std::vector<std::shared_ptr<HttpRequest>> done;
  // Each reply has a header name and value of its own, so a mixed-up head is noticed too. A value
  // of 100 characters is too long for the buffer inside a std::string and lives on the heap, where
  // freed memory would be reused by later requests.
  for (int i = 0; i < 20; ++i) {
    const std::string path = fmt::format("/h{}", i);
    server_.SetReply(path, Reply::Of("x").Header("X-Long-Header-Name-" + std::to_string(i),
                                                 std::string(100, static_cast<char>('a' + i))));
    done.push_back(Fetch(server_.Url(path)));
  }
  // More transfers: the I/O thread wakes and frees what was handed back.
  for (int i = 0; i < 5; ++i) {
    server_.SetReply("/more", Reply::Of("y"));
    Fetch(server_.Url("/more"));
  }
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(done[i]->responseCode(), 200);
    // Compares the version and the status, the first 12 characters, and leaves the reason phrase
    // open.
    EXPECT_EQ(done[i]->responseHead().statusLine.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(done[i]->GetResponseHeader("x-long-header-name-" + std::to_string(i)),
              std::string(100, static_cast<char>('a' + i)));
  }
}

TEST_F(HttpClientTest, ProgressRisesAndReachesOne) {
  // 40000 bytes at 80000 per second take about half a second. Sampled every 20 ms, that gives some
  // 25 readings, enough to catch values between 0 and 1.
  server_.SetReply("/big", Reply::Of(Pattern(40000)).Rate(80000));
  auto request = HttpClient::Get(server_.Url("/big"));
  request->Send();
  std::vector<float> seen;
  while (!request->IsDone()) {
    queue_.RunPending();
    seen.push_back(request->downloadProgress());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(request->result(), HttpResult::Success);
  EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
  EXPECT_EQ(request->downloadedBytes(), 40000u);
  // Equal neighbours count as sorted, so progress may stand still but must not fall.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float p) { return p > 0 && p < 1; }));
}

TEST_F(HttpClientTest, RequestHeadersCannotCarryLineBreaks) {
  auto request = HttpClient::Get(server_.Url("/x"));
  // The line break would end this header and start a second one.
  EXPECT_THROW(request->SetRequestHeader("X-A", "1\r\nX-B: 2"), HttpError);
  // A space is not allowed within a header name.
  EXPECT_THROW(request->SetRequestHeader("X A", "1"), HttpError);
  // The validator is sent as the If-Range header, so it is held to the same rule as any header
  // value.
  EXPECT_THROW(request->SetRange(5, "\"e\"\r\nX: y"), HttpError);
}

TEST_F(HttpClientTest, RequestsThatCannotStartThrow) {
  // Two schemes the client does not handle, an empty URL, an archive URL that names no entry, and
  // one whose entry climbs out with "..". Get accepts them all; it is Send that throws.
  for (std::string url : {"ftp://127.0.0.1/x", "", "gopher://x", "jar:file:///p.zip",
                          "jar:file:///p.zip!/assets/../../etc/passwd"}) {
    SCOPED_TRACE(url);
    auto request = HttpClient::Get(url);
    EXPECT_THROW(request->Send(), HttpError);
  }
  server_.SetReply("/ok", Reply::Of("x"));
  auto request = HttpClient::Get(server_.Url("/ok"));
  request->Send();
  // A request can be sent once. The refused second Send does not disturb the first, which still
  // completes, and neither it nor the refused URLs above leave a pending count behind.
  EXPECT_THROW(request->Send(), HttpError);
  Drain(*request);
  EXPECT_EQ(queue_.PendingIo(), 0);
}

TEST_F(HttpClientTest, RedirectsFollowOnlyWebUrls) {
  server_.SetReply("/ok", Reply::Of("there"));
  server_.SetReply("/hop", Reply::Of().Status(302).Header("Location", server_.Url("/ok")));
  // The file really exists, and the client does read file URLs when asked for one directly. A
  // failure here therefore comes from the redirect and not from a missing file.
  WriteAll(dir_ / "secret.txt", "local secret");
  server_.SetReply("/evil", Reply::Of().Status(302).Header(
                                "Location", "file://" + (dir_ / "secret.txt").string()));

  auto hop = Fetch(server_.Url("/hop"));
  EXPECT_EQ(hop->result(), HttpResult::Success);
  EXPECT_EQ(hop->text(), "there");

  auto evil = Fetch(server_.Url("/evil"));
  EXPECT_NE(evil->result(), HttpResult::Success);
  // The contents must not leak into the text, whatever kind of failure is reported.
  EXPECT_EQ(evil->text().find("local secret"), std::string::npos);
}

TEST_F(HttpClientTest, HttpsRefusesUntrustedPeers) {
  TestServer tls(TestServer::Scheme::HttpsUntrusted);
  tls.SetReply("/ok", Reply::Of("secret"));
  // A self-signed certificate, and a port that does not speak TLS at all.
  for (const std::string& url :
       {tls.Url("/ok"), fmt::format("https://127.0.0.1:{}/ok", server_.Port())}) {
    SCOPED_TRACE(url);
    auto request = Fetch(url, 5);
    // Both fail before there is any HTTP reply, so they count as connection errors and not as
    // protocol errors.
    EXPECT_EQ(request->result(), HttpResult::ConnectionError) << request->error();
    EXPECT_TRUE(request->text().empty());
  }
  // Refused for its certificate, not for anything else.
  auto request = Fetch(tls.Url("/ok"), 5);
  EXPECT_NE(request->error().find("certificate"), std::string::npos) << request->error();
  // The handshake ends before the request is sent, so the server's handler never sees it.
  EXPECT_EQ(tls.RequestCount("/ok"), 0);
}

// Requests to one host beyond what the transfer thread hands curl wait their turn; one to
// another host (here: another port) does not wait behind them.
TEST_F(HttpClientTest, ARequestToAnotherHostDoesNotWaitBehindAQueueToTheFirst) {
  TestServer other;
  // Long enough that none of them ends before the other host answers, short enough that the
  // queue drains in a few seconds through curl's few connections to one host.
  server_.SetReply("/slow", Reply::Of("late").Delay(1500));
  other.SetReply("/now", Reply::Of("now"));
  std::vector<std::shared_ptr<HttpRequest>> queued;
  // Sends all 48 before anything is drained, so the queue to the first server is full when the
  // other host is asked.
  for (int i = 0; i < 48; ++i) {
    queued.push_back(HttpClient::Get(server_.Url("/slow")));
    queued.back()->Send();
  }
  // Fetch runs the main queue while it waits, so a slow request that ended in the meantime would
  // be marked done and counted below.
  auto now = Fetch(other.Url("/now"));
  EXPECT_EQ(now->result(), HttpResult::Success) << now->error();
  EXPECT_EQ(now->text(), "now");
  int ended = 0;
  for (const auto& r : queued) ended += r->IsDone() ? 1 : 0;
  EXPECT_EQ(ended, 0) << "the other host's reply came after the queue to the first moved";
  for (const auto& r : queued) {
    // One after another the 48 delays of 1.5 seconds would take 72 seconds; several connections at
    // a time stay well below that. Each Drain also starts a limit of its own.
    Drain(*r, std::chrono::seconds(60));
    EXPECT_EQ(r->result(), HttpResult::Success) << r->error();
  }
  EXPECT_EQ(server_.RequestCount("/slow"), 48);
}

TEST_F(HttpClientTest, HttpsTrustsAddedCertificatesBesidesTheSystems) {
  TestServer tls(TestServer::Scheme::HttpsUntrusted);
  // Each of these servers makes its own certificate, so trusting one says nothing about the other.
  TestServer other(TestServer::Scheme::HttpsUntrusted);
  tls.SetReply("/ok", Reply::Of("secret"));
  other.SetReply("/ok", Reply::Of("other"));
  // Another certificate before the server's: every one in the file counts.
  WriteAll(dir_ / "trusted.pem", other.CertificatePem() + tls.CertificatePem());
  TrustedCertificates::AddFile((dir_ / "trusted.pem").string());
  // Counts certificates, not files: one file brought two.
  EXPECT_EQ(TrustedCertificates::Count(), 2u);
  for (TestServer* server : {&tls, &other}) {
    auto request = Fetch(server->Url("/ok"), 5);
    EXPECT_EQ(request->result(), HttpResult::Success) << request->error();
  }
  EXPECT_EQ(Fetch(tls.Url("/ok"), 5)->text(), "secret");
  // The name is still checked: the certificate is for 127.0.0.1, not for localhost.
  auto byName = Fetch(fmt::format("https://localhost:{}/ok", tls.Port()), 5);
  EXPECT_EQ(byName->result(), HttpResult::ConnectionError);

  TrustedCertificates::Clear();
  // A new server has its own port and certificate, so no connection that was accepted earlier can
  // answer for it.
  TestServer fresh(TestServer::Scheme::HttpsUntrusted);
  fresh.SetReply("/ok", Reply::Of("secret"));
  auto refused = Fetch(fresh.Url("/ok"), 5);
  EXPECT_EQ(refused->result(), HttpResult::ConnectionError);
  EXPECT_NE(refused->error().find("certificate"), std::string::npos) << refused->error();
}

TEST_F(HttpClientTest, AddedCertificateFilesMustHoldCertificates) {
  TestServer tls(TestServer::Scheme::HttpsUntrusted);
  WriteAll(dir_ / "empty.pem", "");
  WriteAll(dir_ / "text.pem", "not a certificate\n");
  std::string pem = tls.CertificatePem();
  // A good certificate followed by a broken one: the first 40 characters hold the BEGIN line and a
  // few characters of data, and "!!!" is not base64. One damaged block refuses the whole file.
  WriteAll(dir_ / "damaged.pem", pem + pem.substr(0, 40) + "!!!\n-----END CERTIFICATE-----\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.pem", "cannot read certificates from"},
      {"empty.pem", "no PEM certificate"},
      {"text.pem", "no PEM certificate"},
      {"damaged.pem", "damaged PEM certificate"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    try {
      TrustedCertificates::AddFile(path);
      // Reached only when AddFile did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
      // The message must name the file as well as the reason.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // A refused file adds nothing, not even the good certificate at the start of damaged.pem.
    EXPECT_EQ(TrustedCertificates::Count(), 0u);
  }
}

// --- Bodies straight into a file ---

TEST_F(HttpClientTest, FileDownloadsLeaveTheTargetOnlyOnSuccess) {
  const std::string body = Pattern(300000);
  server_.SetReply("/ok", Reply::Of(body));
  server_.SetReply("/missing", Reply::Of("gone").Status(404));
  server_.SetReply("/cut", Reply::Of(body).CutAfter(1000));
  // All 300000 bytes would take 15 seconds at this rate, so the timeout of 0.5 seconds strikes
  // after roughly 10000 of them.
  server_.SetReply("/slow", Reply::Of(body).Rate(20000));
  struct Case {
    std::string path;
    double timeout;
    HttpResult result;
  };
  const std::vector<Case> cases = {
      {"/ok", 0, HttpResult::Success},
      {"/missing", 0, HttpResult::ProtocolError},
      {"/cut", 0, HttpResult::ConnectionError},
      {"/slow", 0.5, HttpResult::ConnectionError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case starts with an empty folder, or the file of the successful one would be found by
    // the next.
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    fs::path target = dir_ / "out" / "target.bin";
    auto request = HttpClient::Get(server_.Url(c.path));
    request->SetDownloadFile(target.string());
    request->SetTimeout(c.timeout);
    request->Send();
    Drain(*request);
    EXPECT_EQ(request->result(), c.result) << request->error();
    if (c.result == HttpResult::Success) {
      // The target is the only entry: no temporary file stays beside it.
      EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string>{"target.bin"});
      EXPECT_EQ(ReadAll(target), body);
      // The bytes went to the file and are not kept in memory as well.
      EXPECT_TRUE(request->text().empty());
    } else {
      // Neither a partial target nor a temporary file may remain after a failure.
      EXPECT_TRUE(FilesIn(dir_ / "out").empty());
    }
  }
}

// The body of a 404 is a message and not the wanted file, so it is kept as text even though a
// download file is set.
TEST_F(HttpClientTest, FileDownloadErrorBodyStaysInMemory) {
  server_.SetReply("/missing", Reply::Of("gone").Status(404));
  auto request = HttpClient::Get(server_.Url("/missing"));
  request->SetDownloadFile((dir_ / "out" / "x").string());
  request->Send();
  Drain(*request);
  EXPECT_EQ(request->text(), "gone");
}

// The old file is replaced only when the new one is complete. Writing straight into the target
// would have destroyed it after the first 100 bytes.
TEST_F(HttpClientTest, FailedDownloadKeepsAnEarlierTarget) {
  server_.SetReply("/cut", Reply::Of(Pattern(5000)).CutAfter(100));
  fs::path target = dir_ / "out" / "target.bin";
  WriteAll(target, "old contents");
  auto request = HttpClient::Get(server_.Url("/cut"));
  request->SetDownloadFile(target.string());
  request->Send();
  Drain(*request);
  EXPECT_EQ(request->result(), HttpResult::ConnectionError);
  EXPECT_EQ(ReadAll(target), "old contents");
  EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string>{"target.bin"});
}

TEST_F(HttpClientTest, UnwritableTargetIsADataProcessingError) {
  server_.SetReply("/ok", Reply::Of("data"));
  fs::create_directories(dir_ / "locked");
  // Readable but not writable, so no file can be created in it.
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  // A directory in the target's place makes the final rename fail.
  fs::create_directories(dir_ / "out" / "taken" / "inside");
  // These fail at different points: the first two cannot create a file at all, while the third
  // receives its data and then cannot move it over a folder that is not empty.
  const std::vector<fs::path> targets = {dir_ / "no" / "such" / "dir" / "f", dir_ / "locked" / "f",
                                         dir_ / "out" / "taken"};
  for (const fs::path& target : targets) {
    SCOPED_TRACE(target.string());
    // Permission bits do not hold root back, so this case cannot fail as intended there.
    if (target.parent_path() == dir_ / "locked" && ::geteuid() == 0)
      continue;  // root writes anyway
    auto request = HttpClient::Get(server_.Url("/ok"));
    request->SetDownloadFile(target.string());
    request->Send();
    Drain(*request);
    EXPECT_EQ(request->result(), HttpResult::DataProcessingError);
    EXPECT_FALSE(request->error().empty());
    EXPECT_FALSE(fs::is_regular_file(target));
  }
  // The failed rename must also clean up the file it could not move.
  EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string>{"taken"});
  // Nothing was created on the way to the missing directory.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  // Gives the write permission back, so that TearDown can empty the folder whatever it holds.
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
  EXPECT_TRUE(FilesIn(dir_ / "locked").empty());
}

TEST_F(HttpClientTest, AbortedDownloadLeavesNoFile) {
  server_.SetReply("/slow", Reply::Of(Pattern(100000)).Rate(20000));
  fs::path target = dir_ / "out" / "target.bin";
  auto request = HttpClient::Get(server_.Url("/slow"));
  request->SetDownloadFile(target.string());
  request->Send();
  while (request->downloadedBytes() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Called once the first bytes have arrived, so the transfer is cut in the middle and there is
  // partial data to remove.
  request->Abort();
  // The whole body would take five seconds at this rate; being done within three shows that the
  // abort ended it.
  Drain(*request, std::chrono::seconds(3));
  EXPECT_EQ(request->result(), HttpResult::ConnectionError);
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_TRUE(FilesIn(dir_ / "out").empty());
}

// A disposed request still becomes done and gives back its pending count, but its callback is
// dropped and its body is not readable.
TEST_F(HttpClientTest, DisposeDropsTheCompletion) {
  server_.SetReply("/slow", Reply::Of(Pattern(100000)).Rate(20000));
  auto request = HttpClient::Get(server_.Url("/slow"));
  bool called = false;
  request->SetCompleted([&](HttpRequest&) { called = true; });
  request->Send();
  request->Dispose();
  Drain(*request, std::chrono::seconds(3));
  // Gives a completion that was queued late the chance to run before `called` is checked.
  queue_.RunPending();
  EXPECT_FALSE(called);
  EXPECT_TRUE(request->text().empty());
  EXPECT_EQ(queue_.PendingIo(), 0);
}

// --- Caps ---

TEST_F(HttpClientTest, BodyCap) {
  // Exactly 1000 bytes are accepted and 1001 are not. A chunked reply announces no length, so it
  // has to be counted as it arrives. An error reply over the cap reports the cap and not its
  // status 500.
  HttpClient::SetBodyCap(1000);
  server_.SetReply("/at", Reply::Of(Pattern(1000)));
  server_.SetReply("/over", Reply::Of(Pattern(1001)));
  server_.SetReply("/over-chunked", Reply::Of(Pattern(5000)).Chunked());
  server_.SetReply("/error-over", Reply::Of(Pattern(5000)).Status(500));
  const std::map<std::string, HttpResult> cases = {
      {"/at", HttpResult::Success},
      {"/over", HttpResult::DataProcessingError},
      {"/over-chunked", HttpResult::DataProcessingError},
      {"/error-over", HttpResult::DataProcessingError},
  };
  for (const auto& [path, result] : cases) {
    SCOPED_TRACE(path);
    auto request = Fetch(server_.Url(path));
    EXPECT_EQ(request->result(), result) << request->error();
    if (result != HttpResult::Success) {
      // The part received before the cap was reached is not handed out.
      EXPECT_TRUE(request->text().empty());
    }
  }
  // The cap is for memory only: the same body may go to a file.
  auto request = HttpClient::Get(server_.Url("/over"));
  request->SetDownloadFile((dir_ / "out" / "f").string());
  request->Send();
  Drain(*request);
  EXPECT_EQ(request->result(), HttpResult::Success);
}

TEST_F(HttpClientTest, ExpectedLength) {
  server_.SetReply("/100", Reply::Of(Pattern(100)));
  server_.SetReply("/100-chunked", Reply::Of(Pattern(100)).Chunked());
  struct Case {
    std::string path;
    std::uint64_t expected;
    HttpResult result;
  };
  // Too much and too little both fail. The chunked replies show that the bytes received are
  // counted, since there is no Content-Length to compare with.
  const std::vector<Case> cases = {
      {"/100", 100, HttpResult::Success},
      {"/100", 50, HttpResult::DataProcessingError},
      {"/100-chunked", 50, HttpResult::DataProcessingError},
      {"/100", 150, HttpResult::DataProcessingError},
      {"/100-chunked", 100, HttpResult::Success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " expecting " + std::to_string(c.expected));
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    fs::path target = dir_ / "out" / "f";
    auto request = HttpClient::Get(server_.Url(c.path));
    request->SetDownloadFile(target.string());
    request->SetExpectedLength(c.expected);
    request->Send();
    Drain(*request);
    EXPECT_EQ(request->result(), c.result) << request->error();
    // The HTTP transfer itself went well in all these cases, yet a wrong length must keep the file
    // from appearing.
    EXPECT_EQ(fs::exists(target), c.result == HttpResult::Success);
    EXPECT_EQ(FilesIn(dir_ / "out").size(), c.result == HttpResult::Success ? 1u : 0u);
  }
}

// --- Streams ---

struct Received {
  // Filled by the stream callbacks on the I/O thread. The strings have no lock, so tests read them
  // after Drain has seen the request done.
  std::atomic<long> status{0};
  std::string contentRange;
  std::string body;
};

// Builds a request but does not send it, so that the caller can still set an expected length. The
// callbacks keep a reference to `into`, which must outlive the transfer.
std::shared_ptr<HttpRequest> StreamInto(const std::string& url, Received& into,
                                        std::uint64_t offset = 0, std::string validator = {}) {
  auto request = HttpClient::Get(url);
  request->SetRange(offset, std::move(validator));
  request->SetStream(
      [&into](const char* bytes, std::size_t size) {
        into.body.append(bytes, size);
        return true;
      },
      [&into](const HttpResponseHead& head) {
        // The head callback must come before the first body bytes, as a receiver decides by the
        // status where those bytes belong.
        EXPECT_TRUE(into.body.empty()) << "head after body";
        into.status = head.status;
        // Empty for a 200, which carries no Content-Range.
        into.contentRange = head.Header("Content-Range").value_or("");
        return true;
      });
  return request;
}

TEST_F(HttpClientTest, StreamResumesWithA206WhenTheValidatorMatches) {
  const std::string body = Pattern(300000);
  WriteAll(dir_ / "www" / "b.bundle", body);
  server_.ServeFolder("/bundles/", dir_ / "www");
  const std::string etag = TestServer::ETagOf(dir_ / "www" / "b.bundle");

  Received got;
  auto request = StreamInto(server_.Url("/bundles/b.bundle"), got, 100000, etag);
  // The expected length is that of the whole resource, not of the part sent: offset 100000 plus
  // 200000 received bytes make 300000.
  request->SetExpectedLength(body.size());
  request->Send();
  Drain(*request);
  ASSERT_EQ(request->result(), HttpResult::Success) << request->error();
  EXPECT_EQ(got.status, 206);
  // The last position is inclusive, hence 299999 for a file of 300000 bytes.
  EXPECT_EQ(got.contentRange, "bytes 100000-299999/300000");
  EXPECT_EQ(got.body, body.substr(100000));
  EXPECT_EQ(request->responseCode(), 206);
  EXPECT_TRUE(request->text().empty());
  EXPECT_EQ(server_.LastHeader("/bundles/b.bundle", "Range"), "bytes=100000-");
  EXPECT_EQ(server_.LastHeader("/bundles/b.bundle", "If-Range"), etag);
}

TEST_F(HttpClientTest, StreamSeesA200WhenTheResourceChanged) {
  const std::string body = Pattern(50000);
  WriteAll(dir_ / "www" / "b.bundle", body);
  server_.ServeFolder("/bundles/", dir_ / "www");

  Received got;
  // The validator does not match the file's ETag, so the server ignores the offset of 20000 and
  // sends all 50000 bytes with a 200. A receiver has to start over in that case instead of
  // appending.
  auto request = StreamInto(server_.Url("/bundles/b.bundle"), got, 20000, "\"stale\"");
  // With a 200 the body alone must make up the expected length, and the offset asked for does not
  // count.
  request->SetExpectedLength(body.size());
  request->Send();
  Drain(*request);
  ASSERT_EQ(request->result(), HttpResult::Success) << request->error();
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.contentRange, "");
  EXPECT_EQ(got.body, body);
}

TEST_F(HttpClientTest, StreamCallbacksCanAbort) {
  server_.SetReply("/data", Reply::Of(Pattern(100000)));
  server_.SetReply("/missing", Reply::Of("gone").Status(404));
  for (bool stopAtHead : {true, false}) {
    SCOPED_TRACE(stopAtHead ? "head" : "sink");
    auto request = HttpClient::Get(server_.Url("/data"));
    // Returning false from either callback ends the transfer. As it was the receiver that refused
    // the data, the result is a data processing error and not a connection error.
    request->SetStream([&](const char*, std::size_t) { return false; },
                       [&](const HttpResponseHead&) { return !stopAtHead; });
    request->Send();
    Drain(*request);
    EXPECT_EQ(request->result(), HttpResult::DataProcessingError);
  }
  // An error reply reaches the head callback but never the sink.
  bool sunk = false;
  long status = 0;
  auto request = HttpClient::Get(server_.Url("/missing"));
  // The assignment also yields the true that lets the transfer go on.
  request->SetStream([&](const char*, std::size_t) { return sunk = true; },
                     [&](const HttpResponseHead& head) {
                       status = head.status;
                       return true;
                     });
  request->Send();
  Drain(*request);
  EXPECT_EQ(request->result(), HttpResult::ProtocolError);
  EXPECT_EQ(status, 404);
  EXPECT_FALSE(sunk);
}

TEST_F(HttpClientTest, ManyParallelStreamsComplete) {
  constexpr int FILES = 64;
  for (int i = 0; i < FILES; ++i) {
    // The sizes run from 32768 to 32831, one byte apart, so a body delivered to the wrong receiver
    // differs in length.
    WriteAll(dir_ / "www" / fmt::format("f{}.bundle", i), Pattern(32 * 1024 + i));
  }
  server_.ServeFolder("/bundles/", dir_ / "www");
  std::vector<std::shared_ptr<HttpRequest>> requests;
  // Made at full size at once: the callbacks hold references to the elements, which must not move
  // while transfers run.
  std::vector<Received> got(FILES);
  for (int i = 0; i < FILES; ++i) {
    requests.push_back(StreamInto(server_.Url(fmt::format("/bundles/f{}.bundle", i)), got[i]));
    requests.back()->Send();
  }
  for (int i = 0; i < FILES; ++i) {
    Drain(*requests[i]);
    EXPECT_EQ(requests[i]->result(), HttpResult::Success) << requests[i]->error();
    EXPECT_EQ(got[i].body, Pattern(32 * 1024 + i)) << i;
  }
  EXPECT_EQ(queue_.PendingIo(), 0);
}

// --- Blocking waits and shutdown ---

TEST_F(HttpClientTest, BlockingWaitRunsWithoutTheFrameLoop) {
  server_.SetReply("/ok", Reply::Of("now"));
  server_.SetReply("/slow", Reply::Of(Pattern(100000)).Rate(20000));
  // Keep the I/O thread busy with a slow transfer meanwhile.
  auto slow = HttpClient::Get(server_.Url("/slow"));
  // Never drained here; it would take five seconds, and TearDown's shutdown ends it.
  slow->Send();

  std::thread::id callThread;
  auto request = HttpClient::Get(server_.Url("/ok"));
  request->SetCompleted([&](HttpRequest&) { callThread = std::this_thread::get_id(); });
  // RunBlocking sends the request itself and runs the completion on the calling thread, without
  // anyone running the main queue.
  EXPECT_EQ(HttpClient::RunBlocking(*request), HttpResult::Success);
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->text(), "now");
  EXPECT_EQ(callThread, std::this_thread::get_id());

  // A request already handed to the I/O thread can be waited for too.
  auto sent = HttpClient::Get(server_.Url("/ok"));
  int calls = 0;
  sent->SetCompleted([&](HttpRequest&) { ++calls; });
  sent->Send();
  EXPECT_EQ(sent->Wait(), HttpResult::Success);
  // Wait has already delivered the completion. A second copy left in the queue would raise `calls`
  // to 2 here.
  queue_.RunPending();
  EXPECT_EQ(calls, 1);
  // Both waits returned while the slow transfer was still under way, so they did not wait for it.
  EXPECT_FALSE(slow->IsDone());
}

TEST_F(HttpClientTest, BlockingWaitFromTheIoThreadIsRefused) {
  server_.SetReply("/ok", Reply::Of(Pattern(1000)));
  auto inner = HttpClient::Get(server_.Url("/ok"));
  bool refused = false;
  auto request = HttpClient::Get(server_.Url("/ok"));
  request->SetStream([&](const char*, std::size_t) {
    try {
      // The sink runs on the I/O thread, the one that would have to carry out `inner`. Waiting for
      // it there could never end, so the call throws instead.
      HttpClient::RunBlocking(*inner);
    } catch (const HttpError&) {
      refused = true;
    }
    // Lets the outer transfer finish normally, whatever happened to the inner one.
    return true;
  });
  request->Send();
  Drain(*request);
  EXPECT_TRUE(refused);
}

TEST_F(HttpClientTest, ShutdownEndsRunningRequests) {
  // Ten seconds at this rate, so both requests are still running when Shutdown is called.
  server_.SetReply("/slow", Reply::Of(Pattern(100000)).Rate(10000));
  WriteAll(dir_ / "local.bin", Pattern(1000));
  fs::path target = dir_ / "out" / "target.bin";
  auto download = HttpClient::Get(server_.Url("/slow"));
  download->SetDownloadFile(target.string());
  download->Send();
  auto stream = HttpClient::Get(server_.Url("/slow"));
  stream->SetStream([](const char*, std::size_t) { return true; });
  stream->Send();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Ends the file download and the stream alike. Their completions still go through the main
  // queue, which is why each is drained afterwards.
  HttpClient::Shutdown();
  for (auto* request : {download.get(), stream.get()}) {
    Drain(*request, std::chrono::seconds(1));
    EXPECT_EQ(request->result(), HttpResult::ConnectionError);
  }
  // A download cut off by the shutdown removes its partial file, as any other failed one does.
  EXPECT_TRUE(FilesIn(dir_ / "out").empty());
  EXPECT_EQ(queue_.PendingIo(), 0);
  // The client starts again on the next request.
  auto again = Fetch("file://" + (dir_ / "local.bin").string());
  // A file URL needs no server, so this shows that the client's own thread is running again.
  EXPECT_EQ(again->result(), HttpResult::Success);
}

}  // namespace
}  // namespace velmor::engine
