// The seven caches of the main device, on the two-level cache the back-ends share: the four
// interned render states, root signatures, and graphics and compute pipeline states. Lookups read
// the main maps without a lock; new entries are made under each cache's lock into its side map,
// which MergePending folds into the main map at the frame's end, once no recording job runs. A
// pipeline state that could not be made is kept as null and not asked for again.
#pragma once

#include <cstdint>

#include "graphics/d3d12/d3d12_pipeline_descriptions.h"
#include "graphics/d3d12/d3d12_root_signatures.h"
#include "graphics/device/interned_state_caches.h"
#include "graphics/device/two_level_cache.h"

template <typename Key, typename Value>
using D3D12ObjectCache = TwoLevelCache<Key, Value>;

// The description built from the key and its pipeline state; null (logged with the result) when
// the device refuses it.
ID3D12PipelineState* CreateD3D12GraphicsPipelineState(const D3D12GraphicsPipelineKey& key);
ID3D12PipelineState* CreateD3D12ComputePipelineState(const ComputePipelineKey& key);

class D3D12ObjectCaches {
 public:
  D3D12ObjectCaches();
  // ReleasePipelines and ReleaseStates release what the caches hold; the destructor frees the maps.
  ~D3D12ObjectCaches() = default;
  D3D12ObjectCaches(const D3D12ObjectCaches&) = delete;
  D3D12ObjectCaches& operator=(const D3D12ObjectCaches&) = delete;

  D3D12RootSignatureRecord* GetRootSignature(const RootSignatureKey& key);
  ID3D12PipelineState* GetGraphicsPipelineState(const D3D12GraphicsPipelineKey& key);
  ID3D12PipelineState* GetComputePipelineState(const ComputePipelineKey& key);

  // Frame end, with no recording job running.
  void MergePending();
  // Releases the pipeline states whose key names the stage record in words 1 to 5 (main map only:
  // they run after the merge); how many went.
  uint32_t RemovePipelineStatesOfProgram(const D3D12ShaderBytecode* stage);
  uint32_t RemovePipelineStatesOfComputeShader(const void* bytecode);
  // Shutdown: every pipeline state released, then every root signature destroyed; the interned
  // states go with ReleaseStates.
  void ReleasePipelines();
  void ReleaseStates();

  InternedStateCaches states;
  D3D12ObjectCache<RootSignatureKey, D3D12RootSignatureRecord*> rootSignatures;
  D3D12ObjectCache<D3D12GraphicsPipelineKey, ID3D12PipelineState*> graphicsPipelines;
  D3D12ObjectCache<ComputePipelineKey, ID3D12PipelineState*> computePipelines;
};
