// CPU vertex transforms: the eight loops' outputs, default filling, the normal matrices, and the
// dynamic batch's writer over a VertexData.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/vertex_channels/vertex_transforms.h"

namespace {

// Source vertex: position, normal, tangent; extra: colour and one texture pair.
struct SourceVertex {
  float position[3];
  float normal[3];
  float tangent[4];
};
struct Extra {
  uint32_t color;
  float uv[2];
};

std::vector<SourceVertex> MakeVertices() {
  return {{{1.5f, -2.25f, 3.0f}, {0.0f, 0.6f, 0.8f}, {1.0f, 0.0f, 0.0f, -1.0f}},
          {{0.1f, 0.2f, 0.3f}, {0.267f, 0.534f, 0.801f}, {0.0f, 1.0f, 0.0f, 1.0f}}};
}

Matrix44 Identity() {
  Matrix44 m;
  m.SetIdentity();
  return m;
}

// The matrix's 3x3 part (and translation) applied with double products and sums in a plain loop's order.
void ReferenceTurn(const Matrix44& m, const float* v, bool translate, float* out) {
  for (int r = 0; r < 3; ++r) {
    double sum = static_cast<double>(m.m[r]) * v[0] + static_cast<double>(m.m[4 + r]) * v[1] +
                 static_cast<double>(m.m[8 + r]) * v[2];
    if (translate) sum += static_cast<double>(m.m[12 + r]);
    out[r] = static_cast<float>(sum);
  }
}

TEST(VertexTransformsTest, IdentityReproducesEveryChannelBitForBit) {
  const std::vector<SourceVertex> vertices = MakeVertices();
  const Extra extras[2] = {{0x11223344u, {0.25f, 0.75f}}, {0xAABBCCDDu, {1e-30f, -7.0f}}};
  std::vector<uint32_t> out(2 * 13 + 1, 0xCDCDCDCDu);
  const auto* source = reinterpret_cast<const uint8_t*>(vertices.data());
  uint8_t* end = TransformVertices(reinterpret_cast<uint8_t*>(out.data()), Identity(), 2, source, 12, 24,
                                   sizeof(SourceVertex), reinterpret_cast<const uint8_t*>(extras), sizeof(Extra),
                                   sizeof(Extra), 0);
  EXPECT_EQ(end, reinterpret_cast<uint8_t*>(out.data() + 2 * 13));
  EXPECT_EQ(out[26], 0xCDCDCDCDu);
  for (int v = 0; v < 2; ++v) {
    const uint32_t* o = out.data() + v * 13;
    EXPECT_EQ(std::memcmp(o, vertices[v].position, 12), 0);
    EXPECT_EQ(std::memcmp(o + 3, vertices[v].normal, 12), 0);
    EXPECT_EQ(std::memcmp(o + 6, &extras[v], 12), 0);
    EXPECT_EQ(std::memcmp(o + 9, vertices[v].tangent, 16), 0);
  }
}

TEST(VertexTransformsTest, FillLoopsWriteDefaultsOnlyForMissingChannels) {
  Matrix44 m = Identity();
  // A rotation of 90 degrees about y: x -> -z, z -> x; and a translation.
  m.m[0] = 0.0f, m.m[2] = -1.0f, m.m[8] = 1.0f, m.m[10] = 0.0f;
  m.m[12] = 5.0f;
  const float position[3] = {1.0f, 0.0f, 0.0f};
  std::vector<float> out(16, 99.0f);
  const uint32_t flags = kTransformFillNormal | kTransformFillColor | kTransformFillTexCoord | kTransformFillTangent;
  uint8_t* end = TransformVertices(reinterpret_cast<uint8_t*>(out.data()), m, 1,
                                   reinterpret_cast<const uint8_t*>(position), -1, -1, 12, nullptr, 0, 0, flags);
  ASSERT_EQ(end, reinterpret_cast<uint8_t*>(out.data() + 13));
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[2], -1.0f);
  // The default normal is N's third column, the transformed +z.
  EXPECT_EQ(out[3], 1.0f);
  EXPECT_EQ(out[5], 0.0f);
  uint32_t color;
  std::memcpy(&color, &out[6], 4);
  EXPECT_EQ(color, 0xFFFFFFFFu);
  EXPECT_EQ(out[7], 0.0f);
  EXPECT_EQ(out[8], 0.0f);
  // The default tangent is the matrix's first column with w = 1.
  EXPECT_EQ(out[9], 0.0f);
  EXPECT_EQ(out[11], -1.0f);
  EXPECT_EQ(out[12], 1.0f);
  EXPECT_EQ(out[13], 99.0f);

  // A source normal is transformed, and the normal fill flag is ignored.
  const SourceVertex vertex = MakeVertices()[0];
  std::fill(out.begin(), out.end(), 99.0f);
  end = TransformVertices(reinterpret_cast<uint8_t*>(out.data()), m, 1, reinterpret_cast<const uint8_t*>(&vertex), 12,
                          -1, sizeof vertex, nullptr, 0, 0, kTransformFillNormal);
  EXPECT_EQ(end, reinterpret_cast<uint8_t*>(out.data() + 6));
  EXPECT_FLOAT_EQ(out[3], vertex.normal[2]);
  EXPECT_FLOAT_EQ(out[5], -vertex.normal[0]);
}

// A general matrix (rotation, shear, scale, translation) against a plain loop that forms the same
// products in double in the same order: position, normal and tangent bit for bit, extra words copied.
TEST(VertexTransformsTest, GeneralMatrixMatchesDoublePrecisionReferenceBitForBit) {
  Matrix44 m = Identity();
  const float values[16] = {0.83f, -0.31f, 0.47f, 0, 0.29f, 1.7f, -0.11f, 0, -0.53f, 0.21f, 0.91f, 0, 12.5f, -3.25f, 1e4f, 1};
  for (int i = 0; i < 16; ++i) m.m[i] = values[i];
  std::vector<SourceVertex> vertices = MakeVertices();
  vertices.push_back({{-1234.5f, 1e-7f, 77.25f}, {-0.0f, -1.0f, 0.0f}, {0.3f, -0.4f, 0.5f, 1.0f}});
  const Extra extras[3] = {{1u, {0.5f, -0.5f}}, {2u, {3.0f, 4.0f}}, {3u, {-1e20f, 1e-20f}}};
  const auto reference = [&](const float* v, bool translate, float* out) { ReferenceTurn(m, v, translate, out); };
  std::vector<float> out(3 * 13 + 1, 99.0f);
  uint8_t* end = TransformVertices(reinterpret_cast<uint8_t*>(out.data()), m, 3,
                                   reinterpret_cast<const uint8_t*>(vertices.data()), 12, 24, sizeof(SourceVertex),
                                   reinterpret_cast<const uint8_t*>(extras), sizeof(Extra), sizeof(Extra), 0);
  ASSERT_EQ(end, reinterpret_cast<uint8_t*>(out.data() + 3 * 13));
  EXPECT_EQ(out[39], 99.0f);
  for (int v = 0; v < 3; ++v) {
    float expected[13];
    reference(vertices[v].position, true, expected);
    reference(vertices[v].normal, false, expected + 3);
    std::memcpy(expected + 6, &extras[v], 12);
    reference(vertices[v].tangent, false, expected + 9);
    expected[12] = vertices[v].tangent[3];
    EXPECT_EQ(std::memcmp(out.data() + v * 13, expected, 13 * 4), 0) << "vertex " << v;
  }
}

// The position-and-normal loop (the dynamic batch's common layout) has wide forms on processors that
// offer them, one of which takes eight vertices a step when the texture pair follows the normal: over
// many vertices of awkward values, with the normal right after the position or a word further, with and
// without a texture pair, with words of padding after the pair, over counts around the eight-vertex
// step, and with no slack after the last vertex in or out, it must give the plain double-precision sums
// bit for bit, copy the pair's bits as they are and write nothing past its vertices.
TEST(VertexTransformsTest, PositionAndNormalLoopMatchesTheReferenceOverManyVertices) {
  Matrix44 m = Identity();
  const float values[16] = {0.83f, -0.31f, 0.47f, 0, 0.29f, 1.7f, -0.11f, 0, -0.53f, 0.21f, 0.91f, 0, 12.5f, -3.25f, 1e4f, 1};
  for (int i = 0; i < 16; ++i) m.m[i] = values[i];
  const auto reference = [&](const float* v, bool translate, float* out) { ReferenceTurn(m, v, translate, out); };
  const float awkward[] = {1.5f, -2.25f, 1e-7f, -1234.5f, 3.0e37f, -0.0f, 0.1f, 77.25f, 1e20f, -1e-30f, 0.333f};
  struct Case {
    int normalAt;
    bool withExtra;
    int padding;  // words after the pair in the source vertex
    int count;
    bool inPlace = false;  // the output written over a copy of the source
  };
  // The common layout runs blocks of eight in a pipeline of four stages once there are three blocks:
  // counts around those edges (two, three, four blocks, one pass more, a long run) each with and
  // without a partial block, packed and padded.
  const Case cases[] = {{3, true, 0, 37},  {3, true, 0, 8},   {3, true, 0, 7},    {3, true, 0, 1},  {3, true, 0, 16},
                        {3, true, 0, 17},  {3, true, 1, 37},  {3, true, 3, 24},   {3, true, 1, 9},  {3, false, 0, 37},
                        {4, true, 0, 37},  {4, false, 0, 37}, {4, true, 2, 16},   {3, false, 2, 16}, {3, true, 0, 23},
                        {3, true, 0, 24},  {3, true, 0, 25},  {3, true, 0, 32},   {3, true, 0, 40}, {3, true, 0, 300},
                        {3, true, 1, 41},  {3, true, 5, 300}, {3, true, 0, 12, true}, {3, true, 0, 300, true}};
  for (const Case& c : cases) {
    // Each source vertex: position, the normal at word normalAt, the texture pair after it, the
    // padding; the vector holds exactly the vertices.
    const int uvAt = c.normalAt + 3;
    const int sourceWords = uvAt + 2 + c.padding;
    std::vector<float> source(static_cast<size_t>(c.count) * sourceWords, 0.0f);
    for (int v = 0; v < c.count; ++v) {
      float* vertex = source.data() + v * sourceWords;
      for (int k = 0; k < 3; ++k) {
        vertex[k] = awkward[(v + k) % 11] * static_cast<float>(v % 5 + 1);
        vertex[c.normalAt + k] = awkward[(v * 3 + k + 4) % 11];
      }
      // A signalling NaN's bits in the pair: copied words are never loaded as numbers.
      const uint32_t quietless = 0x7F800001u + static_cast<uint32_t>(v);
      std::memcpy(&vertex[uvAt], &quietless, 4);
      vertex[uvAt + 1] = -static_cast<float>(v);
      for (int k = 0; k < c.padding; ++k) vertex[uvAt + 2 + k] = 55.0f;
    }
    const int words = c.withExtra ? 8 : 6;
    std::vector<float> out(static_cast<size_t>(c.count) * words + 1, 99.0f);
    if (c.inPlace) std::memcpy(out.data(), source.data(), source.size() * sizeof(float));
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.inPlace ? out.data() : source.data());
    const uint32_t stride = static_cast<uint32_t>(sourceWords) * 4;
    uint8_t* end = TransformVertices(reinterpret_cast<uint8_t*>(out.data()), m, static_cast<uint32_t>(c.count), bytes,
                                     c.normalAt * 4, -1, stride, c.withExtra ? bytes + uvAt * 4 : nullptr, stride,
                                     c.withExtra ? 8 : 0, 0);
    const std::string name = "normal at word " + std::to_string(c.normalAt) + (c.withExtra ? ", with" : ", without") +
                             " the pair, padding " + std::to_string(c.padding) + ", " + std::to_string(c.count) +
                             " vertices" + (c.inPlace ? ", in place" : "");
    ASSERT_EQ(end, reinterpret_cast<uint8_t*>(out.data() + c.count * words)) << name;
    EXPECT_EQ(out.back(), 99.0f) << "nothing is written past the last vertex: " << name;
    int wrong = 0;
    for (int v = 0; v < c.count; ++v) {
      const float* vertex = source.data() + v * sourceWords;
      float expected[8];
      reference(vertex, true, expected);
      reference(vertex + c.normalAt, false, expected + 3);
      std::memcpy(expected + 6, vertex + uvAt, 8);
      wrong += std::memcmp(out.data() + v * words, expected, static_cast<size_t>(words) * 4) != 0;
    }
    EXPECT_EQ(wrong, 0) << name;
  }
}

TEST(VertexTransformsTest, NonUniformScaleWithInverseTransposeIsNotRenormalised) {
  Matrix44 m = Identity();
  m.m[0] = 2.0f;
  const float normal = std::sqrt(0.5f);
  const SourceVertex vertex = {{0, 0, 0}, {normal, normal, 0.0f}, {1, 0, 0, 1}};
  float out[6];
  TransformVertices(reinterpret_cast<uint8_t*>(out), m, 1, reinterpret_cast<const uint8_t*>(&vertex), 12, -1,
                    sizeof vertex, nullptr, 0, 0, kTransformInverseTransposeNormals);
  EXPECT_FLOAT_EQ(out[3], normal / 2.0f);
  EXPECT_FLOAT_EQ(out[4], normal);
  EXPECT_LT(std::sqrt(out[3] * out[3] + out[4] * out[4]), 0.99f);
}

TEST(VertexTransformsTest, ExtraBytesCopyWholeWordsOnly) {
  const float position[3] = {};
  const uint8_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[20];
  std::memset(out, 0xEE, sizeof out);
  uint8_t* end = TransformVertices(out, Identity(), 1, reinterpret_cast<const uint8_t*>(position), -1, -1, 12, extra,
                                   8, 6, 0);
  EXPECT_EQ(end, out + 16);
  EXPECT_EQ(std::memcmp(out + 12, extra, 4), 0);
  EXPECT_EQ(out[16], 0xEE);
}

TEST(VertexTransformsTest, ArraysScaleNormalsByTheFirstColumnAndRepeatZeroStrides) {
  Matrix44 m = Identity();
  for (int i : {0, 5, 10}) m.m[i] = 4.0f;
  const float positions[2][3] = {{1, 1, 1}, {2, 2, 2}};
  const float normal[3] = {0, 0, 1};
  const uint32_t color = 0x12345678u;
  const float uv[2] = {0.5f, 0.25f};
  const float tangent[4] = {1, 0, 0, -1};
  std::vector<float> out(2 * 15);
  uint8_t* cursor = reinterpret_cast<uint8_t*>(out.data());
  TransformVertexArrays(cursor, m, 2, &positions[0][0], 12, normal, 0, &color, 0, uv, 0, nullptr, 0, tangent, 0);
  EXPECT_EQ(cursor, reinterpret_cast<uint8_t*>(out.data() + 2 * 13));
  EXPECT_EQ(out[13 + 0], 8.0f);  // second position scaled
  EXPECT_EQ(out[5], 1.0f);        // normal: 4 / |4| keeps unit length
  EXPECT_EQ(out[9], 1.0f);        // tangent x
  EXPECT_EQ(out[12], -1.0f);      // w copied
  uint32_t word;
  std::memcpy(&word, &out[13 + 6], 4);
  EXPECT_EQ(word, color);

  // A first column of zero length keeps s = 1.
  Matrix44 flat = Identity();
  flat.m[0] = 0.0f;
  float single[6];
  cursor = reinterpret_cast<uint8_t*>(single);
  TransformVertexArrays(cursor, flat, 1, &positions[0][0], 12, normal, 12, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                        0);
  EXPECT_EQ(single[5], 1.0f);
}

TEST(VertexTransformsTest, BatchWriterReadsTheLayoutOfAVertexData) {
  // Stream 0 position + normal, stream 1 colour + uv0: the colour and uv are the extra words.
  VertexData v;
  ASSERT_TRUE(v.ChangeLayout(3, 0x0F, 0, kDefaultStreamChannelMasks, kDefaultChannelFormats));
  for (uint32_t i = 0; i < v.dataSize; i += 4) {
    const float value = static_cast<float>(i);
    std::memcpy(v.data + i, &value, 4);
  }
  Matrix44 m = Identity();
  m.m[13] = 10.0f;
  std::vector<float> out(3 * 9, -1.0f);
  ASSERT_EQ(WriteBatchedVertices(m, &v, 1, 2, reinterpret_cast<uint8_t*>(out.data()), 36, 0x0F, 0), 2);
  EXPECT_EQ(out[0], 24.0f);         // vertex 1's x
  EXPECT_EQ(out[1], 28.0f + 10.0f);  // y moved
  EXPECT_EQ(out[3], 36.0f);          // its normal
  EXPECT_EQ(std::memcmp(&out[6], v.GetChannelData(kChannelColor) + 12, 12), 0);
  EXPECT_EQ(out[18], -1.0f);  // two vertices only
  // A stride that does not match what the vertices take, or a range past the data, writes nothing.
  EXPECT_EQ(WriteBatchedVertices(m, &v, 0, 1, reinterpret_cast<uint8_t*>(out.data()), 40, 0x0F, 0), 0);
  EXPECT_EQ(WriteBatchedVertices(m, &v, 2, 2, reinterpret_cast<uint8_t*>(out.data()), 36, 0x0F, 0), 0);
}

TEST(VertexTransformsTest, DirectionsAreTurnedMadeUnitAndTinyOnesBecomeZero) {
  Matrix44 m = Identity();
  m.m[0] = 0.0f;  // x goes to y, y to -x, z is scaled by 5
  m.m[1] = 1.0f;
  m.m[4] = -1.0f;
  m.m[5] = 0.0f;
  m.m[10] = 5.0f;
  m.m[12] = 100.0f;  // a translation never moves a direction
  // Tangents of 5 floats a vertex: the stride need not be the value's size.
  const float tangents[3][5] = {{1, 0, 0, -1, 9}, {0, 0, 2, 1, 9}, {1e-7f, 0, 0, 1, 9}};
  float out[3][4] = {};
  TransformTangents(m, reinterpret_cast<const uint8_t*>(tangents), 20, reinterpret_cast<const uint8_t*>(tangents + 3),
                    reinterpret_cast<uint8_t*>(out), 16);
  EXPECT_EQ((std::vector<float>(out[0], out[0] + 4)), (std::vector<float>{0, 1, 0, -1}));
  EXPECT_EQ((std::vector<float>(out[1], out[1] + 4)), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ((std::vector<float>(out[2], out[2] + 4)), (std::vector<float>{0, 0, 0, 1}));
  // In place.
  float normals[2][3] = {{0, 3, 0}, {0, 0, 0}};
  TransformNormals(m, reinterpret_cast<const uint8_t*>(normals), 12, reinterpret_cast<const uint8_t*>(normals + 2),
                   reinterpret_cast<uint8_t*>(normals), 12);
  EXPECT_EQ(normals[0][0], -1.0f);
  EXPECT_EQ(normals[0][1], 0.0f);
  EXPECT_EQ(normals[1][2], 0.0f);
}

}  // namespace
