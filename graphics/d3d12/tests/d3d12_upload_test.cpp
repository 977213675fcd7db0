// Upload memory on lavapipe: the linear pages of a context, the transient route, a page that cannot
// be mapped, the copy-queue ring, the upload route on and off the main thread (with bytes read back
// after a copy-queue upload), the fence time-out and the dynamic geometry's records.
#include <atomic>
#include <cstring>
#include <thread>

#include "foundation/tests/wait_for.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/tests/d3d12_services_fixture.h"

namespace {

using D3D12Uploads = D3D12ServicesTest;

TEST_F(D3D12Uploads, ContextsAllocateLinearlyFromPagesRetiredWithTheFrame) {
  D3D12CommandList list;
  ASSERT_TRUE(list.Construct());
  const D3D12UploadAllocation a = list.AllocateUpload(512, 256);
  const D3D12UploadAllocation b = list.AllocateUpload(100, 512);
  ASSERT_NE(a.cpuAddress, nullptr);
  ASSERT_NE(b.cpuAddress, nullptr);
  EXPECT_EQ(a.offset, 0u);
  EXPECT_EQ(b.offset, 512u);
  EXPECT_EQ(a.resource, b.resource);
  EXPECT_EQ(b.cpuAddress - a.cpuAddress, 512);
  memset(b.cpuAddress, 0xAB, 100);  // the mapping is writable
  // Alignment 0 does not round.
  const D3D12UploadAllocation c = list.AllocateUpload(3, 0);
  EXPECT_EQ(c.offset, 612u);
  // An alignment that is no power of two still rounds up to its multiple (615 to 624).
  EXPECT_EQ(list.AllocateUpload(4, 12).offset, 624u);
  EXPECT_EQ(RetiredPages(), 1);

  list.uploadPage = nullptr;
  const D3D12UploadAllocation d = list.AllocateUpload(0x100000 - 64, 0);
  const D3D12UploadAllocation e = list.AllocateUpload(128, 0);
  ASSERT_NE(d.cpuAddress, nullptr);
  ASSERT_NE(e.cpuAddress, nullptr);
  EXPECT_EQ(d.offset, 0u);
  EXPECT_EQ(e.offset, 0u);
  EXPECT_NE(d.resource, e.resource);
  EXPECT_EQ(RetiredPages(), 2);

  // A whole page fits a fresh one; one byte more goes to a transient buffer of its own.
  const D3D12UploadAllocation whole = list.AllocateUpload(0x100000, 0);
  EXPECT_EQ(whole.offset, 0u);
  EXPECT_NE(whole.cpuAddress, nullptr);
  EXPECT_EQ(RetiredPages(), 1);
  const D3D12UploadAllocation big = list.AllocateUpload(0x100001, 0);
  ASSERT_NE(big.cpuAddress, nullptr);
  ASSERT_EQ(transients.size(), 1u);
  EXPECT_EQ(big.resource, transients[0]);
  EXPECT_EQ(RetiredPages(), 0);
}

TEST_F(D3D12Uploads, APageThatCannotBeMappedGivesANullAddressAndOneReport) {
  D3D12CommandList list;
  ASSERT_TRUE(list.Construct());
  ASSERT_TRUE(control->InjectFailure("Map", 1, E_FAIL));
  {
    ReportCapture reports;
    const D3D12UploadAllocation failed = list.AllocateUpload(64, 0);
    EXPECT_EQ(failed.cpuAddress, nullptr);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.Last().find("mapped"), std::string::npos) << reports.Last();
  }
  EXPECT_EQ(list.uploadPage, nullptr);
  EXPECT_EQ(RetiredPages(), 0);
  // The next page maps.
  EXPECT_NE(list.AllocateUpload(64, 0).cpuAddress, nullptr);
}

TEST_F(D3D12Uploads, TheCopyRingWrapsAfterWaitingForItsOldestRegion) {
  InstallUploader(1 << 20);
  ID3D12Resource* target = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 1 << 20, D3D12_RESOURCE_STATE_COMMON);
  ASSERT_NE(target, nullptr);
  const D3D12UploadAllocation first = uploader.Allocate(600 << 10, 0);
  ASSERT_NE(uploader.GetList(), nullptr);
  uploader.GetList()->CopyBufferRegion(target, 0, first.resource, first.offset, 256);
  const D3D12UploadAllocation second = uploader.Allocate(300 << 10, 0);
  EXPECT_EQ(first.offset, 0u);
  EXPECT_EQ(second.offset, 600u << 10);
  EXPECT_EQ(uploader.GetRegionCount(), 2);
  EXPECT_EQ(copyFence.GetCompletedValue(), 0u);

  control->ClearLog();
  const D3D12UploadAllocation third = uploader.Allocate(200 << 10, 0);
  EXPECT_EQ(third.offset, 0u);
  EXPECT_EQ(third.resource, first.resource);
  // The open copy list went to the copy queue and the fence it signals has passed the first region.
  const int32_t executed = control->FindCall("ExecuteCommandLists", 0);
  ASSERT_GE(executed, 0);
  EXPECT_GT(control->FindCall("Signal", executed), executed);
  EXPECT_GE(copyFence.GetCompletedValue(), 1u);
  EXPECT_EQ(uploader.GetRegionCount(), 1);
  // The submitted list has completed: the next copy list is that one, reset, not a new one.
  control->ClearLog();
  ASSERT_NE(uploader.GetList(), nullptr);
  EXPECT_EQ(control->FindCall("CreateCommandList", 0), -1);
  EXPECT_GE(control->FindCall("Reset", 0), 0);

  // Larger than the ring: the ring is replaced, the old one released without waiting.
  const D3D12UploadAllocation huge = uploader.Allocate(0x180000, 0);
  EXPECT_EQ(huge.offset, 0u);
  EXPECT_EQ(uploader.GetCapacity(), 0x200000u);
  ASSERT_EQ(deferred.size(), 1u);
  EXPECT_EQ(deferred[0], first.resource);
}

TEST_F(D3D12Uploads, ACopyQueueUploadReadsBackAfterTheQueueWait) {
  InstallUploader(1 << 20);
  ID3D12Resource* target = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 64, D3D12_RESOURCE_STATE_COMMON);
  ID3D12Resource* readback = MakeBuffer(D3D12_HEAP_TYPE_READBACK, 64, D3D12_RESOURCE_STATE_COPY_DEST);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(readback, nullptr);
  uint8_t bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);

  D3D12UploadRoute route(true);
  ASSERT_TRUE(route.UsesCopyQueue());
  const D3D12UploadAllocation upload = route.Allocate(64, 0);
  ASSERT_NE(upload.cpuAddress, nullptr);
  memcpy(upload.cpuAddress, bytes, 64);
  control->ClearLog();
  route.CopyBufferRegion(D3D12_RESOURCE_STATE_COMMON, target, 0, upload.resource, upload.offset, 64);
  route.Finish();
  ASSERT_EQ(queueWaits.size(), 1u);
  EXPECT_EQ(queueWaits[0], copyFence.nextValue);
  EXPECT_TRUE(Calls("ResourceBarrier").empty());  // the copy queue needs no transition
  const int32_t copied = control->FindCall("CopyBufferRegion", 0);
  const int32_t executed = control->FindCall("ExecuteCommandLists", copied);
  const int32_t waited = control->FindCall("Wait", executed);
  EXPECT_GE(copied, 0);
  EXPECT_GT(executed, copied);
  EXPECT_GT(waited, executed);

  context->GetList()->CopyBufferRegion(readback, 0, target, 0, 64);
  Execute(context.get());
  void* mapped = nullptr;
  ASSERT_TRUE(D3D12Succeeded(readback->Map(0, nullptr, &mapped)));
  EXPECT_EQ(memcmp(mapped, bytes, 64), 0);
  readback->Unmap(0, nullptr);
}

TEST_F(D3D12Uploads, ARouteOnAJobThreadRecordsOnTheCurrentContext) {
  InstallUploader(1 << 20);
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc;
  Texture2DResourceDesc(&desc, DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 1, 1, 0,
                        D3D12_TEXTURE_LAYOUT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE, 0);
  ID3D12Resource* texture = nullptr;
  ASSERT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, IID_ID3D12Resource,
      reinterpret_cast<void**>(&texture))));
  transients.push_back(texture);
  ID3D12Resource* buffer = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  // The texture was last sampled in this list.
  context->TransitionResource(texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  control->ClearLog();

  bool usedCopyQueue = true;
  std::thread job([&] {
    D3D12UploadRoute route(true);
    usedCopyQueue = route.UsesCopyQueue();
    const D3D12UploadAllocation upload = route.Allocate(1024, 512);
    if (upload.cpuAddress == nullptr) return;
    memset(upload.cpuAddress, 0x5A, 1024);
    const D3D12_TEXTURE_COPY_LOCATION destination = SubresourceLocation(texture, 0);
    const D3D12_TEXTURE_COPY_LOCATION source =
        FootprintLocation(upload.resource, upload.offset, {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 256});
    route.CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    route.CopyBufferRegion(D3D12_RESOURCE_STATE_GENERIC_READ, buffer, 0, upload.resource, upload.offset, 64);
    route.Finish();
  });
  job.join();
  EXPECT_FALSE(usedCopyQueue);
  EXPECT_EQ(uploader.GetRegionCount(), 0);
  EXPECT_TRUE(queueWaits.empty());
  char tracked[160];
  snprintf(tracked, sizeof(tracked), "ResourceBarrier(1, [transition %s sub 4294967295 0x80->0x400 flags 0])",
           ResourceText(texture).c_str());
  char there[160];
  snprintf(there, sizeof(there), "ResourceBarrier(1, [transition %s sub 4294967295 0xAC3->0x400 flags 0])",
           ResourceText(buffer).c_str());
  char back[160];
  snprintf(back, sizeof(back), "ResourceBarrier(1, [transition %s sub 4294967295 0x400->0xAC3 flags 0])",
           ResourceText(buffer).c_str());
  EXPECT_EQ(Calls("ResourceBarrier"), (std::vector<std::string>{tracked, there, back}));
  const int32_t textureCopy = control->FindCall("CopyTextureRegion", 0);
  const int32_t bufferCopy = control->FindCall("CopyBufferRegion", 0);
  EXPECT_GT(textureCopy, control->FindCall("ResourceBarrier", 0));
  EXPECT_LT(textureCopy, bufferCopy);
  EXPECT_EQ(control->FindCall("ExecuteCommandLists", 0), -1);
  EXPECT_EQ(context->GetResourceStates().Find(texture)->current, D3D12_RESOURCE_STATE_COPY_DEST);
  EXPECT_EQ(context->GetResourceStates().Find(buffer), nullptr);
}

D3D12Fence* gExpiredFence = nullptr;
uint64_t gExpiredAwaited = 0;
uint64_t gExpiredCompleted = 0;
int32_t gExpiredCalls = 0;

TEST_F(D3D12Uploads, AnExpiredFenceWaitRunsTheFatalPathAndNeverReturnsEarly) {
  // Lavapipe is a CPU device: the software adapter's time-out applies to it.
  EXPECT_EQ(GetD3D12FenceTimeout(), kD3D12SoftwareFenceTimeoutMs);
  D3D12Fence fence;
  ASSERT_TRUE(fence.Construct(0));
  gExpiredCalls = 0;
  SetD3D12FenceTimeoutOverride(20);
  // The handler stands in for the end of the process: it notes the values, then lets the fence
  // reach the value so that the wait, which never returns below it, can end.
  SetD3D12FenceFatalHandler([](D3D12Fence* expired, uint64_t awaited, uint64_t completed) {
    gExpiredFence = expired;
    gExpiredAwaited = awaited;
    gExpiredCompleted = completed;
    ++gExpiredCalls;
    expired->fence->Signal(awaited);
  });
  ReportCapture reports;
  EXPECT_EQ(fence.WaitFor(0x100000005ull), 0x100000005ull);
  EXPECT_EQ(gExpiredCalls, 1);
  EXPECT_EQ(gExpiredFence, &fence);
  EXPECT_EQ(gExpiredAwaited, 0x100000005ull);
  EXPECT_EQ(gExpiredCompleted, 0u);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("4294967301"), std::string::npos) << reports.Last();
  // A value already reached returns at once.
  EXPECT_EQ(fence.WaitFor(3), 0x100000005ull);
  EXPECT_EQ(gExpiredCalls, 1);
  fence.Destroy();
}

// The translation layer can apply two completed signals in the wrong order; a fence that then reads
// the older value again must still answer the newer one, and a wait for it must end.
TEST_F(D3D12Uploads, AFenceNeverAnswersBelowAValueItReached) {
  D3D12Fence fence;
  ASSERT_TRUE(fence.Construct(0));
  ID3D12Device* device = GetD3D12Device();
  ID3D12Fence* probe = nullptr;
  ASSERT_TRUE(D3D12Succeeded(
      device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void**>(&probe))));
  ID3D12CommandQueue* queue = GetD3D12DirectQueue();
  // The fence reaches 7, its queued signal of 7 completes (the probe behind it on the same queue
  // says when), and then it falls back to 6, as when the layer applies the older of two signals
  // last. No queue is held back on a fence the CPU opens: the software layer does not always wake
  // such a wait under load.
  fence.fence->Signal(7);
  ASSERT_TRUE(D3D12Succeeded(fence.Signal(7, queue)));
  ASSERT_TRUE(D3D12Succeeded(queue->Signal(probe, 1)));
  ASSERT_TRUE(WaitFor([&] { return probe->GetCompletedValue() == 1; }));
  probe->Release();
  fence.fence->Signal(6);
  EXPECT_EQ(fence.fence->GetCompletedValue(), 6u);
  gExpiredCalls = 0;
  SetD3D12FenceTimeoutOverride(200);
  SetD3D12FenceFatalHandler([](D3D12Fence* expired, uint64_t awaited, uint64_t) {
    ++gExpiredCalls;
    expired->fence->Signal(awaited);
  });
  EXPECT_EQ(fence.WaitFor(7), 7u);
  EXPECT_EQ(gExpiredCalls, 0);
  EXPECT_EQ(fence.GetCompletedValue(), 7u);
  // A value read once stays: the fence read 9, then 8.
  fence.fence->Signal(9);
  EXPECT_EQ(fence.GetCompletedValue(), 9u);
  fence.fence->Signal(8);
  EXPECT_EQ(fence.GetCompletedValue(), 9u);
  EXPECT_EQ(fence.WaitFor(9), 9u);
  EXPECT_EQ(gExpiredCalls, 0);
  SetD3D12FenceFatalHandler(nullptr);
  SetD3D12FenceTimeoutOverride(0);
  fence.Destroy();
}

TEST_F(D3D12Uploads, DynamicGeometryLandsInPagesWithItsGpuAddresses) {
  D3D12DynamicGeometryStats stats{};
  services.dynamicGeometryStats = &stats;
  SetD3D12DeviceServices(&services);
  D3D12DynamicVertexBuffer geometry;
  ChunkHandle handle = geometry.MakeChunkHandle();
  ASSERT_EQ(handle.stamp & kPersistentChunkStamp, 0u);
  auto* record = static_cast<D3D12ChunkRecord*>(geometry.GetChunkRecord(handle, true));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->topology, -1);
  auto* vertices = static_cast<uint8_t*>(geometry.AllocateVertices(100, handle));
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(geometry.page, nullptr);
  const uint64_t offset = static_cast<uint64_t>(vertices - geometry.page->cpuAddress);
  EXPECT_EQ(offset % 1024, 0u);
  const uint64_t pageAddress = geometry.page->resource->GetGPUVirtualAddress();
  EXPECT_EQ(record->vertexGpuAddress, pageAddress + offset);
  EXPECT_EQ(record->vertexBytes, 100u);
  auto* indices = static_cast<uint8_t*>(geometry.AllocateIndices(12, handle));
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(indices - vertices, 1024);
  EXPECT_EQ(record->indexGpuAddress, pageAddress + offset + 1024);
  EXPECT_EQ(stats.vertexLocks, 1);
  EXPECT_EQ(stats.vertexBytes, 100);
  EXPECT_EQ(stats.indexLocks, 1);
  EXPECT_EQ(stats.indexBytes, 12);

  // The whole chunk path: acquire, write, release, draw through the device's operation.
  ChunkHandle chunk = kNoChunk;
  ASSERT_TRUE(geometry.AcquireChunk(12, 4, 6, kTopologyTriangles, &chunk));
  memset(chunk.vertexPointer, 0, 48);
  const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  memcpy(chunk.indexPointer, quad, sizeof(quad));
  geometry.ReleaseChunk(&chunk, 4, 6);
  geometry.DrawChunk(chunk, nullptr, 1, nullptr, nullptr, 0);
  ASSERT_EQ(draws.size(), 1u);
  const auto* drawn = static_cast<const D3D12ChunkRecord*>(geometry.GetChunkRecord(chunk, false));
  EXPECT_EQ(draws[0].viewCount, 1);
  EXPECT_EQ(draws[0].views[0].BufferLocation, drawn->vertexGpuAddress);
  EXPECT_EQ(draws[0].views[0].SizeInBytes, 48u);
  EXPECT_EQ(draws[0].views[0].StrideInBytes, 12u);
  EXPECT_TRUE(draws[0].indexed);
  EXPECT_EQ(draws[0].indexView.Format, DXGI_FORMAT_R16_UINT);
  EXPECT_EQ(draws[0].indexView.SizeInBytes, 12u);
  EXPECT_EQ(draws[0].rangeCount, 1);
  // Without a declaration the draw keeps the draw state's layout.
  EXPECT_EQ(draws[0].layout, nullptr);

  // With one the draw takes the device's layout of the chunk's declaration for the shader's
  // channels, not the layout of whatever was drawn before.
  VertexLayoutKey key{};
  key.channels[0] = {0, 0, kVertexFormatFloat32, 3};
  VertexLayoutEntry* entry = GetVertexLayoutCache()->GetEntry(key);
  ASSERT_NE(entry, nullptr);
  const uint32_t positions = 1;
  VertexLayoutEntry* declaration = entry->GetDeclaration(positions, nullptr);
  ASSERT_NE(declaration, nullptr);
  alignas(8) static uint8_t deviceLayout[8];
  declaration->deviceDeclaration.store(deviceLayout, std::memory_order_release);
  ASSERT_TRUE(geometry.AcquireChunk(12, 4, 6, kTopologyTriangles, &chunk));
  memset(chunk.vertexPointer, 0, 48);
  memcpy(chunk.indexPointer, quad, sizeof(quad));
  geometry.ReleaseChunk(&chunk, 4, 6);
  geometry.DrawChunk(chunk, &positions, positions, entry, nullptr, 0);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(static_cast<const void*>(draws[1].layout), static_cast<const void*>(deviceLayout));
  declaration->deviceDeclaration.store(nullptr, std::memory_order_release);

  // Persistent handles have a table of their own.
  const int32_t parityRecords = GetD3D12ChunkTableSize(static_cast<int32_t>(handle.stamp & 1));
  geometry.persistent = true;
  const ChunkHandle kept = geometry.MakeChunkHandle();
  EXPECT_NE(kept.stamp & kPersistentChunkStamp, 0u);
  ASSERT_NE(geometry.GetChunkRecord(kept, true), nullptr);
  EXPECT_EQ(GetD3D12ChunkTableSize(2), kept.id + 1);
  EXPECT_EQ(GetD3D12ChunkTableSize(static_cast<int32_t>(handle.stamp & 1)), parityRecords);

  geometry.Recycle(static_cast<int32_t>(handle.stamp & 1));
  EXPECT_EQ(GetD3D12ChunkTableSize(static_cast<int32_t>(handle.stamp & 1)), 0);
  EXPECT_EQ(GetD3D12ChunkTableSize(2), 0);
  EXPECT_EQ(geometry.page, nullptr);
}

}  // namespace
