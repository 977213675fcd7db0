// Vertex and index buffer objects on lavapipe through the main device: the usage table and the
// resources it makes, updates that keep or replace the resource, lock ranges, a lock of a buffer the
// GPU may still read, a creation failure, the blit quad's contents read back from the GPU, a state
// registered with the worker, and the widening of debug names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_geometry_buffer.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"

namespace {

// Device fixture that also keeps the buffers a test makes and deletes them in TearDown, and that
// can read a buffer's bytes back through the GPU.
class D3D12GeometryBuffers : public D3D12DeviceTest {
 protected:
  void TearDown() override {
    // Comes before the base TearDown, because DeleteBuffer needs the device that the base
    // destroys. If SetUp failed the list is empty, so the null device is not touched.
    for (DeviceBuffer* buffer : buffers) device->DeleteBuffer(buffer);
    D3D12DeviceTest::TearDown();
  }
  // Creates a buffer object of the kind, still without a resource, and notes it for TearDown. A
  // test that deletes such a buffer itself must also take it out of the list, or it would be
  // deleted twice.
  D3D12GeometryBuffer* Make(int32_t kind) {
    DeviceBuffer* made = kind == kDeviceBufferIndex ? device->CreateIndexBuffer() : device->CreateVertexBuffer();
    EXPECT_NE(made, nullptr);
    buffers.push_back(made);
    return static_cast<D3D12GeometryBuffer*>(made);
  }
  // The bytes of a buffer in the state, copied on the GPU into a read-back buffer.
  std::vector<uint8_t> ReadBack(ID3D12Resource* source, uint32_t state, uint32_t bytes) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_READBACK;
    const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(bytes);
    ID3D12Resource* readback = nullptr;
    EXPECT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
        reinterpret_cast<void**>(&readback))));
    if (readback == nullptr) return {};
    ID3D12GraphicsCommandList* list = device->currentContext->GetList();
    // The barrier is recorded directly on the list, with the state the caller names as the state
    // before. That argument must therefore be the state the buffer is really in.
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = source;
    barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(state);
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_SOURCE;
    list->ResourceBarrier(1, &barrier);
    list->CopyBufferRegion(readback, 0, source, 0, bytes);
    // The same barrier with its states exchanged puts the source back, so the test can go on using
    // the buffer as before.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list->ResourceBarrier(1, &barrier);
    // The copy is only recorded until this point; the GPU has to finish it before the read-back
    // buffer is mapped and later released.
    device->FinishGpuWork();
    // Starts as zeros, so a failed Map gives a vector of the full size holding zeros, while a
    // failed creation above gives an empty one.
    std::vector<uint8_t> out(bytes);
    void* mapped = nullptr;
    if (D3D12Succeeded(readback->Map(0, nullptr, &mapped))) {
      memcpy(out.data(), mapped, bytes);
      readback->Unmap(0, nullptr);
    }
    readback->Release();
    return out;
  }

  // Buffers still to be deleted by TearDown, in the order they were made.
  std::vector<DeviceBuffer*> buffers;
};

TEST(D3D12BufferUsage, EachUsageHasItsHeapStateAndFlags) {
  struct Row {
    int32_t usage;
    int32_t kind;
    D3D12_HEAP_TYPE heap;
    uint32_t state;
    uint32_t flags;
    bool gpuResident;
  };
  // States 1 and 2 are the vertex and the index buffer state, so on a DEFAULT heap the kind picks
  // the state. Flag 8 denies shader resource views and 12 adds unordered access, which usage 3
  // alone has.
  const Row kRows[] = {
      {0, kDeviceBufferVertex, D3D12_HEAP_TYPE_DEFAULT, 1, 8, true},
      {0, kDeviceBufferIndex, D3D12_HEAP_TYPE_DEFAULT, 2, 8, true},
      {1, kDeviceBufferVertex, D3D12_HEAP_TYPE_UPLOAD, 0xAC3, 8, false},
      {1, kDeviceBufferIndex, D3D12_HEAP_TYPE_UPLOAD, 0xAC3, 8, false},
      // UPLOAD heaps start in GENERIC_READ whatever the kind: the device refuses any other state.
      {2, kDeviceBufferVertex, D3D12_HEAP_TYPE_UPLOAD, 0xAC3, 8, false},
      {2, kDeviceBufferIndex, D3D12_HEAP_TYPE_UPLOAD, 0xAC3, 8, false},
      {3, kDeviceBufferVertex, D3D12_HEAP_TYPE_DEFAULT, 1, 12, true},
      {3, kDeviceBufferIndex, D3D12_HEAP_TYPE_DEFAULT, 2, 12, true},
      {4, kDeviceBufferVertex, D3D12_HEAP_TYPE_UPLOAD, 0xAC3, 8, false},
  };
  for (const Row& row : kRows) {
    const D3D12BufferUsageRow got = GetD3D12BufferUsage(row.usage, row.kind);
    EXPECT_EQ(got.heap, row.heap) << row.usage << " " << row.kind;
    EXPECT_EQ(got.initialState, row.state) << row.usage << " " << row.kind;
    EXPECT_EQ(got.flags, row.flags) << row.usage << " " << row.kind;
    // Depends on the usage and not on the kind: true exactly for the rows on a DEFAULT heap.
    EXPECT_EQ(IsD3D12GpuResidentUsage(row.usage), row.gpuResident) << row.usage;
  }
}

TEST_F(D3D12GeometryBuffers, TheDeviceLinksBuffersIntoTheListOfTheirKind) {
  D3D12GeometryBuffer* vertices = Make(kDeviceBufferVertex);
  D3D12GeometryBuffer* indices = Make(kDeviceBufferIndex);
  ASSERT_NE(vertices, nullptr);
  ASSERT_NE(indices, nullptr);
  EXPECT_EQ(vertices->kind, kDeviceBufferVertex);
  EXPECT_EQ(indices->kind, kDeviceBufferIndex);
  // List 0 holds the vertex buffers and list 1 the index buffers. The list head is itself a node:
  // its next is the first buffer and its previous the last.
  EXPECT_EQ(device->GetBufferList(0).next, vertices);
  EXPECT_EQ(device->GetBufferList(1).next, indices);
  EXPECT_EQ(vertices->usage, 0);
  EXPECT_EQ(vertices->size, 0);
  EXPECT_EQ(vertices->GetResource(), nullptr);
  // The cast gives the null pointer a type, so that the call has a definite parameter type.
  EXPECT_EQ(device->GetNativeBuffer(static_cast<DeviceBuffer*>(nullptr)), nullptr);

  // A context device's buffers are the main device's.
  {
    D3D12ContextDevice context;
    DeviceBuffer* made = context.CreateVertexBuffer();
    ASSERT_NE(made, nullptr);
    // The new buffer is found at the tail of the main device's list, behind the one made earlier.
    EXPECT_EQ(device->GetBufferList(0).previous, made);
    context.DeleteBuffer(made);
  }
  // Deleting through the context device unlinked the buffer, so the earlier one is the tail again.
  EXPECT_EQ(device->GetBufferList(0).previous, vertices);

  device->DeleteBuffer(indices);
  // The index buffer was made last, so dropping the last entry keeps TearDown from deleting it a
  // second time.
  buffers.pop_back();
  // An empty list is a head that points to itself, not to null.
  EXPECT_EQ(device->GetBufferList(1).next, &device->GetBufferList(1));
}

TEST_F(D3D12GeometryBuffers, UpdatesKeepTheResourceOnlyForTheSameSizeAndHeapClass) {
  D3D12GeometryBuffer* buffer = Make(kDeviceBufferVertex);
  control->ClearLog();
  // No data: the resource is made and nothing is copied.
  device->UpdateBuffer(buffer, 3, 7, 64, nullptr, 0);
  ID3D12Resource* first = device->GetNativeBuffer(buffer);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(buffer->size, 64);
  EXPECT_EQ(buffer->usage, 3);
  EXPECT_EQ(buffer->backendWord, 7);
  EXPECT_GE(control->FindCall("CreateCommittedResource", 0), 0);
  // FindCall gives -1 when the log holds no such call.
  EXPECT_EQ(control->FindCall("CopyBufferRegion", 0), -1);
  D3D12_RESOURCE_DESC desc{};
  first->GetDesc(&desc);
  EXPECT_EQ(desc.Flags, 12);
  EXPECT_EQ(desc.Width, 64u);

  // Same size, same class (0 and 3 both GPU-resident): kept, and the data goes through a copy.
  uint8_t bytes[64];
  // The step of 5 makes all 64 values differ even though they wrap at 256 (byte 51 becomes 0), so
  // a shifted or partial copy would show in the comparison.
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 1);
  const uint32_t uploadedBefore = device->currentStatistics.uploadedBytes;
  control->ClearLog();
  device->UpdateBuffer(buffer, 0, 2, 64, bytes, 0);
  EXPECT_EQ(device->GetNativeBuffer(buffer), first);
  // A kept resource keeps its usage too: 0 was asked for, but the resource is still the one made
  // for usage 3.
  EXPECT_EQ(buffer->usage, 3);
  EXPECT_GE(control->FindCall("CopyBufferRegion", 0), 0);
  EXPECT_EQ(device->currentStatistics.uploadedBytes - uploadedBefore, 64u);
  EXPECT_EQ(ReadBack(first, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER, 64),
            std::vector<uint8_t>(bytes, bytes + 64));

  // Another size or another class replaces it.
  device->UpdateBuffer(buffer, 0, 0, 32, nullptr, 0);
  ID3D12Resource* second = device->GetNativeBuffer(buffer);
  EXPECT_NE(second, first);
  EXPECT_EQ(buffer->size, 32);
  // Now the size stays 32 and the class changes, from GPU-resident usage 0 to usage 1 on an UPLOAD
  // heap.
  device->UpdateBuffer(buffer, 1, 0, 32, nullptr, 0);
  EXPECT_NE(device->GetNativeBuffer(buffer), second);
  EXPECT_EQ(buffer->usage, 1);
  // Usage 2 is of the same class: the stored usage stays 1, and the bytes are written by a map.
  ID3D12Resource* third = device->GetNativeBuffer(buffer);
  device->UpdateBuffer(buffer, 2, 0, 32, bytes, 0);
  EXPECT_EQ(device->GetNativeBuffer(buffer), third);
  EXPECT_EQ(buffer->usage, 1);
  // Offset 0 and length 0 map the whole buffer. An UPLOAD heap can be mapped by the CPU, so no
  // copy on the GPU is needed to check the bytes.
  uint8_t* mapped = static_cast<uint8_t*>(device->MapBuffer(buffer, 0, 0));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(memcmp(mapped, bytes, 32), 0);
  device->UnmapBuffer(buffer, 0);
}

TEST_F(D3D12GeometryBuffers, LocksMapTheirRangeAndAnOpenLockEndsOnce) {
  D3D12GeometryBuffer* buffer = Make(kDeviceBufferIndex);
  // Usage 2 lies on an UPLOAD heap, which the CPU can map.
  device->UpdateBuffer(buffer, 2, 0, 64, nullptr, 0);
  ASSERT_NE(buffer->GetResource(), nullptr);
  struct Case {
    int32_t offset, length;
    SIZE_T begin, end;
  };
  // The range ends at offset plus length, so {16, 32} gives 16 to 48; a length of 0 reaches to the
  // end of the 64 bytes. The row with an offset stands last, because the checks after the loop
  // need its bytes to lie over those of the earlier rows.
  const Case kCases[] = {{0, 24, 0, 24}, {0, 64, 0, 64}, {0, 0, 0, 64}, {16, 32, 16, 48}};
  for (const Case& c : kCases) {
    uint8_t* mapped = static_cast<uint8_t*>(buffer->Lock(c.offset, c.length));
    ASSERT_NE(mapped, nullptr) << c.offset << " " << c.length;
    EXPECT_EQ(buffer->GetMappedRange().Begin, c.begin);
    EXPECT_EQ(buffer->GetMappedRange().End, c.end);
    // The value tells which lock wrote a byte: 0x40 for offset 0 and 0x50 for offset 16.
    memset(mapped, 0x40 + c.offset, static_cast<size_t>(c.length == 0 ? 64 : c.length));
    buffer->Unlock();
    // Unlock empties the range, and a range of 0 to 0 stands for no open lock.
    EXPECT_EQ(buffer->GetMappedRange().Begin, 0u);
    EXPECT_EQ(buffer->GetMappedRange().End, 0u);
  }
  // The address of Lock (16, 32) was the buffer's byte 16.
  const uint8_t* whole = static_cast<const uint8_t*>(buffer->Lock(0, 0));
  ASSERT_NE(whole, nullptr);
  // Bytes 15 and 48 lie just outside the last written range and 16 and 47 are its ends, so a shift
  // of one byte either way would be seen.
  EXPECT_EQ(whole[15], 0x40);
  EXPECT_EQ(whole[16], 0x50);
  EXPECT_EQ(whole[47], 0x50);
  EXPECT_EQ(whole[48], 0x40);
  buffer->Unlock();

  // A range past the end is refused.
  ReportCapture reports;
  // 48 + 32 = 80 is past the 64 bytes. The refusal gives null and one report, and leaves no range
  // open.
  EXPECT_EQ(buffer->Lock(48, 32), nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(buffer->GetMappedRange().End, 0u);
}

TEST_F(D3D12GeometryBuffers, ALockTheGpuMayStillReadGetsAFreshResource) {
  D3D12GeometryBuffer* buffer = Make(kDeviceBufferVertex);
  device->UpdateBuffer(buffer, 2, 0, 64, nullptr, 0);
  ID3D12Resource* used = buffer->GetResource();
  // A value the fence has already reached counts as finished, equality included.
  buffer->lastUseFenceValue = device->GetFrameFence().GetCompletedValue();
  ASSERT_NE(buffer->Lock(0, 0), nullptr);
  EXPECT_EQ(buffer->GetResource(), used);  // the fence has passed: the same one
  buffer->Unlock();
  // A value the fence has not reached marks the buffer as possibly still in use by the GPU.
  buffer->lastUseFenceValue = device->GetFrameFence().nextValue + 1;
  // Locking 8 bytes replaces the resource as a whole; the buffer keeps its size of 64.
  ASSERT_NE(buffer->Lock(0, 8), nullptr);
  EXPECT_NE(buffer->GetResource(), used);
  EXPECT_EQ(buffer->size, 64);
  buffer->Unlock();
}

TEST_F(D3D12GeometryBuffers, ACreationFailureLeavesNoResourceAndOneError) {
  D3D12GeometryBuffer* buffer = Make(kDeviceBufferVertex);
  // Set after Make, which creates no resource, so the failure falls on the creation inside
  // UpdateBuffer.
  ASSERT_TRUE(control->InjectFailure("CreateCommittedResource", 1, E_OUTOFMEMORY));
  uint8_t bytes[64] = {};
  {
    // This capture ends with the block, so the report of the failed map further down is counted by
    // a capture of its own.
    ReportCapture reports;
    control->ClearLog();
    device->UpdateBuffer(buffer, 0, 0, 64, bytes, 0);
    ASSERT_EQ(reports.Count(), 1u);
    // The report has to name the requested size and the HRESULT; 0x8007000e is E_OUTOFMEMORY.
    EXPECT_NE(reports.Last().find("64 bytes"), std::string::npos) << reports.Last();
    EXPECT_NE(reports.Last().find("0x8007000e"), std::string::npos) << reports.Last();
    EXPECT_EQ(control->FindCall("CopyBufferRegion", 0), -1);
  }
  // The buffer object goes back to having no resource and does not keep the requested 64 bytes or
  // usage 0.
  EXPECT_EQ(buffer->usage, kD3D12BufferUsageNoResource);
  EXPECT_EQ(buffer->size, 0);
  EXPECT_EQ(buffer->GetResource(), nullptr);
  ReportCapture reports;
  // Mapping a buffer without a resource gives null and reports once.
  EXPECT_EQ(device->MapBuffer(buffer, 0, 0), nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  device->UnmapBuffer(buffer, 0);  // no range: nothing to unmap
  EXPECT_EQ(buffer->GetMappedRange().End, 0u);
}

TEST_F(D3D12GeometryBuffers, TheBlitQuadHoldsItsVerticesAndIndicesAndIsRebuiltAfterShutdown) {
  // Four vertices of five floats, position then texture coordinate: 20 bytes each, 80 in all. The
  // second texture coordinate is 1 at y = -1 and 0 at y = 1.
  const float kVertices[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
  const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  // The second round runs on a new device and shows that nothing of the first quad is left in use.
  for (int round = 0; round < 2; ++round) {
    D3D12_VERTEX_BUFFER_VIEW vertexView{};
    D3D12_INDEX_BUFFER_VIEW indexView{};
    // No EnsureBlitQuad comes first: asking for the views must be enough to have a quad.
    GetBlitQuadVertexBufferView(0, &vertexView);
    GetBlitQuadIndexBufferView(0, &indexView);
    ASSERT_NE(vertexView.BufferLocation, 0u);
    ASSERT_NE(indexView.BufferLocation, 0u);
    EXPECT_EQ(vertexView.SizeInBytes, 80u);
    EXPECT_EQ(vertexView.StrideInBytes, 20u);
    EXPECT_EQ(indexView.SizeInBytes, 12u);
    // Format 57 is DXGI_FORMAT_R16_UINT: six indices of two bytes make the 12 bytes above.
    EXPECT_EQ(indexView.Format, 57);

    D3D12GeometryBuffer* vertices = GetBlitQuadBuffer(kDeviceBufferVertex);
    D3D12GeometryBuffer* indices = GetBlitQuadBuffer(kDeviceBufferIndex);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(vertices->backendWord, 1);
    // The quad is not in the device's buffer lists, unlike the buffers made through
    // CreateVertexBuffer.
    EXPECT_FALSE(vertices->IsLinked());
    EXPECT_EQ(vertices->GetResource()->GetGPUVirtualAddress(), vertexView.BufferLocation);
    EXPECT_EQ(indices->GetResource()->GetGPUVirtualAddress(), indexView.BufferLocation);
    const std::vector<uint8_t> vertexBytes =
        ReadBack(vertices->GetResource(), D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER, 80);
    const std::vector<uint8_t> indexBytes = ReadBack(indices->GetResource(), D3D12_RESOURCE_STATE_INDEX_BUFFER, 12);
    ASSERT_EQ(vertexBytes.size(), 80u);
    ASSERT_EQ(indexBytes.size(), 12u);
    EXPECT_EQ(memcmp(vertexBytes.data(), kVertices, 80), 0);
    EXPECT_EQ(memcmp(indexBytes.data(), kIndices, 12), 0);
    D3D12_VERTEX_BUFFER_VIEW again{};
    GetBlitQuadVertexBufferView(0, &again);
    EXPECT_EQ(again.BufferLocation, vertexView.BufferLocation);  // made once

    // Shutdown releases the quad; the next device builds it again.
    DestroyDevice();
    EXPECT_EQ(GetBlitQuadBuffer(kDeviceBufferVertex), nullptr);
    // Checked between the two devices, while no device is there to hold objects of its own.
    ExpectAllReleased();
    RenderDevice* made2 = CreateD3D12Device();
    ASSERT_NE(made2, nullptr);
    device = static_cast<D3D12RenderDevice*>(made2);
    // The new device is registered as SetUp does it. After the last round it stays alive and
    // TearDown destroys it.
    SetBackendRenderDevice(device);
  }
}

TEST_F(D3D12GeometryBuffers, ARegisteredStateIsTheWorkersAuthoritativeState) {
  D3D12GeometryBuffer* buffer = Make(kDeviceBufferVertex);
  device->UpdateBuffer(buffer, 0, 0, 16, nullptr, 0);
  ID3D12Resource* resource = buffer->GetResource();
  ASSERT_NE(resource, nullptr);
  uint32_t state = 0;
  // Making a resource through UpdateBuffer does not tell the worker its state; the registration
  // below does.
  EXPECT_FALSE(device->GetWorker().GetResourceState(resource, &state));
  RegisterD3D12ResourceState(resource, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
  ASSERT_TRUE(device->GetWorker().GetResourceState(resource, &state));
  EXPECT_EQ(state, 1u);
  // Forgotten before TearDown deletes the buffer, so the worker keeps no entry for a resource that
  // is given up.
  device->GetWorker().ForgetResource(resource);
}

// Records the name it is given.
class NamedObject final : public ID3D12Object {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constant because the object lives on the test's stack and must not delete
  // itself.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  // Copies the units up to the terminator, which is not stored, so the test can compare them after
  // the call.
  HRESULT STDMETHODCALLTYPE SetName(const WCHAR* name) override {
    units.clear();
    for (; *name != 0; ++name) units.push_back(*name);
    // A result that is neither 0 nor a usual error, so the tests can see that SetD3D12ObjectName
    // passes on what SetName returned.
    return 7;
  }
  std::vector<uint16_t> units;
};

TEST(D3D12ObjectNames, EachByteIsWidenedAsASignedCharacter) {
  NamedObject object;
  EXPECT_EQ(SetD3D12ObjectName(&object, "a\xC3\xA9z"), 7);
  // Byte 0xC3 is -61 as a signed character and becomes 0xFFC3 in 16 bits, where an unsigned one
  // would give 0x00C3. The two bytes stay two units: they are not decoded as one UTF-8 character.
  EXPECT_EQ(object.units, (std::vector<uint16_t>{'a', 0xFFC3, 0xFFA9, 'z'}));
  // A name longer than the inline units is widened whole.
  const std::string longName(300, 'q');
  EXPECT_EQ(SetD3D12ObjectName(&object, longName.c_str()), 7);
  EXPECT_EQ(object.units, std::vector<uint16_t>(300, 'q'));
  // With a null object there is nothing to name, and the result is 0.
  EXPECT_EQ(SetD3D12ObjectName(nullptr, "x"), 0);
}

}  // namespace
