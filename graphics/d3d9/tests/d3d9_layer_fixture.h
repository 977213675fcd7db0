// What the Direct3D 9 tests share: the layer library beside the tests' build (its control object
// reached through the export), an X11 window of the test's size, the texture map, a recorder of the
// device events plug-ins see, and a device made on a freshly reset layer and destroyed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/plugins/native_plugin_loader.h"
#include "app/window/monitor_table.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/d3d9/d3d9_loading.h"
#include "graphics/d3d9/d3d9_render_device.h"
#include "graphics/device/texture_handle_map.h"
#include "platform/d3d9/d3d9_layer_control.h"
#include "platform/dynamic_library/os_dynamic_library.h"
#include "platform/window/os_window.h"

// The layer library of the build (the tests' build sets its path).
const char* GetTestD3D9LayerPath();

inline D3D9LayerControl* GetD3D9LayerControl() {
  static D3D9LayerControl* control = [] {
    OsLibraryHandle library = OsLoadLibrary(GetTestD3D9LayerPath(), nullptr);
    auto get = reinterpret_cast<D3D9LayerGetControlFunction>(OsFindLibrarySymbol(library, kD3D9LayerControlExport));
    return get != nullptr ? get() : nullptr;
  }();
  return control;
}

// The device events of the run as a plug-in receives them: (device, renderer kind, event).
struct RecordedDeviceEvent {
  void* device;
  int32_t kind;
  int32_t event;
};
inline std::vector<RecordedDeviceEvent>& DeviceEvents() {
  static std::vector<RecordedDeviceEvent> events;
  return events;
}
inline void StartRecordingDeviceEvents() {
  static bool added = [] {
    NativePluginRecord record{};
    record.onDeviceEvent = [](void* device, int32_t kind, int32_t event) {
      DeviceEvents().push_back({device, kind, event});
    };
    AddNativePlugin(nullptr, record);
    return true;
  }();
  (void)added;
  DeviceEvents().clear();
}

// Two adapters with a monitor each, and the monitor table of a second display right of the first;
// and back to the one display of the default table.
inline void UseTwoMonitors(D3D9LayerControl* control) {
  D3D9LayerAdapter adapters[2] = {};
  for (int i = 0; i < 2; ++i) {
    strcpy(adapters[i].identifier.Description, "Adapter");
    adapters[i].desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    adapters[i].monitor = static_cast<HMONITOR>(i + 1);
  }
  control->SetAdapters(adapters, 2);
  OsDisplayAdapter displays[2] = {{"main", true, true}, {"second", true, true}};
  OsMonitor monitors[2] = {{"main", 0, 0, 1920, 1080}, {"second", 1920, 0, 3200, 720}};
  BuildMonitorTable(displays, 2, monitors, 2);
}
inline void UseOneMonitor() {
  OsDisplayAdapter display{"main", true, true};
  OsMonitor monitor{"main", 0, 0, 1920, 1080};
  BuildMonitorTable(&display, 1, &monitor, 1);
}

class D3D9Test : public ::testing::Test {
 protected:
  void SetUp() override {
    control = GetD3D9LayerControl();
    ASSERT_NE(control, nullptr);
    control->Reset();
    SetD3D9LibraryPath(GetTestD3D9LayerPath());
    GetD3D9Globals().adapter = 0;
    GetD3D9Globals().windowed = true;
    ASSERT_TRUE(TextureHandleMap::Create());
    StartRecordingDeviceEvents();
  }
  void TearDown() override {
    DestroyDevice();
    if (window != 0) DestroyOsWindow(window);
    SetD3D9CreationWindow(0, 0, 0);
    TextureHandleMap::Destroy();
    EXPECT_EQ(control->GetLiveObjects(), 0);
  }
  // An X11 window of the size, which the next device is made for.
  void OpenWindow(int32_t width, int32_t height) {
    if (window != 0) DestroyOsWindow(window);
    window = CreateOsWindow(0, 0, width, height, 0, 0, "d3d9 test");
    ASSERT_NE(window, 0u) << "the tests need an X display";
    SetD3D9CreationWindow(window, width, height);
  }
  // Creates the device on the layer as configured now, in a window of the size.
  void CreateDevice(int32_t width = 320, int32_t height = 240) {
    OpenWindow(width, height);
    device = static_cast<D3D9RenderDevice*>(CreateD3D9Device(false));
    ASSERT_NE(device, nullptr);
    control->ClearLog();
  }
  void DestroyDevice() {
    if (device != nullptr) DeleteTagged(device, kMemoryTagDeviceObject);
    device = nullptr;
  }
  std::string Entry(int32_t index) { return control->GetLogEntry(index); }
  // The log entries from index from on.
  std::vector<std::string> EntriesFrom(int32_t from) {
    std::vector<std::string> entries;
    for (int32_t i = from; i < control->GetLogSize(); ++i) entries.push_back(Entry(i));
    return entries;
  }
  // Turns the back-buffer formats of a windowed X8R8G8B8 desktop off but the listed ones.
  void AllowWindowedBackBuffers(std::initializer_list<D3DFORMAT> allowed) {
    for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                             D3DFMT_X1R5G5B5}) {
      bool on = false;
      for (D3DFORMAT allowedFormat : allowed) on = on || allowedFormat == format;
      control->SetDeviceType(D3DFMT_X8R8G8B8, format, true, on);
    }
  }

  D3D9LayerControl* control = nullptr;
  D3D9RenderDevice* device = nullptr;
  OsWindow window = 0;
};
