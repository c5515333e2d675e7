// file:// and package URLs, read through the client as the host reads its packaged assets.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/MainQueue.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpError.h"
#include "engine/http/LocalUrl.h"

namespace velmor::engine {
namespace {

namespace fs = std::filesystem;

// Checks how local URLs split into kind, path and entry, then reads real files and packages
// through HttpClient. The fixture lays out the same content as a folder and as a zip, so one set
// of expectations covers both. A sent request reports completion only when the main queue is
// pumped, so Fetch alternates RunPending with short sleeps, while a blocking Wait needs no
// pumping. The client must be given the queue before the first request, and is shut down before
// the queue is drained and the directory deleted.
TEST(LocalUrlTest, Parses) {
  struct Case {
    std::string url;
    bool ok;
    LocalUrl::Kind kind;
    std::string path;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {"file:///data/x/server.json", true, LocalUrl::Kind::File, "/data/x/server.json", ""},
      {"FILE:///a", true, LocalUrl::Kind::File, "/a", ""},
      {"file://localhost/a/b", true, LocalUrl::Kind::File, "/a/b", ""},
      {"file://pkg/assets/a.json", true, LocalUrl::Kind::File, "pkg/assets/a.json", ""},
      {"file:///my%20dir/a%2Gb", true, LocalUrl::Kind::File, "/my dir/a%2Gb", ""},
      {"jar:file:///base.apk!/assets/server.json", true, LocalUrl::Kind::Package, "/base.apk",
       "assets/server.json"},
      {"jar:file:///x!/y.apk!/assets/a", true, LocalUrl::Kind::Package, "/x", "y.apk!/assets/a"},
      {"jar:file:///base.apk", false, {}, "", ""},
      {"jar:file:///base.apk!/", false, {}, "", ""},
      {"jar:file:///base.apk!/assets/../x", false, {}, "", ""},
      {"jar:file:///base.apk!/assets//x", false, {}, "", ""},
      {"jar:file:///base.apk!/assets/%2e%2e/x", false, {}, "", ""},
      {"jar:file:///base.apk!/assets\\..\\x", false, {}, "", ""},
      {"file://", false, {}, "", ""},
      {"http://host/x", false, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string error;
    auto parsed = LocalUrl::Parse(c.url, &error);
    ASSERT_EQ(parsed.has_value(), c.ok) << error;
    // A refused URL must explain itself, and it has no parsed value to dereference below.
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(parsed->kind, c.kind);
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->entry, c.entry);
  }
}

// libzip reads the buffer only at zip_close: `bytes` must outlive the archive handle.
void AddToZip(zip_t* archive, const std::string& name, const std::string& bytes) {
  // The final 0 leaves the buffer with the caller, so libzip will not free it.
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  ASSERT_NE(source, nullptr);
  // The result is the index of the new entry, so 0 is a valid answer for the first one and only a
  // negative value is a failure.
  ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
}
// A temporary, or a literal converted to one, picks this overload and fails to compile; otherwise
// it would be gone before zip_close reads it.
void AddToZip(zip_t* archive, const std::string& name, std::string&& bytes) = delete;

class LocalReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpClient::SetMainQueue(queue_);
    // Process id and test name keep tests that run in parallel out of each other's directory.
    dir_ = fs::temp_directory_path() /
           ("velmor_local_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The same package twice: as a folder and as a zip archive.
    Write(dir_ / "pkg" / "assets" / "server.json", server_);
    Write(dir_ / "pkg" / "assets" / "bundles" / "b.bundle", bundle_);
    Write(dir_ / "pkg" / "package.json", manifest_);
    int code = 0;
    zip_t* archive = zip_open((dir_ / "pkg.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    AddToZip(archive, "assets/server.json", server_);
    AddToZip(archive, "assets/bundles/b.bundle", bundle_);
    AddToZip(archive, "package.json", manifest_);
    // The entries are compressed and written here, so all three strings must still be alive.
    ASSERT_EQ(zip_close(archive), 0);
    fs::create_directories(dir_ / "out");
  }

  void TearDown() override {
    // Shutdown comes first so that RunPending can clear what it leaves queued while the fixture
    // still exists.
    HttpClient::Shutdown();
    queue_.RunPending();
    fs::remove_all(dir_);
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the next step reads it.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // An empty target keeps the body in memory. After 10 seconds the check fails without aborting,
  // and the unfinished request is still returned.
  std::shared_ptr<HttpRequest> Fetch(const std::string& url, const std::string& target = {}) {
    auto request = HttpClient::Get(url);
    if (!target.empty()) request->SetDownloadFile(target);
    request->Send();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!request->IsDone() && std::chrono::steady_clock::now() < end) {
      queue_.RunPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(request->IsDone());
    return request;
  }

  MainQueue queue_;
  fs::path dir_;
  const std::string server_ = R"({"login_url":"http://127.0.0.1"})";
  // 700003 bytes; the different tail makes a body cut short or joined wrongly at the end show up
  // in the comparison.
  const std::string bundle_ = std::string(700000, 'b') + "end";
  // A member, not a literal: libzip reads the bytes only at zip_close.
  const std::string manifest_ = "{}";
};

TEST_F(LocalReadTest, PackageAndFileUrls) {
  const std::string folder = "jar:file://" + (dir_ / "pkg").string() + "!/";
  const std::string zip = "jar:file://" + (dir_ / "pkg.zip").string() + "!/";
  struct Case {
    std::string url;
    HttpResult result;
    std::string body;
  };
  // Folder and zip must agree on hits and on missing entries. A missing archive, a plain file used
  // as a package and a directory read as a file all end as ConnectionError.
  const std::vector<Case> cases = {
      {folder + "assets/server.json", HttpResult::Success, server_},
      {zip + "assets/server.json", HttpResult::Success, server_},
      {folder + "assets/bundles/b.bundle", HttpResult::Success, bundle_},
      {zip + "assets/bundles/b.bundle", HttpResult::Success, bundle_},
      {folder + "assets/missing.json", HttpResult::ConnectionError, ""},
      {zip + "assets/missing.json", HttpResult::ConnectionError, ""},
      {"jar:file://" + (dir_ / "nope.zip").string() + "!/assets/a", HttpResult::ConnectionError,
       ""},
      {"jar:file://" + (dir_ / "pkg" / "package.json").string() + "!/assets/a",
       HttpResult::ConnectionError, ""},  // not a zip
      {"file://" + (dir_ / "pkg" / "assets" / "server.json").string(), HttpResult::Success,
       server_},
      {"file://" + (dir_ / "pkg" / "assets" / "nothing.json").string(), HttpResult::ConnectionError,
       ""},
      {"file://" + (dir_ / "pkg" / "assets").string(), HttpResult::ConnectionError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = Fetch(c.url);
    EXPECT_EQ(request->result(), c.result) << request->error();
    EXPECT_EQ(request->text(), c.body);
    if (c.result == HttpResult::Success) {
      EXPECT_EQ(request->responseCode(), 200);
      EXPECT_FLOAT_EQ(request->downloadProgress(), 1.0f);
    } else {
      // No server is involved: a successful local read reports 200, a failed one 0 with an error
      // text.
      EXPECT_EQ(request->responseCode(), 0);
      EXPECT_FALSE(request->error().empty());
    }
  }
  // Failed reads must give back their pending count just as successful ones do.
  EXPECT_EQ(queue_.PendingIo(), 0);
}

TEST_F(LocalReadTest, MissingEntryErrorNamesIt) {
  auto request = Fetch("jar:file://" + (dir_ / "pkg.zip").string() + "!/assets/splash.png");
  EXPECT_NE(request->error().find("assets/splash.png"), std::string::npos) << request->error();
}

TEST_F(LocalReadTest, ZipEntryIntoAFileAndCapsApply) {
  const std::string url = "jar:file://" + (dir_ / "pkg.zip").string() + "!/assets/bundles/b.bundle";
  fs::path target = dir_ / "out" / "b.bundle";
  auto request = Fetch(url, target.string());
  ASSERT_EQ(request->result(), HttpResult::Success) << request->error();
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            bundle_);

  // The cap is set on the client, not on one request; the 700003-byte entry is far over 1000.
  HttpClient::SetBodyCap(1000);
  auto capped = Fetch(url);
  EXPECT_EQ(capped->result(), HttpResult::DataProcessingError);
  // Put back for later tests; the check above is non-fatal, so this line is reached even when it
  // fails.
  HttpClient::SetBodyCap(HttpClient::DEFAULT_BODY_CAP);
}

TEST_F(LocalReadTest, ZipChangedOnDiskIsReadAfresh) {
  const std::string url = "jar:file://" + (dir_ / "pkg.zip").string() + "!/assets/server.json";
  // Reading once before the rewrite means that anything kept from the old archive would show in
  // the second fetch.
  EXPECT_EQ(Fetch(url)->text(), server_);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int code = 0;
  // A named string, since AddToZip needs bytes that live until zip_close.
  const std::string changed = "{\"changed\":true}";
  zip_t* archive = zip_open((dir_ / "pkg.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  AddToZip(archive, "assets/server.json", changed);
  ASSERT_EQ(zip_close(archive), 0);
  EXPECT_EQ(Fetch(url)->text(), changed);
}

TEST_F(LocalReadTest, BlockingWaitReadsOnTheCallingThread) {
  auto request = HttpClient::Get("jar:file://" + (dir_ / "pkg").string() + "!/assets/server.json");
  // Neither Send nor RunPending is called, so Wait alone has to carry the read to its end.
  EXPECT_EQ(request->Wait(), HttpResult::Success);
  EXPECT_EQ(request->text(), server_);
  EXPECT_EQ(queue_.PendingIo(), 0);
}

TEST_F(LocalReadTest, LocalReadsCompleteOnTheMainQueue) {
  auto request = HttpClient::Get("file://" + (dir_ / "pkg" / "package.json").string());
  request->Send();
  // Gives the read time to finish; the request must still not be done, because completion waits
  // for the single RunPending below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(request->IsDone());
  queue_.RunPending();
  EXPECT_TRUE(request->IsDone());
  EXPECT_EQ(request->text(), "{}");
}

}  // namespace
}  // namespace velmor::engine
