/* What a resource needs at the start of an externally recorded command list and the state the list
   leaves it in. Plain C: native plug-ins hand arrays of these to the back-end. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include "platform/d3d12/d3d12_api.h"
#else
/* A plug-in written in C takes the interface declarations straight from the translation layer. */
#include <vkd3d_windows.h>
#include <vkd3d_d3d12.h>
#endif

typedef struct D3D12ResourceStateRecord {
  ID3D12Resource* resource;
  uint32_t startState;
  uint32_t endState;
} D3D12ResourceStateRecord;

#ifdef __cplusplus
static_assert(sizeof(D3D12ResourceStateRecord) == 16, "plug-ins rely on 16-byte records");
#endif
