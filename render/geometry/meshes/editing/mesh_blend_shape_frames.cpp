/*
 * Reads and adds blend-shape frames of a mesh. Each channel owns a run of frames given by
 * firstFrame and frameCount, and the same frame index selects the record in shapes and the weight
 * in fullWeights, while the deltas go through the shared vertices array. The readers check channel
 * and frame first and then turn them into that index. Adding checks its input, finds the index,
 * reserves room, builds the record and only then stores it, so that an early failure leaves
 * channels and frame counts as they were.
 */
#include "render/geometry/meshes/editing/mesh_blend_shape_frames.h"

#include "foundation/reporting/report.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/blend_shapes.h"

namespace {

// A null array means the deltas are absent and passes whatever its count says.
bool LengthMatches(const Float3* values, size_t count, uint32_t vertexCount) {
  return values == nullptr || count == vertexCount;
}

}  // namespace

BlendShapeFrameResult CheckBlendShapeFrameIndex(const Mesh& mesh, int32_t channel, int32_t frame) {
  const MeshBlendShapeData& data = mesh.blendShapes;
  // The channel is checked first because the frame limit is read from it. Negative values are
  // caught before the cast to an unsigned index.
  if (channel < 0 || static_cast<size_t>(channel) >= data.channels.size) return kBlendShapeFrameChannelOutOfRange;
  if (frame < 0 || frame >= data.channels[static_cast<size_t>(channel)].frameCount) {
    return kBlendShapeFrameFrameOutOfRange;
  }
  return kBlendShapeFrameDone;
}

float GetBlendShapeFrameWeight(const Mesh& mesh, int32_t channel, int32_t frame) {
  if (CheckBlendShapeFrameIndex(mesh, channel, frame) != kBlendShapeFrameDone) return 0.0f;
  const size_t index = static_cast<size_t>(mesh.blendShapes.channels[static_cast<size_t>(channel)].firstFrame + frame);
  // A channel starting at frame 5 reads entry 7 for its frame 2. The stored channel may point past
  // the weights, hence the second bound; such a frame weighs 0.
  return index < mesh.blendShapes.fullWeights.size ? mesh.blendShapes.fullWeights[index] : 0.0f;
}

// Positions are required, while normals and tangents may be null. Every array given must have
// exactly one entry per vertex.
BlendShapeFrameResult GetBlendShapeFrameVertices(const Mesh& mesh, int32_t channel, int32_t frame,
                                                 const BlendShapeFrameDeltas& out) {
  const BlendShapeFrameResult check = CheckBlendShapeFrameIndex(mesh, channel, frame);
  if (check != kBlendShapeFrameDone) return check;
  if (out.positions == nullptr) return kBlendShapeFrameMissingDeltas;
  const uint32_t vertexCount = mesh.GetVertexCount();
  if (out.positionCount != vertexCount || !LengthMatches(out.normals, out.normalCount, vertexCount) ||
      !LengthMatches(out.tangents, out.tangentCount, vertexCount)) {
    return kBlendShapeFrameLengthMismatch;
  }
  const MeshBlendShapeData& data = mesh.blendShapes;
  const size_t index = static_cast<size_t>(data.channels[static_cast<size_t>(channel)].firstFrame + frame);
  // Stored data may name frames it does not have; such a frame reads as no change.
  if (index >= data.shapes.size) return kBlendShapeFrameFrameOutOfRange;
  // The delta struct holds const pointers because AddBlendShapeFrame takes it as input. Here the
  // arrays are written, so the caller must pass writable memory.
  ExtractBlendShapeFrame(const_cast<Float3*>(out.positions), const_cast<Float3*>(out.normals),
                         const_cast<Float3*>(out.tangents), data.vertices, data.shapes[index], vertexCount);
  return kBlendShapeFrameDone;
}

BlendShapeFrameResult AddBlendShapeFrame(Mesh& mesh, const char* name, float weight,
                                         const BlendShapeFrameDeltas& deltas) {
  const uint32_t vertexCount = mesh.GetVertexCount();
  // A mesh without vertices may come without positions, as there is nothing to move.
  if (deltas.positions == nullptr && vertexCount != 0) return kBlendShapeFrameMissingDeltas;
  if (!LengthMatches(deltas.positions, deltas.positionCount, vertexCount) ||
      !LengthMatches(deltas.normals, deltas.normalCount, vertexCount) ||
      !LengthMatches(deltas.tangents, deltas.tangentCount, vertexCount)) {
    return kBlendShapeFrameLengthMismatch;
  }
  MeshBlendShapeData& data = mesh.blendShapes;
  if (name == nullptr) name = "";

  // Which channel takes the frame, and where its frames start.
  size_t channelIndex = 0;
  int32_t firstFrame = 0;
  int32_t frameCount = 0;
  bool newChannel = true;
  if (data.channels.size != 0) {
    const int32_t found = FindBlendShapeChannelByName(data, name);
    const size_t last = data.channels.size - 1;
    // Used only inside this block: reserving channels further down may move the array, so the
    // start and count are copied out.
    const BlendShapeChannel& lastChannel = data.channels[last];
    // Only the last channel can grow, because the runs lie back to back. With A at frames 0 to 1
    // and B at frame 2, a new frame for A would land on B's frame 2; one for B goes to 3, and a
    // new channel would also start at 3.
    if (found >= 0 && static_cast<size_t>(found) != last) return kBlendShapeFrameNotLastChannel;
    if (found >= 0) {
      channelIndex = last;
      firstFrame = lastChannel.firstFrame;
      frameCount = lastChannel.frameCount;
      newChannel = false;
      const size_t previous = static_cast<size_t>(firstFrame + frameCount - 1);
      // Weights must rise strictly within a channel: after 50, another 50 is refused. The negated
      // comparison turns away NaN as well. With no frames yet, the count test keeps the index of
      // -1 from being used.
      if (frameCount > 0 && previous < data.fullWeights.size && !(weight > data.fullWeights[previous])) {
        return kBlendShapeFrameWeightNotAscending;
      }
    } else {
      channelIndex = data.channels.size;
      firstFrame = lastChannel.firstFrame + lastChannel.frameCount;
    }
  }
  const size_t frameIndex = static_cast<size_t>(firstFrame + frameCount);

  // Every record the frame needs is had before anything changes.
  const size_t frames = frameIndex + 1 > data.shapes.size ? frameIndex + 1 : data.shapes.size;
  const size_t weights = frameIndex + 1 > data.fullWeights.size ? frameIndex + 1 : data.fullWeights.size;
  if (!data.shapes.ReserveElements(frames) || !data.fullWeights.ReserveElements(weights) ||
      (newChannel && !data.channels.ReserveElements(data.channels.size + 1))) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory adding blend-shape frame %zu", frameIndex);
    return kBlendShapeFrameNoMemory;
  }
  BlendShapeRecord record{};
  // Positions can be null here only when the mesh has no vertices, so one element is enough to
  // stand in for the empty array.
  static const Float3 kNoDelta{0, 0, 0};
  // Built before shapes, weights and channels change size, so a failure leaves those three as they
  // were.
  if (!BuildBlendShapeFrame(deltas.positions != nullptr ? deltas.positions : &kNoDelta, deltas.normals,
                            deltas.tangents, data.vertices, record, vertexCount)) {
    return kBlendShapeFrameNoMemory;
  }
  while (data.shapes.size < frames) data.shapes.PushBack(BlendShapeRecord{});
  while (data.fullWeights.size < weights) data.fullWeights.PushBack(0.0f);
  data.shapes[frameIndex] = record;
  data.fullWeights[frameIndex] = weight;
  if (newChannel) data.channels.PushBack(BlendShapeChannel{});
  // Serves both cases: a new channel gets 0 + 1 = 1 frame, and an extended one keeps its start and
  // gains one. It comes after the push, which creates the entry a new channel's index refers to.
  InitBlendShapeChannel(data.channels[channelIndex], name, firstFrame, frameCount + 1);
  return kBlendShapeFrameDone;
}
