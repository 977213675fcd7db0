// Whole frames on Mesa without a display: the device's frame, clear, program binding and draw path
// on the surfaceless context's pbuffer.
#include <gtest/gtest.h>

#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/tests/gl_mesa_device_fixture.h"
#include "graphics/gl/tests/gl_test_frame.h"

namespace {

TEST_F(GLMesaDeviceTest, AFrameClearsToRedAndDrawsTheTriangleThroughTheDevice) {
  const uint64_t frame = GetGLBufferPool()->GetFrame();
  const FramePixels pixels = DrawTriangleFrame(*device, 32, 32);
  EXPECT_EQ(pixels.center, kGreen);
  EXPECT_EQ(pixels.corner, kRed);
  // The present swapped the buffers (the pool counts swaps as frames).
  EXPECT_GT(GetGLBufferPool()->GetFrame(), frame);
  EXPECT_EQ(device->currentStatistics.drawCalls, 1u);
  EXPECT_EQ(device->currentStatistics.primitives, 1u);
}

}  // namespace
