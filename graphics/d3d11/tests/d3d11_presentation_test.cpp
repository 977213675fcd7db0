// Viewports and scissor rectangles (flipped on back-buffer targets), the stereo viewports, and the
// limit on queued frames at each present, read back from the layer's call log.
#include "graphics/d3d11/d3d11_swap_chain.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

// Drives the engine's device through viewport, stereo and present calls and judges it mostly by
// the text and order of the calls the layer logged. A case makes a swap chain, which clears the
// log, acts, then reads entries by name or counts them. The engine's rectangles count rows from
// the bottom and the layer's from the top, so on a back buffer y becomes height - y - rectangle
// height. The derived fixture adds pictures that reach the window through intermediate surfaces.
class D3D11Presentation : public D3D11Test {
 protected:
  // A device with a 100 x 100 swap chain whose back buffer is bound.
  void CreateWithSwapChain() {
    CreateDevice();
    int32_t outputs[4] = {};
    ASSERT_TRUE(ConfigureD3D11SwapChain(*device, 0x77, 100, 100, 100, 100, 60, false, false, 1, 1, outputs));
    // Drops the calls made during setup, so that index 0 in a case is the first call it caused
    // itself.
    control->ClearLog();
  }
  // The index-th entry named name, or "".
  std::string Nth(const char* name, int32_t index) {
    // Starting at -1 makes the first search begin at entry 0, and each later one begins just past
    // the last hit. Index 1 therefore takes two rounds. A negative result means there are too few
    // entries.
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
  // The flipped y is 100 - 10 - 20 = 70; the last two numbers are the depth range.
  EXPECT_EQ(Nth("RSSetViewports", 0), "RSSetViewports(1,0,70,50,20,0,1)");
  RectInt read{};
  device->GetViewport(&read);
  EXPECT_EQ(read.y, 10);
  EXPECT_EQ(read.height, 20);
  device->SetScissorRect(RectInt{5, 0, 10, 30});
  // A scissor is logged by its edges, not its size: left 5, top 100 - 0 - 30 = 70, right 5 + 10 =
  // 15, bottom 100.
  EXPECT_EQ(Nth("RSSetScissorRects", 0), "RSSetScissorRects(1,5,70,15,100)");
  // Setting a rectangle also turns the scissor test on; there is no separate call for it.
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
  // Drops the calls made while the target was bound, so that index 0 is the viewport set next.
  control->ClearLog();
  device->SetViewport(RectInt{0, 10, 50, 20});
  // The same rectangle gave y = 70 on the back buffer; here it stays 10.
  EXPECT_EQ(Nth("RSSetViewports", 0), "RSSetViewports(1,0,10,50,20,0,1)");
  // The back buffer is bound again before the surface is released, so the device is not left with
  // a released target.
  setup.color[0] = device->backBufferColor;
  setup.depth = device->backBufferDepth;
  device->SetRenderTargets(setup);
  device->ReleaseRenderSurface(&color);
}

TEST_F(D3D11Presentation, EyeViewportsReplaceTheViewportOnlyInStereo) {
  CreateWithSwapChain();
  device->SetStereoEyeViewport(0, RectInt{0, 0, 50, 100});
  device->SetStereoEyeViewport(1, RectInt{50, 0, 50, 100});
  // Outside stereo the eye rectangles are only stored, and nothing reaches the context.
  EXPECT_EQ(control->CountCalls("RSSetViewports"), 0);
  RectInt read{};
  device->GetStereoEyeViewport(&read, 1);
  EXPECT_EQ(read.x, 50);
  device->SetViewport(RectInt{0, 0, 100, 100});
  device->SetStereoEnabled(true);
  // Entering stereo selects eye 0.
  EXPECT_EQ(device->currentEye, 0);
  control->ClearLog();
  device->SetViewport(RectInt{0, 10, 20, 20});
  // In stereo a device viewport is remembered but not bound, as the last check of this case shows.
  EXPECT_EQ(control->CountCalls("RSSetViewports"), 0);
  device->SwitchStereoEye(1);
  // Eye 1's rectangle fills the height, so flipping leaves its y at 100 - 0 - 100 = 0.
  EXPECT_EQ(Nth("RSSetViewports", 0), "RSSetViewports(1,50,0,50,100,0,1)");
  device->SetStereoEnabled(false);
  // The eyes are 0 and 1; 2 stands for no eye.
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
  // Two frames are within the limit of two, so neither present has polled.
  EXPECT_EQ(control->CountCalls("GetData"), 0);
  const std::string firstEnd = Nth("End", 0);
  ASSERT_FALSE(firstEnd.empty());
  // The entry reads End(label). Skipping the four characters of "End(" and leaving off the closing
  // bracket takes five from the length.
  const std::string firstQuery = firstEnd.substr(4, firstEnd.size() - 5);
  device->PresentFrameDefault();
  // Three polls answered "not yet", the fourth "done"; then the query is gone.
  EXPECT_EQ(control->CountCalls("GetData"), 4);
  EXPECT_EQ(Nth("GetData", 0), "GetData(" + firstQuery + ",0,0x0)");
  // Three presents ended three queries and the first has been waited for, which leaves two.
  EXPECT_EQ(device->pendingFrameQueries.size, 2u);
  EXPECT_EQ(device->frameIndex, 0);  // a ring of one
}

TEST_F(D3D11Presentation, NoQueuedFramesWaitsForTheFrameJustPresented) {
  CreateWithSwapChain();
  // With a limit of zero each present waits for its own query, so none is left pending afterwards.
  device->SetMaxQueuedFrames(0);
  device->PresentFrameDefault();
  const std::string end = Nth("End", 0);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(Nth("GetData", 0), "GetData(" + end.substr(4, end.size() - 5) + ",0,0x0)");
  EXPECT_EQ(device->pendingFrameQueries.size, 0u);
}

TEST_F(D3D11Presentation, ANegativeLimitCreatesNoQuery) {
  CreateWithSwapChain();
  // A negative limit turns the waiting off altogether: the presents go through without a query
  // being made.
  device->SetMaxQueuedFrames(-1);
  for (int i = 0; i < 3; ++i) device->PresentFrameDefault();
  EXPECT_EQ(control->CountCalls("Present"), 3);
  EXPECT_EQ(control->CountCalls("CreateQuery"), 0);
}

TEST_F(D3D11Presentation, AQueryThatNeverSignalsIsDroppedAfterTheLimit) {
  // Far more polls than the device will make, so only its own limit can end the wait.
  control->SetQueryPolls(1 << 30);
  CreateWithSwapChain();
  device->SetMaxQueuedFrames(0);
  device->PresentFrameDefault();
  EXPECT_EQ(control->CountCalls("GetData"), D3D11RenderDevice::kLatencyPolls);
  // The query is removed although it never signalled, so the next present does not wait for it
  // again.
  EXPECT_EQ(device->pendingFrameQueries.size, 0u);
}

// Finishing the GPU's work flushes, ends a new event query and polls it until it signals; one that
// never signals is given up after 2,000 polls.
TEST_F(D3D11Presentation, FinishingTheGpuWorkWaitsForAnEventQuery) {
  control->SetQueryPolls(3);
  CreateWithSwapChain();
  control->ClearLog();
  device->FinishGpuWork();
  EXPECT_EQ(Nth("Flush", 0), "Flush()");
  EXPECT_LT(control->FindCall("Flush", 0), control->FindCall("End", 0)) << "flushed before the query ends";
  EXPECT_EQ(control->CountCalls("GetData"), 4) << "three answers of not yet, then done";
  control->SetQueryPolls(1 << 30);
  control->ClearLog();
  device->FinishGpuWork();
  EXPECT_EQ(control->CountCalls("GetData"), 2000);
}

TEST_F(D3D11Presentation, TheLayersCountsAreLoggedWhenTheyChange) {
  CreateWithSwapChain();
  control->BeginFrame();
  // Must exist before the first present, since it is to collect the lines logged from here on.
  LogLineCapture lines;
  const float color[4] = {0.2f, 0.3f, 0.5f, 1.0f};
  device->Clear(1, color, 1.0f, 0);
  device->PresentFrameDefault();
  device->PresentFrameDefault();
  device->PresentFrameDefault();
  EXPECT_EQ(lines.CountContaining("Direct3D 11 layer: frame 1: 0 draws (0 rejected), 1 clears, 0 copies, 0 hazards"),
            1u);
  // Frame 1 had one clear and frame 2 none, so both are logged. Frame 3 has the same counts as
  // frame 2 and adds no line, which makes two in all.
  EXPECT_EQ(lines.CountContaining("Direct3D 11 layer: frame 2: 0 draws (0 rejected), 0 clears"), 1u);
  EXPECT_EQ(lines.CountContaining("Direct3D 11 layer: frame"), 2u);
  EXPECT_EQ(control->GetLastFrameCounters().clears, 0);
}

}  // namespace

namespace {

// Sets up swap chains that need an intermediate picture. The cases then follow that picture
// through the log by the labels of its surfaces.
class D3D11PresentBlit : public D3D11Presentation {
 protected:
  // A 64 x 48 window showing a 32 x 24 picture of samples samples (intermediate surfaces).
  void CreateWithIntermediates(int32_t samples) {
    CreateDevice();
    int32_t outputs[4] = {};
    ASSERT_TRUE(ConfigureD3D11SwapChain(*device, 0x77, 64, 48, 32, 24, 60, false, false, 1, samples, outputs));
    // The cases look into the intermediate surfaces, so there is no point in going on without
    // them.
    ASSERT_TRUE(GetD3D11Globals().useIntermediate);
    control->ClearLog();
  }
  std::string ViewLabel(ID3D11View* view) { return Label("srv", view); }
};

TEST_F(D3D11PresentBlit, TheRenderSurfaceIsDrawnIntoTheSwapChainBufferBeforeThePresent) {
  CreateWithIntermediates(1);
  D3D11BackBufferSurfaces& surfaces = GetD3D11BackBufferSurfaces();
  const int32_t mask = 0x9;
  // A mask makes the device draw the picture into the window; a null pointer, as in the next case,
  // presents without drawing.
  device->PresentFrame(&mask);
  const int32_t target = control->FindCall("OMSetRenderTargets", 0);
  const int32_t draw = control->FindCall("DrawIndexed", 0);
  const int32_t present = control->FindCall("Present", 0);
  ASSERT_GE(target, 0);
  ASSERT_GE(draw, 0);
  ASSERT_GE(present, 0);
  // FindCall returns log positions, so comparing them proves the order: bind the window's buffer,
  // draw, present.
  EXPECT_LT(target, draw);
  EXPECT_LT(draw, present);
  // Into the window's buffer, over the whole window (the display manager gives no rectangle here),
  // sampling the render surface; nothing refused.
  const D3D11ColorSurface& window = surfaces.windowSurfaces[0];
  // Either of the window's two target views will do. The comma after the label keeps a label
  // ending in #1 from matching one ending in #12.
  const bool intoWindow = Entry(target).find(Label("rtv", window.targetViews[0].view) + ",") != std::string::npos ||
                          Entry(target).find(Label("rtv", window.targetViews[1].view) + ",") != std::string::npos;
  EXPECT_TRUE(intoWindow) << Entry(target);
  EXPECT_NE(control->FindCall("RSSetViewports", target), -1);
  // The search starts at the target's entry, so a viewport set before the binding is not mistaken
  // for this one.
  EXPECT_NE(Entry(control->FindCall("RSSetViewports", target)).find("0,0,64,48"), std::string::npos);
  EXPECT_NE(Nth("PSSetShaderResources", 0).find(ViewLabel(surfaces.renderSurfaces[0].shaderView)), std::string::npos)
      << Nth("PSSetShaderResources", 0);
  // Read after the present, so the counters are those of the frame that held the draw.
  EXPECT_EQ(control->GetLastFrameCounters().rejectedDraws, 0) << control->GetRejectedDraw(0);
  EXPECT_EQ(control->GetLastFrameCounters().draws, 1);
}

TEST_F(D3D11PresentBlit, NoMaskPresentsWithoutABlitAndAMultisampledPictureIsResolvedFirst) {
  CreateWithIntermediates(4);
  device->PresentFrame(nullptr);
  EXPECT_EQ(control->CountCalls("ResolveSubresource"), 0);
  EXPECT_EQ(control->GetLastFrameCounters().draws, 0);
  EXPECT_EQ(control->CountCalls("Present"), 1);
  // The second present is judged on its own, without the first one's calls.
  control->ClearLog();
  D3D11BackBufferSurfaces& surfaces = GetD3D11BackBufferSurfaces();
  const int32_t mask = 0x9;
  device->PresentFrame(&mask);
  const int32_t resolve = control->FindCall("ResolveSubresource", 0);
  ASSERT_GE(resolve, 0);
  // A picture of four samples is first resolved into the resolve surface, and the draw then
  // samples that one instead of the render surface.
  EXPECT_NE(Entry(resolve).find(Label("tex2d", surfaces.resolveSurface.texture)), std::string::npos) << Entry(resolve);
  EXPECT_NE(Nth("PSSetShaderResources", 0).find(ViewLabel(surfaces.resolveSurface.shaderView)), std::string::npos)
      << Nth("PSSetShaderResources", 0);
  EXPECT_LT(resolve, control->FindCall("DrawIndexed", 0));
  EXPECT_EQ(control->GetLastFrameCounters().draws, 1);
}

TEST_F(D3D11PresentBlit, MultisampledStereoViewsResolveStraightIntoTheirSlicesOfTheSwapChain) {
  // Set before the device and swap chain are made, so that stereo is already allowed in a window
  // when they ask for it.
  control->SetWindowedStereo(true);
  CreateDevice();
  int32_t outputs[4] = {};
  // Picture and window have the same size here, so the samples have to be resolved but nothing has
  // to be scaled.
  ASSERT_TRUE(ConfigureD3D11SwapChain(*device, 0x77, 64, 48, 64, 48, 60, false, true, 1, 4, outputs));
  control->ClearLog();
  const int32_t mask = 0x9;
  device->PresentFrame(&mask);
  const std::string chain = Label("tex2d", GetD3D11BackBufferSurfaces().windowSurfaces[0].texture);
  // rfind from position 0 can match only at the start, so a result of 0 means the entry begins
  // with this text. The number after the label is the slice written: 0 for the first view, 1 for
  // the second.
  EXPECT_EQ(Nth("ResolveSubresource", 0).rfind("ResolveSubresource(" + chain + ",0,", 0), 0u)
      << Nth("ResolveSubresource", 0);
  EXPECT_EQ(Nth("ResolveSubresource", 1).rfind("ResolveSubresource(" + chain + ",1,", 0), 0u)
      << Nth("ResolveSubresource", 1);
  EXPECT_EQ(control->CountCalls("Refused"), 0);
  // The resolves already write the swap chain, so no blit follows.
  EXPECT_EQ(control->GetLastFrameCounters().draws, 0);
}

}  // namespace
