// Stream downloads against the local test server: refused starts, the length header's reservation
// (capped), status errors, redirects limited to http(s), posted bodies and case-kept headers, the
// size limit, release during a transfer, and the proxy the environment names (a loopback server
// that answers absolute request lines).
#include "network/web/stream_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/tests/content/loopback_http_server.h"
#include "network/tests/web/web_test_support.h"
#include "network/web/web_proxy.h"

namespace {

bool WaitDone(StreamBase* stream) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stream->IsDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    OsSleepMilliseconds(1);
  }
  return true;
}

std::string BodyOf(StreamDownload* download) {
  download->Lock();
  std::string body(reinterpret_cast<const char*>(download->GetData()), download->GetSize());
  download->Unlock();
  return body;
}

StreamDownload* Start(const std::string& url, const std::string* body = nullptr,
                      const StreamDownloadHeaderMap& headers = {}) {
  return new StreamDownload(url.c_str(), body != nullptr ? body->data() : nullptr, body != nullptr ? body->size() : 0,
                            headers, WebRequestArchiveOptions{});
}

class StreamDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    SetStreamDownloadMaximumSize(kStreamDownloadDefaultMaximumSize);
  }
  LocalWebServer server_;
};

TEST(StreamDownloadStart, ABodyPointerWithoutLengthAndALengthWithoutBodyAreRefusedWithoutAThread) {
  const char byte = 'x';
  struct Case {
    const void* body;
    size_t length;
    const char* text;
  } cases[] = {{&byte, 0, kStreamDownloadBodyWithoutLengthText}, {nullptr, 5, kStreamDownloadLengthWithoutBodyText}};
  for (const Case& c : cases) {
    // An address nothing listens on: a started thread would have to fail, not be done at once.
    auto* download = new StreamDownload("http://127.0.0.1:1/", c.body, c.length, {}, WebRequestArchiveOptions{});
    EXPECT_EQ(download->GetResult(), -1);
    EXPECT_TRUE(download->IsTransferDone());
    EXPECT_STREQ(download->GetErrorText(), c.text);
    EXPECT_EQ(download->GetProgress(), 1.0f);
    EXPECT_TRUE(download->HasFailed());
    download->Release();
  }
  EXPECT_STRNE(kStreamDownloadBodyWithoutLengthText, kStreamDownloadLengthWithoutBodyText);
}

TEST_F(StreamDownloadTest, TheLengthHeaderSizesTheBufferBeforeTheFirstByteAndAHugeOneIsCapped) {
  StreamDownload* download = Start(server_.Url("/body?n=300000"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_TRUE(download->IsSucceeded()) << (download->GetErrorText() ? download->GetErrorText() : "");
  EXPECT_EQ(download->GetCapacityAtFirstBody(), 300000u);
  EXPECT_EQ(download->GetCapacity(), 300000u);
  EXPECT_EQ(BodyOf(download), WebTestPattern(300000));
  EXPECT_EQ(download->GetResponseCode(), 200);
  download->Release();

  // 2^40 announced, ten bytes sent: with a limit above it the reservation stops at the cap (and the
  // cut transfer fails); under the default limit the length alone fails the transfer.
  SetStreamDownloadMaximumSize(uint64_t{1} << 41);
  download = Start(server_.Url("/huge-length"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_EQ(download->GetExpectedSize(), uint64_t{1} << 40);
  EXPECT_EQ(download->GetCapacityAtFirstBody(), kStreamDownloadReserveLimit);
  EXPECT_EQ(download->GetCapacity(), kStreamDownloadReserveLimit);
  EXPECT_TRUE(download->HasFailed());
  download->Release();
  SetStreamDownloadMaximumSize(kStreamDownloadDefaultMaximumSize);
  download = Start(server_.Url("/huge-length"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_EQ(download->GetCapacity(), 0u);
  EXPECT_TRUE(download->HasFailed());
  download->Release();
}

TEST_F(StreamDownloadTest, StatusErrorsAndRedirectsOutsideHttpFail) {
  StreamDownload* download = Start(server_.Url("/notfound"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_STREQ(download->GetErrorText(), "404 Not Found");
  EXPECT_EQ(download->GetResponseCode(), 404);
  EXPECT_TRUE(download->HasFailed());
  EXPECT_FALSE(download->CheckSuccess());
  download->Release();

  // libcurl follows redirects here: only to http(s).
  download = Start(server_.Url("/to?where=file:///etc/hostname"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_NE(download->GetResult(), 0);
  EXPECT_TRUE(download->HasFailed());
  EXPECT_NE(download->GetErrorText(), nullptr);
  EXPECT_EQ(BodyOf(download).find("moving"), std::string::npos) << "only the redirect's own body may have arrived";
  download->Release();

  // An http redirect is followed; only the final response's headers are kept.
  download = Start(server_.Url("/redirect?n=2"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_TRUE(download->IsSucceeded());
  EXPECT_EQ(BodyOf(download), "hello from the local server");
  EXPECT_EQ(download->GetResponseHeaderText().Find("302"), SIZE_MAX);
  EXPECT_TRUE(download->CheckSuccess());
  download->Release();
}

TEST_F(StreamDownloadTest, APostedBodyComesBackAndIsNoArchiveWhenItDoesNotStartAsOne) {
  // Archive bytes after the first ones do not make an archive.
  const std::string body = std::string("not an archive ") + "GamePackArchive" + std::string(64, '\0');
  StreamDownload* download = Start(server_.Url("/mirror"), &body);
  ASSERT_TRUE(WaitDone(download));
  EXPECT_TRUE(download->IsSucceeded());
  EXPECT_EQ(download->GetArchiveNode(), nullptr);
  EXPECT_EQ(BodyOf(download), body);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(download->GetBody()), download->GetBodySize()), body);
  download->Release();
}

TEST_F(StreamDownloadTest, RequestHeadersAreSentWithTheirCaseAndTheServiceAddsTheDefaultHeader) {
  StreamDownloadService service;
  WebRequestHeaders headers = {{"x-Lower-Then-Upper", "a"}, {"X-LOWER-THEN-UPPER", "b"}};
  const std::string payload = "posted";
  StreamBase* stream = service.StartWebRequest(server_.Url("/echo").c_str(), payload.data(), payload.size(), headers,
                                               WebRequestArchiveOptions{});
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(WaitDone(stream));
  const std::string echo(reinterpret_cast<const char*>(stream->GetBody()), stream->GetBodySize());
  EXPECT_NE(echo.find("METHOD POST"), std::string::npos);
  EXPECT_NE(echo.find("BODY 6 posted"), std::string::npos);
  EXPECT_NE(echo.find("H x-Lower-Then-Upper: a"), std::string::npos) << echo;
  EXPECT_NE(echo.find("H X-LOWER-THEN-UPPER: b"), std::string::npos) << echo;
  EXPECT_NE(echo.find(std::string("H ") + kWebDefaultHeaderName + ": " + kWebDefaultHeaderValue), std::string::npos);
  EXPECT_EQ(echo.find("Expect"), std::string::npos);
  ReleaseStreamReference(stream);
}

// The empty Expect line keeps libcurl from adding its own "Expect: 100-continue" to a large post (it
// sends a header with nothing after the colon as no header at all), so no line of that name reaches
// the server and the body goes out at once.
TEST_F(StreamDownloadTest, ALargePostCarriesNoExpectHeader) {
  const std::string body(2u << 20, 'p');
  StreamDownload* download = Start(server_.Url("/echo"), &body);
  ASSERT_TRUE(WaitDone(download));
  ASSERT_TRUE(download->IsSucceeded());
  const std::string echo = BodyOf(download);
  EXPECT_NE(echo.find("BODY 2097152 ppp"), std::string::npos);
  EXPECT_EQ(echo.find("\nH Expect"), std::string::npos) << echo.substr(echo.size() - std::min<size_t>(echo.size(), 400));
  download->Release();
}

TEST_F(StreamDownloadTest, ABodyBeyondTheLargestAllowedFailsTheTransfer) {
  SetStreamDownloadMaximumSize(1000);
  StreamDownload* download = Start(server_.Url("/body?n=5000"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_NE(download->GetResult(), 0);
  EXPECT_TRUE(download->HasFailed());
  EXPECT_LE(download->GetSize(), 1000u);
  EXPECT_LE(download->GetCapacity(), 1000u);
  download->Release();
}

TEST_F(StreamDownloadTest, ReleasingTheLastReferenceMidTransferStopsTheThreadFirst) {
  StreamDownload* download = Start(server_.Url("/endless"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint64_t received = 0;
  while (received < 100000 && std::chrono::steady_clock::now() < deadline) {
    download->Lock();
    received = download->GetSize();
    download->Unlock();
    OsSleepMilliseconds(1);
  }
  ASSERT_GE(received, 100000u);
  EXPECT_FALSE(download->IsDone());
  // A second holder keeps it alive through an abort; the last release joins the thread (ASan sees
  // any callback that would still touch the freed download).
  AcquireStreamReference(download);
  AbortAndReleaseStream(download);
  EXPECT_STREQ(download->GetErrorText(), kStreamDownloadAbortedText);
  ReleaseStreamReference(download);
}

TEST_F(StreamDownloadTest, TheEnvironmentProxyCarriesTheTransferUnlessTheHostIsExempt) {
  // The proxy answers the absolute address it is asked for.
  LoopbackHttpServer proxy;
  LoopbackHttpServer::Response proxied;
  proxied.body.assign({'p', 'r', 'o', 'x', 'i', 'e', 'd'});
  proxy.Set(server_.Url("/text"), proxied);
  setenv("http_proxy", proxy.Url("").c_str(), 1);
  StreamDownload* download = Start(server_.Url("/text"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_EQ(BodyOf(download), "proxied");
  ASSERT_EQ(proxy.RequestLines().size(), 1u);
  EXPECT_EQ(proxy.RequestLines()[0], "GET " + server_.Url("/text") + " HTTP/1.1");
  download->Release();

  setenv("no_proxy", "127.0.0.1", 1);
  download = Start(server_.Url("/text"));
  ASSERT_TRUE(WaitDone(download));
  EXPECT_EQ(BodyOf(download), "hello from the local server");
  EXPECT_EQ(proxy.RequestCount(), 1);
  download->Release();
}

TEST(WebProxyList, TheHttpEntryOrTheSingleProxyIsChosen) {
  struct Case {
    const char* list;
    const char* proxy;
  } cases[] = {{"host:8080", "host:8080"},
               {"http=a:1;https=b:2", "a:1"},
               {"https=b:2;http=a:1", "a:1"},
               {"https=b:2", ""},
               {"first:1;second:2", "first:1"}};
  for (const Case& c : cases) EXPECT_STREQ(SelectProxyFromList(c.list).CStr(), c.proxy) << c.list;
  CoreString list;
  EXPECT_FALSE(ReadSystemProxyList(&list));
}

TEST(WebCryptoLocks, TheTableHasOneMutexPerLockAndIsRemovedAgain) {
  InstallCryptoLocks();
  EXPECT_GE(GetCryptoLockCount(), 1);
  // The callback locks and unlocks its index (the library in use never calls it).
  CryptoLockCallback(1, 0, __FILE__, __LINE__);
  CryptoLockCallback(0, 0, __FILE__, __LINE__);
  RemoveCryptoLocks();
  EXPECT_EQ(GetCryptoLockCount(), 0);
}

TEST(HttpStatusText, OnlyAStatusLineOf400OrMoreIsAnError) {
  struct Case {
    const char* text;
    bool error;
    const char* message;
  } cases[] = {{"HTTP/1.1 404 Not Found\r\nX: y\r\n", true, "404 Not Found"},
               {"HTTP/1.1 200 OK\r\n", false, ""},
               {"HTTP/2 503\r\n", true, "503"},
               {"HTTP/1.1 399 Odd", false, ""},
               {"X-A: HTTP/1.1 500\r\n", false, ""},
               {"HTTP/1.1", false, ""},
               {"HTTP/1.1 abc", false, ""},
               {"", false, ""}};
  for (const Case& c : cases) {
    CoreString message;
    EXPECT_EQ(CheckHttpStatusText(c.text, std::strlen(c.text), &message), c.error) << c.text;
    EXPECT_STREQ(message.CStr(), c.message) << c.text;
  }
}

}  // namespace

namespace {

// A temporary folder of the test's own: data/inside.txt and outside.txt beside data.
TEST(DataFolderFileAddress, OnlyAnExistingFileInsideTheFolderIsReadAsAFile) {
  char base[] = "/tmp/data_folder_addressXXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  const std::string root = base;
  const std::string data = root + "/data";
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  for (const std::string& path : {data + "/inside.txt", root + "/outside.txt"}) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("x", file);
    std::fclose(file);
  }
  const std::string link = data + "/away.txt";
  ASSERT_EQ(symlink((root + "/outside.txt").c_str(), link.c_str()), 0);
  struct Case {
    std::string url;
    bool inside;
  };
  const Case cases[] = {
      {"file://" + data + "/inside.txt", true},
      {"file://" + data + "/../outside.txt", false},
      {"file://" + root + "/outside.txt", false},
      {"file://" + link, false},
      {"file://" + data + "/missing.txt", false},
      {"file://" + data + "/%69nside.txt", false},
      {"file://localhost" + data + "/inside.txt", false},
      {"http://127.0.0.1" + data + "/inside.txt", false},
      {"file://" + data, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFileAddressInsideFolder(c.url.c_str(), data.c_str()), c.inside) << c.url;
  EXPECT_FALSE(IsFileAddressInsideFolder(("file://" + data + "/inside.txt").c_str(), ""));
  unlink(link.c_str());
  unlink((data + "/inside.txt").c_str());
  unlink((root + "/outside.txt").c_str());
  rmdir(data.c_str());
  rmdir(root.c_str());
}

}  // namespace
