// Device creation: the feature-level list and flags from the command line, the adapter by VR LUID or
// by index, the missing library and the retry after a failed creation, the frame ring, the device
// events plug-ins see, the plug-in table, the failure of the device allocation, and the device
// behind the recording device with its worker thread.
#include <atomic>
#include <cstring>

#include "app/plugins/native_plugin_loader.h"
#include "app/plugins/plugin_interface_table.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "foundation/system/startup_flags.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/tests/lighting/cameras/null_vr_module.h"

namespace {

// Creates and destroys the Direct3D 11 device on a test layer and checks what reached the layer's
// creation call: feature levels, flags, driver type, adapter and number of attempts. Command line,
// adapter list, graphics options and VR module are inputs to the creation, so a test sets them
// before CreateDevice and destroys the device before trying other values. Settings shared by the
// whole process, such as the VR module and the batch mode flag, are put back by the test that
// changed them. Later tests follow the device through plug-in events, the plug-in table and a
// worker thread.
std::vector<uint32_t> CreatedLevels(D3D11LayerControl* control) {
  const D3D11LayerCreateRecord& record = control->GetLastCreate();
  return std::vector<uint32_t>(record.levels, record.levels + record.levelCount);
}

// The record starts zeroed, so the name stays terminated although the loop does not copy the final
// zero. The high part of the LUID is 7 for each adapter, so tests tell them apart by the low part.
// A level of 0 makes an adapter on which no device can be created.
D3D11LayerAdapter MakeAdapter(const char* name, uint32_t luidLow, D3D_FEATURE_LEVEL level) {
  D3D11LayerAdapter adapter{};
  for (int i = 0; name[i] != 0; ++i) adapter.name[i] = static_cast<char16_t>(name[i]);
  adapter.vendorId = 0x1002;
  adapter.deviceId = 0x1234;
  adapter.dedicatedVideoBytes = 512ull << 20;
  adapter.luid = LUID{luidLow, 7};
  adapter.outputCount = 2;
  adapter.maxLevel = level;
  return adapter;
}

using D3D11DeviceCreation = D3D11Test;

TEST_F(D3D11DeviceCreation, WithoutOptionsTheListIsElevenTenOneTenAndTheDeviceIsSingleThreaded) {
  CreateDevice();
  // These are D3D_FEATURE_LEVEL values: 0xb000 is 11.0, 0xa100 is 10.1 and 0xa000 is 10.0.
  // Direct3D tries them in list order.
  EXPECT_EQ(CreatedLevels(control), (std::vector<uint32_t>{0xb000, 0xa100, 0xa000}));
  EXPECT_EQ(control->GetLastCreate().flags, D3D11_CREATE_DEVICE_SINGLETHREADED);
  EXPECT_EQ(control->GetLastCreate().sdkVersion, 7u);
  // Direct3D requires the unknown driver type when an explicit adapter is passed, so this also
  // shows that one was chosen.
  EXPECT_EQ(control->GetLastCreate().driverType, D3D_DRIVER_TYPE_UNKNOWN);
  EXPECT_EQ(device->GetRendererKind(), kRendererDirect3D11);
  EXPECT_EQ(device->maxQueuedFrames, 2);
  EXPECT_EQ(device->backBufferDepthKind, 2);
  EXPECT_EQ(device->GetFrameRingSize(), 1);
}

TEST_F(D3D11DeviceCreation, ForcedLevelsComeFirstInOptionOrderAndFlagsFollowTheirOptions) {
  SetTestCommandLine({"-force-feature-level-10-1", "-force-feature-level-9-1", "-force-d3d11-multithreaded",
                      "-force-d3d11-no-threading-optimizations"});
  CreateDevice();
  // The list does not follow the command line, where 10-1 stands before 9-1. The forced levels go
  // in front of the unchanged default list, which is why 0xa100 appears twice.
  EXPECT_EQ(CreatedLevels(control), (std::vector<uint32_t>{0x9100, 0xa100, 0xb000, 0xa100, 0xa000}));
  // The multithreaded option takes away the default single-threaded flag, and the other option
  // adds this one.
  EXPECT_EQ(control->GetLastCreate().flags, D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS);
  // The first level in the list that the adapter supports wins, so the forced 9.1 is taken
  // although the adapter can do more.
  EXPECT_EQ(GetD3D11Device()->GetFeatureLevel(), D3D_FEATURE_LEVEL_9_1);
}

TEST_F(D3D11DeviceCreation, TheFrameRingIsClampedToOneToFour) {
  struct Case {
    const char* value;
    int32_t ring;
  };
  for (const Case& item : {Case{"0", 1}, Case{"9", 4}, Case{"3", 3}}) {
    SetTestCommandLine({"-d3d11-frame-ring", item.value});
    CreateDevice();
    EXPECT_EQ(device->GetFrameRingSize(), item.ring) << item.value;
    EXPECT_EQ(device->GetFrameRingIndex(), 0);
    // The ring size is settled at creation, so each value needs a device of its own.
    DestroyDevice();
  }
}

TEST_F(D3D11DeviceCreation, AMissingLibraryGivesNullWithOneLogLine) {
  // Both paths have to be missing, or the library could still be loaded from the other one.
  SetD3D11LibraryPaths("/nonexistent/libgame_d3d11.so", "/nonexistent/libgame_d3d11.so");
  LogLineCapture lines;
  EXPECT_EQ(CreateD3D11Device(), nullptr);
  EXPECT_EQ(lines.CountContaining("could not be loaded"), 1u);
  EXPECT_EQ(GetD3D11Device(), nullptr);
  EXPECT_EQ(GetDXGIFactory(), nullptr);
}

TEST_F(D3D11DeviceCreation, AfterAFailedCreationTheLibraryStaysAndTheCreationIsRetried) {
  // The library loads and the adapter is found, but it supports no level, so the failure comes
  // from the device creation itself.
  D3D11LayerAdapter adapter = MakeAdapter("No Level", 0x10, static_cast<D3D_FEATURE_LEVEL>(0));
  control->SetAdapters(&adapter, 1);
  {
    LogLineCapture lines;
    EXPECT_EQ(CreateD3D11Device(), nullptr);
    EXPECT_EQ(lines.CountContaining("device creation failed"), 1u);
  }
  const OsLibraryHandle module = GetD3D11Globals().direct3d11Module;
  ASSERT_NE(module, nullptr);
  // The factory is released on failure while the module handle stays, so the retry has to make a
  // new factory but need not load the library.
  EXPECT_EQ(GetD3D11Globals().factory, nullptr);
  // One attempt only: outside batch mode there is no fallback to the software rasterizer.
  EXPECT_EQ(control->GetLastCreate().calls, 1);
  // The failure path left only the module handles; a second load uses them and creates again.
  adapter.maxLevel = D3D_FEATURE_LEVEL_10_0;
  control->SetAdapters(&adapter, 1);
  // From here on a fresh load would fail, so the successful creation below proves that the kept
  // module handle is used.
  SetD3D11LibraryPaths("/nonexistent/libgame_d3d11.so", "/nonexistent/libgame_d3d11.so");
  CreateDevice();
  EXPECT_EQ(GetD3D11Globals().direct3d11Module, module);
  EXPECT_EQ(control->GetLastCreate().calls, 2);
  EXPECT_EQ(GetD3D11Device()->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_0);
}

TEST_F(D3D11DeviceCreation, TheAdapterIndexChoosesTheAdapterAndOneBeyondThemGivesTheHardwareDriver) {
  const D3D11LayerAdapter adapters[2] = {MakeAdapter("First", 0x10, D3D_FEATURE_LEVEL_11_0),
                                         MakeAdapter("Second", 0x20, D3D_FEATURE_LEVEL_10_1)};
  control->SetAdapters(adapters, 2);
  GetGraphicsOptions().direct3D11Adapter = 1;
  CreateDevice();
  EXPECT_EQ(control->GetLastCreate().adapterIndex, 1);
  // The low part of the LUID comes first and the high part second, the order in which the VR
  // module below hands over its two words.
  EXPECT_EQ(GetD3D11Globals().adapterLuid[0], 0x20u);
  EXPECT_EQ(GetD3D11Globals().adapterLuid[1], 7u);
  EXPECT_EQ(GetD3D11Globals().output, nullptr);  // output index 0 leaves the choice to the system
  DestroyDevice();
  // Only indices 0 and 1 exist. No adapter is passed then, which the layer records as -1, and the
  // hardware driver type leaves the choice to the system.
  GetGraphicsOptions().direct3D11Adapter = 5;
  CreateDevice();
  EXPECT_EQ(control->GetLastCreate().adapterIndex, -1);
  EXPECT_EQ(control->GetLastCreate().driverType, D3D_DRIVER_TYPE_HARDWARE);
  // The options are global, so the index is put back to keep it from reaching later tests.
  GetGraphicsOptions().direct3D11Adapter = -1;
}

// A VR module that is active and reports an adapter LUID when its runtime is started. The array is
// public so that the test can change the LUID between two devices.
class LuidVrModule final : public NullVrModule {
 public:
  bool IsActive() override { return true; }
  const uint32_t* StartRuntime() override { return luid; }
  uint32_t luid[2] = {0x20, 7};
};

TEST_F(D3D11DeviceCreation, TheVrRuntimesLuidChoosesTheAdapterAndAnUnknownOneGivesTheHardwareDriver) {
  const D3D11LayerAdapter adapters[2] = {MakeAdapter("First", 0x10, D3D_FEATURE_LEVEL_11_0),
                                         MakeAdapter("Second", 0x20, D3D_FEATURE_LEVEL_10_1)};
  control->SetAdapters(adapters, 2);
  LuidVrModule vr;
  SetVrModuleInterface(&vr);
  CreateDevice();
  EXPECT_EQ(control->GetLastCreate().adapterIndex, 1);
  DestroyDevice();
  // Neither adapter has 0x30 as its low part. An unmatched LUID ends like an index out of range:
  // no adapter and the hardware driver type.
  vr.luid[0] = 0x30;
  CreateDevice();
  EXPECT_EQ(control->GetLastCreate().adapterIndex, -1);
  EXPECT_EQ(control->GetLastCreate().driverType, D3D_DRIVER_TYPE_HARDWARE);
  // The module lives on this test's stack, so the global pointer must be cleared before the
  // function returns.
  SetVrModuleInterface(nullptr);
}

TEST_F(D3D11DeviceCreation, TheWarpOptionCreatesOnTheSoftwareRasterizer) {
  SetTestCommandLine({"-force-d3d11-warp"});
  CreateDevice();
  EXPECT_EQ(control->GetLastCreate().driverType, D3D_DRIVER_TYPE_WARP);
  // The software rasterizer is chosen by driver type alone, so no adapter goes with it.
  EXPECT_EQ(control->GetLastCreate().adapterIndex, -1);
  EXPECT_EQ(GetGraphicsCapabilities()->vendorId, 0x1414);
}

TEST_F(D3D11DeviceCreation, AFailedHardwareCreationFallsBackToWarpOnlyInBatchMode) {
  D3D11LayerAdapter adapter = MakeAdapter("No Level", 0x10, static_cast<D3D_FEATURE_LEVEL>(0));
  control->SetAdapters(&adapter, 1);
  {
    LogLineCapture lines;
    EXPECT_EQ(CreateD3D11Device(), nullptr);
  }
  EXPECT_EQ(control->GetLastCreate().calls, 1);
  SetCommandLineModeFlag(true);
  CreateDevice();
  SetCommandLineModeFlag(false);
  // The counter runs on over all attempts: one failure outside batch mode, then a failed hardware
  // attempt and the WARP one inside it.
  EXPECT_EQ(control->GetLastCreate().calls, 3);
  EXPECT_EQ(control->GetLastCreate().driverType, D3D_DRIVER_TYPE_WARP);
  // The request list starts with 11.0, but the layer's software device reaches only 10.1, the next
  // level in the list.
  EXPECT_EQ(GetD3D11Device()->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_1);
}

TEST_F(D3D11DeviceCreation, OptionalInterfacesAbsentLeaveTheirFieldsNull) {
  control->SetAbsentInterfaces(kLayerAbsentDevice1 | kLayerAbsentDevice2 | kLayerAbsentContext2 | kLayerAbsentFactory2);
  CreateDevice();
  EXPECT_EQ(GetD3D11Device1(), nullptr);
  EXPECT_EQ(GetD3D11Device2(), nullptr);
  EXPECT_EQ(GetD3D11DeviceContext2(), nullptr);
  EXPECT_EQ(GetDXGIFactory2(), nullptr);
  // Only the newer interfaces are optional. The base factory must be there even when they are
  // absent.
  EXPECT_NE(GetDXGIFactory(), nullptr);
  // Without the newer device the logic-operation query is not made.
  EXPECT_EQ(GetGraphicsCapabilities()->featureFlags[kFeatureLogicOperations], 0);
  // The optional interfaces are looked up during creation, so making them available again takes
  // effect only on a new device.
  DestroyDevice();
  control->SetAbsentInterfaces(0);
  CreateDevice();
  EXPECT_NE(GetD3D11Device1(), nullptr);
  EXPECT_NE(GetD3D11DeviceContext2(), nullptr);
  EXPECT_NE(GetDXGIFactory2(), nullptr);
  EXPECT_EQ(GetGraphicsCapabilities()->featureFlags[kFeatureLogicOperations], 1);
}

// The event callback is a plain function pointer and cannot carry state, so the events are kept in
// a static list and the device in a global.
std::vector<std::pair<int, int>>& SeenEvents() {
  static std::vector<std::pair<int, int>> events;
  return events;
}
void* g_seenDevice = nullptr;
void RecordDeviceEvent(void* nativeDevice, int rendererKind, int event) {
  SeenEvents().emplace_back(rendererKind, event);
  g_seenDevice = nativeDevice;
}

TEST_F(D3D11DeviceCreation, PlugInsSeeCreationThenShutdownAndDestructionLeavesNoLayerObject) {
  // The layer library stands in for a plug-in's module.
  OsLibraryHandle module = OsLoadLibrary(GetTestLayerPath(), nullptr);
  ASSERT_NE(module, nullptr);
  NativePluginRecord record{};
  record.module = module;
  record.onDeviceEvent = RecordDeviceEvent;
  AddNativePlugin(module, record);
  // The list outlives a single test run, so it is emptied before the creation whose events are
  // counted.
  SeenEvents().clear();
  CreateDevice();
  void* native = GetD3D11Device();
  ASSERT_EQ(SeenEvents().size(), 1u);
  // Each pair is renderer kind and event: event 0 is the creation, and event 1 further down is the
  // shutdown.
  EXPECT_EQ(SeenEvents()[0], std::make_pair(2, 0));
  EXPECT_EQ(g_seenDevice, native);
  // Objects the device made are alive until it goes.
  RenderSurface* surface = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&surface, 0, 64, 64, 1, 1, 2, 7, 0));
  EXPECT_GT(control->GetLiveObjects(), 3);
  // The surface is released while the device still exists. The check for zero live objects below
  // would otherwise count its texture and views.
  device->ReleaseRenderSurface(&surface);
  DestroyDevice();
  ASSERT_EQ(SeenEvents().size(), 2u);
  EXPECT_EQ(SeenEvents()[1], std::make_pair(2, 1));
  // The device is gone by now, so only the pointer value is compared: the shutdown event was given
  // the same device as the creation event.
  EXPECT_EQ(g_seenDevice, native);
  EXPECT_EQ(control->GetLiveObjects(), 0);
  EXPECT_EQ(GetD3D11Device(), nullptr);
}

TEST_F(D3D11DeviceCreation, ThePluginTableIsRegisteredAtStartUpAndAnswersTheDevice) {
  const PluginGuid id{{0x7A87D748, 0xAAB37EF8, 0x07EFB177, 0xBF76967F}};
  auto* table = static_cast<D3D11PluginInterface*>(GetPluginInterface(id));
  ASSERT_NE(table, nullptr);
  // The table can be fetched before there is a device. It looks the device up on each call, so the
  // same table answers null here and the live device after creation.
  EXPECT_EQ(table->getDevice(), nullptr);
  CreateDevice();
  EXPECT_EQ(table->getDevice(), GetD3D11Device());
  RenderSurface* surface = nullptr;
  ASSERT_TRUE(device->CreateColorSurface(&surface, 0, 16, 16, 1, 1, 2, 7, 0));
  EXPECT_EQ(table->getRenderSurfaceResource(surface), static_cast<D3D11ColorSurface*>(surface)->texture);
  // Without this check the comparison above would also pass if both sides were null.
  EXPECT_NE(table->getRenderSurfaceResource(surface), nullptr);
  device->ReleaseRenderSurface(&surface);
}

TEST_F(D3D11DeviceCreation, BehindTheRecordingDeviceTheWorkerOwnsTheDeviceAndUploadsReachTheLayer) {
  RenderWorker worker;
  // The creation is handed over as a callback, so that the worker makes the device it will then
  // drive.
  ASSERT_TRUE(worker.Start([](void*) -> RenderDevice* { return CreateD3D11Device(); }, nullptr));
  auto* recording = new ThreadedRenderDevice(&worker);
  std::vector<uint8_t> pixels(32 * 32 * 4);
  // A varying pattern instead of zeros: 1, 8, 15 and so on, wrapping at 256.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
  for (TextureId id = 1; id <= 8; ++id) {
    recording->UploadTexture2D(id, 2, pixels.data(), static_cast<int32_t>(pixels.size()), 32, 32, 4, 1, 0, 0, 0);
  }
  DeviceBuffer* buffer = recording->CreateVertexBuffer();
  recording->UpdateBuffer(buffer, 1, 0, 256, pixels.data(), 0);
  recording->DeleteBuffer(buffer);
  for (TextureId id = 1; id <= 8; ++id) recording->DeleteTexture(id);
  // The calls above are only recorded. The fence is reached once the worker has carried out
  // everything recorded before it, and without the wait the counts below would race with the
  // worker.
  recording->WaitForFence(recording->InsertFence());
  EXPECT_EQ(control->CountCalls("CreateTexture2D"), 8);
  EXPECT_EQ(control->CountCalls("CreateBuffer"), 1 + 6);  // the six built-in constant buffers first
  // The quit command has to be recorded before Join, since it is what ends the worker's loop. The
  // recording device is deleted only after the thread has finished.
  recording->WriteQuit();
  worker.Join();
  delete recording;
  // The default device is created single-threaded, so calls from two threads must never overlap in
  // the layer.
  EXPECT_EQ(control->GetConcurrentEntries(), 0);
}

}  // namespace
