// Blend-shape frames are sparse and sorted by vertex index: application touches only their records.
#include "render/geometry/renderers/blend_shapes.h"

#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/geometry/geometry_types.h"
#include "render/geometry/renderers/skin_job.h"

namespace {
constexpr MemoryTag kMemoryTagChannelNames = 16;
constexpr float kUnitWeight = 1.0f;

float Length(const Float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Goes through a local copy because the vertex is raw bytes: memcpy needs no float alignment at
// that address.
void AddScaled(uint8_t* at, const Float3& delta, float weight) {
  float v[3];
  std::memcpy(v, at, sizeof(v));
  v[0] += weight * delta.x;
  v[1] += weight * delta.y;
  v[2] += weight * delta.z;
  std::memcpy(at, v, sizeof(v));
}

// The frame's weight as applied: nothing at or below the threshold, at most the unit value.
bool LimitFrameWeight(float& weight) {
  // Written as a negated comparison so that NaN is rejected too.
  if (!(weight > kBlendShapeWeightThreshold)) return false;
  if (weight > kUnitWeight) weight = kUnitWeight;
  return true;
}

// Calls apply(frame, weight) for the frames each weighted channel of the job selects.
template <typename Apply>
void ForEachWeightedFrame(const SkinJob& job, Apply apply) {
  if (job.blendData == nullptr) return;
  const MeshBlendShapeData& data = *job.blendData;
  // The smaller of the two counts, so neither the job's weights nor the mesh's channels are read
  // past their end.
  const size_t channels = static_cast<size_t>(job.blendCount) < data.channels.size ? static_cast<size_t>(job.blendCount)
                                                                                   : data.channels.size;
  for (size_t c = 0; c < channels; ++c) {
    const float w = job.blendWeights[c];
    if (!(w > kBlendShapeWeightThreshold)) continue;
    const BlendFrameSelection selection = SelectBlendFrames(data, data.channels[c], w);
    // A channel with an invalid frame range selects no frames, and this loop then does nothing.
    for (int32_t s = 0; s < selection.count; ++s) {
      const size_t frame = static_cast<size_t>(selection.frames[s]);
      // SelectBlendFrames checks its range against fullWeights only, so the index into shapes
      // needs its own check.
      if (frame < data.shapes.size) apply(data.shapes[frame], selection.weights[s]);
    }
  }
}
}  // namespace

const char* GetBlendShapeChannelName(const MeshBlendShapeData& data, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= data.channels.size) return "";
  const char* name = data.channels[static_cast<size_t>(index)].name.CStr();
  return name != nullptr ? name : "";
}

// Returns the first match, or -1. Channels without a name are skipped, but the name searched for
// must not be null.
int32_t FindBlendShapeChannelByName(const MeshBlendShapeData& data, const char* name) {
  for (size_t i = 0; i < data.channels.size; ++i) {
    const char* channelName = data.channels[i].name.CStr();
    if (channelName != nullptr && std::strcmp(channelName, name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t FindBlendShapeChannelByHash(const MeshBlendShapeData& data, uint32_t hash) {
  for (size_t i = 0; i < data.channels.size; ++i) {
    // Only hashes are compared, so among channels with equal hashes the first one wins.
    if (data.channels[i].nameHash == hash) return static_cast<int32_t>(i);
  }
  return -1;
}

void InitBlendShapeChannel(BlendShapeChannel& channel, const char* name, int32_t firstFrame, int32_t frameCount) {
  channel.name.AssignText(name, kMemoryTagChannelNames);
  // Name and hash must be set together, since lookup by hash never reads the name. firstFrame
  // indexes both the shapes and the full weights.
  channel.nameHash = ComputeCrc32String(name);
  channel.firstFrame = firstFrame;
  channel.frameCount = frameCount;
}

void ClearBlendShapeData(MeshBlendShapeData& data) {
  // Names are released while the channel records still exist, because emptying the array removes
  // the way to reach them.
  for (BlendShapeChannel& channel : data.channels) channel.name.Release();
  EmptyDynamicArray(data.vertices);
  EmptyDynamicArray(data.shapes);
  EmptyDynamicArray(data.channels);
  EmptyDynamicArray(data.fullWeights);
}

bool AppendBlendShapeVertex(MeshBlendShapeData& data, const BlendShapeVertex& record) {
  if (data.vertices.PushBack(record) != nullptr) return true;
  ENGINE_REPORT(kReportMemoryError, "Out of memory adding a blend-shape vertex");
  return false;
}

// Appends one sparse frame to the shared vertex array, keeping only vertices with a delta above
// the threshold. Normal and tangent deltas may be null, but positionDeltas is read for every
// vertex.
bool BuildBlendShapeFrame(const Float3* positionDeltas, const Float3* normalDeltas, const Float3* tangentDeltas,
                          DynamicArray<BlendShapeVertex>& vertices, BlendShapeRecord& frame, uint32_t vertexCount) {
  // Room for the worst case, every vertex kept, is reserved up front, so the loop's PushBack calls
  // need no growth and their results go unchecked. On failure the frame is left untouched.
  if (!vertices.ReserveElements(vertices.size + vertexCount)) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory building a blend-shape frame of %u vertices", vertexCount);
    return false;
  }
  // Taken before anything is appended; the count below is the growth since this point.
  frame.firstVertex = static_cast<uint32_t>(vertices.size);
  frame.firstFlag = 0;
  frame.secondFlag = 0;
  const Float3 zero{0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < vertexCount; ++i) {
    const bool normalSignificant = normalDeltas != nullptr && Length(normalDeltas[i]) > kBlendShapeDeltaThreshold;
    const bool tangentSignificant = tangentDeltas != nullptr && Length(tangentDeltas[i]) > kBlendShapeDeltaThreshold;
    if (normalSignificant) frame.firstFlag = 1;
    if (tangentSignificant) frame.secondFlag = 1;
    // One significant delta keeps the whole record, including its smaller deltas. Walking i upward
    // leaves the records sorted by index without duplicates, which the binary search in
    // ApplyBlendShapeFrameToQuad depends on.
    if (Length(positionDeltas[i]) > kBlendShapeDeltaThreshold || normalSignificant || tangentSignificant) {
      vertices.PushBack({positionDeltas[i], normalDeltas != nullptr ? normalDeltas[i] : zero,
                         tangentDeltas != nullptr ? tangentDeltas[i] : zero, i});
    }
  }
  frame.vertexCount = static_cast<uint32_t>(vertices.size) - frame.firstVertex;
  return true;
}

void ExtractBlendShapeFrame(Float3* positions, Float3* normals, Float3* tangents,
                            const DynamicArray<BlendShapeVertex>& vertices, const BlendShapeRecord& frame,
                            uint32_t vertexCount) {
  const size_t bytes = sizeof(Float3) * vertexCount;
  // The dense arrays are cleared first because vertices without a record must read as zero. Deltas
  // dropped when the frame was built therefore come back as zero.
  std::memset(static_cast<void*>(positions), 0, bytes);
  if (normals != nullptr) std::memset(static_cast<void*>(normals), 0, bytes);
  if (tangents != nullptr) std::memset(static_cast<void*>(tangents), 0, bytes);
  for (uint32_t r = 0; r < frame.vertexCount; ++r) {
    const BlendShapeVertex& record = vertices[frame.firstVertex + r];
    if (record.index >= vertexCount) continue;
    positions[record.index] = record.position;
    if (normals != nullptr && frame.firstFlag != 0) normals[record.index] = record.normal;
    if (tangents != nullptr && frame.secondFlag != 0) tangents[record.index] = record.tangent;
  }
}

// Finds the frame below the weight. With full weights 25, 50, 100, a weight of 60 stops at j = 2
// and returns 1, while 120 runs off the end and returns 2. Entry 0 is never compared, so the
// result is at least 0. The full weights must ascend.
int32_t FindBlendFrameSegment(int32_t frameCount, const float* fullWeights, float weight) {
  int32_t j = 1;
  if (frameCount >= 5) {
    // Four comparisons per step; the first one that holds ends the search.
    for (; j + 3 < frameCount; j += 4) {
      // This only finds the group of four that holds the answer; j stays at its start and the loop
      // below picks the exact entry.
      const bool any = fullWeights[j] >= weight || fullWeights[j + 1] >= weight || fullWeights[j + 2] >= weight ||
                       fullWeights[j + 3] >= weight;
      if (any) break;
    }
  }
  for (; j < frameCount; ++j) {
    if (fullWeights[j] >= weight) break;
  }
  return j - 1;
}

BlendFrameSelection SelectBlendFrames(const MeshBlendShapeData& data, const BlendShapeChannel& channel, float weight) {
  BlendFrameSelection selection{};
  const int32_t first = channel.firstFrame;
  if (channel.frameCount <= 0 || first < 0 || static_cast<size_t>(first + channel.frameCount) > data.fullWeights.size) {
    return selection;
  }
  const float* full = data.fullWeights.data + first;
  // Below the first full weight the shape fades in from nothing: 25 against a full weight of 50
  // gives 0.5. A single frame uses the same ratio at any weight, and LimitFrameWeight later caps
  // it at 1.
  if (weight < full[0] || channel.frameCount == 1) {
    selection.frames[0] = first;
    selection.weights[0] = weight / full[0];
    selection.count = 1;
    return selection;
  }
  int32_t g = FindBlendFrameSegment(channel.frameCount, full, weight);
  // Past the last full weight the final pair is used. With 50 and 100, a weight of 120 gives h =
  // 1.4, so the shares are -0.4 and 1.4. LimitFrameWeight drops the first and caps the second at
  // 1, which holds the last frame.
  if (g > channel.frameCount - 2) g = channel.frameCount - 2;
  const float h = (weight - full[g]) / (full[g + 1] - full[g]);
  selection.frames[0] = first + g;
  selection.weights[0] = kUnitWeight - h;
  selection.frames[1] = first + g + 1;
  selection.weights[1] = h;
  selection.count = 2;
  return selection;
}

void ApplyBlendShapeFrame(const BlendShapeRecord& frame, const MeshBlendShapeData& data, float weight,
                          const SkinJob& job, uint8_t* output) {
  if (!LimitFrameWeight(weight)) return;
  const bool normals = job.hasNormals != 0 && frame.firstFlag != 0;
  // Tangents are blended only when normals are, even if the frame has tangent deltas.
  const bool tangents = normals && job.hasTangents != 0 && frame.secondFlag != 0;
  const BlendShapeVertex* record = data.vertices.data + frame.firstVertex;
  for (uint32_t r = 0; r < frame.vertexCount; ++r, ++record) {
    // Records are addressed by their stored index, so one beyond the job's vertices would write
    // outside the output.
    if (record->index >= job.vertexCount) continue;
    uint8_t* vertex = output + size_t{record->index} * job.sourceStride;
    AddScaled(vertex, record->position, weight);
    if (normals) AddScaled(vertex + job.normalOffset, record->normal, weight);
    if (tangents) AddScaled(vertex + job.tangentOffset, record->tangent, weight);
  }
}

void ApplyBlendShapesToSkinJob(const SkinJob& job, uint8_t* output) {
  // The frames only add deltas, so the base vertices must be copied first. The output needs
  // vertexCount * sourceStride bytes and must not overlap the source.
  std::memcpy(output, job.source, size_t{job.vertexCount} * job.sourceStride);
  ForEachWeightedFrame(job, [&](const BlendShapeRecord& frame, float weight) {
    ApplyBlendShapeFrame(frame, *job.blendData, weight, job, output);
  });
}

// Does the work of ApplyBlendShapeFrame for four chosen vertices, looking each one up instead of
// walking all records. Tangents are not handled here.
void ApplyBlendShapeFrameToQuad(const BlendShapeRecord& frame, const MeshBlendShapeData& data, float weight,
                                const SkinJob& job, const uint32_t vertexIndices[4], float* positions,
                                float* normals) {
  if (!LimitFrameWeight(weight)) return;
  const bool withNormals = job.hasNormals != 0 && frame.firstFlag != 0 && normals != nullptr;
  const BlendShapeVertex* first = data.vertices.data + frame.firstVertex;
  for (int lane = 0; lane < 4; ++lane) {
    // Lower bound on the vertex index.
    uint32_t low = 0;
    // With stored indices 2, 5, 9, a search for 5 ends at low = 1 and matches, while a search for
    // 6 ends at low = 2, finds 9 and skips the lane.
    uint32_t high = frame.vertexCount;
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      if (first[middle].index < vertexIndices[lane]) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    // The end test must come first, since low may be one past the frame's last record.
    if (low == frame.vertexCount || first[low].index != vertexIndices[lane]) continue;
    const BlendShapeVertex& record = first[low];
    // Both arrays hold four x values, then four y, then four z, so lane 2 uses elements 2, 6 and
    // 10.
    positions[lane] += weight * record.position.x;
    positions[4 + lane] += weight * record.position.y;
    positions[8 + lane] += weight * record.position.z;
    if (withNormals) {
      normals[lane] += weight * record.normal.x;
      normals[4 + lane] += weight * record.normal.y;
      normals[8 + lane] += weight * record.normal.z;
    }
  }
}

// Adds to what the arrays already hold, so the caller must load the four base vertices first;
// ApplyBlendShapesToSkinJob copies them itself.
void ApplyBlendShapesToQuad(const SkinJob& job, const uint32_t vertexIndices[4], float* positions, float* normals) {
  ForEachWeightedFrame(job, [&](const BlendShapeRecord& frame, float weight) {
    ApplyBlendShapeFrameToQuad(frame, *job.blendData, weight, job, vertexIndices, positions, normals);
  });
}
