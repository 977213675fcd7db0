// The mesh's fixed records: the blend-shape record in the binary archives of both byte orders, and
// the index range of a run of 16-bit indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/geometry/meshes/mesh/index_range.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/transfers/array_transfers.h"

namespace {

// Gives the bare array a Transfer method, so the same code drives both the writer and the
// byte-swapping reader.
struct ShapeList {
  DynamicArray<BlendShapeRecord> shapes;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(shapes, "shapes", archive);
  }
};

// Writes two records natively, reverses their words in place and reads them through the swapping
// archive. The value 0x01020304 has four different bytes, so a word left unswapped or swapped
// twice would show.
TEST(MeshRecords, BlendShapeRecordsAreTwelveBytesAndReadBackFromTheOtherByteOrder) {
  ShapeList written;
  written.shapes.tag = kMemoryTagDefault;
  ASSERT_NE(written.shapes.PushBack({5, 10, 1, 0}), nullptr);
  ASSERT_NE(written.shapes.PushBack({0x01020304, 7, 0, 1}), nullptr);
  DynamicArray<uint8_t> bytes;
  bytes.tag = kMemoryTagDefault;
  {
    MemoryBlockSink sink(bytes);
    BinaryWriter archive;
    archive.Init(0, kRunningPlatform, 0).Attach(&sink);
    written.Transfer(archive);
    ASSERT_TRUE(archive.writer.Finish());
  }
  // A 4-byte element count comes first, then two records of 12 bytes: 28 in all.
  ASSERT_EQ(bytes.size, 4u + 2 * 12u);
  const std::vector<uint8_t> native(bytes.data, bytes.data + bytes.size);
  // Bytes 4 to 15 are the first record: 5 and 10 as little-endian words, the two flags as single
  // bytes, then two bytes of zero padding.
  EXPECT_EQ(std::vector<uint8_t>(native.begin() + 4, native.begin() + 16),
            (std::vector<uint8_t>{5, 0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0}));

  // The same records as a big-endian file holds them: every word reversed, the flag bytes not.
  for (size_t word : {0u, 4u, 8u, 16u, 20u}) std::reverse(bytes.data + word, bytes.data + word + 4);
  ShapeList read;
  read.shapes.tag = kMemoryTagDefault;
  {
    MemoryBlockSource source(bytes);
    SwappedBinaryReader archive;
    archive.Init(0, kMemoryTagDefault).Attach(&source, 0, static_cast<uint32_t>(bytes.size));
    read.Transfer(archive);
    // The reader's final position must equal the buffer size, which shows that no byte was left
    // over or read twice.
    EXPECT_EQ(archive.reader.Detach(), bytes.size);
  }
  ASSERT_EQ(read.shapes.size, 2u);
  EXPECT_EQ(read.shapes[0].firstVertex, 5u);
  EXPECT_EQ(read.shapes[0].vertexCount, 10u);
  EXPECT_EQ(read.shapes[0].firstFlag, 1);
  EXPECT_EQ(read.shapes[0].secondFlag, 0);
  EXPECT_EQ(read.shapes[1].firstVertex, 0x01020304u);
  EXPECT_EQ(read.shapes[1].secondFlag, 1);
  written.shapes.FreeStorage();
  read.shapes.FreeStorage();
  bytes.FreeStorage();
}

TEST(MeshRecords, IndexRangesCoverEveryValueOfTheRun) {
  // An empty run gives an inverted range, 65535 down to 0, and its null pointer is accepted.
  EXPECT_EQ(FindIndexRange(nullptr, 0).smallest, 65535);
  EXPECT_EQ(FindIndexRange(nullptr, 0).largest, 0);
  // The lengths lie on both sides of eight, and 31 leaves a remainder of seven after three groups
  // of eight.
  for (size_t length : {1u, 7u, 8u, 9u, 31u}) {
    std::vector<uint16_t> run(length, 300);
    run[length / 2] = 65535;
    // Written after the 65535 on purpose: at length 1 both writes hit element 0 and the 2 stays,
    // hence the special case for the largest value. At length 7 they land on elements 3 and 6.
    run[length - 1] = 2;
    const IndexRange range = FindIndexRange(run.data(), run.size());
    EXPECT_EQ(range.smallest, 2) << length;
    EXPECT_EQ(range.largest, length == 1 ? 2 : 65535) << length;
  }
}

}  // namespace
