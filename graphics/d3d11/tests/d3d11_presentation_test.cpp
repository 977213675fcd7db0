// Viewports and scissor rectangles (flipped on back-buffer targets), the stereo viewports, and the
// limit on queued frames at each present, read back from the layer's call log.
#include "graphics/d3d11/d3d11_swap_chain.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

class D3D11Presentation : public D3D11Test {
 protected:
  // A device with a 100 x 100 swap chain whose back buffer is bound.
  void CreateWithSwapChain() {
    CreateDevice();
    int32_t outputs[4] = {};
    ASSERT_TRUE(ConfigureD3D11SwapChain(*device, 0x77, 100, 100, 100, 100, 60, false, false, 1, 1, outputs));
    control->ClearLog();
  }
  // The index-th entry named name, or "".
  std::string Nth(const char* name, int32_t index) {
    int32_t at = -1;
    for (int32_t i = 0; i <= index; ++i) {
      at = control->FindCall(name, at + 1);
      if (at < 0) return "";
    }
    return Entry(at);
  }
};

TEST_F(D3D11Presentation, ABackBufferViewportIsFlippedAndReadBackUnflipped) {
  CreateWithSwapChain();
  device->SetViewport(RectInt{0, 10, 50, 20});
  EXPECT_EQ(Nth("RSSetViewports", 0), "RSSetViewports(1,0,70,50,20,0,1)");
  RectInt read{};
  device->GetViewport(&read);
  EXPECT_EQ(read.y, 10);
  EXPECT_EQ(read.height, 20);
  device->SetScissorRect(RectInt{5, 0, 10, 30});
  EXPECT_EQ(Nth("RSSetScissorRects", 0), "RSSetScissorRects(1,5,70,15,100)");
  EXPECT_TRUE(device->IsScissorEnabled());
  device->GetScissorRect(&read);
  EXPECT_EQ(read.y, 0);
  device->DisableScissor();
  EXPECT_FALSE(device->IsScissorEnabled());
}

TEST_F(D3D11Presentation, ATextureTargetKeepsTheRectangle) {
  CreateWithSwapChain();
  RenderSurface* color = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&color, 0, 64, 64, 1, 1, 2, 7, 0));
  RenderTargetSetup setup{};
  setup.color[0] = color;
  setup.colorCount = 1;
  setup.cubeFace = -1;
  device->SetRenderTargets(setup);
  control->ClearLog();
  device->SetViewport(RectInt{0, 10, 50, 20});
  EXPECT_EQ(Nth("RSSetViewports", 0), "RSSetViewports(1,0,10,50,20,0,1)");
  setup.color[0] = device->backBufferColor;
  setup.depth = device->backBufferDepth;
  device->SetRenderTargets(setup);
  device->ReleaseRenderSurface(&color);
}

TEST_F(D3D11Presentation, EyeViewportsReplaceTheViewportOnlyInStereo) {
  CreateWithSwapChain();
  device->SetStereoEyeViewport(0, RectInt{0, 0, 50, 100});
  device->SetStereoEyeViewport(1, RectInt{50, 0, 50, 100});
  EXPECT_EQ(control->CountCalls("RSSetViewports"), 0);
  RectInt read{};
  device->GetStereoEyeViewport(&read, 1);
  EXPECT_EQ(read.x, 50);
  device->SetViewport(RectInt{0, 0, 100, 100});
  device->SetStereoEnabled(true);
  EXPECT_EQ(device->currentEye, 0);
  control->ClearLog();
  device->SetViewport(RectInt{0, 10, 20, 20});
  EXPECT_EQ(control->CountCalls("RSSetViewports"), 0);
  device->SwitchStereoEye(1);
  EXPECT_EQ(Nth("RSSetViewports", 0), "RSSetViewports(1,50,0,50,100,0,1)");
  device->SetStereoEnabled(false);
  EXPECT_EQ(device->currentEye, 2);
  // Leaving stereo binds the last device viewport: {0, 10, 20, 20} flipped on 100 rows.
  EXPECT_EQ(Nth("RSSetViewports", 1), "RSSetViewports(1,0,70,20,20,0,1)");
}

TEST_F(D3D11Presentation, TheThirdPresentWaitsForTheFirstFramesQuery) {
  control->SetQueryPolls(3);
  CreateWithSwapChain();
  device->SetMaxQueuedFrames(2);
  device->PresentFrameDefault();
  device->PresentFrameDefault();
  EXPECT_EQ(control->CountCalls("GetData"), 0);
  const std::string firstEnd = Nth("End", 0);
  ASSERT_FALSE(firstEnd.empty());
  const std::string firstQuery = firstEnd.substr(4, firstEnd.size() - 5);
  device->PresentFrameDefault();
  // Three polls answered "not yet", the fourth "done"; then the query is gone.
  EXPECT_EQ(control->CountCalls("GetData"), 4);
  EXPECT_EQ(Nth("GetData", 0), "GetData(" + firstQuery + ",0,0x0)");
  EXPECT_EQ(device->pendingFrameQueries.size, 2u);
  EXPECT_EQ(device->frameIndex, 0);  // a ring of one
}

TEST_F(D3D11Presentation, NoQueuedFramesWaitsForTheFrameJustPresented) {
  CreateWithSwapChain();
  device->SetMaxQueuedFrames(0);
  device->PresentFrameDefault();
  const std::string end = Nth("End", 0);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(Nth("GetData", 0), "GetData(" + end.substr(4, end.size() - 5) + ",0,0x0)");
  EXPECT_EQ(device->pendingFrameQueries.size, 0u);
}

TEST_F(D3D11Presentation, ANegativeLimitCreatesNoQuery) {
  CreateWithSwapChain();
  device->SetMaxQueuedFrames(-1);
  for (int i = 0; i < 3; ++i) device->PresentFrameDefault();
  EXPECT_EQ(control->CountCalls("Present"), 3);
  EXPECT_EQ(control->CountCalls("CreateQuery"), 0);
}

TEST_F(D3D11Presentation, AQueryThatNeverSignalsIsDroppedAfterTheLimit) {
  control->SetQueryPolls(1 << 30);
  CreateWithSwapChain();
  device->SetMaxQueuedFrames(0);
  device->PresentFrameDefault();
  EXPECT_EQ(control->CountCalls("GetData"), D3D11RenderDevice::kLatencyPolls);
  EXPECT_EQ(device->pendingFrameQueries.size, 0u);
}

TEST_F(D3D11Presentation, TheLayersCountsAreLoggedWhenTheyChange) {
  CreateWithSwapChain();
  control->BeginFrame();
  LogLineCapture lines;
  const float color[4] = {0.2f, 0.3f, 0.5f, 1.0f};
  device->Clear(1, color, 1.0f, 0);
  device->PresentFrameDefault();
  device->PresentFrameDefault();
  device->PresentFrameDefault();
  EXPECT_EQ(lines.CountContaining("Direct3D 11 layer: frame 1: 0 draws (0 rejected), 1 clears, 0 copies, 0 hazards"),
            1u);
  EXPECT_EQ(lines.CountContaining("Direct3D 11 layer: frame 2: 0 draws (0 rejected), 0 clears"), 1u);
  EXPECT_EQ(lines.CountContaining("Direct3D 11 layer: frame"), 2u);
  EXPECT_EQ(control->GetLastFrameCounters().clears, 0);
}

}  // namespace
