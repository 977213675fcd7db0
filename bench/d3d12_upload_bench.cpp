// Direct3D 12 upload memory and state tracking on vkd3d over lavapipe. Linear upload allocation:
// 100,000 allocations of 256 bytes at alignment 256 from a context's pages with a 256-byte copy
// each, against the same copies into one mapped vkd3d upload buffer with a bump offset (goal: at
// most 1.3 times). Tracked transitions: 1,000 resources each moved to two states per round through
// a command list's state map, against absl::flat_hash_map doing the same look-ups and appending
// the same barriers (goal: at most 1.5 times), once on a map that persists and once on a list's
// fresh map each round. Texture uploads: UploadTexture2D of a 2048 x 2048 RGBA8 texture with its
// 12 mips on the recording side (footprints, row copies into upload memory, copy commands) against
// a memcpy of the same bytes into a mapped upload buffer that the GPU copies from after each run,
// as it copies from the engine's (goal: at most 1.5 times), once through the copy queue (a texture
// just made on the main thread) and once on the device's list (the texture uploaded again); the
// GPU's copies run between the timed spans.
#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/startup/startup_options.h"
#include "bench/bench_support.h"
#include "bench/d3d12_plain_list.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_device_creation.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"

namespace {

constexpr int32_t kAllocations = 100000;
constexpr uint32_t kBytes = 256;
constexpr int32_t kResources = 1000;

D3D12RecyclePool gPagePool;
D3D12RetireLists gRetire;

// Lavapipe under the layer, no log lines, the default adapter.
void UseLayerOnLavapipe() {
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  SetLogFilterHook([](int, const char*, va_list) { return false; });
  const char* arguments[] = {"bench_d3d12_upload"};
  StoreCommandLine(1, arguments);
  GetGraphicsOptions().direct3D12Adapter = -1;
  GetStartupOptions().displayIndex = 0;
  SetD3D12LibraryPaths(ENGINE_D3D12_LAYER_PATH, ENGINE_D3D12_LAYER_PATH);
}

bool Device() {
  static const bool up = [] {
    UseLayerOnLavapipe();
    if (!LoadDirect3D12()) return false;
    D3D12DeviceServices services;
    services.uploadPagePool = &gPagePool;
    services.retireLists = &gRetire;
    SetD3D12DeviceServices(&services);
    return true;
  }();
  return up;
}

// The device and a list on it; false (the benchmark skipped) when either is missing.
bool ReadyList(benchmark::State& state, D3D12CommandList* list) {
  if (!Device()) {
    state.SkipWithError("no Direct3D 12 device");
    return false;
  }
  if (!list->Construct()) {
    state.SkipWithError("no command list");
    return false;
  }
  return true;
}

void BM_AllocateUpload(benchmark::State& state) {
  D3D12CommandList list;
  if (!ReadyList(state, &list)) return;
  uint8_t source[kBytes];
  for (uint32_t i = 0; i < kBytes; ++i) source[i] = static_cast<uint8_t>(i * 3);
  uint8_t* peerMapping = nullptr;
  ID3D12Resource* peerBuffer = CreateD3D12UploadBuffer(uint64_t{kAllocations} * kBytes, &peerMapping);
  if (peerBuffer == nullptr) {
    state.SkipWithError("no upload buffer");
    return;
  }
  bool allMapped = true;
  RunPaired(
      state, "bump_buffer", kAllocations,
      [&] {
        // A new frame: its pages come back from the retire list.
        ReturnD3D12Retired(&gRetire.uploadPages, &gPagePool);
        list.uploadPage = nullptr;
        for (int32_t i = 0; i < kAllocations; ++i) {
          const D3D12UploadAllocation allocation = list.AllocateUpload(kBytes, kBytes);
          if (allocation.cpuAddress == nullptr) {
            allMapped = false;
            continue;
          }
          memcpy(allocation.cpuAddress, source, kBytes);
        }
        benchmark::ClobberMemory();
      },
      [&] {
        uint64_t offset = 0;
        for (int32_t i = 0; i < kAllocations; ++i) {
          offset = (offset + kBytes - 1) / kBytes * kBytes;
          memcpy(peerMapping + offset, source, kBytes);
          offset += kBytes;
        }
        benchmark::ClobberMemory();
      });
  if (!allMapped) state.SkipWithError("an allocation had no memory");
  peerBuffer->Release();
}

struct PeerStates {
  uint16_t firstUse;
  uint16_t current;
};

// The tracked transition's steps on absl's map: insert on first use, else a barrier on change.
void PeerTransition(absl::flat_hash_map<ID3D12Resource*, PeerStates>& map, std::vector<D3D12_RESOURCE_BARRIER>& out,
                    ID3D12Resource* resource, uint32_t state) {
  auto [it, inserted] = map.try_emplace(resource, PeerStates{static_cast<uint16_t>(state), static_cast<uint16_t>(state)});
  if (inserted || it->second.current == state) return;
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = kD3D12AllSubresources;
  barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(it->second.current);
  barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(state);
  out.push_back(barrier);
  it->second.current = static_cast<uint16_t>(state);
}

void RunTransitions(benchmark::State& state, bool freshEachRound) {
  D3D12CommandList list;
  if (!ReadyList(state, &list)) return;
  // Resource pointers as the heap gives them out.
  std::vector<void*> blocks;
  std::vector<ID3D12Resource*> resources;
  for (int32_t i = 0; i < kResources; ++i) {
    blocks.push_back(std::malloc(192));
    resources.push_back(static_cast<ID3D12Resource*>(blocks.back()));
  }
  DynamicArray<D3D12_RESOURCE_BARRIER> barriers;
  barriers.ReserveElements(2 * kResources);
  absl::flat_hash_map<ID3D12Resource*, PeerStates> peer;
  std::vector<D3D12_RESOURCE_BARRIER> peerBarriers;
  peerBarriers.reserve(2 * kResources);
  RunPaired(
      state, "absl_flat_hash_map", 2.0 * kResources,
      [&] {
        if (freshEachRound) list.GetResourceStates().Clear();
        barriers.size = 0;
        for (ID3D12Resource* resource : resources) {
          list.TransitionResourceBatched(resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, &barriers);
          list.TransitionResourceBatched(resource, D3D12_RESOURCE_STATE_RENDER_TARGET, &barriers);
        }
        benchmark::DoNotOptimize(barriers.data);
      },
      [&] {
        if (freshEachRound) peer.clear();
        peerBarriers.clear();
        for (ID3D12Resource* resource : resources) {
          PeerTransition(peer, peerBarriers, resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
          PeerTransition(peer, peerBarriers, resource, D3D12_RESOURCE_STATE_RENDER_TARGET);
        }
        benchmark::DoNotOptimize(peerBarriers.data());
      });
  if (barriers.size != peerBarriers.size()) state.SkipWithError("the two sides recorded different barriers");
  barriers.FreeStorage();
  for (void* block : blocks) std::free(block);
}

void BM_TransitionResources(benchmark::State& state) { RunTransitions(state, false); }
void BM_TransitionResourcesFreshList(benchmark::State& state) { RunTransitions(state, true); }

constexpr int32_t kTextureSize = 2048;
constexpr int32_t kTextureMips = 12;
constexpr int32_t kRgba32 = 4;

// The peer's upload by hand: memcpy into a mapped upload buffer of its own, which a plain list on
// the direct queue then copies into a buffer, so that its memory is in the state the engine's
// upload memory is in (read by the GPU's copies of the frame before; on lavapipe those copies are
// another core's reads, and a store into lines that core holds costs more than one into memory no
// one else touched).
struct PeerUpload {
  ID3D12Resource* source = nullptr;
  uint8_t* mapping = nullptr;
  ID3D12Resource* destination = nullptr;
  D3D12PlainList commands;

  bool Make(uint64_t bytes) {
    source = CreateD3D12UploadBuffer(bytes, &mapping);
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(bytes);
    GetD3D12Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                              nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&destination));
    return source != nullptr && destination != nullptr && commands.Make();
  }
  // The GPU's copy of what the memcpy wrote, run with the frame's work that follows.
  void Copy(uint64_t bytes) {
    commands.list->CopyBufferRegion(destination, 0, source, 0, bytes);
    commands.list->Close();
    ID3D12CommandList* lists[1] = {commands.list};
    GetD3D12DirectQueue()->ExecuteCommandLists(1, lists);
  }
  void Restart() {
    commands.allocator->Reset();
    commands.list->Reset(commands.allocator, nullptr);
  }
  void Destroy() {
    commands.Destroy();
    if (source != nullptr) source->Release();
    if (destination != nullptr) destination->Release();
  }
};

// A whole device of its own, made and destroyed by the benchmark: the benchmarks above load the
// library without one, after these ran. Each timed span follows the GPU's copies out of the other
// side's upload memory, so both sides find their source and their destination alike.
void RunTextureUpload(benchmark::State& state, bool copyQueue) {
  UseLayerOnLavapipe();
  TextureHandleMap::Create();
  auto* device = static_cast<D3D12RenderDevice*>(CreateD3D12Device());
  if (device == nullptr) {
    state.SkipWithError("no Direct3D 12 device");
    TextureHandleMap::Destroy();
    return;
  }
  SetBackendRenderDevice(device);
  size_t bytes = 0;
  for (int32_t mip = 0; mip < kTextureMips; ++mip) {
    const size_t size = static_cast<size_t>(kTextureSize >> mip);
    bytes += size * size * 4;
  }
  std::vector<uint8_t> pixels(bytes);
  for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  PeerUpload peer;
  const TextureId id = 77;
  const auto upload = [&] {
    device->UploadTexture2D(id, 2, pixels.data(), static_cast<int32_t>(bytes), kTextureSize, kTextureSize, kRgba32,
                            kTextureMips, 0, 0, 0);
  };
  const auto copyByHand = [&] {
    memcpy(peer.mapping, pixels.data(), bytes);
    benchmark::ClobberMemory();
  };
  // The GPU's copies and the frame's recycling are not what is measured.
  const auto endFrame = [&] {
    device->FinishGpuWork();
    device->PresentFrame(nullptr);
  };
  if (peer.Make(bytes)) {
    // The steady state: the frames' upload pages (and the copy ring) have grown to what one texture
    // takes, as they do after a few frames of a game; the peer's buffer has been written and read.
    for (int32_t warm = 0; warm < 4; ++warm) {
      if (copyQueue) device->DeleteTexture(id);
      upload();
      endFrame();
      copyByHand();
      peer.Copy(bytes);
      endFrame();
      peer.Restart();
    }
    PairedTimes times;
    for (auto _ : state) {
      if (copyQueue) device->DeleteTexture(id);
      times.engine += TimeNanoseconds(upload);
      endFrame();
      times.peer += TimeNanoseconds(copyByHand);
      peer.Copy(bytes);
      endFrame();
      peer.Restart();
    }
    times.Report(state, "memcpy", static_cast<double>(bytes));
    if (device->GetNativeTexture(id) == nullptr) state.SkipWithError("the texture was not made");
  } else {
    state.SkipWithError("no upload buffer for the peer");
  }
  device->DeleteTexture(id);
  device->FinishGpuWork();
  peer.Destroy();
  ForgetBackendRenderDevice(device);
  DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
  TextureHandleMap::Destroy();
}

void BM_UploadTexture2DCopyQueue(benchmark::State& state) { RunTextureUpload(state, true); }
void BM_UploadTexture2DDirectList(benchmark::State& state) { RunTextureUpload(state, false); }

BENCHMARK(BM_UploadTexture2DCopyQueue)->UseRealTime()->Iterations(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadTexture2DDirectList)->UseRealTime()->Iterations(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocateUpload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransitionResources)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransitionResourcesFreshList)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv);
}
