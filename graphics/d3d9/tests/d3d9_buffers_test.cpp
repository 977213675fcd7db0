// Direct3D 9 buffers on the in-memory layer: pools and creation flags by usage, a buffer kept while
// its size and usage stay, lock flags by usage and offset, storage released by a reset for dynamic
// and streaming buffers only, and the layer's own refusals.
#include <cstring>
#include <string>

#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"

namespace {

// Drives vertex and index buffers through the engine's device and checks the outcome in two
// places: the DeviceBuffer record, and the call log and live-resource counts kept by the in-memory
// layer. CreateDevice comes first in each test, because Vertex and Index create their buffers on
// the device the fixture holds. The buffers they hand out gather in one list, which TearDown gives
// back to the device. The last test goes past the engine and calls the native device directly.
class D3D9Buffers : public D3D9Test {
 protected:
  void TearDown() override {
    // DeleteBuffer is a call on the device, so it runs before the base fixture's teardown. A test
    // that made no buffers never touches the device here.
    for (DeviceBuffer* buffer : buffers) device->DeleteBuffer(buffer);
    D3D9Test::TearDown();
  }
  DeviceBuffer* Vertex() {
    buffers.push_back(device->CreateVertexBuffer());
    return buffers.back();
  }
  DeviceBuffer* Index() {
    buffers.push_back(device->CreateIndexBuffer());
    return buffers.back();
  }
  // The flags of the last lock in the log.
  std::string LastLockFlags() {
    std::string last;
    for (const std::string& entry : EntriesFrom(0)) {
      // Searching from position 0 makes this a prefix test, so "Unlock(" entries don't match. The
      // text after the last comma keeps its closing parenthesis, hence expected values such as
      // "0x2000)". With no lock in the log the result is empty.
      if (entry.rfind("Lock(", 0) == 0) last = entry.substr(entry.rfind(", ") + 2);
    }
    return last;
  }
  std::vector<DeviceBuffer*> buffers;
};

TEST_F(D3D9Buffers, AStaticBufferUpdatedAtOneSizeKeepsItsNativeBuffer) {
  CreateDevice();
  DeviceBuffer* buffer = Vertex();
  ASSERT_NE(buffer, nullptr);
  uint8_t first[96], second[96];
  for (int i = 0; i < 96; ++i) {
    first[i] = static_cast<uint8_t>(i);
    // i equals 200 - i only at 100, beyond the 96 bytes, so the two patterns differ at every
    // position and any stale byte shows in the comparison below.
    second[i] = static_cast<uint8_t>(200 - i);
  }
  device->UpdateBuffer(buffer, kBufferUsageStatic, 7, 96, first, 0);
  IUnknown* native = GetNativeD3D9Buffer(buffer);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(buffer->backendWord, 7);
  EXPECT_EQ(control->CountEntries("CreateVertexBuffer(96, 0x0, 0, 1)"), 1);
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_MANAGED), 1);
  device->UpdateBuffer(buffer, kBufferUsageStatic, 8, 96, second, 0);
  EXPECT_EQ(GetNativeD3D9Buffer(buffer), native);
  EXPECT_EQ(control->CountCalls("CreateVertexBuffer"), 1);
  // One lock per update that carried data.
  EXPECT_EQ(control->CountCalls("Lock"), 2);
  EXPECT_EQ(LastLockFlags(), "0x0)");
  // The second update's bytes are in the buffer.
  void* bytes = device->MapBuffer(buffer, 0, 0);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(memcmp(bytes, second, 96), 0);
  device->UnmapBuffer(buffer, 0);
  // A new size makes a new buffer.
  device->UpdateBuffer(buffer, kBufferUsageStatic, 8, 128, nullptr, 0);
  EXPECT_EQ(control->CountCalls("CreateVertexBuffer"), 2);
  EXPECT_EQ(buffer->size, 128);
  // Still one managed resource: the 96-byte buffer was released when the 128-byte one took its
  // place.
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_MANAGED), 1);
}

TEST_F(D3D9Buffers, LockFlagsFollowUsageAndOffset) {
  CreateDevice();
  DeviceBuffer* streaming = Vertex();
  device->UpdateBuffer(streaming, kBufferUsageStreaming, 0, 256, nullptr, 0);
  EXPECT_EQ(control->CountEntries("CreateVertexBuffer(256, 0x208, 0, 0)"), 1);
  device->currentStatistics.Reset();
  device->currentStatistics.timerRunning = true;
  ASSERT_NE(device->MapBuffer(streaming, 0, 64), nullptr);
  device->UnmapBuffer(streaming, 64);
  EXPECT_EQ(LastLockFlags(), "0x2000)");
  // A size of 0 maps from the offset to the end of the buffer. The non-zero offset also changes
  // the lock flags, from 0x2000 to 0x1000.
  ASSERT_NE(device->MapBuffer(streaming, 64, 0), nullptr);
  device->UnmapBuffer(streaming, 64);
  EXPECT_EQ(LastLockFlags(), "0x1000)");
  // A measured frame counts the bytes locked: 64, then the 192 to the end.
  EXPECT_EQ(device->currentStatistics.uploadedBytes, 256u);
  device->currentStatistics.timerRunning = false;
  DeviceBuffer* dynamic = Index();
  device->UpdateBuffer(dynamic, kBufferUsageDynamic, 0, 64, nullptr, 0);
  EXPECT_EQ(control->CountEntries("CreateIndexBuffer(64, 0x208, 101, 0)"), 1);
  // Usage counts as well as offset: a dynamic buffer locks with 0x2000 even at offset 32, where
  // the streaming buffer above switched to 0x1000 at offset 64.
  ASSERT_NE(device->MapBuffer(dynamic, 32, 0), nullptr);
  device->UnmapBuffer(dynamic, 0);
  EXPECT_EQ(LastLockFlags(), "0x2000)");
  // A map past the end is refused before the layer.
  const int32_t locks = control->CountCalls("Lock");
  // 32 + 64 = 96 lies past the 64 bytes.
  EXPECT_EQ(device->MapBuffer(dynamic, 32, 64), nullptr);
  EXPECT_EQ(control->CountCalls("Lock"), locks);
}

TEST_F(D3D9Buffers, AResetReleasesOnlyDynamicAndStreamingStorage) {
  CreateDevice();
  DeviceBuffer* fixed = Vertex();
  DeviceBuffer* streaming = Vertex();
  device->UpdateBuffer(fixed, kBufferUsageStatic, 0, 32, nullptr, 0);
  device->UpdateBuffer(streaming, kBufferUsageStreaming, 0, 32, nullptr, 0);
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_DEFAULT) > 0, true);
  // Read once both buffers exist, so the expected drop of one is the streaming buffer alone,
  // whatever else lives in the default pool.
  const int32_t defaultBefore = control->GetLiveResources(D3DPOOL_DEFAULT);
  device->ReleaseVolatileBuffers();
  EXPECT_EQ(control->GetLiveResources(D3DPOOL_DEFAULT), defaultBefore - 1);
  EXPECT_NE(GetNativeD3D9Buffer(fixed), nullptr);
  EXPECT_EQ(GetNativeD3D9Buffer(streaming), nullptr);
  EXPECT_TRUE(streaming->IsContentLost());
  EXPECT_EQ(device->MapBuffer(streaming, 0, 0), nullptr);
  // Same size and usage as before, which would normally keep the native buffer; with the storage
  // gone the update has to create it again, and that ends the lost state.
  device->UpdateBuffer(streaming, kBufferUsageStreaming, 0, 32, nullptr, 0);
  EXPECT_NE(GetNativeD3D9Buffer(streaming), nullptr);
  EXPECT_FALSE(streaming->IsContentLost());
}

TEST_F(D3D9Buffers, AFailedCreationLeavesNoStorage) {
  CreateDevice();
  DeviceBuffer* buffer = Vertex();
  control->FailCreations(1);
  const uint8_t data[16] = {};
  device->UpdateBuffer(buffer, kBufferUsageStatic, 0, 16, data, 0);
  EXPECT_EQ(GetNativeD3D9Buffer(buffer), nullptr);
  // The size is 0 and not the requested 16, so the record never claims bytes that don't exist.
  EXPECT_EQ(buffer->size, 0);
  EXPECT_EQ(control->CountCalls("Lock"), 0);
  EXPECT_EQ(device->MapBuffer(buffer, 0, 0), nullptr);
}

TEST_F(D3D9Buffers, TheLayerRefusesWhatADriverRefuses) {
  CreateDevice();
  IDirect3DDevice9* native = GetD3D9Device();
  IDirect3DVertexBuffer9* buffer = nullptr;
  // Direct3D 9 doesn't allow dynamic usage in the managed pool.
  EXPECT_EQ(native->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(native->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3DERR_INVALIDCALL);
  IDirect3DIndexBuffer9* indices = nullptr;
  EXPECT_EQ(native->CreateIndexBuffer(64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &indices, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(native->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), S_OK);
  void* data = nullptr;
  // Discard and no-overwrite are for dynamic buffers; a range past the end and a second lock fail.
  EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
  EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_NOOVERWRITE), D3DERR_INVALIDCALL);
  EXPECT_EQ(buffer->Lock(32, 64, &data, 0), D3DERR_INVALIDCALL);
  // 32 + 32 = 64 ends exactly at the buffer's end and is accepted, while 32 + 64 above was
  // refused. The buffer stays locked for the next check.
  ASSERT_EQ(buffer->Lock(32, 32, &data, 0), S_OK);
  EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(buffer->Unlock(), S_OK);
  EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
  // This buffer came straight from the native device and isn't in the fixture's list, so the test
  // releases it itself.
  buffer->Release();
}

}  // namespace
