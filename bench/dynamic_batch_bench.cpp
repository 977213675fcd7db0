// The dynamic batch's job: a chunk of small meshes (64 renderers of 300 vertices with positions,
// normals and one texture set, 450 indices each) moved to world space and rebased into the chunk's
// vertices and indices, against a memcpy of the same vertex and index bytes. Prints the job's time
// over the copy's per vertex.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/dynamic_batch_chunks.h"

namespace {

constexpr int32_t kRenderers = 64;
// 64 renderers of 300 make 19,200 vertices in the chunk, so every rebased index still fits in 16
// bits.
constexpr uint32_t kVertices = 300;
constexpr uint32_t kIndices = 450;  // 64 of them stay within a chunk's 31,999
constexpr uint32_t kChannels = 0x0B;  // position, normal, texture set 0

// Returns a mesh with one reference that the caller must release, or null when an allocation
// fails; the later failure paths release the half-built mesh first.
MeshSharedData* SmallMesh() {
  MeshSharedData* data = MeshSharedData::New(kMemoryTagDefault);
  if (data == nullptr) return nullptr;
  const uint32_t streams[kVertexStreamCount] = {kChannels, 0, 0, 0};
  if (!data->vertexData.ChangeLayout(kVertices, kChannels, 0, streams, kDefaultChannelFormats) ||
      !data->indexData.ReserveElements(kIndices * 2)) {
    data->ReleaseReference();
    return nullptr;
  }
  auto* floats = reinterpret_cast<float*>(data->vertexData.data);
  // Eight floats a vertex: three of position, three of normal and two of texture coordinates, the
  // 32 bytes that kStride counts in the benchmark.
  for (uint32_t i = 0; i < kVertices * 8; ++i) floats[i] = static_cast<float>(i % 97) * 0.01f;
  // The index buffer is sized in bytes, two for each 16-bit index: 900 for 450 indices.
  data->indexData.size = kIndices * 2;
  uint16_t* indices = data->GetIndices();
  // 7 and 300 share no factor, so the first 300 indices visit each vertex once in scattered order;
  // index 43 gives 301 % 300 = 1.
  for (uint32_t i = 0; i < kIndices; ++i) indices[i] = static_cast<uint16_t>((i * 7) % kVertices);
  SubMeshRecord subMesh{};
  subMesh.indexCount = kIndices;
  subMesh.vertexCount = kVertices;
  if (!ResizeArrayElements(data->subMeshes, 1, kMemoryTagDefault, &subMesh)) {
    data->ReleaseReference();
    return nullptr;
  }
  return data;
}

void BM_DynamicBatchJob(benchmark::State& state) {
  MeshSharedData* data = SmallMesh();
  if (data == nullptr) {
    state.SkipWithError("no mesh");
    return;
  }
  MeshDrawReferences references{};
  // Every node points at this one local record, so it and the mesh must outlive the job runs.
  references.sharedData = data;
  std::vector<RenderNode> nodes(kRenderers);
  std::vector<RenderNodeDrawRecord> items;
  for (int32_t i = 0; i < kRenderers; ++i) {
    nodes[static_cast<size_t>(i)] = RenderNode{};
    nodes[static_cast<size_t>(i)].block.worldMatrix.SetIdentity();
    nodes[static_cast<size_t>(i)].block.worldMatrix.m[12] = static_cast<float>(i);
    nodes[static_cast<size_t>(i)].block.flags = 1;
    nodes[static_cast<size_t>(i)].customData = &references;
    items.push_back({i, 0});
  }
  constexpr int32_t kStride = 32;
  DynamicBatchChunk* chunk = DynamicBatchChunk::New(kRenderers);
  const DynamicBatchSetup setup{kChannels, kStride, 0, true, kTopologyTriangles, 1 << 30};
  // The null test comes first, so a failed chunk is never filled. A count below 64 would leave the
  // job with less work than the figures assume.
  if (chunk == nullptr || FillDynamicBatchChunk(*chunk, nodes.data(), items.data(), 0, kRenderers, setup) != kRenderers) {
    state.SkipWithError("the renderers do not fit one chunk");
    if (chunk != nullptr) chunk->Release(kMemoryTagFrame);
    data->ReleaseReference();
    return;
  }
  // Sized only after the fill, which sets the totals: 19,200 vertices of 32 bytes are 614,400
  // bytes. The chunk keeps raw pointers to both buffers, so neither may be resized afterwards.
  std::vector<uint8_t, PeerAllocator<uint8_t>> vertices(static_cast<size_t>(chunk->vertexTotal) * kStride);
  std::vector<uint16_t, PeerAllocator<uint16_t>> indices(static_cast<size_t>(chunk->indexTotal));
  chunk->parts[0].vertexPointer = vertices.data();
  chunk->parts[0].indexPointer = indices.data();
  const size_t meshBytes = size_t{kVertices} * kStride;
  RunPaired(
      state, "memcpy", static_cast<double>(chunk->vertexTotal),
      [&] {
        RunDynamicBatchJob(chunk, 0);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
      },
      [&] {
        // The copy writes to the job's own output buffers. Renderer 2 starts at vertex byte 19,200
        // and index 900; its indices are copied without rebasing.
        for (int32_t r = 0; r < chunk->rendererTotal; ++r) {
          std::memcpy(vertices.data() + meshBytes * static_cast<size_t>(r), data->vertexData.data, meshBytes);
          std::memcpy(indices.data() + size_t{kIndices} * static_cast<size_t>(r), data->GetIndices(), kIndices * 2);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
      });
  chunk->Release(kMemoryTagFrame);
  data->ReleaseReference();
}
BENCHMARK(BM_DynamicBatchJob);

}  // namespace

int main(int argc, char** argv) {
  // The heaps must exist before a benchmark creates its mesh and chunk.
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
