// The VR plug-in interface: the table of two functions the program publishes in the plug-in
// interface registry, through which native plug-ins and the program's own back-ends register VR
// device descriptors by value.
#pragma once

#include "app/plugins/plugin_interface_table.h"
#include "input/vr/vr_device_layout.h"

constexpr PluginGuid kVrPluginInterfaceId = {{0x22F14E65u, 0x3C1FEEFFu, 0x19682DF3u, 0x80CCBA4Fu}};

extern "C" {
struct VrPluginInterface {
  // Keeps the descriptor when the project lists its name (a later one of the same name replaces it).
  void (*registerDescriptor)(VrDeviceDescriptor descriptor);
  // Asks the current VR device to rebuild its eye textures; false without a device.
  bool (*requestEyeTextureRebuild)();
};
}

// Publishes the table under its id (done once at program start; later calls publish it again).
void PublishVrPluginInterface();
// The published table as a plug-in finds it, through the interface table's look-up; null when absent.
VrPluginInterface* FindVrPluginInterface();
