// Where a new resource's memory comes from. Every resource asks here for its heap properties, so
// that a resource meant for video memory goes to system memory instead when it would push the
// adapter's usage past its budget less the headroom.
#pragma once

#include "platform/d3d12/d3d12_api.h"

// Any type but DEFAULT: {type, CPU page property 0, memory pool 0, node masks 1, 1}. DEFAULT: the
// same, unless headroom + allocation size + usage exceed the budget; then {CUSTOM, NOT_AVAILABLE,
// L0, 0, 0}, or DEFAULT again (said once) when the device cannot hold such a resource in a CUSTOM
// heap.
D3D12_HEAP_PROPERTIES ChooseResourceHeap(const D3D12_RESOURCE_DESC& description, D3D12_HEAP_TYPE type);

// Forgets what was learnt of the device's CUSTOM heaps (a new device is being brought up).
void ForgetD3D12CustomHeapSupport();
