// The device the layer hands out: a wrapper over vkd3d's device that logs each call with its
// arguments (in recording mode), fails the injected call, and answers feature and tiling queries
// from the control where it holds an answer; everything else passes straight on. The wrapper is
// always there so that the live count sees the real device go.
#pragma once

#include <atomic>
#include <string>

#include "platform/d3d12/d3d12_layer_state.h"

// Every ID3D12Object and ID3D12Device method but the two answered from the control:
// X(result type, name, parameters, arguments).
#define ENGINE_D3D12_DEVICE_METHODS(X) \
  X(HRESULT, GetPrivateData, (REFGUID guid, UINT *data_size, void *data), (guid, data_size, data)) \
  X(HRESULT, SetPrivateData, (REFGUID guid, UINT data_size, const void *data), (guid, data_size, data)) \
  X(HRESULT, SetPrivateDataInterface, (REFGUID guid, const IUnknown *data), (guid, data)) \
  X(HRESULT, SetName, (const WCHAR *name), (name)) \
  X(UINT, GetNodeCount, (), ()) \
  X(HRESULT, CreateCommandAllocator, (D3D12_COMMAND_LIST_TYPE type, REFIID riid, void **command_allocator), (type, riid, command_allocator)) \
  X(HRESULT, CreateGraphicsPipelineState, (const D3D12_GRAPHICS_PIPELINE_STATE_DESC *desc, REFIID riid, void **pipeline_state), (desc, riid, pipeline_state)) \
  X(HRESULT, CreateComputePipelineState, (const D3D12_COMPUTE_PIPELINE_STATE_DESC *desc, REFIID riid, void **pipeline_state), (desc, riid, pipeline_state)) \
  X(HRESULT, CreateDescriptorHeap, (const D3D12_DESCRIPTOR_HEAP_DESC *desc, REFIID riid, void **descriptor_heap), (desc, riid, descriptor_heap)) \
  X(UINT, GetDescriptorHandleIncrementSize, (D3D12_DESCRIPTOR_HEAP_TYPE descriptor_heap_type), (descriptor_heap_type)) \
  X(HRESULT, CreateRootSignature, (UINT node_mask, const void *bytecode, SIZE_T bytecode_length, REFIID riid, void **root_signature), (node_mask, bytecode, bytecode_length, riid, root_signature)) \
  X(void, CreateConstantBufferView, (const D3D12_CONSTANT_BUFFER_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor), (desc, descriptor)) \
  X(void, CreateShaderResourceView, (ID3D12Resource *resource, const D3D12_SHADER_RESOURCE_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor), (resource, desc, descriptor)) \
  X(void, CreateUnorderedAccessView, (ID3D12Resource *resource, ID3D12Resource *counter_resource, const D3D12_UNORDERED_ACCESS_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor), (resource, counter_resource, desc, descriptor)) \
  X(void, CreateRenderTargetView, (ID3D12Resource *resource, const D3D12_RENDER_TARGET_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor), (resource, desc, descriptor)) \
  X(void, CreateDepthStencilView, (ID3D12Resource *resource, const D3D12_DEPTH_STENCIL_VIEW_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor), (resource, desc, descriptor)) \
  X(void, CreateSampler, (const D3D12_SAMPLER_DESC *desc, D3D12_CPU_DESCRIPTOR_HANDLE descriptor), (desc, descriptor)) \
  X(void, CopyDescriptors, (UINT dst_descriptor_range_count, const D3D12_CPU_DESCRIPTOR_HANDLE *dst_descriptor_range_offsets, const UINT *dst_descriptor_range_sizes, UINT src_descriptor_range_count, const D3D12_CPU_DESCRIPTOR_HANDLE *src_descriptor_range_offsets, const UINT *src_descriptor_range_sizes, D3D12_DESCRIPTOR_HEAP_TYPE descriptor_heap_type), (dst_descriptor_range_count, dst_descriptor_range_offsets, dst_descriptor_range_sizes, src_descriptor_range_count, src_descriptor_range_offsets, src_descriptor_range_sizes, descriptor_heap_type)) \
  X(void, CopyDescriptorsSimple, (UINT descriptor_count, const D3D12_CPU_DESCRIPTOR_HANDLE dst_descriptor_range_offset, const D3D12_CPU_DESCRIPTOR_HANDLE src_descriptor_range_offset, D3D12_DESCRIPTOR_HEAP_TYPE descriptor_heap_type), (descriptor_count, dst_descriptor_range_offset, src_descriptor_range_offset, descriptor_heap_type)) \
  X(D3D12_RESOURCE_ALLOCATION_INFO*, GetResourceAllocationInfo, (D3D12_RESOURCE_ALLOCATION_INFO *__ret, UINT visible_mask, UINT reource_desc_count, const D3D12_RESOURCE_DESC *resource_descs), (__ret, visible_mask, reource_desc_count, resource_descs)) \
  X(D3D12_HEAP_PROPERTIES*, GetCustomHeapProperties, (D3D12_HEAP_PROPERTIES *__ret, UINT node_mask, D3D12_HEAP_TYPE heap_type), (__ret, node_mask, heap_type)) \
  X(HRESULT, CreatePlacedResource, (ID3D12Heap *heap, UINT64 heap_offset, const D3D12_RESOURCE_DESC *desc, D3D12_RESOURCE_STATES initial_state, const D3D12_CLEAR_VALUE *optimized_clear_value, REFIID riid, void **resource), (heap, heap_offset, desc, initial_state, optimized_clear_value, riid, resource)) \
  X(HRESULT, CreateReservedResource, (const D3D12_RESOURCE_DESC *desc, D3D12_RESOURCE_STATES initial_state, const D3D12_CLEAR_VALUE *optimized_clear_value, REFIID riid, void **resource), (desc, initial_state, optimized_clear_value, riid, resource)) \
  X(HRESULT, CreateSharedHandle, (ID3D12DeviceChild *object, const SECURITY_ATTRIBUTES *attributes, DWORD access, const WCHAR *name, HANDLE *handle), (object, attributes, access, name, handle)) \
  X(HRESULT, OpenSharedHandle, (HANDLE handle, REFIID riid, void **object), (handle, riid, object)) \
  X(HRESULT, OpenSharedHandleByName, (const WCHAR *name, DWORD access, HANDLE *handle), (name, access, handle)) \
  X(HRESULT, MakeResident, (UINT object_count, ID3D12Pageable *const *objects), (object_count, objects)) \
  X(HRESULT, Evict, (UINT object_count, ID3D12Pageable *const *objects), (object_count, objects)) \
  X(HRESULT, CreateFence, (UINT64 initial_value, D3D12_FENCE_FLAGS flags, REFIID riid, void **fence), (initial_value, flags, riid, fence)) \
  X(HRESULT, GetDeviceRemovedReason, (), ()) \
  X(void, GetCopyableFootprints, (const D3D12_RESOURCE_DESC *desc, UINT first_sub_resource, UINT sub_resource_count, UINT64 base_offset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT *layouts, UINT *row_count, UINT64 *row_size, UINT64 *total_bytes), (desc, first_sub_resource, sub_resource_count, base_offset, layouts, row_count, row_size, total_bytes)) \
  X(HRESULT, CreateQueryHeap, (const D3D12_QUERY_HEAP_DESC *desc, REFIID riid, void **heap), (desc, riid, heap)) \
  X(HRESULT, SetStablePowerState, (BOOL enable), (enable)) \
  X(HRESULT, CreateCommandSignature, (const D3D12_COMMAND_SIGNATURE_DESC *desc, ID3D12RootSignature *root_signature, REFIID riid, void **command_signature), (desc, root_signature, riid, command_signature)) \
  X(LUID*, GetAdapterLuid, (LUID *__ret), (__ret))


// The names a failure may be injected into: every wrapped method, the two answered ones, the
// library entries and the DXGI calls that can fail on request.
bool IsD3D12LayerFailureName(const char* name);

class D3D12RecordingDevice final : public ID3D12Device {
 public:
  explicit D3D12RecordingDevice(ID3D12Device* inner);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
#define ENGINE_D3D12_DECLARE_METHOD(result, name, parameters, arguments) \
  result STDMETHODCALLTYPE name parameters override;
  ENGINE_D3D12_DEVICE_METHODS(ENGINE_D3D12_DECLARE_METHOD)
#undef ENGINE_D3D12_DECLARE_METHOD
  // In recording mode the queue and list made are recording wrappers too.
  HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                                               void** command_queue) override;
  HRESULT STDMETHODCALLTYPE CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type,
                                              ID3D12CommandAllocator* command_allocator,
                                              ID3D12PipelineState* initial_pipeline_state, REFIID riid,
                                              void** command_list) override;
  // The buffer of an UPLOAD heap that the injected "Map" failure names is made in a DEFAULT heap,
  // where vkd3d refuses to map it.
  HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap_properties,
                                                    D3D12_HEAP_FLAGS heap_flags, const D3D12_RESOURCE_DESC* desc,
                                                    D3D12_RESOURCE_STATES initial_state,
                                                    const D3D12_CLEAR_VALUE* optimized_clear_value, REFIID riid,
                                                    void** resource) override;
  // A CUSTOM heap in video memory (L1) on a device with unified memory, which has none, is made in
  // L0: a test that answers "no unified memory" gets its heaps (the log shows the pool asked for).
  HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC* desc, REFIID riid, void** heap) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) override;
  void STDMETHODCALLTYPE GetResourceTiling(ID3D12Resource* resource, UINT* total_tile_count,
                                           D3D12_PACKED_MIP_INFO* packed_mip_info,
                                           D3D12_TILE_SHAPE* standard_tile_shape, UINT* sub_resource_tiling_count,
                                           UINT first_sub_resource_tiling,
                                           D3D12_SUBRESOURCE_TILING* sub_resource_tilings) override;

  ID3D12Device* Inner() const { return inner_; }

 private:
  std::atomic<ULONG> references_{1};
  ID3D12Device* inner_;
};
