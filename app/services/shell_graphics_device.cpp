#include "app/services/shell_graphics_device.h"

namespace {
ShellGraphicsDevice gNoDevice;
ShellGraphicsDevice* gDevice = &gNoDevice;
}  // namespace

ShellGraphicsDevice& GetShellGraphicsDevice() { return *gDevice; }
void SetShellGraphicsDevice(ShellGraphicsDevice* device) { gDevice = device != nullptr ? device : &gNoDevice; }
