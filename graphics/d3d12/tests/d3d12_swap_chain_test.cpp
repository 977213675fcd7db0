// The main window's swap chain on a real X window (each case on a virtual server of its own): the
// screen mode that makes it, a cleared and presented back buffer read back from the window, the
// back-buffer index, present flags, sample counts and the resolve, resizes, the software adapter's
// refusal of full screen, a failed depth texture and shutdown; display windows over an injected
// table of two monitors.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_screen_mode.h"
#include "graphics/d3d12/d3d12_swap_chain.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"
#include "graphics/device/quality_preset_query.h"
#include "platform/window/os_window.h"
#include "app/window/monitor_table.h"
#include "objects/interfaces/global_slots.h"

namespace {

// Two monitors side by side; the main window is on the first.
int32_t QueryTwoMonitors(OsDisplayAdapter* adapters, OsMonitor* monitors, int32_t capacity) {
  // Too little room gives no monitors at all, not a cut-off list.
  if (capacity < 2) return 0;
  adapters[0] = OsDisplayAdapter{"main", true, true};
  adapters[1] = OsDisplayAdapter{"second", true, true};
  monitors[0] = OsMonitor{"main", 0, 0, 640, 480};
  // The last four numbers are left, top, right and bottom. The second monitor runs from x 640 to
  // 960 and is therefore 320 by 240, the size its display window is checked for below.
  monitors[1] = OsMonitor{"second", 640, 0, 960, 240};
  return 2;
}

constexpr uint32_t kClearRgb = (64u << 16) | (128u << 8) | 191u;  // (0.25, 0.5, 0.75) as bytes

// Runs each case once for each threading mode. The device owns the swap chain, so swapChain is
// good only as long as the device it came from.
class D3D12SwapChains : public D3D12Test, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    // Set before the device is made, so that bring-up already runs in the mode under test.
    GetGraphicsOptions().threadingMode = GetParam();
    control->SetRecording(true);
    window = CreateOsWindow(0, 0, 320, 240, 0, 0, "swap chain test");
    ASSERT_NE(window, 0u);
    ShowOsWindow(window, true);
    // Sends the window requests on before a device and its swap chain build on the window.
    FlushOsWindows();
    device = static_cast<D3D12RenderDevice*>(CreateD3D12Device());
    ASSERT_NE(device, nullptr);
    swapChain = device->GetMainSwapChain();
    ASSERT_NE(swapChain, nullptr);
  }
  // The device goes before the window its swap chain presents to. The threading mode is a global
  // option and is put back for later tests.
  void TearDown() override {
    DestroyDevice();
    // GoogleTest runs TearDown even after a failed ASSERT in SetUp, so there may be no window yet.
    if (window != 0) DestroyOsWindow(window);
    GetGraphicsOptions().threadingMode = kThreadingAutomatic;
    D3D12Test::TearDown();
  }
  void DestroyDevice() {
    // Tests may destroy the device themselves, and TearDown then comes here again and finds null.
    if (device == nullptr) return;
    DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
    device = nullptr;
  }

  // Applies a mode with equal window and render sizes and returns whether it was accepted. The
  // four outputs are checked on each call, so a refused mode has to fill them in as well.
  bool ScreenMode(int32_t width, int32_t height, bool fullScreen, uint32_t sync, int32_t antiAliasing) {
    // The -1 values make an output that was not written fail its check.
    int32_t results[4] = {-1, -1, -1, -1};
    const bool applied = SetD3D12ScreenMode(window, width, height, width, height, 60, fullScreen, false, sync,
                                            antiAliasing, &results[0], &results[1], &results[2], &results[3]);
    EXPECT_EQ(results[0], 4);
    EXPECT_EQ(results[1], 4);
    EXPECT_EQ(results[2], 4);
    EXPECT_EQ(results[3], 0);
    return applied;
  }

  // Clears the current back buffer on the device's context to the test colour.
  void ClearBackBuffer() {
    ID3D12Device* d3d = GetD3D12Device();
    // One render-target descriptor, made for this clear alone, so the swap chain's own views are
    // not involved.
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ID3D12DescriptorHeap* heap = nullptr;
    ASSERT_TRUE(D3D12Succeeded(d3d->CreateDescriptorHeap(&heapDesc, IID_ID3D12DescriptorHeap,
                                                         reinterpret_cast<void**>(&heap))));
    D3D12_CPU_DESCRIPTOR_HANDLE handle{};
    heap->GetCPUDescriptorHandleForHeapStart(&handle);
    ID3D12Resource* backBuffer = swapChain->backBuffers[swapChain->backBufferIndex];
    // Without a description the view takes the buffer's own R8G8B8A8_UNORM format, so the clear
    // values are stored unchanged. An sRGB view would encode them, and 0.25 would be stored as
    // about 137 instead of 64.
    d3d->CreateRenderTargetView(backBuffer, nullptr, handle);
    D3D12CommandContext* context = device->currentContext;
    ASSERT_NE(context, nullptr);
    // The clear needs the buffer in the render-target state. Going through the context also keeps
    // its state tracking right for the present that follows.
    context->TransitionResource(backBuffer, D3D12_RESOURCE_STATE_RENDER_TARGET);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    context->GetList()->ClearRenderTargetView(handle, colour, 0, nullptr);
    // The heap's reference passes to the device here, so the test does not release it.
    device->ReleaseWhenRetired(heap);
  }

  // Waits (generously) until the window shows rgb at (x, y).
  bool WindowShows(int32_t x, int32_t y, uint32_t rgb) {
    uint32_t seen = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A present reaches the window some time after PresentFrame returns, so the pixel is read
    // again every 5 ms until it matches or 20 seconds have passed.
    while (std::chrono::steady_clock::now() < limit) {
      FlushOsWindows();
      if (ReadOsWindowPixel(window, x, y, &seen) && seen == rgb) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The failure is added here with the last pixel read. The coordinates are printed before the
    // switch to hexadecimal and stay decimal, while the clear colour would read 4080bf.
    ADD_FAILURE() << "(" << x << ", " << y << ") shows " << std::hex << seen;
    return false;
  }

  // The worker ran everything handed to it and the GPU finished it (the layer saw every present).
  void Settle() { device->FinishGpuWork(); }
  int32_t LogCount(const char* name) {
    int32_t count = 0;
    // FindCall gives a negative index when no entry is left. Starting again one past each hit
    // keeps an entry from being counted twice.
    for (int32_t at = control->FindCall(name, 0); at >= 0; at = control->FindCall(name, at + 1)) ++count;
    return count;
  }
  // The whole entry has to match, arguments included. LoggedPrefix is for calls whose later
  // arguments do not matter.
  bool Logged(const std::string& entry) {
    for (int32_t i = 0; i < control->GetLogSize(); ++i) {
      if (entry == control->GetLogEntry(i)) return true;
    }
    return false;
  }
  bool LoggedPrefix(const std::string& prefix) {
    for (int32_t i = 0; i < control->GetLogSize(); ++i) {
      if (std::string(control->GetLogEntry(i)).compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  OsWindow window = 0;
  D3D12RenderDevice* device = nullptr;
  D3D12SwapChain* swapChain = nullptr;
};

TEST_P(D3D12SwapChains, TheScreenModeMakesAChainWhoseClearedFrameTheWindowShows) {
  ASSERT_TRUE(ScreenMode(320, 240, false, 1, 1));
  EXPECT_EQ(swapChain->state, 1);
  EXPECT_TRUE(Logged("MakeWindowAssociation(" + std::to_string(window) + ", 3)"));
  // The first use makes the window's pair current at once: the first frame draws into buffer 0.
  EXPECT_EQ(device->GetWindowColorSurface(), &swapChain->colorSurfaces[0]);
  // backBufferColor is the device's own record, so it is checked apart from the swap chain's
  // surface.
  const auto* first = static_cast<D3D12ColorSurface*>(device->backBufferColor);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->resource, swapChain->backBuffers[0]);
  ClearBackBuffer();
  device->PresentFrame(nullptr);
  // All four corners are read, so a frame that is shifted or too small fails even if its middle is
  // right.
  for (const auto& corner : {std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 239}, std::pair{319, 239}}) {
    EXPECT_TRUE(WindowShows(corner.first, corner.second, kClearRgb));
  }
  // With the present above this makes four. Over three buffers the index goes 0, 1, 2, 0, 1.
  for (int i = 0; i < 3; ++i) device->PresentFrame(nullptr);
  // In worker mode the presents may still be queued, and the chain's index moves only when they
  // run.
  Settle();
  EXPECT_EQ(swapChain->chain->GetCurrentBackBufferIndex(), 1u);
  EXPECT_EQ(swapChain->backBufferIndex, 1u);
  // The colour surface follows the back buffer that is rendered next, and so do the device's
  // back-buffer records, copies of the window's current pair.
  EXPECT_EQ(swapChain->colorSurfaces[0].resource, swapChain->backBuffers[1]);
  auto* color = static_cast<D3D12ColorSurface*>(device->backBufferColor);
  auto* depth = static_cast<D3D12DepthSurface*>(device->backBufferDepth);
  ASSERT_NE(color, nullptr);
  ASSERT_NE(depth, nullptr);
  // The addresses differ but the resource is the same: the device's record is a copy that has to
  // be renewed whenever the back buffer changes.
  EXPECT_NE(color, &swapChain->colorSurfaces[0]);
  EXPECT_EQ(color->resource, swapChain->backBuffers[1]);
  EXPECT_EQ(color->width, 320);
  EXPECT_EQ(color->height, 240);
  EXPECT_EQ(color->backBuffer, 1);
  EXPECT_EQ(depth->resource, swapChain->depthSurfaces[0].resource);
}

TEST_P(D3D12SwapChains, PresentFlagsFollowTheIntervalAndTearing) {
  // This layer never tears.
  ASSERT_FALSE(IsTearingSupported());
  struct Case {
    uint32_t interval;
    uint8_t fullScreen;
    uint32_t flags;
  } const cases[] = {{1, 0, 0}, {2, 0, 0}, {0, 0, DXGI_PRESENT_RESTART}, {0, 1, DXGI_PRESENT_RESTART}};
  // A bare record without a chain is enough here, since the two fields are set by hand for each
  // case.
  D3D12SwapChain record(0);
  for (const Case& c : cases) {
    record.syncInterval = c.interval;
    record.fullScreen = c.fullScreen;
    EXPECT_EQ(record.PresentFlags(), c.flags) << c.interval;
  }
  ASSERT_TRUE(ScreenMode(320, 240, false, 0, 1));
  control->ClearLog();
  device->PresentFrame(nullptr);
  Settle();
  // Interval 0 goes with flag value 4, which is DXGI_PRESENT_RESTART, the result of the table's
  // third case.
  EXPECT_TRUE(Logged("Present1(0, 4, ptr)"));
}

TEST_P(D3D12SwapChains, SampleCountsFollowTheMaskAndTheMultisampledSurfaceResolves) {
  // The bit's position is the sample count: 0x10 is bit 4 alone, so 4 samples are supported.
  const uint32_t mask = static_cast<uint32_t>(GetGraphicsCapabilities()->renderTextureSampleMasks[0]);
  ASSERT_EQ(mask, 0x10u) << "lavapipe multisamples R8G8B8A8 4 times only";
  // A request falls to the nearest supported count that is not higher: 8 becomes 4. For 2 there is
  // nothing below but a single sample.
  EXPECT_EQ(ChooseBackBufferSampleCount(8, false), 4);
  EXPECT_EQ(ChooseBackBufferSampleCount(2, false), 1);
  EXPECT_EQ(ChooseBackBufferSampleCount(0, false), 1);
  {
    // A current preset that asks for 4 samples, for the moment.
    static const QualityPresetQuery kFourSamples = {[]() { return int32_t{4}; }, nullptr};
    SetQualityPresetQuery(&kFourSamples);
    EXPECT_EQ(ChooseBackBufferSampleCount(-1, false), 4);
    SetQualityPresetQuery(nullptr);
    EXPECT_EQ(ChooseBackBufferSampleCount(-1, false), 1) << "without a preset one sample";
  }

  ASSERT_TRUE(ScreenMode(320, 240, false, 1, 4));
  ASSERT_EQ(swapChain->sampleCount, 4);
  // A reference into the swap chain, so after the second screen mode it shows the new contents
  // without being fetched again.
  D3D12ColorSurface& color = swapChain->colorSurfaces[0];
  ASSERT_NE(color.resource, nullptr);
  D3D12_RESOURCE_DESC desc{};
  color.resource->GetDesc(&desc);
  // The typeless texture can be cleared through its sRGB format and still be resolved as
  // R8G8B8A8_UNORM, the 28 in the entry expected below.
  EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_TYPELESS);
  EXPECT_EQ(desc.SampleDesc.Count, 4u);
  EXPECT_EQ(color.srgbFormat, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);  // the clear value's format
  EXPECT_EQ(color.viewDimension, D3D12_RTV_DIMENSION_TEXTURE2DMS);
  EXPECT_EQ(swapChain->depthSurfaces[0].viewDimension, D3D12_DSV_DIMENSION_TEXTURE2DMS);
  ID3D12Resource* backBuffer = swapChain->backBuffers[swapChain->backBufferIndex];
  EXPECT_EQ(swapChain->resolveSurfaces[0].resource, backBuffer);

  D3D12CommandContext* context = device->currentContext;
  ASSERT_NE(context, nullptr);
  control->ClearLog();
  // Called directly and not through PresentFrame, so that the context's states can be read before
  // the list is submitted.
  swapChain->ResolveForPresent(context);
  char resolve[160];
  // The destination comes first: the samples go from the colour texture into the back buffer.
  snprintf(resolve, sizeof(resolve), "ResolveSubresource(res:%p, 0, res:%p, 0, 28)", static_cast<void*>(backBuffer),
           static_cast<void*>(color.resource));
  const int32_t resolved = control->FindCall("ResolveSubresource", 0);
  ASSERT_GE(resolved, 0);
  EXPECT_STREQ(control->GetLogEntry(resolved), resolve);
  const D3D12ResourceStates* colorStates = context->GetResourceStates().Find(color.resource);
  const D3D12ResourceStates* bufferStates = context->GetResourceStates().Find(backBuffer);
  ASSERT_NE(colorStates, nullptr);
  ASSERT_NE(bufferStates, nullptr);
  EXPECT_EQ(colorStates->current, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
  // The buffer's first use in this list is the resolve, so that is the state it has to enter the
  // list in. Its current state is already COMMON, which has the same value as PRESENT, so it is
  // ready to be shown.
  EXPECT_EQ(bufferStates->firstUse, D3D12_RESOURCE_STATE_RESOLVE_DEST);
  EXPECT_EQ(bufferStates->current, D3D12_RESOURCE_STATE_COMMON);
  device->PresentFrame(nullptr);

  // Back to one sample: the multisampled texture goes to deferred release, and is gone once its
  // frames completed.
  ID3D12Resource* multisampled = color.resource;
  // This extra reference keeps the pointer good after the swap chain lets go. The Release at the
  // end returns 0 only if it is the last one.
  multisampled->AddRef();
  ASSERT_TRUE(ScreenMode(320, 240, false, 1, 1));
  EXPECT_EQ(swapChain->sampleCount, 1);
  // With one sample there is no separate texture, and the colour surface is the back buffer
  // itself.
  EXPECT_EQ(color.resource, swapChain->backBuffers[swapChain->backBufferIndex]);
  // One frame more than there are slots, so that each slot comes round again and its deferred
  // releases run.
  for (int i = 0; i < kD3D12FrameSlotCount + 1; ++i) device->PresentFrame(nullptr);
  EXPECT_EQ(multisampled->Release(), 0u);
}

TEST_P(D3D12SwapChains, ResizingRemakesTheBuffersOnlyForANewSize) {
  ASSERT_TRUE(ScreenMode(320, 240, false, 1, 1));
  // Addresses only, with no reference taken: one would make the resize fail. After the resize they
  // may be compared or looked up, but not used as objects.
  ID3D12Resource* old[kD3D12BackBufferCount];
  for (int i = 0; i < kD3D12BackBufferCount; ++i) old[i] = swapChain->backBuffers[i];
  ASSERT_TRUE(MoveResizeOsWindow(window, 0, 0, 400, 300));
  FlushOsWindows();
  // With the log empty from here on, the Signal and ResizeBuffers entries found below come from
  // this resize.
  control->ClearLog();
  ASSERT_TRUE(ResizeD3D12WindowBuffers(400, 300));
  // The GPU was waited for (a fence signal and its wait) before the buffers were resized.
  const int32_t resize = control->FindCall("ResizeBuffers", 0);
  ASSERT_GE(resize, 0);
  EXPECT_STREQ(control->GetLogEntry(resize), "ResizeBuffers(3, 400, 300, 28, 2)");
  const int32_t signal = control->FindCall("Signal", 0);
  ASSERT_GE(signal, 0);
  EXPECT_LT(signal, resize);
  uint32_t state = 0;
  for (ID3D12Resource* buffer : old) {
    bool reused = false;
    // A new buffer may land at an old one's address. Such an address is rightly known to the
    // worker, so it is left out of the check that old buffers are forgotten.
    for (ID3D12Resource* now : swapChain->backBuffers) reused |= now == buffer;
    if (!reused) {
      EXPECT_FALSE(device->GetWorker().GetResourceState(buffer, &state));
    }
  }
  for (ID3D12Resource* buffer : swapChain->backBuffers) {
    ASSERT_TRUE(device->GetWorker().GetResourceState(buffer, &state));
    // State 0 is COMMON, in which new swap-chain buffers start.
    EXPECT_EQ(state, 0u);
  }
  EXPECT_EQ(swapChain->colorSurfaces[0].width, 400);
  EXPECT_EQ(swapChain->depthSurfaces[0].height, 300);
  ClearBackBuffer();
  device->PresentFrame(nullptr);
  // This pixel lies outside the old 320 by 240 area, so buffers of the old size could not put the
  // colour there.
  EXPECT_TRUE(WindowShows(399, 299, kClearRgb));

  // A buffer still referenced outside the swap chain refuses the resize and keeps the buffers.
  ID3D12Resource* held = swapChain->backBuffers[0];
  held->AddRef();
  // The test calls the chain itself next, so the worker must have nothing left to do on it.
  Settle();
  EXPECT_EQ(swapChain->chain->ResizeBuffers(3, 200, 100, DXGI_FORMAT_R8G8B8A8_UNORM, 2), DXGI_ERROR_INVALID_CALL);
  void* again = nullptr;
  ASSERT_TRUE(D3D12Succeeded(swapChain->chain->GetBuffer(0, IID_ID3D12Resource, &again)));
  EXPECT_EQ(again, held);
  // GetBuffer added a reference. It goes back together with the one taken above, since an
  // outstanding one blocks later resizes.
  static_cast<ID3D12Resource*>(again)->Release();
  held->Release();

  // The same size again: only the formats are refreshed.
  control->ClearLog();
  // The format is spoiled on purpose, so that the refresh can be seen without a resize.
  swapChain->colorSurfaces[0].srgbFormat = DXGI_FORMAT_UNKNOWN;
  ASSERT_TRUE(ResizeD3D12WindowBuffers(400, 300));
  EXPECT_EQ(control->FindCall("ResizeBuffers", 0), -1);
  EXPECT_EQ(swapChain->colorSurfaces[0].srgbFormat, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
}

TEST_P(D3D12SwapChains, TheSoftwareAdapterNeverGoesFullScreen) {
  ASSERT_TRUE(IsD3D12SoftwareAdapter()) << "lavapipe is a CPU device";
  ASSERT_TRUE(ScreenMode(320, 240, true, 1, 1));
  EXPECT_EQ(swapChain->fullScreen, 0);
  // The second request meets a chain that already exists, where the first had to make it. Both
  // succeed but stay windowed.
  ASSERT_TRUE(ScreenMode(320, 240, true, 1, 1));
  EXPECT_EQ(swapChain->fullScreen, 0);
  // The prefix stops after the first argument, so only a switch into full screen counts, whatever
  // output is named with it.
  EXPECT_FALSE(LoggedPrefix("SetFullscreenState(1"));
}

TEST_P(D3D12SwapChains, AFailedDepthTextureRefusesTheModeAndLeaksNothing) {
  {
    ReportCapture reports;
    ASSERT_TRUE(control->InjectFailure("CreateCommittedResource", 1, E_OUTOFMEMORY));
    // With one sample the colour comes from the chain's own buffers, so the depth texture is the
    // one that meets the injected failure.
    EXPECT_FALSE(ScreenMode(320, 240, false, 1, 1));
    EXPECT_EQ(reports.Count(), 1u) << reports.Last();
    EXPECT_NE(reports.Last().find("depth texture"), std::string::npos);
    control->InjectFailure("", 0, S_OK);
  }
  EXPECT_EQ(swapChain->depthSurfaces[0].resource, nullptr);
  // The next mode succeeds on the same chain.
  ASSERT_TRUE(ScreenMode(320, 240, false, 1, 4));
  // With 4 samples the colour surface needs a texture besides the depth one, so the failure is
  // injected with 2 here. Afterwards neither surface may hold a resource, whichever was made
  // first.
  ASSERT_TRUE(control->InjectFailure("CreateCommittedResource", 2, E_OUTOFMEMORY));
  {
    ReportCapture reports;
    EXPECT_FALSE(ScreenMode(320, 240, false, 1, 4));
    EXPECT_EQ(reports.Count(), 1u) << reports.Last();
  }
  EXPECT_EQ(swapChain->colorSurfaces[0].resource, nullptr);
  EXPECT_EQ(swapChain->depthSurfaces[0].resource, nullptr);
  control->InjectFailure("", 0, S_OK);
  // The counts are read after device and library state are gone, so anything still alive was left
  // behind by the refused modes.
  DestroyDevice();
  UnloadDirect3D12();
  const D3D12LayerLiveCounts live = control->GetLiveCounts();
  EXPECT_EQ(live.swapChains, 0);
  EXPECT_EQ(live.devices, 0);
  EXPECT_EQ(live.factories, 0);
}

TEST_P(D3D12SwapChains, ShutdownAfterManyPresentsForgetsEveryBuffer) {
  ASSERT_TRUE(ScreenMode(320, 240, false, 0, 1));
  for (int i = 0; i < 100; ++i) device->PresentFrame(nullptr);
  ID3D12Resource* buffers[kD3D12BackBufferCount];
  // The addresses are saved first because Destroy gives the buffers up. Afterwards they serve only
  // as lookup keys.
  for (int i = 0; i < kD3D12BackBufferCount; ++i) buffers[i] = swapChain->backBuffers[i];
  // Shut down while the device still lives, so that its worker can be asked whether it forgot the
  // buffers. DestroyDevice below then meets a swap chain that is already shut down.
  swapChain->Destroy();
  uint32_t state = 0;
  for (ID3D12Resource* buffer : buffers) EXPECT_FALSE(device->GetWorker().GetResourceState(buffer, &state));
  EXPECT_EQ(swapChain->chain, nullptr);
  DestroyDevice();
  UnloadDirect3D12();
  const D3D12LayerLiveCounts live = control->GetLiveCounts();
  EXPECT_EQ(live.swapChains, 0);
  EXPECT_EQ(live.devices, 0);
}

TEST_P(D3D12SwapChains, DisplayWindowsOpenOnlyOnFurtherMonitorsAndPresentWithTheFrame) {
  // The monitor table and the layer's outputs list the same two monitors; the device sizes its
  // display windows to the table when it is made.
  DestroyDevice();
  OsDisplayAdapter adapters[2];
  OsMonitor monitors[2];
  QueryTwoMonitors(adapters, monitors, 2);
  BuildMonitorTable(adapters, 2, monitors, 2);
  device = static_cast<D3D12RenderDevice*>(CreateD3D12Device());
  ASSERT_NE(device, nullptr);
  // The earlier pointer went with the first device, so it is fetched again.
  swapChain = device->GetMainSwapChain();
  using MonitorQuerySetter = void (*)(int32_t (*)(OsDisplayAdapter*, OsMonitor*, int32_t));
  auto setMonitors =
      reinterpret_cast<MonitorQuerySetter>(OsFindLibrarySymbol(GetD3D12TestLayer(), "DXGILayerSetMonitorQuery"));
  ASSERT_NE(setMonitors, nullptr);
  // The layer gets the same two monitors as the table, before the screen mode makes the main
  // chain.
  setMonitors(QueryTwoMonitors);
  ASSERT_TRUE(ScreenMode(320, 240, false, 1, 1));

  D3D12DisplayWindows& windows = device->GetDisplayWindows();
  EXPECT_FALSE(device->OpenDisplayWindow(0));  // the main window's monitor
  EXPECT_FALSE(device->OpenDisplayWindow(2));  // no such monitor
  // Monitor 0 has an entry that stays without a window, while index 2 is past the table and has no
  // entry.
  EXPECT_EQ(windows.Entry(0)->window, 0u);
  EXPECT_EQ(windows.Entry(2), nullptr);
  ASSERT_TRUE(device->OpenDisplayWindow(1));
  const D3D12DisplayWindow* entry = windows.Entry(1);
  ASSERT_NE(entry->window, 0u);
  EXPECT_EQ(entry->displayIndex, 1);
  // The monitor table learns of the window too, and must lose it again when the device goes, as
  // the end of the test checks.
  EXPECT_EQ(GetMonitorInfoByIndex(1)->window, entry->window);
  ASSERT_NE(entry->swapChain, nullptr);
  EXPECT_EQ(entry->swapChain->flags, 0u);
  EXPECT_EQ(entry->swapChain->state, 1);
  int32_t x = -1, y = -1, width = 0, height = 0;
  ASSERT_TRUE(GetOsWindowRect(entry->window, &x, &y, &width, &height));
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_FALSE(device->OpenDisplayWindow(1));  // it has its window already

  // From here the frame is drawn into the display window: the render swap chain and the window
  // colour surface both switch to its chain.
  device->SetActiveDisplay(1);
  EXPECT_EQ(device->GetActiveDisplay(), 1);
  EXPECT_EQ(device->GetRenderSwapChain(), entry->swapChain);
  EXPECT_EQ(device->GetWindowColorSurface(), &entry->swapChain->colorSurfaces[0]);
  control->ClearLog();
  // One PresentFrame shows two swap chains but is still one frame, so the fence may move on by
  // just one value.
  const uint64_t fenceBefore = device->GetFrameFence().nextValue;
  device->PresentFrame(nullptr);
  EXPECT_EQ(device->GetFrameFence().nextValue, fenceBefore + 1);  // the frame fence is signalled once
  Settle();
  // One present is for the main window and one for the display window.
  EXPECT_EQ(LogCount("Present1"), 2);
  EXPECT_TRUE(windows.SelectForRendering(0));
  EXPECT_EQ(device->GetWindowColorSurface(), &swapChain->colorSurfaces[0]);
  DestroyDevice();
  EXPECT_EQ(GetMonitorInfoByIndex(1)->window, 0u);
  EXPECT_EQ(control->GetLiveCounts().swapChains, 0);
}

INSTANTIATE_TEST_SUITE_P(BothModes, D3D12SwapChains, ::testing::Values(kThreadingWorker, kThreadingDirect),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           // The mode becomes part of each test's name, so a failure shows which
                           // threading mode it came from.
                           return info.param == kThreadingDirect ? "Direct" : "Worker";
                         });

}  // namespace
