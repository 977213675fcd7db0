// A render target's surfaces handed to the current device from scripts: colour, depth, then the
// resolve surface, each once, absent ones as null.
#include <gtest/gtest.h>

#include "graphics/device/render_device_registry.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/tests/texture_test_support.h"
#include "scripting/bindings/texture_bindings.h"

namespace {

using RenderTargetForwardingTest = TextureTest;

TEST_F(RenderTargetForwardingTest, ColourDepthAndResolveSurfacesReachTheDeviceInThatOrder) {
  auto* target = static_cast<RenderTarget*>(CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(target, nullptr);
  // Stand-ins the device only compares: they are taken back before the target goes.
  RenderSurface stand[3];
  target->colorSurface = &stand[0];
  target->depthSurface = &stand[1];
  target->resolveSurface = &stand[2];
  SetCurrentRenderDevice(device);
  const size_t before = device->calls.size();
  ForwardTargetSurfacesToDevice(*target);
  target->resolveSurface = nullptr;
  ForwardTargetSurfacesToDevice(*target);
  target->colorSurface = target->depthSurface = nullptr;

  std::vector<const void*> handed;
  for (size_t i = before; i < device->calls.size(); ++i) {
    const RecordedCall& call = device->calls[i];
    ASSERT_EQ(call.operation, kRenderDeviceOperationTouchRenderSurface) << "nothing else is asked of the device";
    ASSERT_EQ(call.pointers.size(), 1u);
    handed.push_back(call.pointers[0]);
  }
  const std::vector<const void*> expected = {&stand[0], &stand[1], &stand[2], &stand[0], &stand[1], nullptr};
  EXPECT_EQ(handed, expected);

  SetCurrentRenderDevice(nullptr);
  ForwardTargetSurfacesToDevice(*target);  // no device: nothing happens
}

}  // namespace
