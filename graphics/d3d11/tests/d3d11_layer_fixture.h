// What the Direct3D 11 tests share: the layer library beside the tests' build (its control object
// reached through the export), a stored command line, the texture map, and a device made on a
// freshly reset layer and destroyed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"
#include "foundation/system/command_line.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "graphics/d3d11/d3d11_render_device.h"
#include "graphics/d3d11/d3d11_texture_records.h"
#include "graphics/device/texture_handle_map.h"
#include "platform/d3d11/d3d11_layer_control.h"
#include "platform/dynamic_library/os_dynamic_library.h"

// The layer library of the build (the tests' build sets its path).
const char* GetTestLayerPath();

inline D3D11LayerControl* GetLayerControl() {
  static D3D11LayerControl* control = [] {
    OsLibraryHandle library = OsLoadLibrary(GetTestLayerPath(), nullptr);
    auto get = reinterpret_cast<D3D11LayerGetControlFunction>(OsFindLibrarySymbol(library, kD3D11LayerControlExport));
    return get != nullptr ? get() : nullptr;
  }();
  return control;
}

inline void SetTestCommandLine(std::vector<const char*> options) {
  options.insert(options.begin(), "d3d11_tests");
  StoreCommandLine(static_cast<int32_t>(options.size()), options.data());
}


class D3D11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    control = GetLayerControl();
    ASSERT_NE(control, nullptr);
    control->Reset();
    SetD3D11LibraryPaths(GetTestLayerPath(), GetTestLayerPath());
    SetTestCommandLine({});
    ASSERT_TRUE(TextureHandleMap::Create());
  }
  void TearDown() override {
    DestroyDevice();
    UnloadLibraries();
    TextureHandleMap::Destroy();
    // With the device and the map gone no record is reachable; the next case counts the pool's
    // blocks from an empty pool.
    GetD3D11TextureRecordPool().Clear();
    EXPECT_EQ(control->GetLiveObjects(), 0);
  }
  // Creates the device on the layer as configured now.
  void CreateDevice() {
    device = static_cast<D3D11RenderDevice*>(CreateD3D11Device());
    ASSERT_NE(device, nullptr);
    control->ClearLog();
  }
  void DestroyDevice() {
    if (device != nullptr) DeleteTagged(device, kMemoryTagDeviceObject);
    device = nullptr;
  }
  // The back-end keeps its libraries loaded for the rest of the process; each case loads them anew
  // from the paths it sets, as a process of its own would.
  void UnloadLibraries() {
    D3D11Globals& globals = GetD3D11Globals();
    for (OsLibraryHandle* module : {&globals.direct3d11Module, &globals.dxgiModule}) {
      if (*module != nullptr) OsUnloadLibrary(*module);
      *module = nullptr;
    }
  }
  // The layer's label of an object, as the log writes it.
  std::string Label(const char* kind, IUnknown* object) {
    return std::string(kind) + "#" + std::to_string(control->GetObjectId(object));
  }
  std::string Entry(int32_t index) { return control->GetLogEntry(index); }

  D3D11LayerControl* control = nullptr;
  D3D11RenderDevice* device = nullptr;
};
