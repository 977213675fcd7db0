// The process-wide vertex layout cache across a device made again (a mode change, a lost device):
// the declaration objects of the device that went are forgotten with it, and the next device is
// asked for its own.
#include <gtest/gtest.h>

#include "graphics/device/geometry/vertex_layout_cache.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"

namespace {

TEST_F(GLMesaDeviceTest, ADeviceMadeAgainGetsItsOwnDeclarationObjects) {
  VertexLayoutKey key{};
  key.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  key.channels[kChannelTexCoord0] = {0, 12, kVertexFormatFloat32, 2};
  VertexLayoutEntry* entry = GetVertexLayoutCache()->GetEntry(key);
  ASSERT_NE(entry, nullptr);
  constexpr uint32_t kRequested = 0x09;

  SetCurrentRenderDevice(device);
  VertexLayoutEntry* first = entry->GetDeclaration(kRequested, nullptr);
  ASSERT_NE(first, nullptr);
  // The object is the device's own for that layout.
  void* firstObject = first->deviceDeclaration.load();
  ASSERT_NE(firstObject, nullptr);
  EXPECT_EQ(device->CreateVertexLayout(&first->layout), firstObject);

  // The device goes through its own destructor and a new one takes its place.
  SetCurrentRenderDevice(nullptr);
  DeleteTagged(device, kMemoryTagDeviceObject);
  device = nullptr;
  EXPECT_EQ(first->deviceDeclaration.load(), nullptr);
  EXPECT_EQ(entry->declarations.size, 0u);
  device = CreateOpenGLDevice(kRendererOpenGLCore);
  ASSERT_NE(device, nullptr);
  SetCurrentRenderDevice(device);
  const size_t before = device->GetSharedMaps().GetPendingCount() + device->GetSharedMaps().GetPublishedCount();

  VertexLayoutEntry* second = entry->GetDeclaration(kRequested, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->layout.channels[kChannelPosition], first->layout.channels[kChannelPosition]);
  // The second device was asked: its maps hold one more declaration, the one the entry keeps.
  RenderDeviceSharedMaps& maps = device->GetSharedMaps();
  EXPECT_EQ(maps.GetPendingCount() + maps.GetPublishedCount(), before + 1);
  void* secondObject = second->deviceDeclaration.load();
  ASSERT_NE(secondObject, nullptr);
  EXPECT_TRUE(maps.Holds(second->layout, secondObject));
  SetCurrentRenderDevice(nullptr);
}

}  // namespace
