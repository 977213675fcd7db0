// The Direct3D 12 plug-in tables on lavapipe, used by a plug-in library of the tests loaded through
// the native plug-in loader: the published tables, the frame fence values, a plug-in's clear queued
// alone or after a fix-up list of the transitions its records need, the memory settings reaching
// the adapter, and a call from a thread that does not own the device refused.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/plugins/native_plugin_loader.h"
#include "app/plugins/plugin_interface_table.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_plugin_interfaces.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "platform/dynamic_library/os_dynamic_library.h"

namespace {

using CreateTargetFunction = ID3D12Resource* (*)();
using ClearFunction = uint64_t (*)(uint32_t start, uint32_t end, const float* color);
using GetListFunction = ID3D12GraphicsCommandList* (*)();
using GetTableFunction = const void* (*)(int withMemory);
using ReleaseFunction = void (*)();

// The library handle and the entry points the tests call in it. Everything is null until loaded,
// and stays null if the library can't be opened, which SetUp turns into a failed test.
struct TestPlugin {
  OsLibraryHandle module = nullptr;
  CreateTargetFunction createTarget = nullptr;
  ClearFunction clear = nullptr;
  GetListFunction getList = nullptr;
  GetTableFunction getTable = nullptr;
  ReleaseFunction release = nullptr;
};

// Loaded and registered once: plug-ins stay loaded for the whole run.
const TestPlugin& GetTestPlugin() {
  // The initialiser of the local static runs on the first call alone, so the library is loaded and
  // registered once however many tests ask. A failed load is remembered as well and not tried
  // again.
  static TestPlugin plugin = [] {
    TestPlugin loaded;
    loaded.module = LoadNativeLibrary(ENGINE_D3D12_TEST_PLUGIN_PATH);
    if (loaded.module == nullptr) return loaded;
    RegisterNativePlugin(loaded.module);
    loaded.createTarget =
        reinterpret_cast<CreateTargetFunction>(OsFindLibrarySymbol(loaded.module, "TestPluginCreateTarget"));
    loaded.clear = reinterpret_cast<ClearFunction>(OsFindLibrarySymbol(loaded.module, "TestPluginClear"));
    loaded.getList = reinterpret_cast<GetListFunction>(OsFindLibrarySymbol(loaded.module, "TestPluginGetList"));
    loaded.getTable = reinterpret_cast<GetTableFunction>(OsFindLibrarySymbol(loaded.module, "TestPluginGetTable"));
    loaded.release = reinterpret_cast<ReleaseFunction>(OsFindLibrarySymbol(loaded.module, "TestPluginRelease"));
    return loaded;
  }();
  return plugin;
}

class D3D12PluginTables : public D3D12DeviceTest {
 protected:
  // The plug-in is checked before the device is made, so a missing library fails without starting
  // the device. A failed assertion skips the test body, but TearDown still runs, hence its null
  // checks.
  void SetUp() override {
    plugin = &GetTestPlugin();
    ASSERT_NE(plugin->module, nullptr);
    ASSERT_NE(plugin->clear, nullptr);
    D3D12DeviceTest::SetUp();
  }
  // The order matters: the GPU must be done with the plug-in's list and texture before release
  // drops them, and they are released while the device that made them still exists.
  void TearDown() override {
    if (device != nullptr) device->FinishGpuWork();
    if (plugin != nullptr && plugin->release != nullptr) plugin->release();
    D3D12DeviceTest::TearDown();
  }
  const D3D12PluginInterfaceWithMemory* Table() {
    return static_cast<const D3D12PluginInterfaceWithMemory*>(plugin->getTable(1));
  }
  // Gives the opening of a list's entry as it appears in the call log. The brace after the pointer
  // keeps one address from matching as the beginning of a longer one.
  std::string ListText(const void* list) {
    char text[48];
    snprintf(text, sizeof(text), "list:%p {", list);
    return text;
  }
  const TestPlugin* plugin = nullptr;
};

TEST_F(D3D12PluginTables, BothTablesArePublishedWithTheSameEntriesAndAnswerNothingWithoutADevice) {
  const auto* withMemory = Table();
  const auto* plain = static_cast<const D3D12PluginInterface*>(plugin->getTable(0));
  ASSERT_NE(withMemory, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetDevice, withMemory->GetDevice);
  EXPECT_EQ(plain->GetFrameFence, withMemory->GetFrameFence);
  EXPECT_EQ(plain->GetNextFrameFenceValue, withMemory->GetNextFrameFenceValue);
  EXPECT_EQ(plain->ExecuteCommandList, withMemory->ExecuteCommandList);
  EXPECT_EQ(withMemory->GetDevice(), GetD3D12Device());
  EXPECT_EQ(withMemory->GetFrameFence(), device->GetFrameFence().fence);
  EXPECT_NE(withMemory->GetFrameFence(), nullptr);
  // The tables outlive the device: the pointers fetched above are called again after it is gone
  // and must answer null or 0 instead of reaching into it. The 0 from ExecuteCommandList is also
  // its answer for a refused list.
  DestroyDevice();
  EXPECT_EQ(withMemory->GetDevice(), nullptr);
  EXPECT_EQ(withMemory->GetFrameFence(), nullptr);
  EXPECT_EQ(withMemory->GetNextFrameFenceValue(), 0u);
  EXPECT_EQ(withMemory->ExecuteCommandList(nullptr, 0, nullptr), 0u);
}

TEST_F(D3D12PluginTables, TheNextFrameFenceValueIsFourBeforeAnyFrameAndSixAfterTwo) {
  // The published value is one above the fence's own nextValue, as the clear test checks, and each
  // presented frame moves it on by one: 4, then 6 after two.
  EXPECT_EQ(Table()->GetNextFrameFenceValue(), 4u);
  device->PresentFrame(nullptr);
  device->PresentFrame(nullptr);
  EXPECT_EQ(Table()->GetNextFrameFenceValue(), 6u);
}

TEST_F(D3D12PluginTables, APluginClearRunsAloneWhenStatesMatchAndAfterAFixUpListWhenTheyDoNot) {
  ID3D12Resource* texture = plugin->createTarget();
  ASSERT_NE(texture, nullptr);
  // Starts the tracking of the plug-in's texture. Without a known state there is nothing to
  // compare the records with, and the list would run alone in both cases below.
  device->GetWorker().SetResourceState(texture, D3D12_RESOURCE_STATE_RENDER_TARGET);
  const std::string pluginList = ListText(plugin->getList());

  // States that match: the plug-in's list alone.
  const float red[4] = {1, 0, 0, 1};
  control->ClearLog();
  const uint64_t value = plugin->clear(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RENDER_TARGET, red);
  EXPECT_EQ(value, Table()->GetNextFrameFenceValue());
  // Waiting brings the queued work to the queue, so that it shows in the log. The wait runs a list
  // of its own as well, which is why the checks look at the first call and don't expect exactly
  // one.
  device->FinishGpuWork();
  std::vector<std::string> executed = Calls("ExecuteCommandLists");
  ASSERT_GE(executed.size(), 1u);
  EXPECT_EQ(executed[0].rfind("ExecuteCommandLists(1, [" + pluginList, 0), 0u) << executed[0];

  // A record that starts in another state: a fix-up list with the one barrier first.
  const float green[4] = {0, 1, 0, 1};
  control->ClearLog();
  EXPECT_NE(plugin->clear(D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, green), 0u);
  device->FinishGpuWork();
  executed = Calls("ExecuteCommandLists");
  ASSERT_GE(executed.size(), 1u);
  char barrier[96];
  // The barrier goes from the tracked state, render target (0x4), to the state in which the record
  // starts, copy source (0x800). 4294967295 is the D3D12 value for all subresources.
  snprintf(barrier, sizeof(barrier), "transition res:%p sub 4294967295 0x4->0x800", static_cast<void*>(texture));
  // Both lists go in one call, and D3D12 runs them in array order. The fix-up must therefore come
  // first in the text; behind the plug-in's list, the transition would come too late.
  EXPECT_EQ(executed[0].rfind("ExecuteCommandLists(2, [list:", 0), 0u) << executed[0];
  const size_t fixup = executed[0].find(barrier);
  const size_t own = executed[0].find(pluginList);
  EXPECT_NE(fixup, std::string::npos) << executed[0];
  ASSERT_NE(own, std::string::npos) << executed[0];
  EXPECT_LT(fixup, own);
  uint32_t state = 0;
  ASSERT_TRUE(device->GetWorker().GetResourceState(texture, &state));
  // After the call the tracked state is the end state of the record, not the start state the
  // barrier led to. The next clear relies on it and starts in the same state.
  EXPECT_EQ(state, static_cast<uint32_t>(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE));
  // What the plug-in cleared is in its texture.
  const std::vector<uint8_t> texels = ReadD3D12TestTexels(device, texture);
  ASSERT_EQ(texels.size(), 64u);
  // 64 bytes are 16 texels of four bytes. The first clear made them red, so red 0 and green 255
  // show that the second one ran, and ran last.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(texels[i * 4 + 0], 0) << i;
    EXPECT_EQ(texels[i * 4 + 1], 255) << i;
  }

  // The value completes on the frame fence once that frame is done: the frame's end signals it
  // after the list ran.
  control->ClearLog();
  const uint64_t third = plugin->clear(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                       D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, green);
  EXPECT_EQ(third, Table()->GetNextFrameFenceValue());
  EXPECT_EQ(third, device->GetFrameFence().nextValue + 1);
  device->PresentFrame(nullptr);
  // Waiting is possible only after PresentFrame: until the frame ends, the value has not been
  // signalled.
  device->GetFrameFence().WaitFor(third);
  EXPECT_GE(device->GetFrameFence().GetCompletedValue(), third);
  const int32_t ran = control->FindCall("ExecuteCommandLists", 0);
  const std::string signal = "Signal(ptr, " + std::to_string(third) + ")";
  int32_t signalled = -1;
  // Other signals can be in the log too, so the search goes through all of them and keeps the last
  // one with this value. Log positions then give the order: the signal has to come after the list.
  for (int32_t i = control->FindCall("Signal", 0); i >= 0; i = control->FindCall("Signal", i + 1)) {
    if (signal == control->GetLogEntry(i)) signalled = i;
  }
  ASSERT_GE(ran, 0);
  EXPECT_NE(std::string(control->GetLogEntry(ran)).find(pluginList), std::string::npos);
  EXPECT_GT(signalled, ran);
  // Drops the tracked state before TearDown releases the plug-in's objects, so the worker keeps no
  // entry for a resource that is gone.
  device->GetWorker().ForgetResource(texture);
}

TEST_F(D3D12PluginTables, RecordsOfUntrackedResourcesAreIgnored) {
  ID3D12Resource* texture = plugin->createTarget();
  ASSERT_NE(texture, nullptr);
  const float blue[4] = {0, 0, 1, 1};
  control->ClearLog();
  // There was no SetResourceState this time. The list is still accepted, with a non-zero value,
  // but it gets no fix-up, and the record must not start the tracking either.
  EXPECT_NE(plugin->clear(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RENDER_TARGET, blue), 0u);
  device->FinishGpuWork();
  const std::vector<std::string> executed = Calls("ExecuteCommandLists");
  ASSERT_GE(executed.size(), 1u);
  EXPECT_EQ(executed[0].rfind("ExecuteCommandLists(1, [" + ListText(plugin->getList()), 0), 0u) << executed[0];
  uint32_t state = 0;
  EXPECT_FALSE(device->GetWorker().GetResourceState(texture, &state));
}

TEST_F(D3D12PluginTables, MemorySettingsReserveTheirBytesOnTheAdapter) {
  // The fields are reservation, headroom and eviction threshold. The first goes to the adapter,
  // the other two into the budgets of the API state. Null settings afterwards must leave the
  // reservation at 32 MiB.
  const D3D12MemoryBudgets settings{32ull << 20, 16ull << 20, 256ull << 20};
  Table()->SetMemorySettings(&settings);
  EXPECT_EQ(control->GetVideoMemoryReservation(), 32ull << 20);
  EXPECT_EQ(GetD3D12Api().budgets.headroom, 16ull << 20);
  EXPECT_EQ(GetD3D12Api().budgets.evictionThreshold, 256ull << 20);
  Table()->SetMemorySettings(nullptr);
  EXPECT_EQ(control->GetVideoMemoryReservation(), 32ull << 20);
}

TEST_F(D3D12PluginTables, AListFromAnotherThreadIsRefusedWithOneReportAndNothingQueued) {
  ID3D12Resource* texture = plugin->createTarget();
  ASSERT_NE(texture, nullptr);
  // Finishes earlier work before the log is cleared, so that the single call expected at the end
  // can't be mixed up with something queued before.
  device->FinishGpuWork();
  control->ClearLog();
  ReportCapture capture;
  // Starts at 1 so that the expected zeros must come from the calls. There are two calls but one
  // report, since a refusal is reported once for a device.
  uint64_t answers[2] = {1, 1};
  std::thread other([&] {
    const float white[4] = {1, 1, 1, 1};
    for (uint64_t& answer : answers) answer = plugin->clear(0x4, 0x4, white);
  });
  // The join comes before the answers and the report count are read; they are written on the other
  // thread.
  other.join();
  EXPECT_EQ(answers[0], 0u);
  EXPECT_EQ(answers[1], 0u);
  EXPECT_EQ(capture.Count(), 1u);
  device->FinishGpuWork();
  // Only the engine's own list of the wait ran.
  const std::vector<std::string> executed = Calls("ExecuteCommandLists");
  ASSERT_EQ(executed.size(), 1u);
  EXPECT_EQ(executed[0].find(ListText(plugin->getList())), std::string::npos) << executed[0];
}

// The once-only report belongs to a device: one made again in the same process reports anew.
TEST_F(D3D12PluginTables, ADeviceMadeAgainReportsAForeignListAgain) {
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      // The plug-in's objects belong to the old device and must go before it does. The new device
      // is then stored in the fixture, so TearDown works on it, and set as the backend's render
      // device.
      plugin->release();
      DestroyDevice();
      RenderDevice* made = CreateD3D12Device();
      ASSERT_NE(made, nullptr);
      device = static_cast<D3D12RenderDevice*>(made);
      SetBackendRenderDevice(device);
    }
    // The release at the start of the second round dropped the plug-in's objects, so they are made
    // anew on the current device before the other thread uses them.
    ASSERT_NE(plugin->createTarget(), nullptr);
    device->FinishGpuWork();
    // A new capture for each round, so the count of 1 belongs to this device alone. Were the
    // once-only mark kept for the process, the second round would count 0.
    ReportCapture capture;
    uint64_t answer = 1;
    std::thread other([&] {
      const float white[4] = {1, 1, 1, 1};
      answer = plugin->clear(0x4, 0x4, white);
    });
    other.join();
    EXPECT_EQ(answer, 0u) << round;
    EXPECT_EQ(capture.Count(), 1u) << round;
  }
}

}  // namespace
