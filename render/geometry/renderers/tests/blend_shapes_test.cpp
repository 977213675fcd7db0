// Blend shapes: the name hash, frame building and extraction, channel look-ups, the frame selection
// of a channel weight and its application to interleaved and to structure-of-arrays vertices.
#include "render/geometry/renderers/blend_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/geometry/geometry_types.h"
#include "render/geometry/renderers/skin_job.h"

namespace {

TEST(BlendShapeNameHash, IsTheStandardCrc32) {
  EXPECT_EQ(0xCBF43926u, ComputeCrc32String("123456789"));
  EXPECT_EQ(0u, ComputeCrc32String(""));
}

// One channel "smile" whose frames add (1, 0, 0) and then (0, 10, 0) to vertex 1 of three, at the
// full weights given; a second channel "blink" with one frame at 100 moving vertex 0 by (0, 0, 1).
struct BlendFixture {
  MeshBlendShapeData data{};
  std::vector<float> vertices;  // four floats per vertex: position, then a word that must survive
  SkinJob job{};
  float weights[2] = {0, 0};

  explicit BlendFixture(float first = 50, float second = 100) {
    AddFrame({{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1}, first);
    AddFrame({{0, 10, 0}, {0, 0, 0}, {0, 0, 0}, 1}, second);
    AddFrame({{0, 0, 1}, {0, 0, 0}, {0, 0, 0}, 0}, 100);
    data.channels.PushBack(BlendShapeChannel{});
    data.channels.PushBack(BlendShapeChannel{});
    InitBlendShapeChannel(data.channels[0], "smile", 0, 2);
    InitBlendShapeChannel(data.channels[1], "blink", 2, 1);
    vertices.assign(12, 0.0f);
    for (int v = 0; v < 3; ++v) vertices[v * 4 + 3] = 7.0f;
    job.source = reinterpret_cast<const uint8_t*>(vertices.data());
    job.sourceStride = job.destinationStride = 16;
    job.vertexCount = 3;
    job.blendWeights = weights;
    job.blendCount = 2;
    job.blendData = &data;
  }
  ~BlendFixture() { ClearBlendShapeData(data); }
  void AddFrame(const BlendShapeVertex& record, float fullWeight) {
    data.shapes.PushBack({static_cast<uint32_t>(data.vertices.size), 1, 0, 0});
    data.vertices.PushBack(record);
    data.fullWeights.PushBack(fullWeight);
  }
  std::vector<float> Apply() {
    std::vector<float> out(12, -1.0f);
    ApplyBlendShapesToSkinJob(job, reinterpret_cast<uint8_t*>(out.data()));
    return out;
  }
};

TEST(BlendShapeApplication, ChannelWeightsSelectFramesAndTheirWeights) {
  struct Case {
    float weight;
    float x, y;
  };
  // 25: frame 0 at 0.5. 75: frames 0 and 1 at 0.5 each. 150: the last segment with h = 2, so frame 1
  // at the unit value and frame 0 (at -1) skipped. 100: frame 1 alone.
  const Case cases[] = {{25, 0.5f, 0}, {75, 0.5f, 5}, {150, 0, 10}, {100, 0, 10}, {0, 0, 0}};
  for (const Case& c : cases) {
    BlendFixture fixture;
    fixture.weights[0] = c.weight;
    const std::vector<float> out = fixture.Apply();
    EXPECT_FLOAT_EQ(c.x, out[4]) << c.weight;
    EXPECT_FLOAT_EQ(c.y, out[5]) << c.weight;
    EXPECT_FLOAT_EQ(7.0f, out[7]) << "the word after the position is the source's";
    EXPECT_FLOAT_EQ(0.0f, out[2]) << "the other channel is at weight 0";
  }
  const BlendFixture fixture;
  const BlendFrameSelection s = SelectBlendFrames(fixture.data, fixture.data.channels[0], 75);
  ASSERT_EQ(2, s.count);
  EXPECT_EQ(0, s.frames[0]);
  EXPECT_EQ(1, s.frames[1]);
  EXPECT_FLOAT_EQ(0.5f, s.weights[1]);
}

TEST(BlendShapeApplication, ASingleFrameIsLimitedToTheUnitWeight) {
  BlendFixture fixture;
  fixture.weights[1] = 200;
  const std::vector<float> out = fixture.Apply();
  EXPECT_FLOAT_EQ(1.0f, out[2]);
}

TEST(BlendShapeApplication, NormalsAndTangentsFollowTheJobAndTheFrame) {
  // Position, normal, tangent (4 floats): stride 40.
  MeshBlendShapeData data{};
  data.shapes.PushBack({0, 1, 1, 1});
  data.vertices.PushBack({{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, 0});
  data.fullWeights.PushBack(100);
  data.channels.PushBack(BlendShapeChannel{});
  InitBlendShapeChannel(data.channels[0], "c", 0, 1);
  float source[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  float weight = 100;
  SkinJob job{};
  job.source = reinterpret_cast<const uint8_t*>(source);
  job.sourceStride = 40;
  job.vertexCount = 1;
  job.normalOffset = 12;
  job.tangentOffset = 24;
  job.blendWeights = &weight;
  job.blendCount = 1;
  job.blendData = &data;
  float out[10];
  ApplyBlendShapesToSkinJob(job, reinterpret_cast<uint8_t*>(out));
  EXPECT_EQ(1.0f, out[0]);
  EXPECT_EQ(0.0f, out[4]) << "a job without normals never writes them";
  EXPECT_EQ(0.0f, out[8]);
  job.hasNormals = 1;
  job.hasTangents = 1;
  ApplyBlendShapesToSkinJob(job, reinterpret_cast<uint8_t*>(out));
  EXPECT_EQ(1.0f, out[4]);
  EXPECT_EQ(2.0f, out[8]);
  EXPECT_EQ(9.0f, out[9]) << "the tangent's w is untouched";
  ClearBlendShapeData(data);
}

TEST(BlendShapeApplication, QuadLanesFindTheirRecordsBySearch) {
  BlendFixture fixture;
  fixture.weights[0] = 100;
  fixture.weights[1] = 50;
  // Lanes name vertices 1, 2, 0, 1.
  const uint32_t lanes[4] = {1, 2, 0, 1};
  float positions[12] = {};
  float normals[12] = {};
  ApplyBlendShapesToQuad(fixture.job, lanes, positions, normals);
  const float expectedY[4] = {10, 0, 0, 10};
  const float expectedZ[4] = {0, 0, 0.5f, 0};
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_FLOAT_EQ(0.0f, positions[lane]) << lane;
    EXPECT_FLOAT_EQ(expectedY[lane], positions[4 + lane]) << lane;
    EXPECT_FLOAT_EQ(expectedZ[lane], positions[8 + lane]) << lane;
  }
}

TEST(BlendShapeFrames, BuildKeepsOnlySignificantVerticesAndExtractRestoresThem) {
  const Float3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1e-7f, 0, 0}, {0, 0, 0}};
  const Float3 normals[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 2, 0}};
  DynamicArray<BlendShapeVertex> vertices{};
  BlendShapeRecord frame{};
  ASSERT_TRUE(BuildBlendShapeFrame(positions, normals, nullptr, vertices, frame, 4));
  EXPECT_EQ(0u, frame.firstVertex);
  ASSERT_EQ(2u, frame.vertexCount);
  EXPECT_EQ(1u, vertices[0].index);
  EXPECT_EQ(3u, vertices[1].index);
  EXPECT_EQ(1, frame.firstFlag);
  EXPECT_EQ(0, frame.secondFlag);

  Float3 outPositions[4];
  Float3 outNormals[4];
  Float3 outTangents[4];
  ExtractBlendShapeFrame(outPositions, outNormals, outTangents, vertices, frame, 4);
  EXPECT_EQ(1.0f, outPositions[1].x);
  EXPECT_EQ(0.0f, outPositions[2].x);
  EXPECT_EQ(2.0f, outNormals[3].y);
  EXPECT_EQ(0.0f, outTangents[3].y);

  const Float3 tiny[2] = {{1e-7f, 0, 0}, {0, 0, 0}};
  BlendShapeRecord empty{};
  ASSERT_TRUE(BuildBlendShapeFrame(tiny, tiny, tiny, vertices, empty, 2));
  EXPECT_EQ(2u, empty.firstVertex);
  EXPECT_EQ(0u, empty.vertexCount);
  EXPECT_EQ(0, empty.firstFlag);
  EXPECT_EQ(0, empty.secondFlag);
  vertices.FreeStorage();
}

TEST(BlendShapeChannels, LookUpsAndSegmentSearch) {
  const BlendFixture fixture;
  EXPECT_STREQ("blink", GetBlendShapeChannelName(fixture.data, 1));
  EXPECT_STREQ("", GetBlendShapeChannelName(fixture.data, -1));
  EXPECT_STREQ("", GetBlendShapeChannelName(fixture.data, 2));
  EXPECT_EQ(1, FindBlendShapeChannelByName(fixture.data, "blink"));
  EXPECT_EQ(-1, FindBlendShapeChannelByName(fixture.data, "blin"));
  EXPECT_EQ(0, FindBlendShapeChannelByHash(fixture.data, ComputeCrc32String("smile")));
  EXPECT_EQ(-1, FindBlendShapeChannelByHash(fixture.data, 1));

  // Both the four-wide path (seven frames) and the plain one (three).
  const float seven[7] = {10, 20, 30, 40, 50, 60, 70};
  const struct {
    int32_t count;
    float weight;
    int32_t segment;
  } cases[] = {{7, 15, 0}, {7, 20, 0}, {7, 21, 1}, {7, 55, 4}, {7, 65, 5}, {7, 70, 5}, {7, 90, 6}, {3, 25, 1}, {3, 35, 2}};
  for (const auto& c : cases) EXPECT_EQ(c.segment, FindBlendFrameSegment(c.count, seven, c.weight)) << c.weight;
}

}  // namespace
