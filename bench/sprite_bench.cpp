// A frame of 10,000 and 50,000 quad sprites drawn through DrawSpriteBatch on the null device, with
// the geometry jobs on 4 job workers (block planning, chunk jobs writing world-space vertices and
// rebased indices into the dynamic vertex buffer, one draw per block), against a plain loop on one
// thread writing the same transformed vertices and indices into chunks of the same dynamic vertex
// buffer, one chunk per block's worth of sprites (the memory any path must write). Goal: within 2x.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "foundation/jobs/job_scheduler.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/pipeline/nodes/render_node_run.h"
#include "render/textures/sprites/sprite_drawing.h"

namespace {

constexpr int32_t kWorkers = 4;

struct SpriteFrame {
  explicit SpriteFrame(int32_t count) : nodes(static_cast<size_t>(count)), records(static_cast<size_t>(count)) {
    mesh = SpriteMeshData::Create();
    const SpriteVertex corners[4] = {{-1, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}};
    for (const SpriteVertex& v : corners) mesh->vertices.PushBack(v);
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) mesh->indices.PushBack(i);
    for (int32_t i = 0; i < count; ++i) {
      RenderNode& node = nodes[static_cast<size_t>(i)];
      node = RenderNode{};
      node.block.worldMatrix.SetIdentity();
      node.block.worldMatrix.m[12] = static_cast<float>(i % 100);
      node.block.worldMatrix.m[13] = static_cast<float>(i / 100);
      node.block.worldMatrix.m[0] = 0.5f;
      records[static_cast<size_t>(i)] = SpriteDrawRecord{mesh, 0, 0, {1, 0.5f, 0.25f, 1}};
      node.customData = &records[static_cast<size_t>(i)];
      entries.push_back({i, 0});
    }
  }
  ~SpriteFrame() { mesh->Release(); }
  SpriteMeshData* mesh;
  std::vector<RenderNode> nodes;
  std::vector<SpriteDrawRecord> records;
  std::vector<RenderNodeDrawRecord> entries;
};

struct PeerVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// The peer: every sprite's four vertices through its matrix and its six indices, in order, for the
// sprites [first, last).
void PlainSpriteLoop(const SpriteFrame& frame, size_t first, size_t last, PeerVertex* vertices, uint16_t* indices) {
  const SpriteMeshData& mesh = *frame.mesh;
  uint32_t base = 0;
  for (size_t s = first; s < last; ++s) {
    const Matrix44& m = frame.nodes[s].block.worldMatrix;
    const uint32_t color = PackVertexColor(frame.records[s].color);
    for (size_t i = 0; i < mesh.vertices.size; ++i) {
      const SpriteVertex& v = mesh.vertices[i];
      PeerVertex& w = *vertices++;
      w.x = m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z + m.m[12];
      w.y = m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z + m.m[13];
      w.z = m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z + m.m[14];
      w.color = color;
      w.u = v.u;
      w.v = v.v;
    }
    for (size_t i = 0; i < mesh.indices.size; ++i) *indices++ = static_cast<uint16_t>(mesh.indices[i] + base);
    base += static_cast<uint32_t>(mesh.vertices.size);
  }
}

// The peer's frame: chunks of as many quads as a block takes, written by the plain loop.
void PlainSpriteFrame(const SpriteFrame& frame, DynamicVertexBuffer& buffer) {
  constexpr size_t kQuadsPerChunk = (kSpriteBlockIndexLimit - 1) / 6;
  for (size_t first = 0; first < frame.nodes.size(); first += kQuadsPerChunk) {
    const size_t last = first + kQuadsPerChunk < frame.nodes.size() ? first + kQuadsPerChunk : frame.nodes.size();
    const auto quads = static_cast<int32_t>(last - first);
    ChunkHandle chunk = kNoChunk;
    if (!buffer.AcquireChunk(sizeof(PeerVertex), quads * 4, quads * 6, kTopologyTriangles, &chunk)) std::abort();
    PlainSpriteLoop(frame, first, last, static_cast<PeerVertex*>(chunk.vertexPointer),
                    static_cast<uint16_t*>(chunk.indexPointer));
    buffer.ReleaseChunk(&chunk, quads * 4, quads * 6);
  }
}

void BM_SpriteBatch(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  SpriteFrame frame(count);
  NullRenderDevice device;
  // A ring of buffers reused frame after frame, as a real device keeps its dynamic buffers.
  device.dynamicBufferKind = kDynamicBufferRing;
  SetCurrentRenderDevice(&device);
  ResolvePredefinedVertexLayouts();
  const RenderNodeRun run{frame.entries.data(), count, 1, nullptr};
  const uint32_t channels = kSpriteBaseChannels;
  PairedTimes times;
  int32_t frameNumber = 0;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { DrawSpriteBatch(frame.nodes.data(), run, &channels); });
    times.peer += TimeNanoseconds([&] {
      PlainSpriteFrame(frame, *device.GetDynamicVertexBuffer());
      benchmark::ClobberMemory();
    });
    AdvanceDynamicGeometryFrame();
    device.RecycleDynamicVertexBuffer(++frameNumber);
  }
  times.Report(state, "loop", static_cast<double>(count));
  state.SetItemsProcessed(state.iterations() * count);
  SetCurrentRenderDevice(nullptr);
}

BENCHMARK(BM_SpriteBatch)->Arg(10000)->Arg(50000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  if (!CreateGlobalJobScheduler("bench", "bench.worker", kWorkers)) return 1;
  const int result = RunWithRatios(argc, argv);
  DestroyGlobalJobScheduler();
  return result;
}
