// The shell's tests run with the device layer answering for the graphics device, as the program
// installs it before start-up.
#include "app/services/shell_graphics_device.h"
#include "graphics/device/shell_device_layer.h"

namespace {
const bool gDeviceLayerInstalled = (SetShellGraphicsDevice(&GetDeviceLayerShellDevice()), true);
}  // namespace
