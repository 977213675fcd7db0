// The HTTP request over stream downloads: header parsing and status classification (over canned
// streams), a request driven by Update against the local server, and the file download with its
// entity tag and its writer.
#include "network/web/http_request.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/tests/files/file_test_support.h"
#include "network/tests/web/web_test_support.h"
#include "network/web/response_file_writer.h"

namespace {

// A stream that is done at once with the given header text and status text.
class CannedStream final : public StreamBase {
 public:
  // A null statusText means success and any other text means failure. The null is kept as a flag,
  // because a std::string cannot be built from a null pointer and an empty text would look the
  // same as none.
  CannedStream(std::string headers, const char* statusText, std::string body)
      : headers_(std::move(headers)), hasStatusText_(statusText != nullptr),
        statusText_(statusText != nullptr ? statusText : ""), body_(std::move(body)) {}
  void AddReference() override { ++references_; }
  // The count starts at 1 for whoever receives the new stream, so one Release without an
  // AddReference already deletes it. The private destructor forces every owner through here.
  void Release() override {
    if (--references_ == 0) delete this;
  }
  void SetPriority(int32_t) override {}
  float GetProgress() override { return 1.0f; }
  // The error text, IsSucceeded and HasFailed all follow the same flag, so a test cannot set up a
  // stream that contradicts itself.
  const char* GetErrorText() override { return hasStatusText_ ? statusText_.c_str() : nullptr; }
  bool IsSucceeded() override { return !hasStatusText_; }
  bool HasFailed() override { return hasStatusText_; }
  bool IsDone() override { return true; }
  void Wait() override {}
  void Abort() override {}
  const uint8_t* GetBody() override { return reinterpret_cast<const uint8_t*>(body_.data()); }
  size_t GetBodySize() override { return body_.size(); }
  CoreString GetResponseHeaderText() override { return CoreString(headers_.c_str()); }

 private:
  ~CannedStream() override = default;
  int references_ = 1;
  std::string headers_;
  bool hasStatusText_;
  std::string statusText_;
  std::string body_;
};

// Stands in for the real service: it opens no connection and keeps the last address and headers
// for the test to check.
class CannedService final : public WebRequestService {
 public:
  // The stream takes its own copies of the canned texts here, so they must be set before the
  // request starts; changing them later affects only the next stream. The caller gets the stream
  // with its first reference.
  StreamBase* StartWebRequest(const CoreString& url, const void*, size_t, const WebRequestHeaders& headers,
                              const WebRequestArchiveOptions&) override {
    lastUrl = url.CStr();
    lastHeaders = headers;
    return new CannedStream(headerText, statusText, body);
  }
  std::string headerText;
  const char* statusText = nullptr;
  std::string body = "payload";
  std::string lastUrl;
  WebRequestHeaders lastHeaders;
};

class RecordingSink final : public HttpResponseSink {
 public:
  // Each call replaces the text instead of adding to it, so body holds what the last call brought.
  // Returning the full length reports that everything was taken.
  size_t OnBody(const uint8_t* data, size_t length) override {
    body.assign(reinterpret_cast<const char*>(data), length);
    return length;
  }
  std::string body;
};

// Installs a service for one scope. It must be declared after the service it points to, so that it
// is destroyed first. It leaves null behind and not the earlier service, so two of these do not
// nest.
class InstalledService {
 public:
  explicit InstalledService(WebRequestService* service) { SetWebRequestService(service); }
  ~InstalledService() { SetWebRequestService(nullptr); }
};

TEST(HttpResponseParse, StatusLinesHeadersAndStatusTexts) {
  struct Case {
    const char* text;
    const char* statusText;
    uint32_t status;
    bool anyLine;
  } cases[] = {
      {"HTTP/1.1 404 Not Found\nX-A: 1", nullptr, 404, true},
      {"HTTP/1.1 404 Not Found\r\nX-A: 1\r\n", "500", 500, true},
      {"HTTP/1.1 204 No Content\r\n", nullptr, 204, true},
      {"X-A: 1\r\nHTTP/1.1 302 Found\r\n", nullptr, 0, true},  // after a header: not a status line
      {"HTTP/1.1\r\n", nullptr, 0, true},
      {"HTTP/1.1 abc\r\n", nullptr, 0, true},
      {"", nullptr, 0, false},  // nothing received: status 0, not 200
      {"", "The download was aborted", 0, false},
  };
  for (const Case& c : cases) {
    StreamDownloadHeaderMap headers;
    // Starts at a value no case expects, so the cases with status 0 prove that Parse wrote it.
    uint32_t status = 99;
    EXPECT_EQ(HttpResponse::Parse(c.text, &headers, &status, c.statusText), c.anyLine) << c.text;
    EXPECT_EQ(status, c.status) << c.text;
  }
  StreamDownloadHeaderMap headers;
  uint32_t status = 0;
  // Six lines leave three entries: the first is the status line, NoSeparator has no colon and is
  // dropped, and the two spellings of X-A fall together. A later line that looks like a status
  // line is an ordinary header if it has a colon.
  HttpResponse::Parse("HTTP/1.1 200 OK\r\nx-a: 1\r\nNoSeparator\r\nX-A: 2\r\nHTTP/1.1 500: no\r\nE: \r\n", &headers,
                      &status, nullptr);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[CoreString("X-A")], "2");  // upper-cased, the later line wins, no carriage return
  EXPECT_EQ(headers[CoreString("HTTP/1.1 500")], "no");
  EXPECT_EQ(headers[CoreString("E")], "");
}

// The cases pin the edges of success: 199 fails, 200 and 204 succeed, 205 fails. With no headers
// and no status text the stream itself reports success, yet the request must fail.
TEST(HttpRequestOutcome, TheStatusDecidesSuccessAndAnEmptyResponseFails) {
  struct Case {
    const char* headers;
    const char* statusText;
    uint32_t status;
    int32_t state;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", nullptr, 200, kHttpRequestSucceeded},
      {"HTTP/1.1 204 No Content\r\n", nullptr, 204, kHttpRequestSucceeded},
      {"HTTP/1.1 205 Reset Content\r\n", nullptr, 205, kHttpRequestFailed},
      {"HTTP/1.1 199 Odd\r\n", nullptr, 199, kHttpRequestFailed},
      {"HTTP/1.1 404 Not Found\r\nX-A: 1\r\n", nullptr, 404, kHttpRequestFailed},
      {"HTTP/1.1 404 Not Found\r\n", "500", 500, kHttpRequestFailed},
      {"", nullptr, 0, kHttpRequestFailed},
      {"", "Failed to connect", 0, kHttpRequestFailed},
  };
  for (const Case& c : cases) {
    CannedService service;
    InstalledService installed(&service);
    service.headerText = c.headers;
    service.statusText = c.statusText;
    RecordingSink sink;
    HttpRequest request;
    request.SetUrl("http://127.0.0.1:1/x");
    request.SetSink(&sink);
    ASSERT_TRUE(request.Start());
    EXPECT_TRUE(request.IsDone());
    // Status and state are already settled before the first Update, since the canned stream is
    // done from the start; the sink is checked only after Update.
    EXPECT_EQ(request.GetStatus(), c.status) << c.headers;
    EXPECT_EQ(request.GetState(), c.state) << c.headers;
    request.Update();
    EXPECT_TRUE(sink.IsFinished());
    EXPECT_EQ(sink.HasFailed(), c.state == kHttpRequestFailed) << c.headers;
    // The canned stream carries "payload" in every case, so an empty sink shows that the body of a
    // failed response is held back.
    EXPECT_EQ(sink.body, c.state == kHttpRequestSucceeded ? "payload" : "") << c.headers;
    EXPECT_FALSE(request.IsRunning());
  }
}

TEST(HttpRequestHeaders, ResponseNamesRetryInUpperCaseWhileRequestNamesAreExact) {
  CannedService service;
  InstalledService installed(&service);
  service.headerText = "HTTP/1.1 404 Not Found\r\nX-A: 1\r\n";
  HttpRequest request;
  request.SetUrl("http://127.0.0.1:1/x");
  request.SetRequestHeader("X-Key", "v");
  ASSERT_TRUE(request.Start());
  ASSERT_EQ(service.lastHeaders.size(), 1u);
  EXPECT_EQ(service.lastHeaders[0].name, "X-Key");
  EXPECT_EQ(request.GetStatus(), 404u);
  ASSERT_NE(request.GetResponseHeader("X-A"), nullptr);
  ASSERT_NE(request.GetResponseHeader("x-a"), nullptr);
  EXPECT_EQ(*request.GetResponseHeader("x-a"), "1");
  // The map holds the upper-case name, which is why "x-a" is found above although no entry is
  // spelled that way.
  EXPECT_EQ(request.ResponseHeaders().count(CoreString("X-A")), 1u);
  EXPECT_NE(request.GetRequestHeader("X-Key"), nullptr);
  EXPECT_EQ(request.GetRequestHeader("x-key"), nullptr);
}

// Start reports the missing service only through its result: the sink is neither finished nor
// failed afterwards, so a caller that waits for the sink must check Start first.
TEST(HttpRequestStart, WithoutAServiceTheRequestStaysIdle) {
  RecordingSink sink;
  HttpRequest request;
  request.SetUrl("http://127.0.0.1:1/x");
  request.SetSink(&sink);
  EXPECT_FALSE(request.Start());
  request.Update();
  EXPECT_FALSE(sink.IsFinished());
  EXPECT_EQ(request.GetState(), kHttpRequestPending);
}

class HttpFileTest : public FileLayerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    SetWebRequestService(&service_);
  }
  // Runs before the fixture's members are destroyed, so the global pointer never outlives
  // service_.
  void TearDown() override { SetWebRequestService(nullptr); }
  // Nothing moves the request on but the Update calls here. A sink that is already finished ends
  // the loop before the first Update, which matters when a request is started again with the same
  // sink. The deadline turns a stuck transfer into a test failure.
  static bool RunUntilFinished(HttpRequest& request, HttpResponseSink& sink) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sink.IsFinished()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      request.Update();
      OsSleepMilliseconds(1);
    }
    return true;
  }
  LocalWebServer server_;
  StreamDownloadService service_;
};

TEST_F(HttpFileTest, ARequestOverTheLocalServerDeliversItsBody) {
  RecordingSink sink;
  HttpRequest request;
  request.SetUrl(server_.Url("/text").c_str());
  request.SetSink(&sink);
  ASSERT_TRUE(request.Start());
  ASSERT_TRUE(RunUntilFinished(request, sink));
  EXPECT_FALSE(sink.HasFailed());
  EXPECT_EQ(sink.body, "hello from the local server");
  EXPECT_EQ(request.GetStatus(), 200u);
  ASSERT_NE(request.GetResponseHeader("content-length"), nullptr);
  // "hello from the local server" is 27 characters long. The lower-case name works however the
  // server spells it, thanks to the upper-case retry.
  EXPECT_EQ(*request.GetResponseHeader("content-length"), "27");

  // A refused connection has an error text and no status line: status 0, failed.
  request.SetUrl("http://127.0.0.1:1/x");
  ASSERT_TRUE(request.Start());
  ASSERT_TRUE(RunUntilFinished(request, sink));
  EXPECT_TRUE(sink.HasFailed());
  EXPECT_EQ(request.GetStatus(), 0u);
}

// Only a tag equal to the one sent counts as unchanged. Sending "abc" and getting "abd" or no tag
// is a change, and so is getting "abc" when nothing was sent to compare it with.
TEST_F(HttpFileTest, TheEntityTagSentBackIsUnchangedAndAMissingOneCountsAsChanged) {
  struct Case {
    const char* path;
    const char* sent;
    bool changed;
    const char* tag;
  } cases[] = {{"/etag?tag=abc", "abc", false, "abc"},
               {"/etag?tag=abd", "abc", true, "abd"},
               {"/etag", "abc", true, ""},
               {"/etag?tag=abc", nullptr, true, "abc"}};
  for (const Case& c : cases) {
    FileDownload download;
    ASSERT_TRUE(download.Setup(CoreString(Path("channel/sub").c_str()), "config.txt", server_.Url(c.path).c_str()));
    // The file and its folders exist as soon as Setup returns, before any request has started.
    EXPECT_TRUE(Exists("channel/sub/config.txt"));
    if (c.sent != nullptr) download.GetRequest().SetRequestHeader(kHttpIfNoneMatchHeader, c.sent);
    ASSERT_TRUE(download.GetRequest().Start());
    // The download is the sink of its own request, so it is passed in both roles.
    ASSERT_TRUE(RunUntilFinished(download.GetRequest(), download));
    EXPECT_FALSE(download.HasFailed());
    // The comparison needs the response's headers, so it comes after the request has finished and
    // before IsChanged is read.
    download.CheckEntityTag();
    EXPECT_EQ(download.IsChanged(), c.changed) << c.path;
    EXPECT_EQ(download.GetEntityTag(), c.tag) << c.path;
    EXPECT_EQ(download.GetName(), "config.txt");
    // All four cases write to the same path, so reading exactly these 13 bytes each time also
    // shows that a new download replaces the old content and does not append to it.
    EXPECT_EQ(Read("channel/sub/config.txt"), "configuration");
    EXPECT_EQ(download.GetBytesWritten(), 13u);
  }
}

TEST_F(HttpFileTest, ASecondPrepareClosesTheFirstFileAndAFailedOpenIsNotRetried) {
  ResponseFileWriter writer;
  ASSERT_TRUE(writer.Prepare(CoreString(Path("a/first.bin").c_str())));
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(writer.Write(bytes, 3), 3u);
  EXPECT_TRUE(writer.IsFileOpen());
  // Preparing again closes the first file, with its three bytes on disk, and sets the count back
  // to 0. The second file is not opened until something is written.
  ASSERT_TRUE(writer.Prepare(CoreString(Path("b/second.bin").c_str())));
  EXPECT_FALSE(writer.IsFileOpen());
  EXPECT_EQ(writer.GetBytesWritten(), 0u);
  EXPECT_EQ(Read("a/first.bin").size(), 3u);

  // A folder where the file was: the open fails, and a later write does not try again.
  std::filesystem::remove(Path("b/second.bin"));
  MakeFolder("b/second.bin");
  EXPECT_EQ(writer.Write(bytes, 3), 0u);
  EXPECT_TRUE(writer.HasOpenFailed());
  std::filesystem::remove(Path("b/second.bin"));
  // With the folder gone an open could succeed, so the 0 here shows that the writer remembers the
  // failure.
  EXPECT_EQ(writer.Write(bytes, 3), 0u);
  EXPECT_FALSE(Exists("b/second.bin"));
  // Finished says only that the response has ended, even when nothing could be written;
  // HasOpenFailed tells the two apart.
  writer.OnSucceeded();
  EXPECT_TRUE(writer.IsFinished());

  // Folders that cannot be made: a file stands where one must go.
  Write("blocker", "x");
  EXPECT_FALSE(writer.Prepare(CoreString(Path("blocker/inside.bin").c_str())));
}

}  // namespace
