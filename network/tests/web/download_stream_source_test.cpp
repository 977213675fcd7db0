// A download lent to a sound: the estimate of its whole size from what arrived and its progress, and
// a sound's and a movie's source over a real stream download of the local server, each keeping the
// download alive on its own reference.
#include "network/web/download_stream_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "network/tests/web/web_test_support.h"
#include "network/web/stream_download.h"

namespace {

TEST(DownloadTotalSizeEstimate, ReceivedOverProgressUnlessTheQuotientIsNoSize) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    uint64_t received;
    float progress;
    uint32_t expected;
  };
  const Case cases[] = {
      {1000, 0.5f, 2000},          // halfway: twice what arrived
      {1000, 1.0f, 1000},          // done
      {1000, 0.3f, 3333},          // truncated
      {1000, 0.0f, 1000},          // no progress yet: what arrived
      {1000, -0.25f, 1000},        // no progress below 0 either
      {1000, nan, 1000},           // not a number
      {1000, infinity, 1000},      // never below what arrived
      {1000, 2.0f, 1000},
      {1000, 1e-9f, 1000},         // far above 2^32 - 1
      {4294967295u, 0.999f, 4294967295u},  // just above the limit: what arrived
      {0, 0.5f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EstimateDownloadTotalSize(c.received, c.progress), c.expected) << c.received << " at " << c.progress;
  }
}

TEST(DownloadStreamSourceOverADownload, ReadsTheReceivedBytesAndHoldsItsOwnReference) {
  LocalWebServer server;
  ASSERT_TRUE(server.Start());
  auto* download = new StreamDownload(server.Url("/body?n=5000").c_str(), nullptr, 0, StreamDownloadHeaderMap{},
                                      WebRequestArchiveOptions{});
  DownloadStreamSource* source = NewDownloadStreamSource(download);
  ASSERT_NE(source, nullptr);
  // The creator lets go: the source's reference keeps the download.
  download->Release();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!source->IsComplete() && std::chrono::steady_clock::now() < deadline) OsSleepMilliseconds(1);
  ASSERT_TRUE(source->IsComplete());
  source->Lock();
  const std::string bytes(reinterpret_cast<const char*>(source->GetData()), source->GetReceivedSize());
  const uint32_t total = source->GetTotalSize();
  source->Unlock();
  EXPECT_EQ(bytes, WebTestPattern(5000));
  EXPECT_EQ(total, 5000u);

  // A movie's source shares the same download on a reference of its own.
  DownloadBufferSource* movie = DownloadBufferSource::Create(download);
  ASSERT_NE(movie, nullptr);
  DeleteTagged(source, kDownloadStreamProviderMemoryTag);
  movie->AddReference();
  movie->Release();
  EXPECT_TRUE(movie->IsComplete());
  EXPECT_FLOAT_EQ(movie->GetProgress(), 1.0f);
  EXPECT_EQ(movie->GetEstimatedRemainingSeconds(), 0.0f);
  movie->Lock();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(movie->GetData()), movie->GetReceivedSize()), WebTestPattern(5000));
  movie->Unlock();
  movie->Release();
}

}  // namespace
