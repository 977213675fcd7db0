// Bring-up on lavapipe through the real layer: the queues the device was asked for, descriptor
// sizes and feature data, the software adapter, the failures with their log lines and what they
// leave held, the unload order's safety, and the layer's events signalled by a fence.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/d3d12/tests/d3d12_test_fixture.h"
#include "platform/window/os_monitors.h"

namespace {

using D3D12Loading = D3D12Test;

// Returns an empty string for a null adapter or a failed GetDesc. Each wide character is cut down
// to its low byte, which is enough for ASCII names. The bound of 128 is the length of the
// Description array, so the loop ends even without a terminator.
std::string AdapterName(IDXGIAdapter3* adapter) {
  DXGI_ADAPTER_DESC desc{};
  if (adapter == nullptr || !D3D12Succeeded(adapter->GetDesc(&desc))) return "";
  std::string name;
  for (int i = 0; i < 128 && desc.Description[i] != 0; ++i) name += static_cast<char>(desc.Description[i]);
  return name;
}

TEST_F(D3D12Loading, OnLavapipeTheDeviceComesUpWithBothQueuesAndItsFeatureData) {
  // Recording has to be on before the load, because the queues are created during the bring-up and
  // are looked up in the log afterwards.
  control->SetRecording(true);
  ASSERT_TRUE(LoadDirect3D12());
  const int32_t first = control->FindCall("CreateCommandQueue", 0);
  ASSERT_GE(first, 0);
  // FindCall searches from the given log index and returns -1 when nothing follows, so starting at
  // first + 1 steps past the first match.
  const int32_t second = control->FindCall("CreateCommandQueue", first + 1);
  ASSERT_GT(second, first);
  // Type 0 is the direct queue and type 3 below is the copy queue. Flags 1 disables the GPU
  // timeout.
  EXPECT_NE(std::string(control->GetLogEntry(first)).find("{Type 0, Priority 0, Flags 1, NodeMask 0}"),
            std::string::npos)
      << control->GetLogEntry(first);
  EXPECT_NE(std::string(control->GetLogEntry(second)).find("{Type 3, Priority 0, Flags 1, NodeMask 0}"),
            std::string::npos)
      << control->GetLogEntry(second);
  EXPECT_EQ(control->FindCall("CreateCommandQueue", second + 1), -1);

  // Indexed by descriptor heap type: views, samplers, render targets, depth stencils. Type 4 is
  // one past the last and yields 0.
  const uint32_t kSizes[4] = {32, 32, 48, 48};
  for (int type = 0; type < 4; ++type) EXPECT_EQ(GetD3D12DescriptorSize(type), kSizes[type]) << type;
  EXPECT_EQ(GetD3D12DescriptorSize(4), 0u);
  EXPECT_EQ(GetD3D12MaxFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(GetD3D12ResourceBindingTier(), 3u);
  EXPECT_FALSE(IsTearingSupported());
  EXPECT_FALSE(IsD3D12WarpAdapter());
  // Lavapipe is a CPU device, so it counts as software although the option did not choose it.
  EXPECT_TRUE(IsD3D12SoftwareAdapter());
  // The budgets are in bytes: 64ull << 20 is 67108864, or 64 MiB. The reservation is checked
  // twice, once in the record and once as the layer received it.
  EXPECT_EQ(GetD3D12Api().budgets.reservation, 64ull << 20);
  EXPECT_EQ(GetD3D12Api().budgets.evictionThreshold, 128ull << 20);
  EXPECT_EQ(control->GetVideoMemoryReservation(), 64ull << 20);
  EXPECT_EQ(GetD3D12LibraryReferences(), 2);
  EXPECT_EQ(GetD3D12Api().output, nullptr);  // display index 0

  // The serialisation entry is vkd3d's: an empty root signature serialises.
  ASSERT_NE(GetD3D12Api().serializeRootSignature, nullptr);
  D3D12_ROOT_SIGNATURE_DESC empty{};
  ID3DBlob* blob = nullptr;
  ID3DBlob* errors = nullptr;
  EXPECT_TRUE(D3D12Succeeded(GetD3D12Api().serializeRootSignature(&empty, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &errors)));
  ASSERT_NE(blob, nullptr);
  EXPECT_GT(blob->GetBufferSize(), 0u);
  blob->Release();
  // The error blob may stay null when serialisation succeeds, so only the result blob is released
  // without a check.
  if (errors != nullptr) errors->Release();
}

TEST_F(D3D12Loading, TheSoftwareAdapterOptionTakesLavapipeWithoutAnOutput) {
  SetD3D12TestCommandLine({"-force-d3d11-warp"});
  GetGraphicsOptions().direct3D12Adapter = 5;  // ignored
  // A nonzero display index would normally ask for an output, yet the record's output stays null
  // with this option.
  GetStartupOptions().displayIndex = 1;
  ASSERT_TRUE(LoadDirect3D12());
  EXPECT_TRUE(IsD3D12WarpAdapter());
  EXPECT_TRUE(IsD3D12SoftwareAdapter());
  EXPECT_EQ(GetD3D12Api().output, nullptr);
  // rfind with position 0 tries only the start of the string, so a result of 0 means the name
  // begins with llvmpipe.
  EXPECT_EQ(AdapterName(GetDxgiAdapter()).rfind("llvmpipe", 0), 0u) << AdapterName(GetDxgiAdapter());
}

TEST_F(D3D12Loading, WithoutASoftwareAdapterTheOptionFailsTheBringUp) {
  SetD3D12TestCommandLine({"-force-d3d11-warp"});
  D3D12LayerAdapter hardware = MakeD3D12TestAdapter("Hardware", 1024, 0);
  // The layer now lists one hardware adapter and no software one, so the search ends in
  // 0x887A0002, DXGI_ERROR_NOT_FOUND.
  control->SetAdapters(&hardware, 1);
  LogLineCapture lines;
  EXPECT_FALSE(LoadDirect3D12());
  EXPECT_EQ(static_cast<int>(lines.CountContaining("step 5 (finding the software adapter): 0x887A0002")), 1);
  ExpectAllReleased();
}

struct FailureCase {
  const char* name;
  // Runs after the state is reset and before the load. The control comes in as an argument because
  // only lambdas without captures convert to a plain function pointer.
  void (*arrange)(D3D12LayerControl* control);
  const char* logLine;  // the one failure line holds this
};

// InjectFailure takes the call's name, which occurrence fails, and the result to return. With 2
// for CreateCommandQueue the direct queue is still made and the copy queue fails, so the bring-up
// has a device and one queue to give back. The log lines hold the same results in hexadecimal, for
// example E_OUTOFMEMORY as 0x8007000E.
const FailureCase kFailures[] = {
    {"an adapter index past the one adapter",
     [](D3D12LayerControl*) { GetGraphicsOptions().direct3D12Adapter = 3; },
     "step 5 (selecting the adapter): 0x8000FFFF"},
    {"the library path missing",
     [](D3D12LayerControl*) { SetD3D12LibraryPaths("/nonexistent/libgame_d3d12.so", "/nonexistent/libgame_d3d12.so"); },
     "step 1 (loading the Direct3D 12 library)"},
    {"the debug option without validation",
     [](D3D12LayerControl* control) {
       SetD3D12TestCommandLine({"-force-d3d12-debug"});
       // Hiding validation makes this case fail the same way on machines that have the validation
       // layer installed.
       control->SetValidationHidden(true);
     },
     "step 3 (enabling the debug layer)"},
    {"the second queue out of memory",
     [](D3D12LayerControl* control) { ASSERT_TRUE(control->InjectFailure("CreateCommandQueue", 2, E_OUTOFMEMORY)); },
     "step 11 (creating the copy queue): 0x8007000E"},
    {"the device refused",
     [](D3D12LayerControl* control) { ASSERT_TRUE(control->InjectFailure("D3D12CreateDevice", 1, DXGI_ERROR_UNSUPPORTED)); },
     "step 7 (creating the device): 0x887A0004"},
    {"the options query failing",
     [](D3D12LayerControl* control) { ASSERT_TRUE(control->InjectFailure("CheckFeatureSupport", 1, E_FAIL)); },
     "step 13 (querying the options): 0x80004005"},
};

TEST_F(D3D12Loading, EachFailureLogsItsStepAndLeavesNothingHeld) {
  for (const FailureCase& failure : kFailures) {
    SCOPED_TRACE(failure.name);
    // Every case starts from the same state. The command line, adapter index and library paths are
    // set back separately, since a row may have changed them, and arrange must come after all of
    // these.
    control->Reset();
    SetD3D12TestCommandLine({});
    GetGraphicsOptions().direct3D12Adapter = -1;
    SetD3D12LibraryPaths(GetD3D12TestLayerPath(), GetD3D12TestLayerPath());
    failure.arrange(control);
    LogLineCapture lines;
    EXPECT_FALSE(LoadDirect3D12());
    // Exactly one line may report the failure, and the next check ties that line to the expected
    // step.
    EXPECT_EQ(static_cast<int>(lines.CountContaining("bring-up failed")), 1);
    EXPECT_EQ(static_cast<int>(lines.CountContaining(failure.logLine)), 1);
    ExpectAllReleased();
  }
  // A name that cannot fail is refused and injects nothing.
  control->Reset();
  EXPECT_FALSE(control->InjectFailure("CreateCommandQueues", 1, E_FAIL));
  EXPECT_TRUE(LoadDirect3D12());
  // The unload is needed before the next case: a load on a record that is already loaded succeeds
  // without a new bring-up, so the missing library would go unnoticed.
  UnloadDirect3D12();
  // The missing library stopped before any factory; the debug layer's refusal named its result.
  control->Reset();
  SetD3D12LibraryPaths("/nonexistent/libgame_d3d12.so", "/nonexistent/libgame_d3d12.so");
  EXPECT_FALSE(LoadDirect3D12());
  EXPECT_EQ(control->GetFactoriesMade(), 0);
  SetD3D12LibraryPaths(GetD3D12TestLayerPath(), GetD3D12TestLayerPath());
  SetD3D12TestCommandLine({"-force-d3d12-debug"});
  control->SetValidationHidden(true);
  LogLineCapture lines;
  EXPECT_FALSE(LoadDirect3D12());
  // 0x80004001 is E_NOTIMPL. The factory count below stays 0 because the debug layer is step 3,
  // before any factory is made.
  EXPECT_EQ(static_cast<int>(lines.CountContaining("no debug interface: 0x80004001")), 1);
  EXPECT_EQ(control->GetFactoriesMade(), 0);
}

TEST_F(D3D12Loading, UnloadingAnUnloadedRecordOrTwiceReleasesNothingTwice) {
  // Nothing has been loaded yet, so this unload runs on an empty record.
  UnloadDirect3D12();
  ExpectAllReleased();
  ASSERT_TRUE(LoadDirect3D12());
  EXPECT_EQ(control->GetLiveCounts().devices, 1);
  // A second load keeps the first device and takes no further references.
  ID3D12Device* first = GetD3D12Device();
  ASSERT_TRUE(LoadDirect3D12());
  EXPECT_EQ(GetD3D12Device(), first);
  EXPECT_EQ(control->GetLiveCounts().devices, 1);
  EXPECT_EQ(GetD3D12LibraryReferences(), 2);
  UnloadDirect3D12();
  UnloadDirect3D12();
  ExpectAllReleased();
  // A later load works on the cleared record.
  ASSERT_TRUE(LoadDirect3D12());
  EXPECT_NE(GetD3D12Device(), nullptr);
}

// Monitor query for the test: entry i of both arrays describes one monitor, and the return value
// is the number written, never above capacity. LEFT-1 spans x from 0 to 1920 and RIGHT-2 from 1920
// to 3840.
int32_t TwoMonitors(OsDisplayAdapter* adapters, OsMonitor* monitors, int32_t capacity) {
  const char* kNames[2] = {"LEFT-1", "RIGHT-2"};
  int32_t written = 0;
  for (; written < 2 && written < capacity; ++written) {
    adapters[written] = OsDisplayAdapter{};
    snprintf(adapters[written].name, sizeof(adapters[written].name), "%s", kNames[written]);
    monitors[written] = OsMonitor{};
    snprintf(monitors[written].name, sizeof(monitors[written].name), "%s", kNames[written]);
    monitors[written].left = written * 1920;
    monitors[written].right = monitors[written].left + 1920;
    monitors[written].bottom = 1080;
  }
  return written;
}

TEST_F(D3D12Loading, OutputsAreTheMonitorsOfTheFirstAdapterByDisplayIndex) {
  ASSERT_TRUE(LoadDirect3D12());
  using Setter = void (*)(int32_t (*)(OsDisplayAdapter*, OsMonitor*, int32_t));
  // The setter is looked up in the library the bring-up loaded, so the load has to come first. The
  // Setter type must match the exported function, as the cast checks nothing.
  auto setMonitors =
      reinterpret_cast<Setter>(OsFindLibrarySymbol(GetD3D12Api().dxgiLibrary, "DXGILayerSetMonitorQuery"));
  ASSERT_NE(setMonitors, nullptr);
  setMonitors(TwoMonitors);
  IDXGIAdapter* adapter = SelectDxgiAdapter(0);
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(SelectDxgiOutput(0, adapter), nullptr);  // no restriction
  // The display index is used as the output's index, with 0 reserved for no restriction. Index 1
  // therefore gives the second monitor, RIGHT-2, whose left edge is 1920.
  IDXGIOutput* output = SelectDxgiOutput(1, adapter);
  ASSERT_NE(output, nullptr);
  DXGI_OUTPUT_DESC desc{};
  ASSERT_TRUE(D3D12Succeeded(output->GetDesc(&desc)));
  EXPECT_EQ(desc.DeviceName[0], 'R');
  EXPECT_EQ(desc.DesktopCoordinates.left, 1920);
  EXPECT_EQ(control->GetLiveCounts().outputs, 1);
  output->Release();
  EXPECT_EQ(SelectDxgiOutput(2, adapter), nullptr);  // past the last
  IDXGIOutput* direct = nullptr;
  // Asking DXGI directly shows the same end of the list: outputs 0 and 1 exist, and 2 is not
  // found.
  EXPECT_EQ(adapter->EnumOutputs(2, &direct), DXGI_ERROR_NOT_FOUND);
  adapter->Release();
  EXPECT_EQ(control->GetLiveCounts().outputs, 0);
  // Puts the real monitor query back in place of the two made-up monitors.
  setMonitors(QueryOsMonitors);
}

TEST_F(D3D12Loading, TheDebugOptionHoldsTheDeviceObjectWhenValidationIsThere) {
  // Opening the manifest only probes whether the validation layer is installed; without it the
  // test is skipped instead of failing.
  if (FILE* manifest = fopen("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json", "r")) {
    fclose(manifest);
  } else {
    GTEST_SKIP() << "no Vulkan validation layer on this machine";
  }
  SetD3D12TestCommandLine({"-force-d3d12-debug"});
  // The result is kept and asserted later, because a failing ASSERT returns at once and would
  // leave VKD3D_CONFIG set for the tests that follow.
  const bool bringUp = LoadDirect3D12();
  unsetenv("VKD3D_CONFIG");  // validation for this case only
  ASSERT_TRUE(bringUp);
  EXPECT_NE(GetD3D12Api().debugLayer, 0);
  ASSERT_NE(GetD3D12Api().debugDevice, nullptr);
  UnloadDirect3D12();
  ExpectAllReleased();
}

TEST_F(D3D12Loading, AFenceSignalsTheLayersAutoResetEvent) {
  ASSERT_TRUE(LoadDirect3D12());
  // The event functions are fetched by name from the loaded library, and all three must be found
  // before any is called.
  auto create = reinterpret_cast<D3D12LayerCreateEventFunction>(
      OsFindLibrarySymbol(GetD3D12Api().direct3D12Library, "D3D12LayerCreateEvent"));
  auto wait = reinterpret_cast<D3D12LayerWaitEventFunction>(
      OsFindLibrarySymbol(GetD3D12Api().direct3D12Library, "D3D12LayerWaitEvent"));
  auto destroy = reinterpret_cast<D3D12LayerDestroyEventFunction>(
      OsFindLibrarySymbol(GetD3D12Api().direct3D12Library, "D3D12LayerDestroyEvent"));
  ASSERT_TRUE(create != nullptr && wait != nullptr && destroy != nullptr);
  ID3D12Fence* fence = nullptr;
  ASSERT_TRUE(D3D12Succeeded(
      GetD3D12Device()->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, reinterpret_cast<void**>(&fence))));
  D3D12LayerEvent event = create();
  // A new event starts unsignalled, and a timeout of 0 polls without blocking.
  EXPECT_FALSE(wait(event, 0));
  // The fence starts at 0, so the event stays unset until the queue's signal raises the value to
  // 1.
  ASSERT_TRUE(D3D12Succeeded(fence->SetEventOnCompletion(1, event)));
  ASSERT_TRUE(D3D12Succeeded(GetD3D12DirectQueue()->Signal(fence, 1)));
  // The queue signals asynchronously, so this wait needs a real timeout; it returns as soon as the
  // event is set.
  EXPECT_TRUE(wait(event, 60000));
  // The wait consumed the signal.
  EXPECT_FALSE(wait(event, 0));
  EXPECT_EQ(fence->GetCompletedValue(), 1u);
  // The fence is released before the event it was registered with is destroyed.
  fence->Release();
  destroy(event);
}

}  // namespace
