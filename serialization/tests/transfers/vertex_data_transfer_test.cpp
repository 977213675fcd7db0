// The stored form of vertex data: what the writer writes, round trips through every reader, the
// byte-swapped reader, the older record forms, and damaged blocks.
#include "serialization/transfers/vertex_data_transfers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {

struct MeshRecord {
  VertexData vertices;
  uint32_t after = 0;  // a field behind the vertex data shows that the reader stays in step
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferVertexDataField(vertices, "vertexData", archive);
    archive.Transfer(after, "after");
  }
};

constexpr uint32_t kTwoStreams[kVertexStreamCount] = {0x03, 0x04, 0, 0};

// Position and normal in stream 0, colour in stream 1, 3 vertices with known bytes.
void MakeTwoStreamMesh(VertexData& v) {
  ASSERT_TRUE(v.ChangeLayout(3, 0x07, 0, kTwoStreams, kDefaultChannelFormats));
  for (uint32_t i = 0; i < 72; i += 4) {
    const float value = static_cast<float>(i) + 0.25f;
    std::memcpy(v.data + i, &value, 4);
  }
  for (uint32_t i = 80; i < 92; ++i) v.data[i] = static_cast<uint8_t>(i);
}

void ExpectSameVertexData(const VertexData& a, const VertexData& b) {
  EXPECT_EQ(a.channelMask, b.channelMask);
  EXPECT_EQ(a.vertexCount, b.vertexCount);
  EXPECT_EQ(std::memcmp(a.channels, b.channels, sizeof a.channels), 0);
  for (int s = 0; s < kVertexStreamCount; ++s) {
    EXPECT_EQ(a.streams[s].channelMask, b.streams[s].channelMask) << s;
    EXPECT_EQ(a.streams[s].offset, b.streams[s].offset) << s;
    EXPECT_EQ(a.streams[s].stride, b.streams[s].stride) << s;
  }
  ASSERT_EQ(a.dataSize, b.dataSize);
  if (a.dataSize != 0) {
    EXPECT_EQ(std::memcmp(a.data, b.data, a.dataSize), 0);
  }
}

// Stored bytes built word by word, in native order or reversed.
struct StoredBytes {
  std::vector<uint8_t> bytes;
  bool swap = false;
  void Word(uint32_t value) {
    if (swap) value = __builtin_bswap32(value);
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
  }
  void Record(VertexChannelInfo r) { bytes.insert(bytes.end(), {r.stream, r.offset, r.format, r.dimension}); }
  void Block(const std::vector<uint8_t>& data) {
    Word(static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
};

template <class Reader>
void ReadBytes(const std::vector<uint8_t>& bytes, MeshRecord& record) {
  StoredObject stored;
  stored.SetBytes(bytes);
  stored.ReadBinary<Reader>(record);
}

TEST(VertexDataTransferTest, TheWriterStoresMaskCountEightRecordsAndTheBlock) {
  MeshRecord record;
  MakeTwoStreamMesh(record.vertices);
  StoredObject stored;
  stored.Store(record, "Mesh");
  ASSERT_EQ(stored.Size(), 140u + 4u);  // 140 bytes of vertex data, then the field behind
  const std::vector<uint8_t> bytes = stored.Bytes();
  uint32_t words[3];
  std::memcpy(words, bytes.data(), 12);
  EXPECT_EQ(words[0], 0x07u);
  EXPECT_EQ(words[1], 3u);
  EXPECT_EQ(words[2], 8u);
  EXPECT_EQ(std::memcmp(bytes.data() + 12, record.vertices.channels, 32), 0);
  uint32_t size;
  std::memcpy(&size, bytes.data() + 44, 4);
  EXPECT_EQ(size, 92u);
  EXPECT_EQ(std::memcmp(bytes.data() + 48, record.vertices.data, 92), 0);
}

TEST(VertexDataTransferTest, RoundTripsThroughTheBinaryAndNamedReaders) {
  MeshRecord record;
  MakeTwoStreamMesh(record.vertices);
  record.after = 0xA5A5A5A5u;
  StoredObject stored;
  stored.Store(record, "Mesh");
  MeshRecord binary;
  stored.ReadBinary<BinaryReader>(binary);
  EXPECT_FALSE(stored.failed);
  ExpectSameVertexData(record.vertices, binary.vertices);
  EXPECT_EQ(binary.after, record.after);
  MeshRecord named;
  stored.ReadNamed(named, "Mesh");
  ExpectSameVertexData(record.vertices, named.vertices);
  EXPECT_EQ(named.after, record.after);

  // Without a data block: size 0 and no bytes, read back as an empty block.
  MeshRecord empty;
  const uint32_t masks[kVertexStreamCount] = {0x01, 0, 0, 0};
  empty.vertices.BuildLayout(0, 0x01, 0, masks, kDefaultChannelFormats);
  StoredObject none;
  none.Store(empty, "Mesh");
  EXPECT_EQ(none.Size(), 48u + 4u);
  MeshRecord back;
  none.ReadBinary<BinaryReader>(back);
  EXPECT_EQ(back.vertices.dataSize, 0u);
  EXPECT_EQ(back.vertices.data, nullptr);
  EXPECT_EQ(back.vertices.channelMask, 0x01u);
}

TEST(VertexDataTransferTest, TheSwappedReaderReadsTheOtherByteOrder) {
  MeshRecord original;
  MakeTwoStreamMesh(original.vertices);
  StoredBytes other;
  other.swap = true;
  other.Word(0x07);
  other.Word(3);
  other.Word(8);
  for (const VertexChannelInfo& r : original.vertices.channels) other.Record(r);
  std::vector<uint8_t> data(original.vertices.data, original.vertices.data + 92);
  for (uint32_t i = 0; i < 72; i += 4) std::reverse(data.begin() + i, data.begin() + i + 4);  // float components
  other.Block(data);
  other.Word(0x01020304u);
  MeshRecord read;
  ReadBytes<SwappedBinaryReader>(other.bytes, read);
  EXPECT_EQ(read.after, 0x01020304u);
  // The records are read in the other order; the vertex bytes come as they are stored, and their
  // owner's swap after the read (the mesh transfer's) restores them.
  ASSERT_EQ(read.vertices.dataSize, 92u);
  EXPECT_EQ(0, std::memcmp(read.vertices.data, data.data(), 92)) << "the transfer does not swap the vertex bytes";
  read.vertices.SwapByteOrder();
  ExpectSameVertexData(original.vertices, read.vertices);
}

TEST(VertexDataTransferTest, OlderFormsAreUpgraded) {
  // No records: the old mask numbering, laid out by the default tables.
  StoredBytes oldest;
  oldest.Word(0x3F);
  oldest.Word(2);
  oldest.Word(0);
  oldest.Block(std::vector<uint8_t>(200, 1));
  MeshRecord a;
  ReadBytes<BinaryReader>(oldest.bytes, a);
  EXPECT_EQ(a.vertices.channelMask, 0x9Fu);
  EXPECT_EQ(a.vertices.streams[0].channelMask, 0x83u);
  EXPECT_EQ(a.vertices.streams[1].channelMask, 0x1Cu);
  EXPECT_EQ(a.vertices.channels[kChannelTangent].dimension, 4);
  EXPECT_EQ(a.vertices.dataSize, 200u);

  // Six records: the sixth is the tangent, a one-byte colour becomes four, and stored offsets
  // that break the packing rule are recomputed.
  StoredBytes six;
  six.Word(0x85);
  six.Word(1);
  six.Word(6);
  six.Record({0, 0, kVertexFormatFloat32, 3});
  six.Record({0, 0, 0, 0});
  six.Record({0, 24, kVertexFormatUNorm8, 1});
  six.Record({0, 0, 0, 0});
  six.Record({0, 0, 0, 0});
  six.Record({0, 99, kVertexFormatFloat32, 4});
  six.Block(std::vector<uint8_t>(32, 2));
  six.Word(7);
  MeshRecord b;
  ReadBytes<BinaryReader>(six.bytes, b);
  EXPECT_EQ(b.vertices.channelMask, 0x85u);
  EXPECT_EQ(b.vertices.channels[kChannelColor], (VertexChannelInfo{0, 12, kVertexFormatUNorm8, 4}));
  EXPECT_EQ(b.vertices.channels[kChannelTangent], (VertexChannelInfo{0, 16, kVertexFormatFloat32, 4}));
  EXPECT_EQ(b.vertices.streams[0].stride, 32);
  EXPECT_EQ(b.after, 7u);
}

TEST(VertexDataTransferTest, DamagedFormsAreReportedAndNeverReadPast) {
  // Seven records: reported, no channels; the block is still read by its size.
  StoredBytes seven;
  seven.Word(0x01);
  seven.Word(1);
  seven.Word(7);
  for (int i = 0; i < 7; ++i) seven.Record({0, 0, kVertexFormatFloat32, 3});
  seven.Block(std::vector<uint8_t>(12, 3));
  seven.Word(9);
  {
    ReportRecorder reports;
    MeshRecord record;
    ReadBytes<BinaryReader>(seven.bytes, record);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(record.vertices.channelMask, 0u);
    for (const VertexChannelInfo& c : record.vertices.channels) EXPECT_EQ(c.dimension, 0);
    EXPECT_EQ(record.after, 9u);
  }
  // A block smaller than the layout needs: refused, no vertex data, the next field still read.
  StoredBytes small;
  small.Word(0x03);
  small.Word(4);
  small.Word(8);
  small.Record({0, 0, kVertexFormatFloat32, 3});
  small.Record({0, 12, kVertexFormatFloat32, 3});
  for (int i = 0; i < 6; ++i) small.Record({0, 0, 0, 0});
  small.Block(std::vector<uint8_t>(95, 4));  // four vertices of 24 bytes need 96
  small.Word(11);
  {
    ReportRecorder reports;
    MeshRecord record;
    MakeTwoStreamMesh(record.vertices);  // what was there goes
    ReadBytes<BinaryReader>(small.bytes, record);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(record.vertices.data, nullptr);
    EXPECT_EQ(record.vertices.vertexCount, 0u);
    EXPECT_EQ(record.vertices.channelMask, 0u);
    EXPECT_EQ(record.after, 11u);
  }
  // Channel records naming streams or formats that do not exist, truncated data and a count far
  // beyond the bytes: reported, nothing read past the end.
  StoredBytes wild;
  wild.Word(0xFF);
  wild.Word(0xFFFFFFFFu);
  wild.Word(8);
  for (int i = 0; i < 8; ++i) wild.Record({static_cast<uint8_t>(i * 37), 0, static_cast<uint8_t>(i), 200});
  wild.Word(0x7FFFFFFFu);
  for (size_t cut = 0; cut <= wild.bytes.size(); ++cut) {
    ReportRecorder reports;
    MeshRecord record;
    ReadBytes<BinaryReader>(std::vector<uint8_t>(wild.bytes.begin(), wild.bytes.begin() + cut), record);
    EXPECT_EQ(record.vertices.data, nullptr) << cut;
  }
}

}  // namespace
