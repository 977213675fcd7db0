// An asset archive served on loopback goes through the real stream download: the download feeds an
// archive load while it arrives, and the asset download operation completes with the archive's
// objects. A body that does not begin as an archive makes no load (and no archive).
#include "network/web/stream_download.h"

#include "app/content/archive_unloading.h"
#include "app/content/asset_download_operation.h"
#include "app/content/streamed_archive_load.h"
#include "app/tests/content/content_fixture.h"
#include "app/tests/content/loopback_http_server.h"

namespace {

// The real service, keeping a reference on each download it started.
class RecordingStreamService final : public WebRequestService {
 public:
  ~RecordingStreamService() override {
    for (StreamBase* stream : started) ReleaseStreamReference(stream);
  }
  StreamBase* StartWebRequest(const CoreString& url, const void* body, size_t bodyLength,
                              const WebRequestHeaders& headers, const WebRequestArchiveOptions& options) override {
    StreamBase* stream = real.StartWebRequest(url, body, bodyLength, headers, options);
    AcquireStreamReference(stream);
    started.push_back(stream);
    return stream;
  }
  StreamDownloadService real;
  std::vector<StreamBase*> started;
};

class StreamArchiveTest : public ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    hash.bytes[0] = 0x42;
    SetWebRequestService(&service);
  }
  void TearDown() override {
    SetWebRequestService(nullptr);
    ContentFixture::TearDown();
  }
  LoopbackHttpServer server;
  RecordingStreamService service;
  Hash128 hash;
};

TEST_F(StreamArchiveTest, AnArchiveBodyIsLoadedWhileItArrivesAndTheOperationGetsItsObjects) {
  LoopbackHttpServer::Response response;
  response.body = pack;
  server.Set("/sample.pack", response);
  auto* download = new CachedAssetDownloadOperation(CoreString(server.Url("/sample.pack").c_str()), hash, 0);
  bool ready = false;
  ASSERT_TRUE(PumpUntil([&] { return (ready = download->Update()) || download->IsFinished(); }));
  ASSERT_TRUE(ready) << download->GetErrorText().CStr();
  ASSERT_EQ(service.started.size(), 1u);
  auto* stream = static_cast<StreamDownload*>(service.started[0]);
  ASSERT_NE(stream->GetArchiveNode(), nullptr);
  EXPECT_EQ(static_cast<size_t>(stream->GetArchiveNode()->GetBytesFed()), pack.size());
  EXPECT_TRUE(stream->IsSucceeded());
  ContentPackage* package = download->GetLoadedArchive();
  ASSERT_NE(package, nullptr);
  EXPECT_NE(MarkerOf(2), nullptr);
  EXPECT_NE(MarkerOf(3), nullptr);
  EXPECT_TRUE(download->ReportErrorIfAny());
  download->Release();
  UnloadArchiveObject(package, true);
}

TEST_F(StreamArchiveTest, ABodyThatDoesNotBeginAsAnArchiveMakesNoLoadAndYieldsNoArchive) {
  LoopbackHttpServer::Response response;
  response.body.assign(100, 0x33);
  response.body.insert(response.body.end(), pack.begin(), pack.end());
  server.Set("/late.pack", response);
  auto* download = new CachedAssetDownloadOperation(CoreString(server.Url("/late.pack").c_str()), hash, 0);
  ASSERT_TRUE(PumpUntil([&] { return download->Update() || download->IsFinished(); }));
  ASSERT_FALSE(service.started.empty());
  for (StreamBase* stream : service.started) EXPECT_EQ(static_cast<StreamDownload*>(stream)->GetArchiveNode(), nullptr);
  EXPECT_EQ(download->GetLoadedArchive(), nullptr);
  download->Release();
}

}  // namespace
