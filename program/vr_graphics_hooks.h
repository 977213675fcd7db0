// What the second VR runtime's session asks of the Direct3D 11 layer, which the input folder cannot
// reach: the LUID of the DXGI adapter of an output index, and the raised priority of the device's GPU
// thread.
#pragma once

#include <cstdint>

// The adapter's LUID (low word, high word); false without a DXGI adapter of that index.
bool GetDxgiAdapterLuidByIndex(int32_t index, uint32_t luid[2]);
// The current Direct3D 11 device's GPU thread at priority 7; nothing without a device.
void RaiseD3D11GpuThreadPriority();
void InstallVrGraphicsHooks();
