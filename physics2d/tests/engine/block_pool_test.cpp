// The block pool's chunks on the real heaps, with every call into the engine heap recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/engine_memory.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/tests/engine/assert_report_counter.h"

namespace {
// The arguments of one call into the engine heap, as the wrapper below saw them.
struct AllocationRecord {
  size_t size;
  size_t alignment;
  MemoryTag tag;
  uint32_t flags;
};
// Recording is on only while a Recorder lives; gRecords points at that Recorder's vector and must
// be set before this turns true.
bool gRecording = false;
std::vector<AllocationRecord>* gRecords = nullptr;
size_t gAllTags = 0;  // every call, whatever its tag
}  // namespace

extern "C" void* __real__Z14AllocateTaggedmmijPKci(size_t, size_t, MemoryTag, uint32_t, const char*, int);
// The names follow the linker's wrap option: calls to the mangled AllocateTagged land here, and
// the __real_ name reaches the original function. Both are extern "C" so that the compiler does
// not mangle them a second time. The signature must match the wrapped function's, since the linker
// checks no types.
extern "C" void* __wrap__Z14AllocateTaggedmmijPKci(size_t size, size_t alignment, MemoryTag tag, uint32_t flags,
                                                   const char* file, int line) {
  ++gAllTags;
  // Calls with another tag are counted but not recorded, so a record's mere presence in a test
  // also proves its tag.
  if (gRecording && tag == 36) {
    gRecording = false;  // the record vector allocates too
    gRecords->push_back({size, alignment, tag, flags});
    gRecording = true;
  }
  return __real__Z14AllocateTaggedmmijPKci(size, alignment, tag, flags, file, line);
}

namespace {

// Collects the recorded heap calls for as long as it lives. It works through the globals above, so
// only one may live at a time: a second would take over the pointer, and its destructor would end
// the recording for both.
class Recorder {
 public:
  Recorder() {
    // Done before recording starts, so that the vector's own storage is neither recorded nor
    // likely to grow during a test.
    records_.reserve(1024);
    gRecords = &records_;
    gRecording = true;
  }
  ~Recorder() {
    // Recording stops before the pointer goes, so the wrapper never pushes through null.
    gRecording = false;
    gRecords = nullptr;
  }
  const std::vector<AllocationRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }

 private:
  std::vector<AllocationRecord> records_;
};

TEST(BlockPool2DChunksTest, EngineHeapCallsCarryTheEngineTagAndAlignment) {
  Recorder recorder;
  void* block = EngineAllocate(40);
  ASSERT_EQ(recorder.Records().size(), 1u);
  EXPECT_EQ(recorder.Records()[0].size, 40u);
  EXPECT_EQ(recorder.Records()[0].alignment, 16u);
  EXPECT_EQ(recorder.Records()[0].flags, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EngineFree(block);
}

TEST(BlockPool2DChunksTest, SixHundredFortyBytesArePooledAndMoreGoToTheHeap) {
  Recorder recorder;
  BlockPool2D pool;
  // The counts below hold only for a pool that carves blocks out of chunks; one that serves each
  // block singly would call the heap every time.
  ASSERT_FALSE(pool.ServesBlocksSingly());
  ASSERT_EQ(recorder.Records().size(), 1u);  // the chunk table
  // The table has room for 128 chunks and is allocated by the constructor, before a block is asked
  // for.
  EXPECT_EQ(recorder.Records()[0].size, sizeof(BlockPoolChunk2D) * 128);
  recorder.Clear();

  void* first = pool.Allocate(640);
  ASSERT_EQ(recorder.Records().size(), 1u);
  EXPECT_EQ(recorder.Records()[0].size, static_cast<size_t>(kBlockPoolChunkSize));
  EXPECT_EQ(pool.ChunkCount(), 1);
  EXPECT_EQ(pool.Chunk(0).blockSize, 640);
  // The rest of the chunk's 25 blocks come without the heap, one after the other.
  std::vector<void*> blocks = {first};
  // Requests of 600 bytes share the 640-byte class, so they continue the chunk opened by the first
  // request. The loop takes blocks 1 to 24, which uses up the 25.
  for (int i = 1; i < kBlockPoolChunkSize / 640; ++i) blocks.push_back(pool.Allocate(600));
  EXPECT_EQ(recorder.Records().size(), 1u);
  // Neighbours lie 640 bytes apart although only 600 were asked for: the step is the class size,
  // not the request.
  EXPECT_EQ(static_cast<uint8_t*>(blocks[1]), static_cast<uint8_t*>(first) + 640);
  recorder.Clear();

  void* large = pool.Allocate(641);
  // One byte over the largest class: the heap gets the exact size, with no rounding up.
  ASSERT_EQ(recorder.Records().size(), 1u);
  EXPECT_EQ(recorder.Records()[0].size, 641u);
  std::memset(large, 1, 641);
  // Free needs the size the block was allocated with, as the size decides whether it goes back to
  // a list or to the heap.
  pool.Free(large, 641);

  // A freed block is the next one handed out of its class.
  pool.Free(blocks[3], 640);
  // 577 bytes still round up to the 640 class, so the block just freed fits and no chunk is added.
  EXPECT_EQ(pool.Allocate(577), blocks[3]);
  EXPECT_EQ(pool.ChunkCount(), 1);
}

TEST(BlockPool2DChunksTest, TheHundredTwentyNinthChunkGrowsTheTableAndKeepsEveryBlock) {
  BlockPool2D pool;
  // Each 640-byte chunk holds 25 blocks: fill 128 chunks and one more block.
  constexpr int kPerChunk = kBlockPoolChunkSize / 640;
  std::vector<uint8_t*> blocks;
  for (int i = 0; i < 128 * kPerChunk; ++i) {
    uint8_t* block = static_cast<uint8_t*>(pool.Allocate(640));
    // Each block is filled with the low byte of its index, so block 300 holds 44. The check at the
    // end finds a block that growth moved or overwrote.
    std::memset(block, i & 0xff, 640);
    blocks.push_back(block);
  }
  EXPECT_EQ(pool.ChunkCount(), 128);
  EXPECT_EQ(pool.ChunkCapacity(), 128);
  // Copies rather than references, because the table these entries live in is about to be
  // replaced.
  const BlockPoolChunk2D firstChunk = pool.Chunk(0);
  const BlockPoolChunk2D lastChunk = pool.Chunk(127);

  // Created only now, so its records hold nothing but the calls made by the one extra allocation.
  Recorder recorder;
  uint8_t* extra = static_cast<uint8_t*>(pool.Allocate(640));
  // A new table of 256 entries, then the new chunk.
  ASSERT_EQ(recorder.Records().size(), 2u);
  EXPECT_EQ(recorder.Records()[0].size, sizeof(BlockPoolChunk2D) * 256);
  EXPECT_EQ(recorder.Records()[1].size, static_cast<size_t>(kBlockPoolChunkSize));
  EXPECT_EQ(pool.ChunkCount(), 129);
  EXPECT_EQ(pool.ChunkCapacity(), 256);
  // Only the table's entries are copied on growth; the chunks stay where they are, so pointers
  // already handed out remain valid.
  EXPECT_EQ(pool.Chunk(0).blocks, firstChunk.blocks);
  EXPECT_EQ(pool.Chunk(127).blocks, lastChunk.blocks);
  EXPECT_EQ(pool.Chunk(128).blockSize, 640);
  std::memset(extra, 0x5a, 640);
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The first and last bytes are enough to notice a neighbour's write running over either end.
    ASSERT_EQ(blocks[i][0], i & 0xff);
    ASSERT_EQ(blocks[i][639], i & 0xff);
  }
}

TEST(BlockPool2DChunksTest, SizeClassesShareNoBlocks) {
  BlockPool2D pool;
  // Mixed sizes freed and taken again: no two live blocks overlap.
  std::vector<std::pair<uint8_t*, int32_t>> live;
  // A fixed seed, so a failing round comes back the same on the next run.
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 4000; ++round) {
    // About one round in three frees, so the live set keeps growing. The empty test comes first
    // because the index below is taken modulo the set's size.
    if (!live.empty() && next() % 3 == 0) {
      const size_t index = next() % live.size();
      pool.Free(live[index].first, live[index].second);
      live.erase(live.begin() + static_cast<long>(index));
    } else {
      // Sizes run from 1 to 640, the range served from chunks.
      const int32_t size = 1 + static_cast<int32_t>(next() % 640);
      uint8_t* block = static_cast<uint8_t*>(pool.Allocate(size));
      std::memset(block, static_cast<int>(live.size() & 0xff), static_cast<size_t>(size));
      live.push_back({block, size});
    }
  }
  std::vector<std::pair<uint8_t*, int32_t>> sorted = live;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i) {
    // After sorting by address it is enough to compare neighbours: if each block ends at or before
    // the start of the next, no two can overlap.
    ASSERT_LE(sorted[i - 1].first + sorted[i - 1].second, sorted[i].first);
  }
}

// Queries on every shape type, the thick ones building their temporary capsules on the stack.
TEST(Shape2DAllocationTest, QueriesAllocateNothing) {
  CircleShape2D circle;
  circle.radius = 1.0f;
  SegmentShape2D edge;
  edge.vertex2 = {2, 0};
  // Left empty until the count has been read, so that building the hull from points is measured
  // too.
  PolygonShape2D polygon;
  PolygonShape2D thickPolygon;
  thickPolygon.MakeBox(1, 1);
  thickPolygon.radius = 0.5f;
  CapsuleShape2D capsule;
  capsule.SetRadiusAndLength(0.5f, 2.0f);
  const Float2 points[] = {{0, 0}, {2, 0}, {2, 2}};
  ChainShape2D chain;
  ChainShape2D thickChain;
  // The chains get their vertices before the count is read, which keeps their set-up out of the
  // measurement.
  chain.SetVertices(points, 3);
  thickChain.SetVertices(points, 3);
  thickChain.radius = 0.5f;
  const Float2 hullPoints[] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {1, 0.5f}};

  // Counts calls under all tags, so an allocation made outside the engine's own tag would show as
  // well. No Recorder is needed for it.
  const size_t before = gAllTags;
  polygon.SetFromPoints(hullPoints, 5);
  const Shape2D* shapes[] = {&circle, &edge, &polygon, &thickPolygon, &capsule, &chain, &thickChain};
  const Transform2D transform = {{0.5f, 0.25f}, Rotation2D::FromAngle(0.3f)};
  // The results are summed and checked at the end, so the queries cannot be dropped as unused.
  float sum = 0.0f;
  for (const Shape2D* shape : shapes) {
    for (int32_t child = 0; child < shape->CountChildren(); ++child) {
      RayHit2D hit;
      Bounds2D box;
      MassRecord2D mass;
      sum += shape->CastRay(&hit, {{-5, 0.5f}, {5, 0.5f}, 1.0f}, transform, child) ? hit.fraction : 0.0f;
      shape->ComputeBounds(&box, transform, child, true);
      shape->ComputeMassRecord(&mass, 1.0f);
      sum += box.upper.x + mass.mass + (shape->ContainsPoint(transform, {0.5f, 0.5f}) ? 1.0f : 0.0f);
    }
  }
  EXPECT_EQ(gAllTags, before);
  EXPECT_GT(sum, 0.0f);
}

#ifndef NDEBUG
TEST(BlockPool2DChunksTest, DebugBuildsRefuseAFreeWithTheSizeOfAnotherClass) {
  BlockPool2D pool;
  void* small = pool.Allocate(24);
  void* large = pool.Allocate(200);
  int outside = 0;
  {
    // Its scope covers just the two bad frees; the listener is gone before the valid ones below.
    AssertReportCounter reports;
    pool.Free(small, 200);    // a 32-byte block would join the 224-byte list
    pool.Free(&outside, 24);  // not the pool's at all
    EXPECT_EQ(reports.Count(), 2);
  }
  // Refused frees left the lists alone: the next 200-byte block is a fresh one, not the small block.
  void* next = pool.Allocate(200);
  EXPECT_NE(next, small);
  std::memset(next, 0, 200);
  // The small block is still owned by the caller after the refused free, so it is given back here
  // with its right size.
  pool.Free(small, 24);
  pool.Free(large, 200);
  pool.Free(next, 200);
}
#endif

}  // namespace
