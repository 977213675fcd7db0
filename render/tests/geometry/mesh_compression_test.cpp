/*
 * Tests mesh compression from the bit-packed vectors up to whole meshes that are stored and read
 * back. The first tests pack integers, floats and quaternions on their own and check bit width,
 * byte size and round-trip error. The fixture's tests then take meshes through the compressor,
 * either by storing them with a compression level set or by calling CompressMesh and
 * DecompressMesh directly. Quantised channels are compared within a tolerance, while indices and
 * signs must come back exactly. The last test hands DecompressMesh forms built by hand, and the
 * inconsistent ones must leave the target mesh untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/geometry/meshes/compression/mesh_compression.h"
#include "render/tests/geometry/mesh_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

// Passed to the store and to the read alike, because the reader has to expect the same raw layout
// that the writer chose.
constexpr ArchiveFlags kInMemoryCopy = 0x4000;

// The item count sizes the output, since the data may be empty: a vector of zeros has bit size 0
// and still unpacks to itemCount values.
std::vector<uint32_t> Unpacked(const PackedIntVector& vector) {
  std::vector<uint32_t> out(vector.itemCount);
  vector.UnpackU32(out.data(), vector.itemCount);
  return out;
}

TEST(PackedVectorTest, ZeroValuesTakeNoBitsAndEqualFloatsPackToTheirStart) {
  PackedIntVector zeros;
  const uint16_t none[2] = {0, 0};
  ASSERT_TRUE(zeros.PackU16(none, 2));
  // The width follows the largest value, and 0 needs no bits. The item count alone is enough to
  // restore the two zeros.
  EXPECT_EQ(0, zeros.bitSize);
  EXPECT_EQ(0u, zeros.data.size);
  EXPECT_EQ((std::vector<uint32_t>{0, 0}), Unpacked(zeros));

  PackedFloatVector same;
  const float values[3] = {2.5f, 2.5f, 2.5f};
  // Twelve bits are asked for, but a range of zero leaves nothing to tell apart, so none are used
  // and the start value stands for all three.
  ASSERT_TRUE(same.Pack(values, 1, 4, 3, 12, false));
  EXPECT_EQ(0, same.bitSize);
  EXPECT_EQ(0u, same.data.size);
  float out[3] = {};
  // Start 0 and count -1 read the whole vector.
  same.Unpack(out, 1, 4, 0, -1);
  for (float value : out) EXPECT_EQ(2.5f, value);
}

// Packing goes block by block: a wider value far into the input widens every value already packed.
TEST(PackedVectorTest, AWideValueLateInALongInputWidensTheWholeVector) {
  // These values need 8, 9, 16, 21 and 32 bits, which covers both sides of a byte boundary and the
  // full width.
  for (uint32_t late : {255u, 256u, 65535u, 0x123456u, 0xFFFFFFFFu}) {
    std::vector<uint32_t> values(10001);
    // The other values are at most 6 and need 3 bits, so item 9000 alone sets the final width,
    // long after thousands of items were packed narrower.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>(i % 7);
    values[9000] = late;
    PackedIntVector packed;
    ASSERT_TRUE(packed.PackU32(values.data(), static_cast<uint32_t>(values.size())));
    EXPECT_EQ(std::bit_width(late), packed.bitSize);
    // The bits are rounded up to whole bytes: for 256 that is 10001 * 9 = 90009 bits, or 11252
    // bytes.
    EXPECT_EQ((values.size() * packed.bitSize + 7) / 8, packed.data.size);
    EXPECT_EQ(values, Unpacked(packed)) << late;
  }
}

// Quantisation keeps every value within one step of the range, also at 32 bits where 2^32 - 1 is
// not a float; a packed vector reused for a smaller one keeps no stale bytes.
TEST(PackedVectorTest, FloatsComeBackWithinOneStepAtEveryWidth) {
  std::vector<float> values(101);
  // The squares modulo 97 jump about between 0 and 96, so the values run unsorted from -3 to about
  // 4.02, a range of about 7.02.
  for (size_t i = 0; i < values.size(); ++i) values[i] = -3.0f + 0.0731f * static_cast<float>(i * i % 97);
  const float range = *std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end());
  for (int32_t bits : {1, 5, 8, 13, 16, 24, 32}) {
    PackedFloatVector packed;
    ASSERT_TRUE(packed.Pack(values.data(), 1, 4, static_cast<uint32_t>(values.size()), bits, false));
    EXPECT_EQ(bits, packed.bitSize);
    EXPECT_EQ((values.size() * bits + 7) / 8, packed.data.size);
    std::vector<float> out(values.size());
    packed.Unpack(out.data(), 1, 4, 0, -1);
    // With 1 bit the step is the whole range, and with 8 bits it is 7.02 / 255, about 0.028. The
    // added 1e-5 leaves room for float rounding, which outweighs the step at 32 bits.
    const double step = range / (std::pow(2.0, bits) - 1.0);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], out[i], step + 1e-5) << bits << " " << i;
  }
  // Growth by range: a range of 6 adds ceil(log2 6) = 3 bits.
  PackedFloatVector grown;
  // Packed as one chunk of 101 items, so the stride of 0 plays no part. The range of about 7.02
  // adds 3 bits, making 11.
  ASSERT_TRUE(grown.Pack(values.data(), static_cast<uint32_t>(values.size()), 0, 1, 8, true));
  EXPECT_EQ(8 + static_cast<int>(std::ceil(std::log2(range))), grown.bitSize);

  // Chunks with a stride, read back from an item offset.
  const float interleaved[6] = {1, 2, 99, 3, 4, 99};
  PackedFloatVector chunks;
  // Two chunks of two floats, 12 bytes apart: 1, 2, 3 and 4 are packed and the 99s between them
  // are passed over.
  ASSERT_TRUE(chunks.Pack(interleaved, 2, 12, 2, 16, false));
  EXPECT_EQ(4u, chunks.itemCount);
  float tail[2] = {};
  // The start counts items and not chunks: item 2 is the 3, and one chunk of two gives 3 and 4.
  chunks.Unpack(tail, 2, 8, 2, 1);
  EXPECT_NEAR(3.0f, tail[0], 1e-3);
  EXPECT_NEAR(4.0f, tail[1], 1e-3);

  PackedIntVector reused;
  const uint32_t wide[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  const uint32_t narrow[3] = {1, 0, 1};
  ASSERT_TRUE(reused.PackU32(wide, 4));
  // Four 32-bit items took 16 bytes; three 1-bit items take a single byte, and the size must
  // shrink to it.
  ASSERT_TRUE(reused.PackU32(narrow, 3));
  ASSERT_EQ(1u, reused.data.size);
  // Items fill a byte from its lowest bit, so 1, 0, 1 becomes binary 101.
  EXPECT_EQ(0x05, reused.data[0]);
}

TEST(PackedVectorTest, QuaternionsStoreTheLargestComponentsIndexAndSign) {
  PackedQuatVector packed;
  const Quat minusW = {0, 0, 0, -1};
  ASSERT_TRUE(packed.Pack(&minusW, 1));
  ASSERT_EQ(4u, packed.data.size);
  // The low two bits hold the component's index and the third its sign: 3 + 4 = 7.
  EXPECT_EQ(7, packed.data[0] & 7);  // index 3, negative
  Quat out{};
  packed.Unpack(&out);
  EXPECT_NEAR(0.0f, out.x, 4e-3);
  EXPECT_NEAR(0.0f, out.y, 4e-3);
  EXPECT_NEAR(0.0f, out.z, 4e-3);
  EXPECT_NEAR(-1.0f, out.w, 1e-4);

  // Ties keep the earlier component; every rotation returns within the 9- and 10-bit steps.
  std::vector<Quat> rotations;
  for (int i = 0; i < 50; ++i) {
    const float a = 0.37f * static_cast<float>(i);
    Quat q = {std::sin(a) * 0.6f, std::cos(a * 1.3f) * 0.5f, std::sin(a * 0.7f) * 0.4f, std::cos(a) * 0.8f};
    // The largest component is not stored but rebuilt from the unit length, so the inputs have to
    // be normalised.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    rotations.push_back({q.x / length, q.y / length, q.z / length, q.w / length});
  }
  // All four components have the magnitude 0.5, so the choice of the largest is a tie.
  rotations.push_back({0.5f, -0.5f, 0.5f, 0.5f});
  ASSERT_TRUE(packed.Pack(rotations.data(), static_cast<uint32_t>(rotations.size())));
  // Four bytes per quaternion put entry 50 at byte 200. Zero in the low three bits means index 0
  // with a positive sign.
  EXPECT_EQ(0, packed.data.data[4 * 50] & 7) << "the tie goes to x";
  std::vector<Quat> back(rotations.size());
  packed.Unpack(back.data());
  for (size_t i = 0; i < rotations.size(); ++i) {
    EXPECT_NEAR(rotations[i].x, back[i].x, 5e-3) << i;
    EXPECT_NEAR(rotations[i].y, back[i].y, 5e-3) << i;
    EXPECT_NEAR(rotations[i].z, back[i].z, 5e-3) << i;
    EXPECT_NEAR(rotations[i].w, back[i].w, 5e-3) << i;
  }
}

class MeshCompressionTest : public MeshTest {
 protected:
  static constexpr uint32_t kVertices = 1000;

  // Positions (i, 2i, 3i), unit normals away from the equator, tangents with both w signs, colours,
  // two-float texture coordinates and three triangles' worth of indices per 10 vertices.
  Mesh* NewFullMesh() {
    // Mask 0x8F is bits 0 to 3 and 7: positions, normals, colours, texture set 0 and tangents.
    Mesh* mesh = NewMeshWithVertices(kVertices, 0x8F);
    mesh->SetName("c");
    StrideIterator<Float3> normal = mesh->GetNormalsBegin();
    StrideIterator<Float4> tangent = mesh->GetTangentsBegin();
    StrideIterator<Rgba8Color> color = mesh->GetColorsBegin();
    StrideIterator<Float2> uv = mesh->GetUVBegin(0);
    for (uint32_t i = 0; i < kVertices; ++i, ++normal, ++tangent, ++color, ++uv) {
      const float a = 0.01f * static_cast<float>(i);
      // Keeps |z| between 0.4 and 0.9 and alternates its sign. Because z is rebuilt from x and y,
      // its error would grow without limit towards z = 0.
      const float z = (i % 2 ? 1.0f : -1.0f) * (0.4f + 0.5f * std::fabs(std::sin(a)));
      // The length left for x and y, so that the normal has unit length.
      const float r = std::sqrt(1.0f - z * z);
      *normal = {r * std::cos(a * 7), r * std::sin(a * 7), z};
      *tangent = {r * std::sin(a * 3), -z, r * std::cos(a * 3), i % 3 ? 1.0f : -1.0f};
      *color = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i % 256), 200};
      *uv = {a, 1.0f - a};
    }
    std::vector<uint16_t> indices(300);
    // 37 and 1000 share no factor, so the 300 indices are all different and jump across the
    // vertices: after 999 at i = 27 comes 36.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>((i * 37) % kVertices);
    EXPECT_TRUE(mesh->SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), 0, 0, true));
    return mesh;
  }
};

TEST_F(MeshCompressionTest, ACompressedMeshIsStoredPackedAndRestoredWithinItsSteps) {
  Mesh* mesh = NewFullMesh();
  mesh->meshCompression = 2;
  // The same level as the mesh's, so the tolerances below follow from the widths used to store it.
  const MeshCompressionBits bits = GetMeshCompressionBits(2);
  StoredObject stored;
  stored.Store(*mesh, "Mesh");
  const std::vector<uint8_t> bytes = stored.Bytes();
  // Name "c" and one submesh: the index byte count, the weight count and an empty vertex data follow
  // the four flag bytes, the compression level first among them.
  EXPECT_EQ(2, bytes[84]);
  // Starts at a value other than 0, so that the zeros compared below must come from the stored
  // bytes.
  uint32_t word = 1;
  for (size_t at : {88, 92, 96, 100}) {
    std::memcpy(&word, bytes.data() + at, 4);
    EXPECT_EQ(0u, word) << at;
  }

  Mesh* copy = NewMesh();
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_EQ(0u, ErrorCount());
  ASSERT_EQ(kVertices, copy->GetVertexCount());
  EXPECT_EQ(mesh->GetSharedData()->vertexData.channelMask, copy->GetSharedData()->vertexData.channelMask);
  ASSERT_EQ(mesh->GetSharedData()->indexData.size, copy->GetSharedData()->indexData.size);
  // Indices are packed as integers without loss, so they are compared byte for byte.
  EXPECT_EQ(0, std::memcmp(mesh->GetSharedData()->indexData.data, copy->GetSharedData()->indexData.data,
                           mesh->GetSharedData()->indexData.size));
  // The three axes share one range. The largest value is z of the last vertex, 3 * 999 = 2997, so
  // that range sets the step for x as well.
  const double positionStep = 2997.0 / (std::pow(2.0, bits.vertexBits) - 1.0);
  // One quantisation step in byte units, plus 1 for rounding back to a whole byte.
  const double colorStep = 255.0 / (std::pow(2.0, bits.colorBits) - 1.0) + 1.0;
  StrideIterator<Float3> p0 = mesh->GetPositionsBegin(), p1 = copy->GetPositionsBegin();
  StrideIterator<Float3> n0 = mesh->GetNormalsBegin(), n1 = copy->GetNormalsBegin();
  StrideIterator<Float4> t0 = mesh->GetTangentsBegin(), t1 = copy->GetTangentsBegin();
  StrideIterator<Rgba8Color> c0 = mesh->GetColorsBegin(), c1 = copy->GetColorsBegin();
  StrideIterator<Float2> u0 = mesh->GetUVBegin(0), u1 = copy->GetUVBegin(0);
  // The typed views are null when a channel is absent or has another format, so this must hold
  // before the loop reads through them.
  ASSERT_NE(nullptr, c1.pointer);
  ASSERT_NE(nullptr, u1.pointer);
  for (uint32_t i = 0; i < kVertices; ++i, ++p0, ++p1, ++n0, ++n1, ++t0, ++t1, ++c0, ++c1, ++u0, ++u1) {
    EXPECT_NEAR((*p0).x, (*p1).x, positionStep);
    EXPECT_NEAR((*p0).z, (*p1).z, positionStep);
    EXPECT_NEAR((*n0).x, (*n1).x, 0.02);
    // Looser than x because z is the square root of what x and y leave. At |z| = 0.4 the rest is
    // about 0.92, which magnifies an error by 0.92 / 0.4, about 2.3.
    EXPECT_NEAR((*n0).z, (*n1).z, 0.05);
    EXPECT_EQ((*n0).z > 0, (*n1).z > 0);
    EXPECT_NEAR((*t0).y, (*t1).y, 0.02);
    // The w of a tangent is kept as a sign, so 1 and -1 come back exactly.
    EXPECT_EQ((*t0).w, (*t1).w);
    EXPECT_NEAR((*c0).g, (*c1).g, colorStep);
    EXPECT_NEAR((*c0).a, (*c1).a, colorStep);
    EXPECT_NEAR((*u0).x, (*u1).x, 1e-3);
    // Stops at the first vertex that fails, so that one fault does not print a message for each of
    // the 1000 vertices.
    if (::testing::Test::HasFailure()) break;
  }

  // The named reader restores it the same way from the described fields.
  Mesh* named = NewMesh();
  stored.ReadNamed(*named, "Mesh");
  // Compared with the binary copy and not with the source: both copies unpacked the same quantised
  // values, so they can be equal to the last byte.
  ASSERT_EQ(kVertices, named->GetVertexCount());
  EXPECT_EQ(0, std::memcmp(copy->GetSharedData()->vertexData.data, named->GetSharedData()->vertexData.data,
                           copy->GetSharedData()->vertexData.dataSize));

  // An in-memory copy between objects copies the raw data and skips the compressor.
  StoredObject memoryCopy;
  // The mesh still has compression level 2; the flag overrides it, and so the vertex bytes must
  // equal the source exactly.
  memoryCopy.Store(*mesh, "Mesh", kInMemoryCopy);
  Mesh* exact = NewMesh();
  memoryCopy.ReadBinary<BinaryReader>(*exact, kInMemoryCopy);
  ASSERT_EQ(kVertices, exact->GetVertexCount());
  EXPECT_EQ(0, std::memcmp(mesh->GetSharedData()->vertexData.data, exact->GetSharedData()->vertexData.data,
                           mesh->GetSharedData()->vertexData.dataSize));
}

TEST_F(MeshCompressionTest, SkinWeightsAreStoredInThirtyFirsts) {
  Mesh* mesh = NewMeshWithVertices(4);
  const BoneWeights4 weights[4] = {
      {{0.5f, 0.5f, 0, 0}, {1, 2, 0, 0}},
      {{1.0f, 0, 0, 0}, {3, 0, 0, 0}},
      {{0.25f, 0.25f, 0.25f, 0.25f}, {4, 5, 6, 7}},
      {{0.4f, 0.3f, 0.3f, 0}, {8, 9, 10, 0}},
  };
  ASSERT_TRUE(mesh->SetBoneWeights(weights, 4));
  CompressedMesh compressed;
  ASSERT_TRUE(CompressMesh(compressed, *mesh, GetMeshCompressionBits(1)));
  // 15 and 16 (the remainder grows the last weight); 31; 7, 7, 7 with the fourth implied; 12, 9, 10.
  EXPECT_EQ((std::vector<uint32_t>{15, 16, 31, 7, 7, 7, 12, 9, 10}), Unpacked(compressed.packedWeights));
  // Indices follow the weights until a vertex's sum reaches 31, so the four vertices store 2, 1, 4
  // and 3 of them. The third vertex stores its fourth index although that weight is implied.
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Unpacked(compressed.packedBoneIndices));

  Mesh* copy = NewMesh();
  ASSERT_TRUE(DecompressMesh(compressed, *copy));
  const DynamicArray<BoneWeights4>& back = copy->GetSharedData()->boneWeights;
  ASSERT_EQ(4u, back.size);
  EXPECT_FLOAT_EQ(16.0f / 31.0f, back[0].weights[1]);
  EXPECT_EQ(2, back[0].boneIndices[1]);
  EXPECT_EQ(0.0f, back[1].weights[1]);
  // The implied weight is what the others leave: 31 - 3 * 7 = 10, although the source had 0.25.
  EXPECT_FLOAT_EQ(10.0f / 31.0f, back[2].weights[3]);
  EXPECT_EQ(7, back[2].boneIndices[3]);
  EXPECT_EQ(10, back[3].boneIndices[2]);
  for (const BoneWeights4& vertex : back) {
    // The integer weights of each vertex add up to 31, so the sum stays 1 despite the rounding.
    EXPECT_NEAR(1.0f, vertex.weights[0] + vertex.weights[1] + vertex.weights[2] + vertex.weights[3], 1e-5);
  }
}

// Without a layout word the UV float count decides the sets; colours outside [0, 1] stay floats; a
// form whose counts disagree is reported and changes nothing.
TEST_F(MeshCompressionTest, DecompressionDerivesChannelsFromTheStoredCounts) {
  const float positions[6] = {0, 0, 0, 1, 1, 1};
  // Eight floats for two vertices are four per vertex, which makes two sets of two components.
  const float uvs[8] = {0, 0.25f, 0.5f, 0.75f, 1, 0.5f, 0.25f, 0};
  // The alpha of 2 does not fit a byte channel, so the colours have to stay floats.
  const float colors[8] = {0, 0.5f, 1, 2, 1, 1, 1, 1};
  CompressedMesh compressed;
  ASSERT_TRUE(compressed.packedVertices.Pack(positions, 3, 12, 2, 16, false));
  ASSERT_TRUE(compressed.packedUV.Pack(uvs, 8, 0, 1, 16, false));
  ASSERT_TRUE(compressed.packedColors.Pack(colors, 4, 16, 2, 16, false));
  Mesh* mesh = NewMesh();
  ASSERT_TRUE(DecompressMesh(compressed, *mesh));
  const VertexData& vertexData = mesh->GetSharedData()->vertexData;
  EXPECT_EQ(0x1Du, vertexData.channelMask);  // positions, colours, two UV sets
  EXPECT_EQ(2, vertexData.channels[kChannelTexCoord1].dimension);
  EXPECT_EQ(kVertexFormatFloat32, vertexData.channels[kChannelColor].format);
  float color[4];
  std::memcpy(color, vertexData.GetChannelData(kChannelColor), 16);
  EXPECT_NEAR(2.0f, color[3], 1e-3);
  // The sets lie one after the other: floats 0 to 3 are set 0 for both vertices and floats 4 to 7
  // are set 1, so vertex 0 of set 1 is (1, 0.5).
  EXPECT_NEAR(0.5f, mesh->GetUVBegin(1).pointer->y, 1e-3);

  CompressedMesh broken;
  ASSERT_TRUE(broken.packedVertices.Pack(positions, 3, 12, 2, 16, false));
  ASSERT_TRUE(broken.packedNormals.Pack(uvs, 2, 8, 2, 8, false));  // two normals without their signs
  // Five vertices, unlike the two in the broken form, so a partial write would show in the count.
  Mesh* kept = NewMeshWithVertices(5);
  ASSERT_FALSE(DecompressMesh(broken, *kept));
  EXPECT_TRUE(AnyReportContains("compressed data is inconsistent"));
  EXPECT_EQ(5u, kept->GetVertexCount());

  // A count that claims more bits than its data holds is refused before anything is allocated.
  CompressedMesh claimed;
  ASSERT_TRUE(claimed.packedTriangles.PackU16(reinterpret_cast<const uint16_t*>("\x01\x00\x02\x00"), 2));
  // The data still holds two items. Even at one bit each, 2^30 items would need 128 MiB, so the
  // count has to be checked against the data size first.
  claimed.packedTriangles.itemCount = 1u << 30;
  EXPECT_FALSE(DecompressMesh(claimed, *kept));
  EXPECT_EQ(5u, kept->GetVertexCount());
}

}  // namespace
