// What the Direct3D 12 tests share: the layer library of the build on lavapipe (its control object
// reached through the export and held for the whole run), a stored command line, and a fresh layer
// and an unloaded record around every case.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/startup/startup_options.h"
#include "foundation/reporting/report_once.h"
#include "foundation/system/command_line.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/device/device_selection.h"
#include "foundation/tests/report_capture.h"
#include "platform/d3d12/d3d12_layer_control.h"
#include "platform/dynamic_library/os_dynamic_library.h"

// The layer library of the build (the tests' build sets its path).
const char* GetD3D12TestLayerPath();

inline OsLibraryHandle GetD3D12TestLayer() {
  static OsLibraryHandle library = [] {
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    return OsLoadLibrary(GetD3D12TestLayerPath(), nullptr);
  }();
  return library;
}

inline D3D12LayerControl* GetD3D12TestControl() {
  auto get = reinterpret_cast<D3D12LayerGetControlFunction>(
      OsFindLibrarySymbol(GetD3D12TestLayer(), kD3D12LayerControlExport));
  return get != nullptr ? get() : nullptr;
}

inline void SetD3D12TestCommandLine(std::vector<const char*> options) {
  options.insert(options.begin(), "d3d12_tests");
  StoreCommandLine(static_cast<int32_t>(options.size()), options.data());
}

inline D3D12LayerAdapter MakeD3D12TestAdapter(const char* name, uint64_t dedicatedMiB, uint64_t sharedMiB) {
  D3D12LayerAdapter adapter{};
  for (int i = 0; name[i] != 0 && i < 127; ++i) adapter.name[i] = static_cast<char16_t>(name[i]);
  adapter.vendorId = 0x10DE;
  adapter.deviceId = 0x2204;
  adapter.dedicatedVideoBytes = dedicatedMiB << 20;
  adapter.sharedSystemBytes = sharedMiB << 20;
  return adapter;
}

class D3D12Test : public ::testing::Test {
 protected:
  void SetUp() override {
    control = GetD3D12TestControl();
    ASSERT_NE(control, nullptr);
    control->Reset();
    // Warnings said once per process are counted by cases; each case starts with none said.
    ClearReportedMessageSet();
    SetD3D12TestCommandLine({});
    GetGraphicsOptions().direct3D12Adapter = -1;
    GetStartupOptions().displayIndex = 0;
    SetD3D12LibraryPaths(GetD3D12TestLayerPath(), GetD3D12TestLayerPath());
  }
  void TearDown() override {
    UnloadDirect3D12();
    control->Reset();
    SetD3D12LibraryPaths("", "");
  }
  // Nothing of the layer is held any more, and both library references are gone.
  void ExpectAllReleased() {
    const D3D12LayerLiveCounts live = control->GetLiveCounts();
    EXPECT_EQ(live.factories, 0);
    EXPECT_EQ(live.adapters, 0);
    EXPECT_EQ(live.outputs, 0);
    EXPECT_EQ(live.devices, 0);
    EXPECT_EQ(GetD3D12LibraryReferences(), 0);
    EXPECT_EQ(GetD3D12Device(), nullptr);
    EXPECT_EQ(GetDxgiFactory(), nullptr);
    EXPECT_EQ(GetDxgiAdapter(), nullptr);
    EXPECT_EQ(GetD3D12DirectQueue(), nullptr);
    EXPECT_EQ(GetD3D12CopyQueue(), nullptr);
  }

  D3D12LayerControl* control = nullptr;
};
