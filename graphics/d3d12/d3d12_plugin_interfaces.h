/* The two tables native plug-ins that render with Direct3D 12 receive from the plug-in interface
   registry: the device, the frame fence and the value it reaches at the end of the current frame,
   and a way to put a command list of their own into the engine's queue with the states its
   resources need; the five-entry table adds the memory settings. Plain C function pointers (the
   SysV x86-64 convention), to be called on the thread that owns the device. Without a device the
   entries answer null or 0 and do nothing. */
#pragma once

#include <stdint.h>

#include "graphics/d3d12/d3d12_memory_budgets.h"
#include "graphics/d3d12/d3d12_resource_state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The identifiers, as the four 32-bit words the registry takes. */
#define D3D12_PLUGIN_INTERFACE_WITH_MEMORY_ID {0x59E5E843u, 0x57C3FAFEu, 0x474BB600u, 0xBF4F5998u}
#define D3D12_PLUGIN_INTERFACE_ID {0x8446C745u, 0xEC39D2F1u, 0x41D6B11Fu, 0xB1A26266u}

typedef struct D3D12PluginInterface {
  ID3D12Device* (*GetDevice)(void);
  ID3D12Fence* (*GetFrameFence)(void);
  /* The value the frame fence is signalled with at the end of the current frame. */
  uint64_t (*GetNextFrameFenceValue)(void);
  /* Queues the closed list after everything the engine submitted so far, preceded by the
     transitions the records need; answers the frame fence value that completes once the list
     has run (0 when nothing was queued). Records of resources the engine does not track are
     ignored. */
  uint64_t (*ExecuteCommandList)(ID3D12GraphicsCommandList* list, uint32_t recordCount,
                                 const D3D12ResourceStateRecord* records);
} D3D12PluginInterface;

typedef struct D3D12PluginInterfaceWithMemory {
  ID3D12Device* (*GetDevice)(void);
  ID3D12Fence* (*GetFrameFence)(void);
  uint64_t (*GetNextFrameFenceValue)(void);
  uint64_t (*ExecuteCommandList)(ID3D12GraphicsCommandList* list, uint32_t recordCount,
                                 const D3D12ResourceStateRecord* records);
  /* A null record is ignored. */
  void (*SetMemorySettings)(const D3D12MemoryBudgets* settings);
} D3D12PluginInterfaceWithMemory;

#ifdef __cplusplus
}

/* Publishes both tables, the five-entry one first; later calls change nothing. */
void RegisterD3D12PluginInterfaces();
#endif
