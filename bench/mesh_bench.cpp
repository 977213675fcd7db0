// A 65,535-vertex mesh (position, normal, one texture set) with 196,605 indices in a strip submesh
// and a quad submesh: its upload into the recording test device (vertex streams by pointer, the
// indices converted into a copy with the derived triangle lists) and UnshareData of it (a full
// copy of the geometry block), each against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/strips/stripifier.h"

namespace {

constexpr uint32_t kVertices = 65535;
constexpr uint32_t kStripIndices = 98301;
constexpr uint32_t kQuadIndices = 98304;

Mesh* MakeBenchMesh() {
  auto* mesh = static_cast<Mesh*>(Mesh::Create(kMemoryTagDefault, 0));
  if (mesh == nullptr || !mesh->ResizeVertices(kVertices, 0x1 | 0x2 | 0x8)) return nullptr;
  StrideIterator<Float3> position = mesh->GetPositionsBegin();
  for (uint32_t v = 0; v < kVertices; ++v, ++position) *position = {float(v % 256), float(v / 256), 0.0f};
  std::vector<uint16_t> strip(kStripIndices), quads(kQuadIndices);
  for (uint32_t i = 0; i < kStripIndices; ++i) strip[i] = static_cast<uint16_t>((i * 7) % kVertices);
  for (uint32_t i = 0; i < kQuadIndices; ++i) quads[i] = static_cast<uint16_t>((i * 13 + 5) % kVertices);
  if (!mesh->SetSubMeshCount(2, false) ||
      !mesh->SetIndices16(strip.data(), kStripIndices, 0, kTopologyTriangleStrip, false) ||
      !mesh->SetIndices16(quads.data(), kQuadIndices, 1, kTopologyQuads, false)) {
    return nullptr;
  }
  return mesh;
}

void DestroyBenchMesh(Mesh* mesh) {
  mesh->~Mesh();
  FreeTagged(mesh, kMemoryTagDefault);
}

size_t GeometryBytes(const Mesh& mesh) {
  return mesh.GetSharedData()->vertexData.dataSize + mesh.GetSharedData()->indexData.size;
}

// The bench mesh on the recording device, made the main one for the benchmark's life, with the
// mesh's geometry bytes twice over for the memcpy peer.
struct MeshOnDevice {
  RecordingRenderDevice device;
  Mesh* mesh = nullptr;
  size_t bytes = 0;
  std::vector<uint8_t> source, destination;

  MeshOnDevice() {
    SetMainRenderDevice(&device);
    mesh = MakeBenchMesh();
    if (mesh == nullptr) return;
    bytes = GeometryBytes(*mesh);
    source.assign(bytes, 0x5a);
    destination.resize(bytes);
  }
  ~MeshOnDevice() {
    if (mesh != nullptr) DestroyBenchMesh(mesh);
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
  }
  void CopyBytes() {
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::ClobberMemory();
  }
  // Every iteration: step(mesh, times) adds the mesh's work to times.engine (with what it makes
  // ready or lets go untimed around it), then the memcpy of the same bytes is timed.
  template <class Step>
  void Run(benchmark::State& state, Step&& step) {
    if (mesh == nullptr) {
      state.SkipWithError("no mesh");
      return;
    }
    PairedTimes times;
    for (auto _ : state) {
      step(mesh, times);
      times.peer += TimeNanoseconds([&] { CopyBytes(); });
    }
    times.Report(state, "memcpy", static_cast<double>(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  }
};

// The mesh's work and a memcpy of its geometry bytes in turn in every iteration; the recorded calls
// and the held copy are let go outside both times.
void BM_MeshUpload(benchmark::State& state) {
  MeshOnDevice bench;
  bench.Run(state, [&](Mesh* mesh, PairedTimes& times) {
    times.engine += TimeNanoseconds([&] {
      mesh->meshFlags |= kMeshFlagVerticesDirty | kMeshFlagIndicesDirty;
      mesh->UploadToDevice();
    });
    bench.device.calls.clear();
  });
}

void BM_MeshUnshareData(benchmark::State& state) {
  MeshOnDevice bench;
  bool copied = true;
  bench.Run(state, [&](Mesh* mesh, PairedTimes& times) {
    MeshSharedData* held = mesh->AcquireSharedData();
    times.engine += TimeNanoseconds([&] { copied = mesh->UnshareData() && copied; });
    held->ReleaseReference();
  });
  if (!copied) state.SkipWithError("no copy");
}

BENCHMARK(BM_MeshUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshUnshareData)->Unit(benchmark::kMicrosecond);

// Strips of a grid of side x side quads (two triangles each): the growth from 32,768 to 131,072
// triangles (4 times the input) is the ratio of the two sizes.
void BM_Stripify(benchmark::State& state) {
  const uint32_t side = static_cast<uint32_t>(state.range(0));
  std::vector<uint32_t> faces;
  faces.reserve(size_t{side} * side * 6);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
      faces.insert(faces.end(), {a, b, c, b, d, c});
    }
  }
  const uint32_t faceCount = side * side * 2;
  for (auto _ : state) {
    Stripifier stripifier;
    StripifyResult result;
    const bool made = stripifier.Init(faceCount, nullptr, faces.data()) && stripifier.Compute(result);
    benchmark::DoNotOptimize(made);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * faceCount);
}
BENCHMARK(BM_Stripify)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  // 131,072 triangles against 32,768: the goal is at most 5 (4 is linear, n log n stays under 5).
  return RunWithRatios(argc, argv, {{"BM_Stripify/256", "BM_Stripify/128"}});
}
