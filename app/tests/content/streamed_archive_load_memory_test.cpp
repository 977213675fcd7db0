// A streamed archive load whose package load could not be allocated, on the real heaps: it fails at
// the first piece, so that neither the request's wait nor the prune step waits for it forever.
#include <gtest/gtest.h>

#include "app/content/streamed_archive_load.h"
#include "objects/tests/memory/exhausted_heaps.h"

namespace {

TEST(StreamedArchiveLoadOutOfMemory, WithoutItsOperationALoadFailsAtOnce) {
  CreateStreamedArchiveLoadList();
  StreamedArchiveLoad* load = nullptr;
  bool failedAtOnce = false;
  bool done = false;
  uint64_t expectedSize = 1;
  GlobalObjectId id = 1;
  {
    ExhaustedHeaps exhausted;
    // The load itself is a small block; its package load is not, and is refused.
    load = CreateStreamedArchiveLoad("http://127.0.0.1/sample.pack", Hash128{}, 0, false);
    if (load != nullptr) {
      load->AddReference();
      load->Feed("PK", 2, false);
      failedAtOnce = load->HasFailed() && load->IsComplete();
      load->WaitUntilComplete();  // returns at once
      done = load->IsDone();
      expectedSize = load->GetExpectedSize();
      id = load->GetLoadedObjectId();
    }
  }
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(failedAtOnce);
  EXPECT_TRUE(done);
  EXPECT_EQ(expectedSize, 0u);
  EXPECT_EQ(id, 0);
  EXPECT_FALSE(load->GetErrorText().Empty());
  PruneFinishedStreamedArchiveLoads();
  EXPECT_FALSE(load->IsListed());
  load->Release();
  DestroyStreamedArchiveLoadList();
}

}  // namespace
