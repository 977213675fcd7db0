// Render surfaces and their binding, read back from the layer's call log.
#include <algorithm>

#include "foundation/tests/report_capture.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"

namespace {

// Checks how render surfaces are created, bound, cleared and released by comparing the text of
// calls in the layer's log with strings built from the labels of the expected views. A test
// creates its device first, because the helpers go through it, and then usually makes surfaces
// with Color and Depth, which also enter them in a shared list that TearDown releases. Bind turns
// a list of colours and a depth surface into one SetRenderTargets call. Where logged calls are
// compared, the log is cleared just before the step under test, so counts and index 0 lookups see
// only that step.
class D3D11Surfaces : public D3D11Test {
 protected:
  RenderSurface* Color(TextureId texture, int32_t width, uint32_t flags, int32_t samples = 1, int32_t format = 7) {
    RenderSurface* surface = nullptr;
    // The width serves as the height too, so these surfaces are square. The 2 before the format is
    // the argument for which the cube test passes 4.
    EXPECT_TRUE(device->CreateColorSurface(&surface, texture, width, width, samples, 1, 2, format, flags));
    surfaces.push_back(surface);
    return surface;
  }
  RenderSurface* Depth(int32_t width) {
    RenderSurface* surface = nullptr;
    EXPECT_TRUE(device->CreateDepthSurface(&surface, 0, width, width, 1, 2, 2, 0));
    surfaces.push_back(surface);
    return surface;
  }
  void Bind(std::vector<RenderSurface*> colors, RenderSurface* depth) {
    RenderTargetSetup setup{};
    // Slots are filled from 0 without a bounds check, so the list must fit in setup.color. The
    // value-initialised setup leaves the other slots null.
    for (size_t i = 0; i < colors.size(); ++i) setup.color[i] = colors[i];
    setup.colorCount = static_cast<int32_t>(colors.size());
    setup.depth = depth;
    // -1 asks for no particular cube face; the cube test fills a setup of its own to select one.
    setup.cubeFace = -1;
    device->SetRenderTargets(setup);
  }
  void TearDown() override {
    if (device != nullptr) {
      // The surfaces must leave the target set before they are released, because releasing a bound
      // one raises an error report and forces a rebind. The null check covers a test that stopped
      // before it had a device.
      Bind({device->backBufferColor}, device->backBufferDepth);
      for (RenderSurface*& surface : surfaces) device->ReleaseRenderSurface(&surface);
    }
    D3D11Test::TearDown();
  }
  // The cast is unchecked, so only surfaces made by CreateColorSurface may be passed; depth
  // surfaces are cast separately where a test needs their view.
  D3D11ColorSurface& AsColor(RenderSurface* surface) { return *static_cast<D3D11ColorSurface*>(surface); }
  std::vector<RenderSurface*> surfaces;
};

TEST_F(D3D11Surfaces, TheSameTargetsTwiceWithoutForceBindOnce) {
  CreateDevice();
  RenderSurface* color = Color(0, 64, 0);
  RenderSurface* depth = Depth(64);
  control->ClearLog();
  Bind({color}, depth);
  Bind({color}, depth);
  EXPECT_EQ(control->CountCalls("OMSetRenderTargets"), 1);
  // The flags argument is 0, and the view bound is still the one under the linear key:
  // MakeRenderTargetKey(0, 0, 0, true) is 8, the number some later tests write out directly.
  const std::string expected = "OMSetRenderTargets(1," +
                               Label("rtv", FindRenderTargetView(AsColor(color), MakeRenderTargetKey(0, 0, 0, true))) +
                               "," + Label("dsv", static_cast<D3D11DepthSurface*>(depth)->depthView) + ")";
  EXPECT_EQ(Entry(control->FindCall("OMSetRenderTargets", 0)), expected);
  // The statistic follows the calls really made: the repeated bind does not raise it.
  EXPECT_EQ(device->currentStatistics.renderTargetChanges, 1u);
}

TEST_F(D3D11Surfaces, TheSrgbWriteStateChoosesBetweenTheKeyAndItsLinearView) {
  CreateDevice();
  RenderSurface* color = Color(0, 32, 0x4);
  const std::string space = Label("rtv", FindRenderTargetView(AsColor(color), 0));
  const std::string linear = Label("rtv", FindRenderTargetView(AsColor(color), 0 | kRenderTargetKeyLinear));
  // If both keys gave the same view, the two expected strings below would be equal and the test
  // could not tell the write states apart.
  ASSERT_NE(space, linear);
  control->ClearLog();
  device->SetSRGBWrite(false);
  Bind({color}, nullptr);
  // The surface stays the same and only the write state changes, yet a second bind is expected.
  // The check that skips repeated targets must therefore take this state into account.
  device->SetSRGBWrite(true);
  Bind({color}, nullptr);
  ASSERT_EQ(control->CountCalls("OMSetRenderTargets"), 2);
  EXPECT_EQ(Entry(control->FindCall("OMSetRenderTargets", 0)), "OMSetRenderTargets(1," + linear + ",null)");
  EXPECT_EQ(Entry(control->FindCall("OMSetRenderTargets", 1)), "OMSetRenderTargets(1," + space + ",null)");
}

TEST_F(D3D11Surfaces, AnAutoMipTargetGetsItsMipsExactlyWhenItLeavesTheSet) {
  CreateDevice();
  RenderSurface* mipped = Color(NextTextureId(), 64, 0x2 | 0x80);
  RenderSurface* other = Color(0, 64, 0);
  ASSERT_NE(AsColor(mipped).mipShaderView, nullptr);
  // Only mip 0 has target views.
  EXPECT_NE(FindRenderTargetView(AsColor(mipped), MakeRenderTargetKey(0, 0, 0, false)), nullptr);
  EXPECT_EQ(FindRenderTargetView(AsColor(mipped), MakeRenderTargetKey(0, 1, 0, false)), nullptr);
  control->ClearLog();
  Bind({mipped}, nullptr);
  // The surface is still in the set, now beside another one, so its contents may yet change and no
  // mips are due.
  Bind({mipped, other}, nullptr);
  EXPECT_EQ(control->CountCalls("GenerateMips"), 0);
  // This is the step where the surface drops out of the set, and the mips are generated through
  // its separate mipShaderView.
  Bind({other}, nullptr);
  ASSERT_EQ(control->CountCalls("GenerateMips"), 1);
  EXPECT_EQ(Entry(control->FindCall("GenerateMips", 0)),
            "GenerateMips(" + Label("srv", AsColor(mipped).mipShaderView) + ")");
  Bind({mipped}, nullptr);
  // Becoming a target again generates nothing; the count stays at 1 until the surface next leaves.
  EXPECT_EQ(control->CountCalls("GenerateMips"), 1);
}

TEST_F(D3D11Surfaces, AUavInSlotThreeWithTwoColourTargetsBindsSlotsTwoAndThree) {
  CreateDevice();
  RenderSurface* first = Color(0, 16, 0);
  RenderSurface* second = Color(0, 16, 0);
  RenderSurface* random = Color(NextTextureId(), 16, 0x10);
  ASSERT_NE(AsColor(random).uavView, nullptr);
  control->ClearLog();
  // This only records the texture. The single combined call counted below already carries both
  // colour targets, so it comes from the Bind that follows.
  device->SetRandomWriteTexture(3, random);
  EXPECT_TRUE(device->HasRandomWriteTargets());
  Bind({first, second}, nullptr);
  ASSERT_EQ(control->CountCalls("OMSetRenderTargetsAndUnorderedAccessViews"), 1);
  EXPECT_EQ(control->CountCalls("OMSetRenderTargets"), 0);
  // Direct3D 11 numbers render targets and unordered access views in one range. Two colours take
  // slots 0 and 1, so the views start at 2 and number 2: slot 2 is filled with null and slot 3
  // holds the texture.
  const std::string expected = "OMSetRenderTargetsAndUnorderedAccessViews(2," +
                               Label("rtv", FindRenderTargetView(AsColor(first), 8)) + "," +
                               Label("rtv", FindRenderTargetView(AsColor(second), 8)) + ",null,2,2,null," +
                               Label("uav", AsColor(random).uavView) + ")";
  EXPECT_EQ(Entry(control->FindCall("OMSetRenderTargetsAndUnorderedAccessViews", 0)), expected);
  device->ClearRandomWriteTargets();
  EXPECT_FALSE(device->HasRandomWriteTargets());
  // The count was 0 before the clear, so dropping the random write targets has itself bound the
  // colour targets again, through the plain call.
  EXPECT_EQ(control->CountCalls("OMSetRenderTargets"), 1);
}

TEST_F(D3D11Surfaces, ReleasingABoundSurfaceReportsAndBindsTheBackBufferWhoseGetterAnswersTheProxy) {
  CreateDevice();
  RenderSurface* window = Color(0, 128, 0);
  RenderSurface* windowDepth = Depth(128);
  device->SetBackBufferSurfaces(window, windowDepth);
  RenderSurface* color = Color(0, 32, 0);
  Bind({color}, nullptr);
  control->ClearLog();
  ReportCapture reports;
  // The entry is removed first because the release below goes through the local pointer; left in
  // the list, the surface would be released a second time in TearDown.
  surfaces.erase(std::find(surfaces.begin(), surfaces.end(), color));
  device->ReleaseRenderSurface(&color);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags & kReportError, kReportError);
  ASSERT_EQ(control->CountCalls("OMSetRenderTargets"), 1);
  EXPECT_EQ(Entry(control->FindCall("OMSetRenderTargets", 0)),
            "OMSetRenderTargets(1," + Label("rtv", FindRenderTargetView(AsColor(window), 8)) + "," +
                Label("dsv", static_cast<D3D11DepthSurface*>(windowDepth)->depthView) + ")");
  RenderSurface* active = nullptr;
  device->GetActiveColorSurface(&active, 0);
  // The public getters answer with the device's own back buffer objects, while
  // GetActiveColorSurface0 gives the window surface whose view was really bound.
  EXPECT_EQ(active, device->backBufferColor);
  device->GetActiveDepthSurface(&active);
  EXPECT_EQ(active, device->backBufferDepth);
  EXPECT_EQ(GetActiveColorSurface0(), window);
  EXPECT_EQ(device->currentStatistics.renderTargetChanges, 1u);  // the back buffer is not counted
}

TEST_F(D3D11Surfaces, FourSamplesOnATwoSampleFormatMakeATwoSampleTextureAndOneWarning) {
  CreateDevice();
  // The bit number in the mask is the sample count: 1u << 2 allows 2 samples. A request for 4
  // therefore falls back to 2 with a warning instead of failing.
  control->SetSampleCounts(DXGI_FORMAT_R8G8B8A8_TYPELESS, 1u << 2);
  ReportCapture reports;
  RenderSurface* color = Color(0, 64, 0, 4);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  D3D11_TEXTURE2D_DESC desc{};
  static_cast<ID3D11Texture2D*>(AsColor(color).texture)->GetDesc(&desc);
  EXPECT_EQ(desc.SampleDesc.Count, 2u);
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_TYPELESS);
}

TEST_F(D3D11Surfaces, ACubeTargetHasAnAllFacesViewAndOneViewPerFace) {
  CreateDevice();
  RenderSurface* cube = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&cube, NextTextureId(), 32, 32, 1, 1, 4, 0, 0));
  surfaces.push_back(cube);
  for (uint32_t face = 0; face < 6; ++face) {
    EXPECT_NE(FindRenderTargetView(AsColor(cube), MakeRenderTargetKey(face, 0, 0, false)), nullptr) << face;
  }
  // Slice 0xFFFF stands for all faces together, where the loop above looked up the faces one at a
  // time.
  EXPECT_NE(FindRenderTargetView(AsColor(cube), MakeRenderTargetKey(0, 0, 0xFFFF, true)), nullptr);
  // The key packs the face in the low bits, the linear flag as 8, the mip from bit 4 and the slice
  // from bit 8. Here 5, 8, 0x30 and 0x123400 combine to 0x12343D.
  EXPECT_EQ(MakeRenderTargetKey(5, 3, 0x1234, true), 5u | 8u | (3u << 4) | (0x1234u << 8));
  RenderTargetSetup setup{};
  setup.color[0] = cube;
  setup.colorCount = 1;
  setup.cubeFace = 3;
  control->ClearLog();
  device->SetRenderTargets(setup);
  EXPECT_EQ(Entry(control->FindCall("OMSetRenderTargets", 0)),
            "OMSetRenderTargets(1," +
                Label("rtv", FindRenderTargetView(AsColor(cube), MakeRenderTargetKey(3, 0, 0, true))) + ",null)");
}

TEST_F(D3D11Surfaces, ACubeDepthSurfaceBelowLevelTenHasNoStorageAndSucceeds) {
  // The switch and the adapter list must both be in place before CreateDevice, which settles the
  // feature level.
  SetTestCommandLine({"-force-feature-level-9-3"});
  D3D11LayerAdapter adapter{};
  adapter.maxLevel = D3D_FEATURE_LEVEL_9_3;
  adapter.outputCount = 1;
  control->SetAdapters(&adapter, 1);
  CreateDevice();
  RenderSurface* depth = nullptr;
  ASSERT_TRUE(device->CreateDepthSurface(&depth, 0, 32, 32, 1, 4, 2, 0));
  surfaces.push_back(depth);
  EXPECT_EQ(depth->flags & kRenderSurfaceCreationFailed, 0u);
  // A null texture is not a sign of failure here; the creation-failed flag is what tells the two
  // apart.
  EXPECT_EQ(static_cast<D3D11DepthSurface*>(depth)->texture, nullptr);
}

TEST_F(D3D11Surfaces, ATextureBoundAsColourTargetZeroIsBoundAsANullView) {
  CreateDevice();
  const TextureId id = NextTextureId();
  RenderSurface* color = Color(id, 32, 0);
  Bind({color}, nullptr);
  control->ClearLog();
  const TextureBinding binding{0, 0, id};
  device->SetTextures(2, 1, &binding);
  // Direct3D 11 does not allow a resource to be read by a shader while it is an output, so the
  // slot gets null in place of the texture's view.
  EXPECT_EQ(Entry(control->FindCall("PSSetShaderResources", 0)), "PSSetShaderResources(0,1,null)");
  RenderSurface* other = Color(0, 32, 0);
  Bind({other}, nullptr);
  control->ClearLog();
  // With the texture no longer a target, the same binding now yields its real view.
  device->SetTextures(2, 1, &binding);
  EXPECT_EQ(Entry(control->FindCall("PSSetShaderResources", 0)),
            "PSSetShaderResources(0,1," + Label("srv", AsColor(color).shaderView) + ")");
  EXPECT_EQ(control->CountCalls("PSSetSamplers"), 1);
  device->SetTextures(2, 1, &binding);
  EXPECT_EQ(control->CountCalls("PSSetSamplers"), 1);  // unchanged samplers are not bound again
  // Binding the texture as a target takes it out of the stage first.
  control->ClearLog();
  Bind({color}, nullptr);
  // Entry(0) is the first call in the log, whatever its name, so this also proves that the
  // unbinding comes before the target bind.
  EXPECT_EQ(Entry(0), "PSSetShaderResources(0,1,null)");
}

}  // namespace

namespace {

using D3D11DeviceClears = D3D11Surfaces;

TEST_F(D3D11DeviceClears, ClearsReachEveryBoundViewByTheFlagsWithTheDepthReversed) {
  CreateDevice();
  // The expected 0.75 depends on this: with reversed depth the clear value 0.25 becomes 1 - 0.25.
  ASSERT_NE(GetGraphicsCapabilities()->reversedDepth, 0);  // level 11_0
  RenderSurface* first = Color(0, 16, 0);
  RenderSurface* second = Color(0, 16, 0);
  RenderSurface* depth = Depth(16);
  Bind({first, second}, depth);
  control->ClearLog();
  const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  // The flags 7 ask for colour, depth and stencil. Both colour views are cleared, and the depth
  // view gets Direct3D flags 3, which is depth (1) plus stencil (2).
  device->Clear(7, color, 0.25f, 5);
  EXPECT_EQ(control->CountCalls("ClearRenderTargetView"), 2);
  const std::string depthView = Label("dsv", static_cast<D3D11DepthSurface*>(depth)->depthView);
  EXPECT_EQ(Entry(control->FindCall("ClearDepthStencilView", 0)), "ClearDepthStencilView(" + depthView + ",3,0.75,5)");
  EXPECT_EQ(control->CountCalls("Refused"), 0) << Entry(control->FindCall("Refused", 0));
  // Stencil only.
  control->ClearLog();
  // Flag 4 maps to Direct3D's stencil flag 2. The depth value is still converted and passed along,
  // but without the depth flag Direct3D does not use it.
  device->Clear(4, color, 0.25f, 9);
  EXPECT_EQ(control->CountCalls("ClearRenderTargetView"), 0);
  EXPECT_EQ(Entry(control->FindCall("ClearDepthStencilView", 0)), "ClearDepthStencilView(" + depthView + ",2,0.75,9)");
  EXPECT_EQ(control->CountCalls("Refused"), 0) << Entry(control->FindCall("Refused", 0));
}

}  // namespace
