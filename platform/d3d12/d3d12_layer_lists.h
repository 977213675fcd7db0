// In recording mode the device hands out command queues and graphics command lists that log each
// call before passing it on to vkd3d's. A queue unwraps the lists given to ExecuteCommandLists, so
// vkd3d only ever sees its own. Barriers and descriptor heaps are written out in full.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/d3d12/d3d12_layer_state.h"

// Answered only by a recording list: the wrapper itself, without a reference.
constexpr GUID kD3D12LayerRecordingListId = {0x6a3d12f0u, 0x7d12, 0x4c0e, {0x9b, 0x31, 0x00, 0x5e, 0xd3, 0xd1, 0x2a, 0xf0}};

// The ID3D12Object and ID3D12DeviceChild methods both wrappers pass on.
#define ENGINE_D3D12_CHILD_METHODS(X) \
  X(HRESULT, GetPrivateData, (REFGUID guid, UINT *data_size, void *data), (guid, data_size, data)) \
  X(HRESULT, SetPrivateData, (REFGUID guid, UINT data_size, const void *data), (guid, data_size, data)) \
  X(HRESULT, SetPrivateDataInterface, (REFGUID guid, const IUnknown *data), (guid, data)) \
  X(HRESULT, SetName, (const WCHAR *name), (name)) \
  X(HRESULT, GetDevice, (REFIID riid, void **device), (riid, device))

// Every graphics-list method past IUnknown but the ones written out by hand:
// X(result type, name, parameters, arguments).
#define ENGINE_D3D12_LIST_METHODS(X) \
  ENGINE_D3D12_CHILD_METHODS(X) \
  X(D3D12_COMMAND_LIST_TYPE, GetType, (), ()) \
  X(HRESULT, Close, (), ()) \
  X(HRESULT, Reset, (ID3D12CommandAllocator *allocator, ID3D12PipelineState *initial_state), (allocator, initial_state)) \
  X(HRESULT, ClearState, (ID3D12PipelineState *pipeline_state), (pipeline_state)) \
  X(void, DrawInstanced, (UINT vertex_count_per_instance, UINT instance_count, UINT start_vertex_location, UINT start_instance_location), (vertex_count_per_instance, instance_count, start_vertex_location, start_instance_location)) \
  X(void, DrawIndexedInstanced, (UINT index_count_per_instance, UINT instance_count, UINT start_vertex_location, INT base_vertex_location, UINT start_instance_location), (index_count_per_instance, instance_count, start_vertex_location, base_vertex_location, start_instance_location)) \
  X(void, Dispatch, (UINT x, UINT y, UINT z), (x, y, z)) \
  X(void, CopyBufferRegion, (ID3D12Resource *dst_buffer, UINT64 dst_offset, ID3D12Resource *src_buffer, UINT64 src_offset, UINT64 byte_count), (dst_buffer, dst_offset, src_buffer, src_offset, byte_count)) \
  X(void, CopyResource, (ID3D12Resource *dst_resource, ID3D12Resource *src_resource), (dst_resource, src_resource)) \
  X(void, CopyTiles, (ID3D12Resource *tiled_resource, const D3D12_TILED_RESOURCE_COORDINATE *tile_region_start_coordinate, const D3D12_TILE_REGION_SIZE *tile_region_size, ID3D12Resource *buffer, UINT64 buffer_offset, D3D12_TILE_COPY_FLAGS flags), (tiled_resource, tile_region_start_coordinate, tile_region_size, buffer, buffer_offset, flags)) \
  X(void, ResolveSubresource, (ID3D12Resource *dst_resource, UINT dst_sub_resource, ID3D12Resource *src_resource, UINT src_sub_resource, DXGI_FORMAT format), (dst_resource, dst_sub_resource, src_resource, src_sub_resource, format)) \
  X(void, IASetPrimitiveTopology, (D3D12_PRIMITIVE_TOPOLOGY primitive_topology), (primitive_topology)) \
  X(void, RSSetViewports, (UINT viewport_count, const D3D12_VIEWPORT *viewports), (viewport_count, viewports)) \
  X(void, RSSetScissorRects, (UINT rect_count, const D3D12_RECT *rects), (rect_count, rects)) \
  X(void, OMSetBlendFactor, (const FLOAT blend_factor[4]), (blend_factor)) \
  X(void, OMSetStencilRef, (UINT stencil_ref), (stencil_ref)) \
  X(void, SetPipelineState, (ID3D12PipelineState *pipeline_state), (pipeline_state)) \
  X(void, SetComputeRootSignature, (ID3D12RootSignature *root_signature), (root_signature)) \
  X(void, SetGraphicsRootSignature, (ID3D12RootSignature *root_signature), (root_signature)) \
  X(void, SetComputeRootDescriptorTable, (UINT root_parameter_index, D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor), (root_parameter_index, base_descriptor)) \
  X(void, SetGraphicsRootDescriptorTable, (UINT root_parameter_index, D3D12_GPU_DESCRIPTOR_HANDLE base_descriptor), (root_parameter_index, base_descriptor)) \
  X(void, SetComputeRoot32BitConstant, (UINT root_parameter_index, UINT data, UINT dst_offset), (root_parameter_index, data, dst_offset)) \
  X(void, SetGraphicsRoot32BitConstant, (UINT root_parameter_index, UINT data, UINT dst_offset), (root_parameter_index, data, dst_offset)) \
  X(void, SetComputeRoot32BitConstants, (UINT root_parameter_index, UINT constant_count, const void *data, UINT dst_offset), (root_parameter_index, constant_count, data, dst_offset)) \
  X(void, SetGraphicsRoot32BitConstants, (UINT root_parameter_index, UINT constant_count, const void *data, UINT dst_offset), (root_parameter_index, constant_count, data, dst_offset)) \
  X(void, SetComputeRootConstantBufferView, (UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address), (root_parameter_index, address)) \
  X(void, SetGraphicsRootConstantBufferView, (UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address), (root_parameter_index, address)) \
  X(void, SetComputeRootShaderResourceView, (UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address), (root_parameter_index, address)) \
  X(void, SetGraphicsRootShaderResourceView, (UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address), (root_parameter_index, address)) \
  X(void, SetComputeRootUnorderedAccessView, (UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address), (root_parameter_index, address)) \
  X(void, SetGraphicsRootUnorderedAccessView, (UINT root_parameter_index, D3D12_GPU_VIRTUAL_ADDRESS address), (root_parameter_index, address)) \
  X(void, IASetIndexBuffer, (const D3D12_INDEX_BUFFER_VIEW *view), (view)) \
  X(void, IASetVertexBuffers, (UINT start_slot, UINT view_count, const D3D12_VERTEX_BUFFER_VIEW *views), (start_slot, view_count, views)) \
  X(void, SOSetTargets, (UINT start_slot, UINT view_count, const D3D12_STREAM_OUTPUT_BUFFER_VIEW *views), (start_slot, view_count, views)) \
  X(void, OMSetRenderTargets, (UINT render_target_descriptor_count, const D3D12_CPU_DESCRIPTOR_HANDLE *render_target_descriptors, BOOL single_descriptor_handle, const D3D12_CPU_DESCRIPTOR_HANDLE *depth_stencil_descriptor), (render_target_descriptor_count, render_target_descriptors, single_descriptor_handle, depth_stencil_descriptor)) \
  X(void, ClearDepthStencilView, (D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags, FLOAT depth, UINT8 stencil, UINT rect_count, const D3D12_RECT *rects), (dsv, flags, depth, stencil, rect_count, rects)) \
  X(void, ClearRenderTargetView, (D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4], UINT rect_count, const D3D12_RECT *rects), (rtv, color, rect_count, rects)) \
  X(void, ClearUnorderedAccessViewUint, (D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle, D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle, ID3D12Resource *resource, const UINT values[4], UINT rect_count, const D3D12_RECT *rects), (gpu_handle, cpu_handle, resource, values, rect_count, rects)) \
  X(void, ClearUnorderedAccessViewFloat, (D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle, D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle, ID3D12Resource *resource, const float values[4], UINT rect_count, const D3D12_RECT *rects), (gpu_handle, cpu_handle, resource, values, rect_count, rects)) \
  X(void, DiscardResource, (ID3D12Resource *resource, const D3D12_DISCARD_REGION *region), (resource, region)) \
  X(void, BeginQuery, (ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT index), (heap, type, index)) \
  X(void, EndQuery, (ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT index), (heap, type, index)) \
  X(void, ResolveQueryData, (ID3D12QueryHeap *heap, D3D12_QUERY_TYPE type, UINT start_index, UINT query_count, ID3D12Resource *dst_buffer, UINT64 aligned_dst_buffer_offset), (heap, type, start_index, query_count, dst_buffer, aligned_dst_buffer_offset)) \
  X(void, SetPredication, (ID3D12Resource *buffer, UINT64 aligned_buffer_offset, D3D12_PREDICATION_OP operation), (buffer, aligned_buffer_offset, operation)) \
  X(void, SetMarker, (UINT metadata, const void *data, UINT size), (metadata, data, size)) \
  X(void, BeginEvent, (UINT metadata, const void *data, UINT size), (metadata, data, size)) \
  X(void, EndEvent, (), ()) \
  X(void, ExecuteIndirect, (ID3D12CommandSignature *command_signature, UINT max_command_count, ID3D12Resource *arg_buffer, UINT64 arg_buffer_offset, ID3D12Resource *count_buffer, UINT64 count_buffer_offset), (command_signature, max_command_count, arg_buffer, arg_buffer_offset, count_buffer, count_buffer_offset))

// The queue's methods past IUnknown, except ExecuteCommandLists, which is written by hand because
// it must unwrap its lists. Parameters and arguments each sit in parentheses so that their commas
// stay inside one macro argument. The row for Signal, for example, declares HRESULT
// Signal(ID3D12Fence *fence, UINT64 value) and supplies (fence, value) for the forwarded call. The
// names in the two groups must match in order. A pure virtual method of the interface that has
// neither a row nor a handwritten override leaves the class abstract, and it can no longer be
// created.
#define ENGINE_D3D12_QUEUE_METHODS(X) \
  ENGINE_D3D12_CHILD_METHODS(X) \
  X(void, UpdateTileMappings, (ID3D12Resource *resource, UINT region_count, const D3D12_TILED_RESOURCE_COORDINATE *region_start_coordinates, const D3D12_TILE_REGION_SIZE *region_sizes, UINT range_count, const D3D12_TILE_RANGE_FLAGS *range_flags, UINT *heap_range_offsets, UINT *range_tile_counts, D3D12_TILE_MAPPING_FLAGS flags), (resource, region_count, region_start_coordinates, region_sizes, range_count, range_flags, heap_range_offsets, range_tile_counts, flags)) \
  X(void, CopyTileMappings, (ID3D12Resource *dst_resource, const D3D12_TILED_RESOURCE_COORDINATE *dst_region_start_coordinate, ID3D12Resource *src_resource, const D3D12_TILED_RESOURCE_COORDINATE *src_region_start_coordinate, const D3D12_TILE_REGION_SIZE *region_size, D3D12_TILE_MAPPING_FLAGS flags), (dst_resource, dst_region_start_coordinate, src_resource, src_region_start_coordinate, region_size, flags)) \
  X(void, SetMarker, (UINT metadata, const void *data, UINT size), (metadata, data, size)) \
  X(void, BeginEvent, (UINT metadata, const void *data, UINT size), (metadata, data, size)) \
  X(void, EndEvent, (), ()) \
  X(HRESULT, Signal, (ID3D12Fence *fence, UINT64 value), (fence, value)) \
  X(HRESULT, Wait, (ID3D12Fence *fence, UINT64 value), (fence, value)) \
  X(HRESULT, GetTimestampFrequency, (UINT64 *frequency), (frequency)) \
  X(HRESULT, GetClockCalibration, (UINT64 *gpu_timestamp, UINT64 *cpu_timestamp), (gpu_timestamp, cpu_timestamp)) \
  X(D3D12_COMMAND_QUEUE_DESC*, GetDesc, (D3D12_COMMAND_QUEUE_DESC *__ret), (__ret))

// The reference count of a recording wrapper; the last release lets the inner object go too.
template <typename Derived, typename Interface>
class D3D12LayerWrapper : public Interface {
 public:
  // Takes over the reference of inner.
  explicit D3D12LayerWrapper(Interface* inner) : inner_(inner) {}
  // Counts references to the wrapper alone; the inner object's count does not move. A wrapper with
  // three users still holds the single inner reference it was constructed with.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // A new wrapper starts at 1. After one AddRef the count is 2; the first Release returns 1 and
  // changes nothing else, and the second reaches 0, lets the inner object go and destroys the
  // wrapper. No member may be touched by the caller after that.
  ULONG STDMETHODCALLTYPE Release() override {
    // Decrement and result are one atomic step. When two threads drop the last two references, one
    // gets 1 and the other 0, so the cleanup runs once; reading references_ again for the test
    // could let both see 0.
    const ULONG left = --references_;
    if (left == 0) {
      // Must come before the delete, since inner_ is a member of the object being destroyed. It
      // gives back just the wrapper's own reference: an inner queue that someone obtained through
      // kD3D12LayerInnerQueueId lives on until that holder releases it.
      inner_->Release();
      delete static_cast<Derived*>(this);
    }
    // Returns the local copy because references_ no longer exists once the count has reached 0.
    return left;
  }
  // A borrowed pointer without an added reference. It stays valid while the wrapper lives, so a
  // caller that wants to keep it longer must call AddRef on it.
  Interface* Inner() const { return inner_; }

 protected:
  // Starts at 1 because the code that creates a wrapper owns the first reference and must release
  // it or pass it on.
  std::atomic<ULONG> references_{1};
  // Released without a null check, so a wrapper must be constructed over a real object.
  Interface* inner_;
};

// The class passes itself as Derived so that the base can delete it as its real type without
// needing a virtual destructor, which also destroys recordedBarriers. Any further wrapper must
// name itself in the same way, or the base's static_cast would delete the wrong type. The
// inherited constructor takes over the caller's reference to the inner list. recordedBarriers has
// no lock, so recording a barrier and executing the same list must not happen at the same time,
// which matches Direct3D 12's own rule that a command list is used by one thread at a time.
class D3D12RecordingCommandList final
    : public D3D12LayerWrapper<D3D12RecordingCommandList, ID3D12GraphicsCommandList> {
 public:
  using D3D12LayerWrapper::D3D12LayerWrapper;

  // Answers the list's public interfaces with the wrapper itself, so that a caller who queries for
  // another of them stays on the recording path. It also answers kD3D12LayerRecordingListId, by
  // which ExecuteCommandLists and UnwrapD3D12LayerList recognise a wrapper. Failure leaves *out
  // null.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
// Declares one override for each table row and ignores the arguments column, which matters only to
// the definitions. The override keyword makes a row that does not match the interface's signature
// fail to compile.
#define ENGINE_D3D12_DECLARE_METHOD(result, name, parameters, arguments) \
  result STDMETHODCALLTYPE name parameters override;
  // The handwritten methods below must stay out of this table, since a name with the same
  // parameters in both would be declared twice.
  ENGINE_D3D12_LIST_METHODS(ENGINE_D3D12_DECLARE_METHOD)
#undef ENGINE_D3D12_DECLARE_METHOD
  void STDMETHODCALLTYPE ResourceBarrier(UINT barrier_count, const D3D12_RESOURCE_BARRIER* barriers) override;
  // A copy into a reserved texture is logged and left out: vkd3d backs none of its tiles, and the
  // software driver would write through the unbacked image.
  void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x, UINT dst_y, UINT dst_z,
                                           const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* src_box) override;
  // Kept out of the table because its argument may itself be a recording list: the log shows the
  // pointer the caller passed, while vkd3d receives the list behind it.
  void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList* command_list) override;
  // Written by hand because a plain argument log would show only the array's address. Two heaps
  // appear as SetDescriptorHeaps(2, [heap:P, heap:P]), with each P a pointer value; the heaps
  // themselves are passed on unchanged.
  void STDMETHODCALLTYPE SetDescriptorHeaps(UINT heap_count, ID3D12DescriptorHeap* const* heaps) override;

  // The barrier entries recorded since the list was last executed: the queue's log entry shows them
  // per list, so that a test can tell into which list of a batch a barrier went.
  std::vector<std::string> recordedBarriers;
};

// Unlike the list, the queue keeps no record of its own. What it logs about barriers is read from
// the lists at submission, and reading it empties them, so a batch that holds the same list twice
// shows its barriers under the first position only.
class D3D12RecordingCommandQueue final : public D3D12LayerWrapper<D3D12RecordingCommandQueue, ID3D12CommandQueue> {
 public:
  using D3D12LayerWrapper::D3D12LayerWrapper;

  // Differs from the list's version in two ways: its private id returns the inner queue with a
  // reference rather than the wrapper without one, and an id it does not know is forwarded to the
  // inner queue instead of being refused.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
// The same macro as in the list class, defined afresh because it is undefined after each use. That
// keeps the helper name from leaking into files that include this header.
#define ENGINE_D3D12_DECLARE_METHOD(result, name, parameters, arguments) \
  result STDMETHODCALLTYPE name parameters override;
  // Brings in the shared object and device-child rows as well, because the queue table starts with
  // ENGINE_D3D12_CHILD_METHODS. A change to those rows therefore alters both wrappers.
  ENGINE_D3D12_QUEUE_METHODS(ENGINE_D3D12_DECLARE_METHOD)
#undef ENGINE_D3D12_DECLARE_METHOD
  void STDMETHODCALLTYPE ExecuteCommandLists(UINT command_list_count, ID3D12CommandList* const* command_lists) override;
};

// What a recording queue answers with vkd3d's queue behind it (vkd3d's own queue knows no such id).
constexpr GUID kD3D12LayerInnerQueueId = MakeDxgiLayerGuid(40);

// vkd3d's list behind a recording one; any other list as it is.
ID3D12CommandList* UnwrapD3D12LayerList(ID3D12CommandList* list);
