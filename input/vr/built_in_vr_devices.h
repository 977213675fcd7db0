// The VR devices built into the program without a runtime library: each provider fills its
// descriptor, registers it through the VR plug-in interface (the door plug-ins use) and returns its
// name. The device module calls them when it selects a device.
#pragma once

// Drives the display as one stereo target of the device's own.
extern const char kFirstBuiltInVrDeviceName[];
// Splits the window into two eye views with a mirror.
extern const char kSecondBuiltInVrDeviceName[];

const char* ProvideFirstBuiltInDevice();
const char* ProvideSecondBuiltInDevice();
