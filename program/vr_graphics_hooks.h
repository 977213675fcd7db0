// What the second VR runtime's session asks of the Direct3D 11 layer, which the input folder cannot
// reach: the LUID of the DXGI adapter of an output index. The GPU thread's priority step stays
// absent: the layer's DXGI device offers no such call.
#pragma once

#include <cstdint>

// The adapter's LUID (low word, high word); false without a DXGI adapter of that index.
bool GetDxgiAdapterLuidByIndex(int32_t index, uint32_t luid[2]);
void InstallVrGraphicsHooks();
