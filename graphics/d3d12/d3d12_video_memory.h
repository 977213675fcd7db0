// Where a new resource's memory comes from. Every resource asks here for its heap properties, so
// that the video-memory budget can one day move a DEFAULT request into system memory; until the
// budget is tracked, each request gets the heap type it asked for on node 1.
#pragma once

#include "platform/d3d12/d3d12_api.h"

// {type, CPU page property 0, memory pool 0, creation node mask 1, visible node mask 1}.
D3D12_HEAP_PROPERTIES ChooseResourceHeap(const D3D12_RESOURCE_DESC& description, D3D12_HEAP_TYPE type);
