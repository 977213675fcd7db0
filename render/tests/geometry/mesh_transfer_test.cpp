/*
 * Stores meshes as bytes and loads them again through three readers: native byte order, swapped
 * byte order, and by field name using the stored layout. Most tests start from one small triangle
 * whose byte offsets are listed as constants, so they can check or damage a chosen field in place.
 * Older layouts are imitated by plain structs stored under the mesh's type name, and damaged files
 * must load into a consistent mesh. The last test checks bit packing alone, without a mesh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/geometry/meshes/compression/packed_vectors.h"
#include "render/tests/geometry/mesh_test_support.h"
#include "serialization/archives/archives.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/value_array_elements.h"

namespace {

std::vector<uint8_t> Write(Mesh& mesh) {
  StoredObject stored;
  stored.Store(mesh, "Mesh");
  return stored.Bytes();
}

// The reader type chooses the byte order: BinaryReader takes the bytes as written here,
// SwappedBinaryReader expects each value reversed.
template <class Reader>
void Read(Mesh& mesh, const std::vector<uint8_t>& data) {
  StoredObject stored;
  stored.SetBytes(data);
  stored.ReadBinary<Reader>(mesh);
}

// Copying with memcpy allows any offset, aligned or not. The value is taken in the machine's own
// byte order.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
float GetFloat(const std::vector<uint8_t>& bytes, size_t at) {
  float value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Offsets of the mesh "m" with one submesh, three indices and three positions. A submesh record is
// its eleven stored words (five integers, centre and extent): 44 bytes.
constexpr size_t kBlendShapeCountsAt = 56;
// The four blend-shape counts before it fill bytes 56 to 71.
constexpr size_t kBindPosesAt = 72;
constexpr size_t kFlagBytesAt = 84;
constexpr size_t kIndexCountAt = 88;
// Three 16-bit indices fill 6 bytes and are padded to 8, which puts the next field at 100.
constexpr size_t kIndexBytesAt = 92;
constexpr size_t kWeightCountAt = 100;
constexpr size_t kVertexDataAt = 104;
// Follows three words: channel mask, vertex count and record count. The records end at 148, where
// the vertex byte count stands just before the vertex bytes.
constexpr size_t kChannelRecordsAt = 116;  // eight 4-byte records of single bytes
constexpr size_t kVertexBytesAt = 152;

// The offsets above hold only for the mesh built here; a longer name, another submesh or more
// indices would move them.
class MeshTransferTest : public MeshTest {
 protected:
  Mesh* NewTriangle() {
    Mesh* mesh = NewMeshWithVertices(3);
    mesh->SetName("m");
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_TRUE(mesh->SetIndices16(indices, 3, 0, 0, false));
    // The submesh record is written directly below, so the mesh must first own its data block
    // alone.
    EXPECT_TRUE(mesh->UnshareData());
    SubMeshRecord& record = mesh->sharedData->subMeshes[0];
    // These are deliberately not the bounds of the vertices (0,0,0), (1,2,3) and (2,4,6). Reading
    // 0.5 back therefore shows that the stored bounds were used, not recomputed ones.
    record.bounds = AABB{{0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}};
    return mesh;
  }
};

TEST_F(MeshTransferTest, BinaryLayoutIsExactAndReadsBack) {
  Mesh* mesh = NewTriangle();
  const std::vector<uint8_t> bytes = Write(*mesh);
  // Name length 1, then the letter m (0x6D) padded with zeros to four bytes.
  const uint8_t head[8] = {0x01, 0, 0, 0, 0x6D, 0, 0, 0};
  ASSERT_GT(bytes.size(), kVertexBytesAt + 36);
  EXPECT_EQ(0, std::memcmp(bytes.data(), head, 8));
  EXPECT_EQ(1u, Get32(bytes, 8));
  // The two threes are the index count and the vertex count; first byte, topology and first vertex
  // are all 0.
  const uint32_t record[5] = {0, 3, 0, 0, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(record[i], Get32(bytes, 12 + 4 * i)) << i;
  const float bounds[6] = {0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bounds[i], GetFloat(bytes, 32 + 4 * i)) << i;
  for (size_t at = kBlendShapeCountsAt; at < kBlendShapeCountsAt + 16; at += 4) EXPECT_EQ(0u, Get32(bytes, at)) << at;
  EXPECT_EQ(6u, Get32(bytes, kIndexCountAt));
  // Indices 0, 1 and 2 as little-endian pairs, then two bytes of padding.
  const uint8_t indices[8] = {0, 0, 1, 0, 2, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes.data() + kIndexBytesAt, indices, 8));
  EXPECT_EQ(0u, Get32(bytes, kWeightCountAt));
  EXPECT_EQ(1u, Get32(bytes, kVertexDataAt));      // channel mask: positions
  EXPECT_EQ(3u, Get32(bytes, kVertexDataAt + 4));  // vertex count
  EXPECT_EQ(8u, Get32(bytes, kVertexDataAt + 8));  // channel records
  // Three positions of 12 bytes each.
  EXPECT_EQ(36u, Get32(bytes, kVertexBytesAt - 4));

  Mesh* copy = NewMesh();
  Read<BinaryReader>(*copy, bytes);
  EXPECT_EQ(0u, ErrorCount());
  EXPECT_STREQ("m", copy->GetName());
  ASSERT_EQ(1u, copy->GetSubMeshCount());
  const SubMeshRecord& read = copy->GetSubMesh(0);
  EXPECT_EQ(3u, read.indexCount);
  EXPECT_EQ(3u, read.vertexCount);
  EXPECT_EQ(0.5f, read.bounds.center.x);
  EXPECT_EQ(0.5f, read.bounds.extent.y);
  ASSERT_EQ(3u, copy->GetVertexCount());
  EXPECT_EQ(2u, copy->GetSharedData()->GetIndices()[2]);
  StrideIterator<Float3> position = copy->GetPositionsBegin();
  ++position;
  EXPECT_EQ(2.0f, (*position).y);
  // Writing the copy again must give identical bytes, which also covers fields not compared one by
  // one.
  EXPECT_EQ(bytes, Write(*copy));
}

// The same file as one of the other byte order writes it: every 4-byte value reversed, the name's
// characters, the four flag bytes and the channel records as they are, the indices pair by pair.
TEST_F(MeshTransferTest, SwappedReaderRestoresIndicesAndVertices) {
  Mesh* mesh = NewTriangle();
  std::vector<uint8_t> bytes = Write(*mesh);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    if (i == 4 || i == kFlagBytesAt || (i >= kChannelRecordsAt && i < kChannelRecordsAt + 32)) continue;
    // The index bytes are 16-bit values, so each pair is swapped by itself: 01 00 becomes 00 01.
    // Reversing all four would also exchange neighbouring indices.
    if (i == kIndexBytesAt || i == kIndexBytesAt + 4) {
      std::swap(bytes[i], bytes[i + 1]);
      std::swap(bytes[i + 2], bytes[i + 3]);
      continue;
    }
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
  Mesh* copy = NewMesh();
  Read<SwappedBinaryReader>(*copy, bytes);
  EXPECT_EQ(0u, ErrorCount());
  ASSERT_EQ(3u, copy->GetVertexCount());
  ASSERT_EQ(1u, copy->GetSubMeshCount());
  EXPECT_EQ(0.5f, copy->GetSubMesh(0).bounds.center.x);
  const uint16_t* indices = copy->GetSharedData()->GetIndices();
  EXPECT_EQ(1u, indices[1]);
  EXPECT_EQ(2u, indices[2]);
  StrideIterator<Float3> position = copy->GetPositionsBegin();
  ++position;
  ++position;
  // Two steps reach vertex 2 at (2, 4, 6).
  EXPECT_EQ(4.0f, (*position).y);
  EXPECT_EQ(6.0f, (*position).z);
}

// The layout tree and the named reader: the same fields come back by name, and a tree of the other
// byte order has its indices swapped back.
TEST_F(MeshTransferTest, NamedReaderReadsTheDescribedFields) {
  // Each element holds its own index, so a value that came back in the wrong place would be
  // noticed.
  Mesh* mesh = NewTriangle();
  Matrix44 pose;
  for (int i = 0; i < 16; ++i) pose.m[i] = static_cast<float>(i);
  ASSERT_TRUE(mesh->SetBindPoses(&pose, 1));
  mesh->rootBoneNameHash = 77;
  StoredObject stored;
  stored.Store(*mesh, "Mesh");
  Mesh* copy = NewMesh();
  stored.ReadNamed(*copy, "Mesh");
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(0u, ErrorCount());
  EXPECT_STREQ("m", copy->GetName());
  EXPECT_EQ(77u, copy->rootBoneNameHash);
  ASSERT_EQ(1u, copy->GetSubMeshCount());
  EXPECT_EQ(3u, copy->GetSubMesh(0).indexCount);
  EXPECT_EQ(0.5f, copy->GetSubMesh(0).bounds.extent.x);
  ASSERT_EQ(3u, copy->GetVertexCount());
  EXPECT_EQ(2u, copy->GetSharedData()->GetIndices()[2]);
  ASSERT_EQ(1u, copy->GetSharedData()->bindPoses.size);
  EXPECT_EQ(4.0f, copy->GetSharedData()->bindPoses[0].m[4]);
  // The copy is written by the plain binary path, so the named reader must have restored every
  // stored field, not just those checked above.
  EXPECT_EQ(stored.Bytes(), Write(*copy));
}

// A mesh as files of version 5 and older hold it: submesh records of version 1 with a strip flag,
// and the vertices as separate arrays.
struct OldSubMesh {
  // The defaults describe one strip of three indices starting at byte 0.
  uint32_t firstByte = 0;
  uint32_t indexCount = 3;
  uint32_t stripFlag = 1;
  // The stored layout records this name for the elements, so the reader meets the old struct under
  // the name of the current one.
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(firstByte, "firstByte");
    archive.Transfer(indexCount, "indexCount");
    archive.Transfer(stripFlag, "stripFlag");
  }
};
const char* const OldSubMesh::kTransferTypeName = "SubMesh";

// Field names, not member names or positions, link this to the mesh: indexBytes is stored as
// "indexBuffer", and tangents go before normals.
struct OldMesh {
  DynamicArray<OldSubMesh> subMeshes;
  DynamicArray<uint8_t> indexBytes;
  DynamicArray<Float3> vertices;
  DynamicArray<Float3> normals;
  DynamicArray<Float4> tangents;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(subMeshes, "subMeshes", archive);
    TransferArrayField(indexBytes, "indexBuffer", archive);
    TransferArrayField<Float3, Float3ArrayElement>(vertices, "vertices", archive);
    TransferArrayField<Float4, Float4ArrayElement>(tangents, "tangents", archive);
    TransferArrayField<Float3, Float3ArrayElement>(normals, "normals", archive);
  }
  // The arrays are released in a destructor so that a test left early by a failed assertion still
  // frees them.
  ~OldMesh() {
    DestroyArrayElements(subMeshes);
    DestroyArrayElements(indexBytes);
    DestroyArrayElements(vertices);
    DestroyArrayElements(normals);
    DestroyArrayElements(tangents);
  }
};

TEST_F(MeshTransferTest, OldLayoutsConvertStripFlagsAndSeparateVertexArrays) {
  OldMesh old;
  // The tags are set before the first PushBack, which is where the arrays allocate.
  old.subMeshes.tag = old.indexBytes.tag = old.vertices.tag = old.normals.tag = old.tangents.tag = kMemoryTagDefault;
  ASSERT_NE(old.subMeshes.PushBack(OldSubMesh{}), nullptr);
  // The pairs 0 0, 1 0 and 2 0 are the 16-bit indices 0, 1 and 2.
  for (uint8_t byte : {0, 0, 1, 0, 2, 0}) ASSERT_NE(old.indexBytes.PushBack(byte), nullptr);
  for (int i = 0; i < 3; ++i) {
    const auto f = static_cast<float>(i);
    ASSERT_NE(old.vertices.PushBack(Float3{f, 2 * f, 3 * f}), nullptr);
    ASSERT_NE(old.normals.PushBack(Float3{0, 0, 1}), nullptr);
    ASSERT_NE(old.tangents.PushBack(Float4{1, 0, 0, -1}), nullptr);
  }
  StoredObject stored;
  stored.Store(old, "Mesh");
  Mesh* mesh = NewMesh();
  stored.ReadNamed(*mesh, "Mesh");
  EXPECT_EQ(0u, ErrorCount());
  ASSERT_EQ(1u, mesh->GetSubMeshCount());
  // The strip flag of 1 has become topology 1, the strip, where the current triangle list is 0.
  EXPECT_EQ(1, mesh->GetSubMesh(0).topology);
  EXPECT_EQ(3u, mesh->GetSubMesh(0).indexCount);
  ASSERT_EQ(3u, mesh->GetVertexCount());
  // Bits 0, 1 and 7: positions, normals and tangents were merged from three arrays into one vertex
  // block.
  EXPECT_EQ(0x83u, mesh->GetSharedData()->vertexData.channelMask);
  StrideIterator<Float3> position = mesh->GetPositionsBegin();
  ++position;
  ++position;
  EXPECT_EQ(6.0f, (*position).z);
  EXPECT_EQ(1.0f, (*mesh->GetNormalsBegin()).z);
  EXPECT_EQ(-1.0f, (*mesh->GetTangentsBegin()).w);
}

// In memory m runs column by column, in the file row by row. Row r, column c is stored at
// kBindPosesAt + 4 + 16r + 4c and comes from m[4c + r].
TEST_F(MeshTransferTest, MatrixIsStoredRowByRowAndSkinReadsBack) {
  Mesh* mesh = NewTriangle();
  Matrix44 pose;
  for (int i = 0; i < 16; ++i) pose.m[i] = static_cast<float>(i);
  ASSERT_TRUE(mesh->SetBindPoses(&pose, 1));
  BoneWeights4 weights[3] = {};
  // Vertex v is bound half to bone v and half to bone 1, so the first bone index tells the
  // vertices apart.
  for (int v = 0; v < 3; ++v) weights[v] = {{0.5f, 0.5f, 0, 0}, {v, 1, 0, 0}};
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 3));
  const std::vector<uint8_t> bytes = Write(*mesh);
  EXPECT_EQ(1u, Get32(bytes, kBindPosesAt));
  EXPECT_EQ(0.0f, GetFloat(bytes, kBindPosesAt + 4));
  EXPECT_EQ(4.0f, GetFloat(bytes, kBindPosesAt + 8));  // element (0, 1): column 1, row 0
  // Sixteen bytes after the first element starts row 1, whose column 0 is m[1].
  EXPECT_EQ(1.0f, GetFloat(bytes, kBindPosesAt + 4 + 16));
  Mesh* copy = NewMesh();
  Read<BinaryReader>(*copy, bytes);
  EXPECT_EQ(0u, ErrorCount());
  ASSERT_EQ(1u, copy->GetSharedData()->bindPoses.size);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pose.m[i], copy->GetSharedData()->bindPoses[0].m[i]) << i;
  ASSERT_EQ(3u, copy->GetSharedData()->boneWeights.size);
  EXPECT_EQ(2, copy->GetSharedData()->boneWeights[2].boneIndices[0]);
}

TEST_F(MeshTransferTest, DamagedFilesAreReportedAndNotKeptAsRead) {
  Mesh* mesh = NewTriangle();
  const std::vector<uint8_t> good = Write(*mesh);

  std::vector<uint8_t> huge = good;
  // The count now claims a gigabyte of indices, far more than the file holds. The reader must
  // report this and leave the index data empty.
  Put32(huge, kIndexCountAt, 1u << 30);
  Mesh* first = NewMesh();
  Read<BinaryReader>(*first, huge);
  EXPECT_GT(reports.size(), 0u);
  EXPECT_EQ(0u, first->GetSharedData()->indexData.size);
  EXPECT_EQ(0u, first->GetSubMesh(0).indexCount);  // its range left the index data: cleared

  // Cleared so that the search below cannot find a report from the previous case.
  reports.clear();
  std::vector<uint8_t> beyond = good;
  // Byte 4 of the index data is the low half of the third index, which changes from 2 to 5.
  beyond[kIndexBytesAt + 4] = 5;  // index 2 names vertex 5 of 3
  Mesh* second = NewMesh();
  Read<BinaryReader>(*second, beyond);
  EXPECT_TRUE(AnyReportContains("submesh 0"));
  ASSERT_EQ(1u, second->GetSubMeshCount());
  // The submesh itself is kept, but with no indices, so nothing can draw from the missing vertex.
  EXPECT_EQ(0u, second->GetSubMesh(0).indexCount);

  // Every truncation: no crash, nothing kept that breaks the invariants.
  for (size_t size = 0; size < good.size(); size += 7) {
    // Lengths 0, 7, 14 and so on cut the file at every offset within a 4-byte word, since 7 leaves
    // remainder 3.
    Mesh* cut = NewMesh();
    Read<BinaryReader>(*cut, std::vector<uint8_t>(good.begin(), good.begin() + size));
    for (uint32_t s = 0; s < cut->GetSubMeshCount(); ++s) {
      const SubMeshRecord& record = cut->GetSubMesh(s);
      // Two bytes per index; the 2ull makes the sum 64-bit, so a huge count read from a cut file
      // cannot wrap round and pass.
      EXPECT_LE(record.firstByte + 2ull * record.indexCount, cut->GetSharedData()->indexData.size);
    }
  }
}

// The largest value, 5, needs 3 bits, so both are stored with 3. The first takes the low bits and
// the second is shifted by 3: 5 + (1 << 3) = 13, or 0x0D, in one byte.
TEST(PackedVectorTest, PacksLeastSignificantBitFirst) {
  PackedIntVector vector;
  const uint16_t values[2] = {5, 1};
  ASSERT_TRUE(vector.PackU16(values, 2));
  EXPECT_EQ(3, vector.bitSize);
  ASSERT_EQ(1u, vector.data.size);
  EXPECT_EQ(0x0D, vector.data[0]);

  // Widths across byte edges, up to 32 bits, come back unchanged.
  const uint32_t tops[] = {1, 255, 256, 65535, 0x00FFFFFF, 0xFFFFFFFF};
  for (uint32_t top : tops) {
    std::vector<uint32_t> in(37);
    // Even positions are combined with top by exclusive or, odd ones are left as multiples of top
    // / 37. Element 0 is thus top itself, which forces the full width; for 255 the run starts 255,
    // 6, 243.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>((top / 37) * i) ^ (i & 1 ? 0 : top);
    PackedIntVector packed;
    ASSERT_TRUE(packed.PackU32(in.data(), static_cast<uint32_t>(in.size())));
    std::vector<uint32_t> out(in.size());
    // The caller supplies the element count and the room for it; the output was sized to match the
    // input.
    packed.UnpackU32(out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(in, out) << top;
  }
}

}  // namespace
