// The device layer's answers to what the application shell needs of the graphics device: the main
// device made through device selection (with the threaded device installed), its frames, threads,
// kind and capabilities. The program installs it as the shell's device access before start-up.
#pragma once

#include "app/services/shell_graphics_device.h"

ShellGraphicsDevice& GetDeviceLayerShellDevice();
