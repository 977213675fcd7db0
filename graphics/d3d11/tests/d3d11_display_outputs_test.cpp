// Outputs on further monitors over a faked monitor table, with real windows on the virtual X server
// each case runs on: a window, a swap chain, the colour record of its buffer and a depth surface per
// opened display, bound as the active display, presented with the frame and closed with the device;
// every refused open leaves nothing behind.
#include <cstring>

#include "app/window/monitor_table.h"
#include "graphics/d3d11/d3d11_display_outputs.h"
#include "graphics/d3d11/d3d11_swap_chain.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "platform/window/os_window.h"

namespace {

class D3D11DisplayOutputs : public D3D11Test {
 protected:
  void SetUp() override {
    D3D11Test::SetUp();
    // Three monitors; the layer's one adapter has two outputs, so display 2 has none.
    D3D11LayerAdapter adapter{};
    const char* name = "Layer Adapter";
    for (int i = 0; name[i] != 0; ++i) adapter.name[i] = static_cast<char16_t>(name[i]);
    adapter.vendorId = 0x1AF4;
    adapter.dedicatedVideoBytes = 1024ull << 20;
    adapter.luid = LUID{0x1234, 0};
    adapter.outputCount = 2;
    adapter.maxLevel = D3D_FEATURE_LEVEL_11_0;
    control->SetAdapters(&adapter, 1);
    OsDisplayAdapter displays[3] = {{"main", true, true}, {"second", true, true}, {"third", true, true}};
    OsMonitor monitors[3] = {{"main", 0, 0, 640, 480}, {"second", 640, 0, 960, 240}, {"third", 960, 0, 1160, 100}};
    BuildMonitorTable(displays, 3, monitors, 3);
  }
  void TearDown() override {
    D3D11Test::TearDown();
    OsDisplayAdapter display{"main", true, true};
    OsMonitor monitor{"main", 0, 0, 1920, 1080};
    BuildMonitorTable(&display, 1, &monitor, 1);
  }
};

TEST_F(D3D11DisplayOutputs, AnOpenedDisplayGetsAWindowASwapChainAndADepthSurfaceAndIsPresented) {
  CreateDevice();
  ASSERT_EQ(device->displayOutputs.size, 3u);
  device->OpenDisplayOutput(1);
  const D3D11DisplayOutputRecord& output = device->displayOutputs.data[1];
  ASSERT_NE(output.window, 0u);
  EXPECT_EQ(static_cast<DXGI_WINDOW>(GetMonitorInfoByIndex(1)->window), output.window);
  EXPECT_EQ(output.displayIndex, 1);
  EXPECT_EQ(output.width, 320);
  EXPECT_EQ(output.height, 240);
  ASSERT_NE(output.swapChain, nullptr);
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(output.swapChain->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 320u);
  EXPECT_EQ(desc.BufferDesc.Height, 240u);
  EXPECT_EQ(desc.BufferCount, 1u);
  EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_DISCARD);
  EXPECT_EQ(desc.OutputWindow, output.window);
  EXPECT_EQ(desc.Windowed, 1);
  EXPECT_EQ(control->FindCall("MakeWindowAssociation", 0) >= 0, true);
  ASSERT_NE(output.colorSurface, nullptr);
  EXPECT_EQ(output.colorSurface->width, 320);
  EXPECT_EQ(output.colorSurface->backBuffer, 1);
  EXPECT_EQ(output.colorSurface->targetViewCount, 2);
  ASSERT_NE(output.depthSurface, nullptr);
  EXPECT_EQ(output.depthSurface->width, 320);

  // The active display binds the output's views over its whole size; display 0 the back buffer.
  control->ClearLog();
  device->SetActiveDisplay(1);
  const int32_t bound = control->FindCall("OMSetRenderTargets", 0);
  ASSERT_GE(bound, 0);
  // Without sRGB writes the linear view (the second of the record's two) is the one bound.
  EXPECT_NE(Entry(bound).find(Label("rtv", output.colorSurface->targetViews[1].view) + ","), std::string::npos)
      << Entry(bound);
  RectInt viewport{};
  device->GetViewport(&viewport);
  EXPECT_EQ(viewport.width, 320);
  EXPECT_EQ(viewport.height, 240);
  device->SetActiveDisplay(0);

  // The frame presents the output (and then the back buffer of view 0 is the target again).
  control->ClearLog();
  device->PresentFrameDefault();
  EXPECT_EQ(control->CountCalls("Present"), 1);
  const uint8_t* image = nullptr;
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(control->GetPresentedImage(output.swapChain, &image, &width, &height));
  EXPECT_EQ(width, 320u);

  // Destruction closes it: the window goes from the monitor record and no layer object stays.
  DestroyDevice();
  EXPECT_EQ(GetMonitorInfoByIndex(1)->window, 0u);
}

TEST_F(D3D11DisplayOutputs, RefusedOpensLeaveNoWindowSwapChainOrSurfaceBehind) {
  CreateDevice();
  const int32_t liveBefore = control->GetLiveObjects();
  struct Case {
    const char* what;
    int32_t display;
    void (*prepare)();
  } cases[] = {
      {"the primary monitor", 0, nullptr},
      {"no such monitor", 3, nullptr},
      {"a monitor not attached", 1, [] { GetMonitorInfoByIndex(1)->attached = 0; }},
      {"beyond the outputs of every adapter", 2, nullptr},
  };
  for (const Case& c : cases) {
    if (c.prepare != nullptr) c.prepare();
    EXPECT_FALSE(OpenDisplayOutput(device->displayOutputs, *device, c.display)) << c.what;
    for (const D3D11DisplayOutputRecord& output : device->displayOutputs) {
      EXPECT_EQ(output.window, 0u) << c.what;
      EXPECT_EQ(output.swapChain, nullptr) << c.what;
      EXPECT_EQ(output.colorSurface, nullptr) << c.what;
      EXPECT_EQ(output.depthSurface, nullptr) << c.what;
    }
    if (MonitorRecord* monitor = GetMonitorInfoByIndex(c.display)) { EXPECT_EQ(monitor->window, 0u) << c.what; }
    EXPECT_EQ(control->GetLiveObjects(), liveBefore) << c.what;
  }
  EXPECT_EQ(control->CountCalls("CreateSwapChain"), 0);
  // A swap chain whose buffer cannot be made releases the window made for it.
  GetMonitorInfoByIndex(1)->attached = 1;
  control->FailCreations(1);
  EXPECT_FALSE(OpenDisplayOutput(device->displayOutputs, *device, 1));
  EXPECT_EQ(device->displayOutputs.data[1].window, 0u);
  EXPECT_EQ(GetMonitorInfoByIndex(1)->window, 0u);
  EXPECT_EQ(control->GetLiveObjects(), liveBefore);
  // Opened once, a second open is refused.
  EXPECT_TRUE(OpenDisplayOutput(device->displayOutputs, *device, 1));
  EXPECT_FALSE(OpenDisplayOutput(device->displayOutputs, *device, 1));
  EXPECT_EQ(control->CountCalls("CreateSwapChain"), 2);
  EXPECT_FALSE(ActivateDisplayOutput(device->displayOutputs, *device, 2));
  EXPECT_TRUE(ActivateDisplayOutput(device->displayOutputs, *device, 1));
  CloseDisplayOutputs(device->displayOutputs, *device);
  EXPECT_EQ(device->displayOutputs.data[1].swapChain, nullptr);
  EXPECT_EQ(control->GetLiveObjects(), liveBefore);
}

TEST_F(D3D11DisplayOutputs, ActivatingADisplayThroughTheMonitorTableOpensItsOutputOnTheLiveDevice) {
  EXPECT_FALSE(OpenD3D11DisplayOutput(1));  // no device yet
  CreateDevice();
  DisplayActivationServices services{};
  services.enterMultiDisplayMode = [] { return true; };
  services.activateDisplayOutput = &OpenD3D11DisplayOutput;
  SetDisplayActivationServices(services);
  EXPECT_TRUE(ActivateDisplay(1, 0, 0, 0));
  EXPECT_TRUE(IsDisplayActive(1));
  EXPECT_NE(device->displayOutputs.data[1].swapChain, nullptr);
  // Display 2 has no output on any adapter: activation goes through, the display stays inactive.
  EXPECT_TRUE(ActivateDisplay(2, 0, 0, 0));
  EXPECT_FALSE(IsDisplayActive(2));
  SetDisplayActivationServices({});
}

// What a window shows at a point as 0xRRGGBB; 0xFFFFFFFF when it cannot be read.
uint32_t WindowPixel(DXGI_WINDOW window, int32_t x, int32_t y) {
  uint32_t rgb = 0;
  return ReadOsWindowPixel(static_cast<OsWindow>(window), x, y, &rgb) ? rgb : 0xFFFFFFFFu;
}

TEST_F(D3D11DisplayOutputs, PresentsAreShownInTheRealWindowsOfTheSwapChainAndOfAnOutput) {
  const OsWindow window = CreateOsWindow(0, 0, 64, 48, 0, 0, "presenter");
  ASSERT_NE(window, 0u);
  ShowOsWindow(window, true);
  FlushOsWindows();
  CreateDevice();
  int32_t outputs[4] = {};
  ASSERT_TRUE(ConfigureD3D11SwapChain(*device, static_cast<DXGI_WINDOW>(window), 64, 48, 64, 48, 60, false, false, 0,
                                      1, outputs));
  BindBackBufferOfView(*device, 0);
  // 0.2, 0.4 and 0.6 of 255, rounded: 51, 102, 153.
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  device->Clear(1, clear, 1.0f, 0);
  device->OpenDisplayOutput(1);
  ASSERT_TRUE(ActivateDisplayOutput(device->displayOutputs, *device, 1));
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  device->Clear(1, red, 1.0f, 0);
  device->SetActiveDisplay(0);
  device->PresentFrameDefault();
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}, {31, 20}}) {
    EXPECT_EQ(WindowPixel(window, x, y), 0x336699u) << x << "," << y;
  }
  const DXGI_WINDOW second = device->displayOutputs.data[1].window;
  EXPECT_EQ(WindowPixel(second, 0, 0), 0xFF0000u);
  EXPECT_EQ(WindowPixel(second, 319, 239), 0xFF0000u);
  DestroyDevice();
  DestroyOsWindow(window);
}

}  // namespace
