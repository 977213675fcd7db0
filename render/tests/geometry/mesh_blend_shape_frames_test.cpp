// Blend-shape frames from dense deltas: channels appended after the last one, frames only on the last
// channel with rising weights, length checks, and frames read back as dense deltas.
#include "render/geometry/meshes/editing/mesh_blend_shape_frames.h"

#include <vector>

#include "render/geometry/renderers/blend_shapes.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

class ScriptBlendShapeFrames : public MeshTest {
 protected:
  // The result points into the vectors given and copies nothing, so they must outlive it. Without
  // normals the pointer is null and the length 0, and the last pair (null, 0) is the same for each
  // call. The same view is the input of an add and the target of a read, which writes through it
  // into the vector.
  static BlendShapeFrameDeltas Deltas(const std::vector<Float3>& positions, const std::vector<Float3>* normals = nullptr) {
    return {positions.data(), positions.size(), normals != nullptr ? normals->data() : nullptr,
            normals != nullptr ? normals->size() : 0, nullptr, 0};
  }
};

TEST_F(ScriptBlendShapeFrames, FramesGoToTheLastChannelAndNewNamesFollowIt) {
  Mesh* mesh = NewMeshWithVertices(3);
  const std::vector<Float3> a = {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}};
  const std::vector<Float3> b = {{0, 0, 0}, {0, 0, 3}, {0, 0, 0}};
  ASSERT_EQ(AddBlendShapeFrame(*mesh, "smile", 50, Deltas(a)), kBlendShapeFrameDone);
  // The same name again with a higher weight (100 after 50) adds a second frame to "smile" instead
  // of a second channel.
  ASSERT_EQ(AddBlendShapeFrame(*mesh, "smile", 100, Deltas(b)), kBlendShapeFrameDone);
  ASSERT_EQ(AddBlendShapeFrame(*mesh, "blink", 100, Deltas(a)), kBlendShapeFrameDone);
  const MeshBlendShapeData& data = mesh->blendShapes;
  ASSERT_EQ(data.channels.size, 2u);
  EXPECT_EQ(data.channels[0].frameCount, 2);
  // The new channel's first frame follows the frames of the one before.
  EXPECT_EQ(data.channels[1].firstFrame, 2);
  EXPECT_EQ(data.channels[1].frameCount, 1);
  EXPECT_STREQ(GetBlendShapeChannelName(data, 1), "blink");
  // Channel 0, frame 1 is the second "smile" frame, hence the weight 100.
  EXPECT_EQ(GetBlendShapeFrameWeight(*mesh, 0, 1), 100.0f);

  // Only the moved vertices are stored; the read gives the dense deltas back.
  EXPECT_EQ(data.shapes[0].vertexCount, 2u);
  // The 9s show that the read writes the unmoved vertices too: b moves just vertex 1, so the zeros
  // expected at vertices 0 and 2 cannot be left over from before the call.
  std::vector<Float3> out(3, Float3{9, 9, 9});
  ASSERT_EQ(GetBlendShapeFrameVertices(*mesh, 0, 1, Deltas(out)), kBlendShapeFrameDone);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].x, b[i].x);
    EXPECT_EQ(out[i].z, b[i].z);
  }
}

TEST_F(ScriptBlendShapeFrames, RefusalsChangeNothing) {
  Mesh* mesh = NewMeshWithVertices(3);
  const std::vector<Float3> a = {{1, 0, 0}, {0, 0, 0}, {0, 2, 0}};
  const std::vector<Float3> shortDeltas = {{1, 0, 0}};
  ASSERT_EQ(AddBlendShapeFrame(*mesh, "smile", 100, Deltas(a)), kBlendShapeFrameDone);
  // "blink" is now the last channel and ends at weight 10, so the cases below are measured against
  // 10 and not against the 100 of "smile".
  ASSERT_EQ(AddBlendShapeFrame(*mesh, "blink", 10, Deltas(a)), kBlendShapeFrameDone);
  struct Case {
    const char* name;
    float weight;
    BlendShapeFrameDeltas deltas;
    BlendShapeFrameResult expected;
  };
  // Each row is meant to break one rule. The length and missing-delta rows use weight 20, which is
  // above 10, so the weight check cannot be what refuses them.
  const Case cases[] = {
      // A weight at or below the last channel's last frame's.
      {"blink", 5, Deltas(a), kBlendShapeFrameWeightNotAscending},
      {"blink", 10, Deltas(a), kBlendShapeFrameWeightNotAscending},
      // Frames are only added to the last channel.
      {"smile", 200, Deltas(a), kBlendShapeFrameNotLastChannel},
      {"blink", 20, Deltas(shortDeltas), kBlendShapeFrameLengthMismatch},
      {"blink", 20, Deltas(a, &shortDeltas), kBlendShapeFrameLengthMismatch},
      {"blink", 20, {nullptr, 0, nullptr, 0, nullptr, 0}, kBlendShapeFrameMissingDeltas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AddBlendShapeFrame(*mesh, c.name, c.weight, c.deltas), c.expected);
  }
  const MeshBlendShapeData& data = mesh->blendShapes;
  EXPECT_EQ(data.channels.size, 2u);
  EXPECT_EQ(data.shapes.size, 2u);
  EXPECT_EQ(data.fullWeights.size, 2u);
  // The deltas in a move vertices 0 and 2, so the two accepted frames store 2 + 2 = 4 entries. A
  // refused call that had already appended its vertices would raise this count.
  EXPECT_EQ(data.vertices.size, 4u);
  EXPECT_EQ(data.channels[1].frameCount, 1);
}

TEST_F(ScriptBlendShapeFrames, AWeightOf50AfterOneOf100IsRefused) {
  Mesh* mesh = NewMeshWithVertices(2);
  const std::vector<Float3> a = {{1, 0, 0}, {0, 1, 0}};
  ASSERT_EQ(AddBlendShapeFrame(*mesh, "open", 100, Deltas(a)), kBlendShapeFrameDone);
  // "open" is the last channel here, so the refusal comes from the weight order alone.
  EXPECT_EQ(AddBlendShapeFrame(*mesh, "open", 50, Deltas(a)), kBlendShapeFrameWeightNotAscending);
  EXPECT_EQ(mesh->blendShapes.channels[0].frameCount, 1);
}

TEST_F(ScriptBlendShapeFrames, ReadsCheckTheChannelTheFrameAndTheLengths) {
  Mesh* mesh = NewMeshWithVertices(2);
  const std::vector<Float3> a = {{1, 0, 0}, {0, 1, 0}};
  ASSERT_EQ(AddBlendShapeFrame(*mesh, "open", 100, Deltas(a)), kBlendShapeFrameDone);
  std::vector<Float3> out(2), wrong(3);
  // With one channel the valid index is 0: 1 is the first past the end, and -1 checks that a
  // negative index is refused as well.
  EXPECT_EQ(GetBlendShapeFrameVertices(*mesh, 1, 0, Deltas(out)), kBlendShapeFrameChannelOutOfRange);
  EXPECT_EQ(GetBlendShapeFrameVertices(*mesh, -1, 0, Deltas(out)), kBlendShapeFrameChannelOutOfRange);
  EXPECT_EQ(GetBlendShapeFrameVertices(*mesh, 0, 1, Deltas(out)), kBlendShapeFrameFrameOutOfRange);
  EXPECT_EQ(GetBlendShapeFrameVertices(*mesh, 0, 0, Deltas(wrong)), kBlendShapeFrameLengthMismatch);
  EXPECT_EQ(GetBlendShapeFrameVertices(*mesh, 0, 0, {nullptr, 0, nullptr, 0, nullptr, 0}),
            kBlendShapeFrameMissingDeltas);
  // The weight query returns a plain float and has no result code, so a frame out of range reads
  // as 0.
  EXPECT_EQ(GetBlendShapeFrameWeight(*mesh, 0, 5), 0.0f);
}

}  // namespace
