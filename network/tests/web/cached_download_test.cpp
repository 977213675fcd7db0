// A cached download of a loopback address goes through the real stream download once; a second
// download of the same address and version is served from the content cache without a transfer,
// another version is fetched again, and a failed address gives its inner request's error.
#include "network/web/cached_download.h"

#include "app/content/archive_unloading.h"
#include "app/tests/content/content_fixture.h"
#include "app/tests/content/loopback_http_server.h"
#include "files/content_cache.h"
#include "network/web/stream_download.h"
#include "objects/core/object_table.h"
#include "serialization/content/content_package.h"

namespace {

class CachedDownloadTest : public ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    SetWebRequestService(&service);
    LoopbackHttpServer::Response response;
    response.body = pack;
    server.Set("/levels.pack", response);
    url = CoreString(server.Url("/levels.pack").c_str());
  }
  void TearDown() override {
    SetWebRequestService(nullptr);
    ContentFixture::TearDown();
  }
  // Runs one download to its end and unloads the archive it gave, so the next one loads it again.
  struct Outcome {
    bool succeeded = false;
    bool failed = false;
    int32_t transfers = -1;
    float progress = 0.0f;
    bool hadArchive = false;
    std::string error;
  };
  Outcome Run(const CoreString& address, const Hash128& hash, uint32_t version) {
    Outcome outcome;
    auto* download = new CachedDownload(address, hash, version);
    EXPECT_EQ(download->GetStreamKind(), kStreamKindCachedDownload);
    EXPECT_TRUE(PumpUntil([&] { return download->IsDone(); }));
    outcome.succeeded = download->IsSucceeded();
    outcome.failed = download->HasFailed();
    outcome.transfers = download->GetTransferCount();
    outcome.progress = download->GetProgress();
    if (const char* text = download->GetErrorText()) outcome.error = text;
    EXPECT_EQ(download->GetAddressText(), address);
    const GlobalObjectId id = download->GetLoadedArchiveId();
    Object* archive = id != 0 ? FindRegisteredObjectById(id) : nullptr;
    outcome.hadArchive = archive != nullptr;
    download->Release();
    if (archive != nullptr) UnloadArchiveObject(static_cast<ContentPackage*>(archive), true);
    return outcome;
  }

  LoopbackHttpServer server;
  StreamDownloadService service;
  CoreString url;
};

TEST_F(CachedDownloadTest, ASecondDownloadOfTheSameVersionComesFromTheCacheWithoutATransfer) {
  InitializeCache();
  const Outcome first = Run(url, Hash128{}, 3);
  ASSERT_TRUE(first.succeeded) << first.error;
  EXPECT_TRUE(first.hadArchive);
  EXPECT_EQ(first.transfers, 1);
  EXPECT_EQ(server.RequestCount(), 1);
  EXPECT_TRUE(FindContentCache()->IsCached(url, CachedDownloadVersionHash(Hash128{}, 3)));

  const Outcome again = Run(url, Hash128{}, 3);
  ASSERT_TRUE(again.succeeded) << again.error;
  EXPECT_TRUE(again.hadArchive);
  EXPECT_EQ(again.transfers, 0);
  EXPECT_FLOAT_EQ(again.progress, 1.0f);
  EXPECT_EQ(server.RequestCount(), 1);

  // Another version (by number, or by a hash of its own) is a different entry: fetched again.
  const Outcome newer = Run(url, Hash128{}, 4);
  ASSERT_TRUE(newer.succeeded) << newer.error;
  EXPECT_EQ(server.RequestCount(), 2);
  Hash128 hash;
  hash.bytes[15] = 0x5A;
  const Outcome hashed = Run(url, hash, 3);
  ASSERT_TRUE(hashed.succeeded) << hashed.error;
  EXPECT_EQ(server.RequestCount(), 3);
}

TEST_F(CachedDownloadTest, AnAddressThatFailsGivesTheInnerRequestsErrorAndNoArchive) {
  InitializeCache();
  LoopbackHttpServer::Response missing;
  missing.status = 404;
  server.Set("/missing.pack", missing);
  const Outcome outcome = Run(CoreString(server.Url("/missing.pack").c_str()), Hash128{}, 1);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_TRUE(outcome.failed);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_FALSE(outcome.hadArchive);
}

TEST(CachedDownloadVersion, AHashWinsOverTheVersionAndAZeroHashTakesTheVersionsBytes) {
  Hash128 hash;
  hash.bytes[7] = 1;
  EXPECT_EQ(CachedDownloadVersionHash(hash, 9), hash);
  const Hash128 made = CachedDownloadVersionHash(Hash128{}, 0x01020304u);
  EXPECT_EQ(made.bytes[0], 0x04);
  EXPECT_EQ(made.bytes[3], 0x01);
  EXPECT_EQ(made.bytes[4], 0);
}

}  // namespace
