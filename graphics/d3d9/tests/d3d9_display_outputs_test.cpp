// Outputs on further monitors over a faked monitor table: a window, an additional swap chain, its
// colour record and a depth surface per opened display, bound as the active display, presented,
// remade around a reset and destroyed with the device.
#include <cstring>

#include "app/window/monitor_table.h"
#include "graphics/d3d9/tests/d3d9_layer_fixture.h"

namespace {

class D3D9DisplayOutputs : public D3D9Test {
 protected:
  void SetUp() override {
    D3D9Test::SetUp();
    UseTwoMonitors(control);
  }
  void TearDown() override {
    D3D9Test::TearDown();
    UseOneMonitor();
  }
};

TEST_F(D3D9DisplayOutputs, AnOpenedDisplayGetsAWindowASwapChainAndADepthSurface) {
  CreateDevice();
  ASSERT_EQ(device->displayOutputs.size, 2u);
  device->OpenDisplayOutput(1);
  const D3D9DisplayOutputRecord& output = device->displayOutputs.data[1];
  ASSERT_NE(output.window, 0u);
  EXPECT_EQ(GetMonitorInfoByIndex(1)->window, output.window);
  ASSERT_NE(output.swapChain, nullptr);
  EXPECT_EQ(output.displayIndex, 1);
  EXPECT_EQ(output.width, 1280);
  EXPECT_EQ(output.presentParams.hDeviceWindow, output.window);
  ASSERT_NE(output.colorSurface, nullptr);
  EXPECT_EQ(output.colorSurface->width, 1280);
  EXPECT_EQ(output.colorSurface->backBuffer, 1);
  ASSERT_NE(output.depthSurface, nullptr);
  EXPECT_NE(static_cast<D3D9RenderSurface*>(output.depthSurface)->surface, nullptr);
  EXPECT_EQ(control->CountCalls("CreateAdditionalSwapChain"), 1);
  // A second open, and a display the table does not have, make nothing.
  device->OpenDisplayOutput(1);
  device->OpenDisplayOutput(2);
  EXPECT_EQ(control->CountCalls("CreateAdditionalSwapChain"), 1);
  // A display already active is not opened again either.
  GetMonitorInfoByIndex(1)->active = 1;
  EXPECT_FALSE(CreateDisplayOutput(device, 1));

  control->ClearLog();
  device->SetActiveDisplay(1);
  EXPECT_EQ(device->boundColors[0], output.colorSurface);
  EXPECT_EQ(control->CountEntries("SetViewport(0, 0, 1280, 720)"), 1);
  PresentDisplayOutputs(device);
  EXPECT_EQ(control->CountCalls("SwapChain::Present"), 1);
  EXPECT_EQ(device->boundColors[0], &device->defaultColor);

  // The reset needs the swap chains gone, and they come back after it.
  int32_t colorBytes, displayBytes, depthBytes, multisample;
  ASSERT_TRUE(CreateOrResetD3D9Device(device, window, 320, 240, 320, 240, 0, false, 0, 0, &colorBytes, &displayBytes,
                                      &depthBytes, &multisample));
  EXPECT_EQ(control->GetLastReset().result, S_OK);
  EXPECT_EQ(control->CountCalls("CreateAdditionalSwapChain"), 1);  // after the log was cleared
  EXPECT_NE(device->displayOutputs.data[1].swapChain, nullptr);
  DestroyDevice();
  EXPECT_EQ(GetMonitorInfoByIndex(1)->window, 0u);
}

}  // namespace
