// Cached asset downloads against a loopback HTTP server and file urls: the cache answers without a
// request, nothing is cached before the cache is set up, failures end after one fallback round,
// server-asked retries are capped, urls are logged without credentials, and an archive nobody took is
// unloaded at disposal.
#include "app/content/asset_download_operation.h"

#include "app/content/archive_unloading.h"
#include "serialization/content/content_package_load_operation.h"

#include <cstdarg>
#include <cstdio>

#include "app/tests/content/content_fixture.h"
#include "app/tests/content/loopback_http_server.h"
#include "app/tests/content/web_request_stand_in.h"
#include "serialization/tests/test_support.h"

namespace {

// Where CaptureLog puts its lines. It points at a local vector of the test that is capturing and
// is null otherwise, in which case lines are dropped.
std::vector<std::string>* gLogLines = nullptr;

// Formats from a copy of the argument list, because reading a va_list uses it up and the caller
// may still need its own. Lines longer than 1023 characters are cut to the buffer.
bool CaptureLog(int, const char* format, va_list arguments) {
  if (gLogLines != nullptr) {
    char line[1024];
    va_list copy;
    va_copy(copy, arguments);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    gLogLines->push_back(line);
  }
  return false;
}

// Puts a real loopback server behind the web request service. A test can thus compare what the
// operation asked of the service with what reached the server. The test framework builds a new
// fixture for each test, so both records start empty.
class AssetDownloadTest : public ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    SetWebRequestService(&service);
    // The cache is asked with url and hash together, so tests use this one value for the download
    // and for the later lookup.
    hash.bytes[0] = 0x42;
  }
  // The service is withdrawn before the base class takes the cache and queues apart; the object
  // itself lives until the fixture is destroyed.
  void TearDown() override {
    SetWebRequestService(nullptr);
    ContentFixture::TearDown();
  }
  // Polls until the operation is ready or finished.
  bool Run(CachedAssetDownloadOperation* operation) {
    // Finishing also ends the wait, otherwise a failed operation would be pumped until the time
    // limit. The last Update decides the result: a failure gives false with IsFinished true, so
    // Run returns false.
    bool ready = false;
    EXPECT_TRUE(PumpUntil([&] { return (ready = operation->Update()) || operation->IsFinished(); }));
    return ready;
  }
  void ServePack(const std::string& path) {
    LoopbackHttpServer::Response response;
    response.body = pack;
    server.Set(path, response);
  }

  LoopbackHttpServer server;
  StandInWebRequestService service;
  Hash128 hash;
};

// Goes through the whole round: download, unload, then a second operation with the same url and
// hash that must leave the request count at 1.
TEST_F(AssetDownloadTest, ADownloadIsCachedAndLaterServedFromTheCacheWithoutARequest) {
  InitializeCache();
  ServePack("/sample.pack");
  const CoreString url(server.Url("/sample.pack").c_str());
  auto* download = new CachedAssetDownloadOperation(url, hash, 0);
  ASSERT_TRUE(Run(download)) << download->GetErrorText().CStr();
  EXPECT_EQ(server.RequestCount(), 1);
  ASSERT_EQ(service.Started().size(), 1u);
  EXPECT_EQ(service.Started()[0].storeInCache, 1);  // the store's scan was done
  // Asking for the archive counts as taking it, which makes the caller responsible for unloading
  // it.
  ContentPackage* package = download->GetLoadedArchive();
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->storedInCache, 1);
  EXPECT_TRUE(download->ReportErrorIfAny());
  download->Dispose();  // taken through the request: left loaded
  EXPECT_NE(FindRegisteredObjectById(package->GetObjectId()), nullptr);
  download->Release();
  UnloadArchiveObject(package, true);
  // Unloading ends the use of the entry but leaves it in the cache, which the second half of the
  // test relies on.
  EXPECT_TRUE(FindContentCache()->IsCached(url, hash));

  auto* cached = new CachedAssetDownloadOperation(url, hash, 0);
  ASSERT_TRUE(Run(cached)) << cached->GetErrorText().CStr();
  EXPECT_EQ(server.RequestCount(), 1);  // no request for a cached archive
  EXPECT_FLOAT_EQ(cached->GetProgress(), 1.0f);
  package = cached->GetLoadedArchive();
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->storedInCache, 1);
  cached->Dispose();
  cached->Release();
  UnloadArchiveObject(package, true);
  EXPECT_EQ(server.RequestCount(), 1);
}

TEST_F(AssetDownloadTest, BeforeTheCacheIsSetUpTheOperationDownloadsAndStoresNothing) {
  ServePack("/sample.pack");
  const CoreString url(server.Url("/sample.pack").c_str());
  auto* download = new CachedAssetDownloadOperation(url, hash, 0);
  ASSERT_TRUE(Run(download)) << download->GetErrorText().CStr();
  EXPECT_EQ(server.RequestCount(), 1);
  ASSERT_EQ(service.Started().size(), 1u);
  // The cache was not ready when the request started, so the service is told not to store the
  // answer.
  EXPECT_EQ(service.Started()[0].storeInCache, 0);
  ContentPackage* package = download->GetLoadedArchive();
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->storedInCache, 0);
  // Released without a Dispose call; the package was taken above, so it is still there to be
  // unloaded.
  download->Release();
  UnloadArchiveObject(package, true);
  // Set up only now, so that there is a working cache to ask whether anything was stored.
  InitializeCache();
  EXPECT_FALSE(FindContentCache()->IsCached(url, hash));
}

// A server that always fails without an error text: the one fallback to the cache, then a second
// download, then one error (no endless alternation).
TEST_F(AssetDownloadTest, AServerThatAlwaysFailsGetsTwoRequestsAndTheOperationOneError) {
  InitializeCache();
  LoopbackHttpServer::Response failing;
  failing.status = 500;
  server.Set("/broken.pack", failing);
  auto* download = new CachedAssetDownloadOperation(CoreString(server.Url("/broken.pack").c_str()), hash, 0);
  ReportRecorder reports;
  EXPECT_FALSE(Run(download));
  EXPECT_TRUE(download->IsFinished());
  EXPECT_EQ(server.RequestCount(), 2);
  ASSERT_EQ(service.Started().size(), 2u);
  EXPECT_EQ(service.Started()[1].storeInCache, 0);  // the download after a failure stores nothing
  // Failing is silent while the operation runs. The report is raised by ReportErrorIfAny, which
  // returns false and brings the count from 0 to 1.
  EXPECT_EQ(reports.Count(), 0u);
  EXPECT_FALSE(download->GetErrorText().Empty());
  EXPECT_FALSE(download->ReportErrorIfAny());
  EXPECT_EQ(reports.Count(), 1u);
  // Twenty further frames give a finished operation the chance to start a third request, which it
  // must not do.
  for (int i = 0; i < 20; ++i) Pump(), download->Update();
  EXPECT_EQ(server.RequestCount(), 2);
  EXPECT_EQ(download->GetLoadedArchive(), nullptr);
  download->Dispose();
  download->Release();
}

// Server answers that end the operation: asked retries (capped, with longer pauses), a message of
// the server's, and a body that is no archive (the load's message with the url).
TEST_F(AssetDownloadTest, ServerAnswersEndTheOperationWithAClearError) {
  // One server answer with the number of requests it should cause and a piece of the final error
  // text. The busy server gets the first request plus every permitted retry; the other two get one
  // request each, so neither a refusal nor an unusable body is tried again.
  struct Case {
    const char* path;
    int status;
    std::vector<std::string> headers;
    pack_test::Bytes body;
    int requests;
    const char* errorPart;
  } cases[] = {{"/busy.pack", 503, {"Retry-After: 1"}, {}, 1 + kMaximumDownloadRetries, "retries"},
               {"/denied.pack", 403, {"X-Error-Text: access denied"}, {}, 1, "access denied"},
               {"/junk.pack", 200, {}, pack_test::Bytes(3000, 0x33), 1, "/junk.pack"}};
  // The server counts over all cases, so each case is measured from the total at the end of the
  // one before.
  int before = 0;
  for (const Case& c : cases) {
    LoopbackHttpServer::Response response;
    response.status = c.status;
    response.headers = c.headers;
    response.body = c.body;
    server.Set(c.path, response);
    auto* download = new CachedAssetDownloadOperation(CoreString(server.Url(c.path).c_str()), hash, 0);
    EXPECT_FALSE(Run(download)) << c.path;
    EXPECT_EQ(server.RequestCount() - before, c.requests) << c.path;
    const std::string text = download->GetErrorText().CStr();
    EXPECT_NE(text.find(c.errorPart), std::string::npos) << c.path << ": " << text;
    download->Release();
    before = server.RequestCount();
  }
}

TEST_F(AssetDownloadTest, UrlsAreLoggedWithoutUserInformationOrQuery) {
  std::vector<std::string> lines;
  gLogLines = &lines;
  // Installed before the operation is created, so that lines logged during construction are caught
  // too.
  SetLogFilterHook(&CaptureLog);
  ServePack("/sample.pack");
  std::string url = server.Url("/sample.pack?token=SECRETTOKEN");
  // Puts a user name and password in front of the host; 9 is the length of the host text being
  // replaced.
  url.replace(url.find("127.0.0.1"), 9, "user:SECRETPASSWORD@127.0.0.1");
  auto* download = new CachedAssetDownloadOperation(CoreString(url.c_str()), hash, 0);
  // The result is ignored on purpose, since only the logged lines matter here.
  Run(download);
  download->Release();
  // The hook goes first and the pointer next, before the vector they feed leaves scope.
  SetLogFilterHook(nullptr);
  gLogLines = nullptr;
  // Guards against an empty success: without it the test would also pass if no line mentioned the
  // download at all.
  bool named = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_EQ(line.find("user"), std::string::npos) << line;
    if (line.find("127.0.0.1") != std::string::npos && line.find("/sample.pack") != std::string::npos) named = true;
  }
  EXPECT_TRUE(named);
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {{"https://a:b@host:8080/p/q.pack?t=1#f", "https://host:8080/p/q.pack"},
               {"http://host", "http://host"},
               {"http://u@h?x", "http://h"},
               {"file:///data/x.pack", "file:///data/x.pack"},
               {"no scheme/path?q", "no scheme/path"}};
  // In the first case "a:b@" and "?t=1#f" are dropped while the port 8080 stays. Text without a
  // scheme loses only its query.
  for (const Case& c : cases) EXPECT_STREQ(MakeLoggableUrl(CoreString(c.url)).CStr(), c.logged) << c.url;
}

TEST_F(AssetDownloadTest, FileUrlsAndAnArchiveNobodyTookIsUnloadedAtDisposal) {
  InitializeCache();
  const std::string path = WritePack("local.pack");
  // The path is absolute, so the url ends up with three slashes and an empty host.
  const CoreString url(("file://" + path).c_str());
  auto* download = new CachedAssetDownloadOperation(url, hash, 0);
  ASSERT_TRUE(Run(download)) << download->GetErrorText().CStr();
  ContentPackage* package = download->GetLoadedArchive();
  ASSERT_NE(package, nullptr);
  download->Release();
  UnloadArchiveObject(package, true);
  ASSERT_TRUE(FindContentCache()->IsCached(url, hash));

  // From the cache, then disposed without anyone taking the archive.
  auto* cached = new CachedAssetDownloadOperation(url, hash, 0);
  ASSERT_TRUE(Run(cached));
  // The id is read from the cache loader directly, because GetLoadedArchive would count as taking
  // the archive and Dispose would then leave it loaded.
  const GlobalObjectId id = cached->cacheLoader->GetPackageId();
  ASSERT_NE(FindRegisteredObjectById(id), nullptr);
  cached->Dispose();
  EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
  // Disposal has to close the member file as well as destroy the package, or a later load of the
  // same pack would find its path in use.
  EXPECT_FALSE(registry->IsFileOpen(CoreString(kMemberPath)));
  cached->Release();
}

TEST_F(AssetDownloadTest, WithoutANetworkLayerTheOperationEndsWithAClearError) {
  SetWebRequestService(nullptr);
  auto* download = new CachedAssetDownloadOperation(CoreString("https://example.invalid/x.pack"), hash, 0);
  // The operation is finished straight after construction, before any Update, so a caller that
  // polls it does not wait for a request that cannot start.
  EXPECT_TRUE(download->IsFinished());
  EXPECT_FALSE(download->Update());
  EXPECT_NE(std::string(download->GetErrorText().CStr()).find("No web request"), std::string::npos);
  download->Release();
  // Nothing wrong and no request (the cache is still being asked): success.
  InitializeCache();
  // Update is not called on this one, so it has neither failed nor sent a request, and
  // ReportErrorIfAny must return true.
  auto* idle = new CachedAssetDownloadOperation(CoreString("file:///none.pack"), hash, 0);
  EXPECT_TRUE(idle->ReportErrorIfAny());
  idle->Dispose();
  idle->Release();
}

}  // namespace
