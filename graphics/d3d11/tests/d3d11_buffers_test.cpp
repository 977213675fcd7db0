// Vertex and index buffers: refills in place, recreation, streaming maps and failed creations, read
// back from the layer's bytes and its call log.
#include <cstring>

#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

// The device is made in SetUp, so each test starts with one and only has to make and delete its
// buffers.
class D3D11Buffers : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    CreateDevice();
  }
  // Returns a copy, so a result taken before an update can be compared with one taken after it.
  std::vector<uint8_t> LayerBytes(DeviceBuffer* buffer) {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    EXPECT_TRUE(control->GetSubresourceBytes(static_cast<D3D11Buffer*>(buffer)->GetNative(), 0, &data, &size, nullptr));
    return std::vector<uint8_t>(data, data + size);
  }
  // Values wrap at 256. Seeds 1 and 9 differ by 8 at each index, so a refill that missed any byte
  // would show.
  static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    return bytes;
  }
};

// Usage 1 is the dynamic case; the loop runs the same steps for vertex and index buffers.
TEST_F(D3D11Buffers, ADynamicBufferOfTheSameSizeIsRewrittenThroughOneDiscardingMap) {
  for (bool index : {false, true}) {
    DeviceBuffer* buffer = index ? device->CreateIndexBuffer() : device->CreateVertexBuffer();
    const std::vector<uint8_t> first = Pattern(256, 1);
    const std::vector<uint8_t> second = Pattern(256, 9);
    device->UpdateBuffer(buffer, 1, 77, 256, first.data(), 0);
    EXPECT_EQ(LayerBytes(buffer), first);
    // Clearing the log drops the first creation, so the counts below cover the refill alone.
    control->ClearLog();
    device->UpdateBuffer(buffer, 1, 78, 256, second.data(), 0);
    EXPECT_EQ(control->CountCalls("CreateBuffer"), 0);
    ASSERT_EQ(control->CountCalls("Map"), 1);
    EXPECT_NE(Entry(control->FindCall("Map", 0)).find(",0,4,0)"), std::string::npos);  // WRITE_DISCARD
    EXPECT_EQ(LayerBytes(buffer), second);
    // The third argument is kept with the buffer, and the refill replaces 77 by 78.
    EXPECT_EQ(buffer->backendWord, 78);
    // A different size recreates it.
    device->UpdateBuffer(buffer, 1, 0, 128, first.data(), 0);
    EXPECT_EQ(control->CountCalls("CreateBuffer"), 1);
    EXPECT_EQ(buffer->size, 128);
    device->DeleteBuffer(buffer);
  }
}

// Usage 0 has no map path: two updates of equal size give two creations and no map.
TEST_F(D3D11Buffers, AStaticBufferOfTheSameSizeIsRecreatedWithItsBindFlags) {
  DeviceBuffer* buffer = device->CreateVertexBuffer();
  const std::vector<uint8_t> bytes = Pattern(64, 3);
  device->UpdateBuffer(buffer, 0, 0, 64, bytes.data(), 0);
  device->UpdateBuffer(buffer, 0, 0, 64, bytes.data(), 0);
  ASSERT_EQ(control->CountCalls("CreateBuffer"), 2);
  EXPECT_EQ(control->CountCalls("Map"), 0);
  // The logged values are 64 bytes, default usage, the vertex bind flag 0x1 and no CPU access.
  EXPECT_EQ(Entry(control->FindCall("CreateBuffer", 0)), "CreateBuffer(64,0,0x1,0x0,data)");
  device->UpdateBuffer(buffer, 3, 0, 64, bytes.data(), 0);
  // Usage 3 adds the stream-output bind flag: 0x1 | 0x10 = 0x11.
  EXPECT_EQ(Entry(control->FindCall("CreateBuffer", 2)), "CreateBuffer(64,0,0x11,0x0,data)");
  EXPECT_EQ(LayerBytes(buffer), bytes);
  device->DeleteBuffer(buffer);
}

// Usage 2 is the streaming case. The offset picks the map type: 64 keeps the other bytes, 0
// discards them, and 250 + 16 = 266 passes the end of the 256 bytes.
TEST_F(D3D11Buffers, AStreamingMapAtAnOffsetDoesNotOverwriteTheBytesBeforeIt) {
  DeviceBuffer* buffer = device->CreateVertexBuffer();
  const std::vector<uint8_t> bytes = Pattern(256, 5);
  device->UpdateBuffer(buffer, 2, 0, 256, bytes.data(), 0);
  control->ClearLog();
  auto* mapped = static_cast<uint8_t*>(device->MapBuffer(buffer, 64, 32));
  ASSERT_NE(mapped, nullptr);
  memset(mapped, 0xEE, 32);
  device->UnmapBuffer(buffer, 32);
  EXPECT_NE(Entry(control->FindCall("Map", 0)).find(",0,5,0)"), std::string::npos);  // NO_OVERWRITE
  // Bytes 64 to 95 change and the rest must still hold the pattern.
  std::vector<uint8_t> expected = bytes;
  memset(expected.data() + 64, 0xEE, 32);
  EXPECT_EQ(LayerBytes(buffer), expected);
  // At offset 0 the map discards: the old bytes are gone.
  mapped = static_cast<uint8_t*>(device->MapBuffer(buffer, 0, 16));
  ASSERT_NE(mapped, nullptr);
  // Index 100 lies outside the 16 bytes asked for but inside the buffer. The pattern had 100 * 13
  // + 5, which wraps to 0x19, so 0xCD shows that the layer refilled the whole storage.
  EXPECT_EQ(mapped[100], 0xCD);
  device->UnmapBuffer(buffer, 16);
  EXPECT_NE(Entry(control->FindCall("Map", 1)).find(",0,4,0)"), std::string::npos);
  // Past the end nothing is mapped.
  EXPECT_EQ(device->MapBuffer(buffer, 250, 16), nullptr);
  device->DeleteBuffer(buffer);
}

// After a failure the size is 0 and the usage 5, which matches no requested usage here, so the
// next update with the same arguments creates the buffer again.
TEST_F(D3D11Buffers, AFailedCreationLeavesNoStorageAndTheNextUpdateRecreates) {
  DeviceBuffer* buffer = device->CreateVertexBuffer();
  const std::vector<uint8_t> bytes = Pattern(96, 7);
  control->FailCreations(1);
  LogLineCapture lines;
  device->UpdateBuffer(buffer, 1, 0, 96, bytes.data(), 0);
  EXPECT_EQ(buffer->size, 0);
  EXPECT_EQ(buffer->usage, 5);
  EXPECT_EQ(lines.CountContaining("buffer of 96 bytes failed"), 1u);
  device->UpdateBuffer(buffer, 1, 0, 96, bytes.data(), 0);
  // The failed attempt is logged as well, hence two calls.
  EXPECT_EQ(control->CountCalls("CreateBuffer"), 2);
  EXPECT_EQ(buffer->size, 96);
  EXPECT_EQ(LayerBytes(buffer), bytes);
  // A failed refill map releases the storage too.
  control->FailMaps(1);
  // Size and usage match the live buffer, so this update takes the map path and meets the failure
  // set above.
  device->UpdateBuffer(buffer, 1, 0, 96, bytes.data(), 0);
  EXPECT_EQ(buffer->usage, 5);
  EXPECT_EQ(static_cast<D3D11Buffer*>(buffer)->GetNative(), nullptr);
  device->DeleteBuffer(buffer);
}

}  // namespace
