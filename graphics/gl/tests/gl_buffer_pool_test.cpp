// The buffer pool and uniform-block staging over the recording table.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_uniform_block_staging.h"
#include "graphics/gl/tests/gl_test_fixture.h"

namespace {

// Drives the shared buffer pool and the uniform-block staging through a recording GL table, then
// checks the objects handed back and the GL calls counted. EndFrame stands in for time: a buffer
// marked used stays out of the free lists until the completed frame reaches that use, after which
// Acquire may return it. The fixture starts with sync objects switched off, and tests that need
// fences or other binding rules change glCapabilities afterwards. The pool is destroyed after each
// test, so neither buffers nor frame numbers carry over.
class GLBufferPoolTest : public RecordedGLApiTest {
 protected:
  void SetUp() override {
    Initialize(12);
    api.ResetState();
    glCapabilities.glHasSyncObjects = 0;
    pool = GetGLBufferPool();
    ASSERT_NE(pool, nullptr);
  }
  void TearDown() override { DestroyGLBufferPool(); }

  // A buffer with storage, used in the current frame and given back to the pool.
  GLPooledBuffer* ReleasedBuffer(uint32_t size, int32_t kind) {
    // MarkUsed is not called here, so the buffer needs no wait and counts as free straight after
    // Release.
    GLPooledBuffer* buffer = pool->Acquire(size, kind, false);
    buffer->Allocate(size);
    pool->Release(buffer);
    return buffer;
  }

  GLBufferPool* pool = nullptr;
};

TEST_F(GLBufferPoolTest, ReusesAFreeBufferOnlyBelowHalfAsLargeAgain) {
  struct Case {
    uint32_t freeSize;
    uint32_t wanted;
    bool reused;
  };
  // The upper bound is strict: for 1000 wanted bytes, 1499 is reused and 1500 is not. An exact fit
  // is taken, and 900 is too small.
  const Case cases[] = {{1400, 1000, true}, {1600, 1000, false}, {1499, 1000, true}, {1500, 1000, false},
                        {900, 1000, false}, {1000, 1000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeSize);
    GLPooledBuffer* free = ReleasedBuffer(c.freeSize, 1);
    ASSERT_EQ(pool->GetFreeCount(1), 1u);
    GLPooledBuffer* got = pool->Acquire(c.wanted, 1, false);
    EXPECT_EQ(got == free, c.reused);
    // A reused buffer keeps its own larger size, while a new one reports the wanted size even
    // before Allocate.
    EXPECT_EQ(got->GetSize(), c.reused ? c.freeSize : c.wanted);
    pool->Release(got);
    // Empties the pool, since a buffer left from this case would break the next one's free count
    // of 1.
    pool->ReleaseAll(true);
  }
  // Lists are per kind: a free index buffer is not handed out as a vertex buffer.
  GLPooledBuffer* index = ReleasedBuffer(1000, 5);
  GLPooledBuffer* vertex = pool->Acquire(1000, 1, false);
  EXPECT_NE(vertex, index);
  pool->Release(vertex);
}

TEST_F(GLBufferPoolTest, WithoutSyncObjectsABufferWaitsUntilTheCompletedFrameReachesItsUse) {
  GLPooledBuffer* buffer = pool->Acquire(256, 2, false);
  buffer->Allocate(256);
  for (int i = 0; i < 3; ++i) pool->EndFrame();
  const uint64_t used = pool->GetFrame();
  // Stamping the current frame before Release is what sends the buffer to the waiting list instead
  // of the free list.
  buffer->MarkUsed();
  pool->Release(buffer);
  EXPECT_EQ(pool->GetReleasedCount(), 1u);
  int frames = 0;
  while (pool->GetCompletedFrame() < used) {
    EXPECT_EQ(pool->GetFreeCount(2), 0u) << "free at completed frame " << pool->GetCompletedFrame();
    pool->EndFrame();
    // Ends the loop with a failure if the completed frame stops advancing.
    ASSERT_LT(++frames, 10);
  }
  EXPECT_EQ(frames, 4);
  GLPooledBuffer* again = pool->Acquire(256, 2, false);
  EXPECT_EQ(again, buffer);
  pool->Release(again);
}

TEST_F(GLBufferPoolTest, FencesMarkFramesCompletedOnlyOnceSignalled) {
  glCapabilities.glHasSyncObjects = 1;
  // An expired wait leaves both fences pending, so the completed frame stays at 0.
  table.SetResult("glClientWaitSync", GL_TIMEOUT_EXPIRED);
  pool->EndFrame();
  pool->EndFrame();
  EXPECT_EQ(pool->GetFenceCount(), 2u);
  EXPECT_EQ(pool->GetCompletedFrame(), 0u);
  EXPECT_EQ(table.CountCalls("glFenceSync"), 2);
  table.SetResult("glClientWaitSync", GL_ALREADY_SIGNALED);
  pool->EndFrame();
  // Both older fences were signalled: the completed frame is the newer one's, and a new fence waits.
  EXPECT_EQ(pool->GetCompletedFrame(), 5u);
  EXPECT_EQ(pool->GetFenceCount(), 1u);
  EXPECT_EQ(table.CountCalls("glDeleteSync"), 2);
}

TEST_F(GLBufferPoolTest, TrimsIdleFreeBuffersAndKeepsCountingStorage) {
  ReleasedBuffer(64 * 1024, 1);
  ReleasedBuffer(64, 1);
  EXPECT_EQ(pool->GetStorageBytes(), 64u * 1024 + 64);
  // Both buffers idle for the same 80 frames, yet only the 65536-byte one goes, leaving 64 of the
  // 65600 bytes. The small one needs the further 60.
  for (int i = 0; i < 80; ++i) pool->EndFrame();
  // The large one goes sooner: its size counts towards the threshold.
  EXPECT_EQ(pool->GetFreeCount(1), 1u);
  EXPECT_EQ(pool->GetStorageBytes(), 64u);
  for (int i = 0; i < 60; ++i) pool->EndFrame();
  EXPECT_EQ(pool->GetFreeCount(1), 0u);
  EXPECT_EQ(pool->GetStorageBytes(), 0u);
  EXPECT_EQ(table.CountCalls("glDeleteBuffers"), 2);
}

TEST_F(GLBufferPoolTest, KindsChooseUsageAndSlot) {
  glCapabilities.glHasCopyBuffer = 1;
  glCapabilities.glBindBuffersByKind = 1;
  EXPECT_EQ(GetGLBufferKindUsage(0), static_cast<GLenum>(GL_STATIC_DRAW));
  EXPECT_EQ(GetGLBufferKindUsage(3), static_cast<GLenum>(GL_STATIC_COPY));
  EXPECT_EQ(GetGLBufferKindUsage(6), static_cast<GLenum>(GL_STREAM_DRAW));
  EXPECT_EQ(GetGLBufferKindUsage(11), static_cast<GLenum>(GL_DYNAMIC_DRAW));
  EXPECT_EQ(GetGLBufferKindSlot(1), kGLArraySlot);
  EXPECT_EQ(GetGLBufferKindSlot(5), kGLElementArraySlot);
  EXPECT_EQ(GetGLBufferKindSlot(8), kGLCopyWriteSlot);
  EXPECT_EQ(GetGLBufferKindSlot(11), kGLUnknownBufferSlot);
  // Without binding by kind, a vertex buffer goes through the copy-write slot; once copy buffers
  // are missing too, the array slot is what remains.
  glCapabilities.glBindBuffersByKind = 0;
  EXPECT_EQ(GetGLBufferKindSlot(1), kGLCopyWriteSlot);
  glCapabilities.glHasCopyBuffer = 0;
  EXPECT_EQ(GetGLBufferKindSlot(8), kGLArraySlot);
  // An unknown kind still works, through the array binding.
  GLPooledBuffer* odd = pool->Acquire(32, 40, false);
  odd->Allocate(32);
  EXPECT_NE(odd->GetName(), 0u);
  pool->Release(odd);
}

TEST_F(GLBufferPoolTest, AWholeBufferUpdateCreatesTheStorageWithTheData) {
  GLPooledBuffer* buffer = pool->Acquire(16, 1, false);
  const uint8_t bytes[16] = {1};
  table.ClearCalls();
  // The range covers all 16 bytes, so one glBufferData both creates and fills the storage. The
  // partial update below has to create storage first and then write bytes 4 to 7.
  buffer->Update(0, 16, bytes);
  EXPECT_EQ(table.CountCalls("glBufferData"), 1);
  EXPECT_EQ(table.CountCalls("glBufferSubData"), 0);
  GLPooledBuffer* partial = pool->Acquire(16, 1, false);
  table.ClearCalls();
  partial->Update(4, 4, bytes);
  EXPECT_EQ(table.CountCalls("glBufferData"), 1);
  EXPECT_EQ(table.CountCalls("glBufferSubData"), 1);
  pool->Release(buffer);
  pool->Release(partial);
}

class UniformBlockStagingTest : public GLBufferPoolTest {};

TEST_F(UniformBlockStagingTest, EqualWritesDoNotDirtyAndInFlightBlocksMoveToAnotherBuffer) {
  UniformBlockStaging staging;
  ASSERT_NE(staging.AddBlock(3, 64, nullptr), nullptr);
  const int32_t index = staging.Find(3, 2, 64);
  ASSERT_EQ(index, 0);
  staging.Upload();
  // Puts the first buffer in flight. No frame ends in this test, so it cannot become free again
  // before the next upload.
  staging.MarkUsed();
  const GLuint first = staging.GetEntry(index).buffer->GetName();
  table.ClearCalls();

  const float value = 1.5f;
  staging.SetValue(index, 8, &value, 4);
  staging.SetValue(index, 8, &value, 4);
  EXPECT_EQ(staging.GetEntry(index).dirty, 1);
  // The first call sends the changed block and clears its dirty state, so the second has nothing
  // to send or bind.
  staging.Upload();
  staging.Upload();
  // One upload for the two equal writes; the first buffer is still in flight, so a new one took it.
  EXPECT_EQ(table.CountCalls("glBufferData") + table.CountCalls("glBufferSubData"), 1);
  EXPECT_NE(staging.GetEntry(index).buffer->GetName(), first);
  EXPECT_EQ(table.CountCalls("glBindBufferBase"), 1);
  float stored;
  std::memcpy(&stored, staging.GetEntry(index).copy + 8, 4);
  EXPECT_EQ(stored, value);
}

TEST_F(UniformBlockStagingTest, BlocksOfTheSameIdentifierKeepTheirFullSize) {
  UniformBlockStaging staging;
  // Both sizes have zero in their low 16 bits (0x10000 and 0x20000), so a size cut to 16 bits
  // would make the two blocks look equal.
  uint8_t* big = staging.AddBlock(7, 65536, nullptr);
  uint8_t* bigger = staging.AddBlock(7, 131072, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_NE(big, bigger);
  EXPECT_EQ(staging.GetCount(), 2u);
  EXPECT_EQ(staging.Find(7, -1, 131072), 1);
  // Size is part of the key: identifier 7 exists twice, but not with 4 bytes.
  EXPECT_EQ(staging.Find(7, -1, 4), -1);
  // The same key again takes the data into the existing copy.
  const uint8_t data[4] = {9, 9, 9, 9};
  uint8_t small[4] = {};
  staging.AddBlock(8, 4, small);
  EXPECT_EQ(staging.AddBlock(8, 4, data)[0], 9);
  EXPECT_EQ(staging.GetCount(), 3u);
  staging.Clear();
  EXPECT_EQ(staging.GetCount(), 0u);
}

}  // namespace
