/*
 * Wraps vkd3d's command lists and queues so that calls can be logged on their way through. Most
 * methods are generated from the header's tables; the handwritten ones write arrays out, unwrap
 * recording lists or hold back a copy. ResourceBarrier stores its text on the list as well as in
 * the log, and ExecuteCommandLists later gathers that text per list, clears it and submits the
 * inner lists. Private interface ids let this code tell its own wrappers from other objects
 * without a cast that could be wrong.
 */
#include "platform/d3d12/d3d12_layer_lists.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "platform/d3d12/d3d12_layer_log.h"

ID3D12CommandList* UnwrapD3D12LayerList(ID3D12CommandList* list) {
  if (list == nullptr) return nullptr;
  void* wrapper = nullptr;
  // vkd3d answers an unknown id with E_NOINTERFACE; only our wrapper knows this one.
  if (D3D12Succeeded(list->QueryInterface(kD3D12LayerRecordingListId, &wrapper)) && wrapper != nullptr) {
    // The private id yields a D3D12RecordingCommandList pointer and no reference, so the cast back
    // from void* must name exactly that class and nothing is released here.
    return static_cast<D3D12RecordingCommandList*>(wrapper)->Inner();
  }
  return list;
}

HRESULT D3D12RecordingCommandList::QueryInterface(REFIID id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // No AddRef on this path, unlike the usual COM rule: callers only borrow the wrapper, and a
  // Release to match the query would drop a reference that someone else owns.
  if (D3D12LayerSameGuid(id, kD3D12LayerRecordingListId)) {
    *out = this;
    return S_OK;
  }
  if (D3D12LayerSameGuid(id, IID_IUnknown) || D3D12LayerSameGuid(id, IID_ID3D12Object) || D3D12LayerSameGuid(id, IID_ID3D12DeviceChild) ||
      D3D12LayerSameGuid(id, IID_ID3D12CommandList) || D3D12LayerSameGuid(id, IID_ID3D12GraphicsCommandList)) {
    AddRef();
    *out = static_cast<ID3D12GraphicsCommandList*>(this);
    return S_OK;
  }
  // Ids outside the set above are refused and not passed to the inner list, so a query cannot hand
  // out the unwrapped list.
  return E_NOINTERFACE;
}

#define ENGINE_D3D12_DEFINE_LIST_METHOD(result, name, parameters, arguments) \
  ENGINE_D3D12_DEFINE_PASS_THROUGH(D3D12RecordingCommandList, result, name, parameters, arguments)
// One table drives both the declarations in the class and these definitions, so a row added there
// appears in both places.
ENGINE_D3D12_LIST_METHODS(ENGINE_D3D12_DEFINE_LIST_METHOD)
#undef ENGINE_D3D12_DEFINE_LIST_METHOD

void D3D12RecordingCommandList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x, UINT dst_y,
                                                  UINT dst_z, const D3D12_TEXTURE_COPY_LOCATION* src,
                                                  const D3D12_BOX* src_box) {
  LogD3D12LayerCall("CopyTextureRegion", dst, dst_x, dst_y, dst_z, src, src_box);
  // The layout test marks a reserved texture. Only the destination is tested, and the test applies
  // whether or not recording is on.
  if (dst != nullptr && dst->pResource != nullptr &&
      dst->pResource->GetDesc().Layout == D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE) {
    return;
  }
  inner_->CopyTextureRegion(dst, dst_x, dst_y, dst_z, src, src_box);
}

void D3D12RecordingCommandList::ResourceBarrier(UINT barrier_count, const D3D12_RESOURCE_BARRIER* barriers) {
  if (GetD3D12LayerState().IsRecording()) {
    // ResourceBarrier(n, [transition res:P sub S 0xBEFORE->0xAFTER, ...])
    std::string entry = "ResourceBarrier(" + std::to_string(barrier_count) + ", [";
    // A null array with a non-zero count gives an empty bracket in the log, while the inner list
    // still receives the original arguments.
    for (UINT i = 0; i < barrier_count && barriers != nullptr; ++i) {
      const D3D12_RESOURCE_BARRIER& barrier = barriers[i];
      char text[128];
      // The Transition member belongs to a union and is meaningful for this type alone, so other
      // barriers log just their type number. A barrier on all subresources shows as sub
      // 4294967295.
      if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
        snprintf(text, sizeof(text), "%stransition res:%p sub %u 0x%X->0x%X flags %d", i == 0 ? "" : ", ",
                 static_cast<void*>(barrier.Transition.pResource), barrier.Transition.Subresource,
                 static_cast<unsigned>(barrier.Transition.StateBefore),
                 static_cast<unsigned>(barrier.Transition.StateAfter), static_cast<int>(barrier.Flags));
      } else {
        snprintf(text, sizeof(text), "%stype %d", i == 0 ? "" : ", ", static_cast<int>(barrier.Type));
      }
      entry += text;
    }
    entry += "])";
    // The copy for the list must be taken before the entry is moved into the log, or the list
    // would keep an emptied string.
    recordedBarriers.push_back(entry);
    GetD3D12LayerState().Log(std::move(entry));
  }
  inner_->ResourceBarrier(barrier_count, barriers);
}

void D3D12RecordingCommandList::ExecuteBundle(ID3D12GraphicsCommandList* command_list) {
  LogD3D12LayerCall("ExecuteBundle", command_list);
  // vkd3d must get its own bundle. The cast back down holds because the argument was a graphics
  // list and the wrapper's inner object is one too.
  inner_->ExecuteBundle(static_cast<ID3D12GraphicsCommandList*>(UnwrapD3D12LayerList(command_list)));
}

void D3D12RecordingCommandList::SetDescriptorHeaps(UINT heap_count, ID3D12DescriptorHeap* const* heaps) {
  if (GetD3D12LayerState().IsRecording()) {
    // SetDescriptorHeaps(n, [heap:P, ...])
    std::string entry = "SetDescriptorHeaps(" + std::to_string(heap_count) + ", [";
    for (UINT i = 0; i < heap_count && heaps != nullptr; ++i) {
      char text[48];
      snprintf(text, sizeof(text), "%sheap:%p", i == 0 ? "" : ", ", static_cast<void*>(heaps[i]));
      entry += text;
    }
    entry += "])";
    GetD3D12LayerState().Log(std::move(entry));
  }
  inner_->SetDescriptorHeaps(heap_count, heaps);
}

HRESULT D3D12RecordingCommandQueue::QueryInterface(REFIID id, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  // Here a reference is added, unlike the list's private id, so the caller must release the queue
  // it gets.
  if (D3D12LayerSameGuid(id, kD3D12LayerInnerQueueId)) {
    inner_->AddRef();
    *out = inner_;
    return S_OK;
  }
  if (D3D12LayerSameGuid(id, IID_IUnknown) || D3D12LayerSameGuid(id, IID_ID3D12Object) || D3D12LayerSameGuid(id, IID_ID3D12DeviceChild) ||
      D3D12LayerSameGuid(id, IID_ID3D12Pageable) || D3D12LayerSameGuid(id, IID_ID3D12CommandQueue)) {
    AddRef();
    *out = static_cast<ID3D12CommandQueue*>(this);
    return S_OK;
  }
  // Ids not listed above go to vkd3d's queue; if it answers one, the caller holds an object whose
  // calls bypass this wrapper.
  return inner_->QueryInterface(id, out);
}

#define ENGINE_D3D12_DEFINE_QUEUE_METHOD(result, name, parameters, arguments) \
  ENGINE_D3D12_DEFINE_PASS_THROUGH(D3D12RecordingCommandQueue, result, name, parameters, arguments)
ENGINE_D3D12_QUEUE_METHODS(ENGINE_D3D12_DEFINE_QUEUE_METHOD)
#undef ENGINE_D3D12_DEFINE_QUEUE_METHOD

void D3D12RecordingCommandQueue::ExecuteCommandLists(UINT command_list_count, ID3D12CommandList* const* command_lists) {
  // ExecuteCommandLists(n, [list:P {barrier; ...}, ...]): each list with the barriers it holds.
  std::string entry = "ExecuteCommandLists(" + std::to_string(command_list_count) + ", [";
  // Sized up front with null entries, so each slot keeps the position of the caller's list and
  // submission order is unchanged.
  std::vector<ID3D12CommandList*> inner(command_list_count);
  for (UINT i = 0; i < command_list_count; ++i) {
    void* wrapper = nullptr;
    ID3D12CommandList* list = command_lists != nullptr ? command_lists[i] : nullptr;
    char text[48];
    snprintf(text, sizeof(text), "%slist:%p {", i == 0 ? "" : ", ", static_cast<void*>(list));
    entry += text;
    if (list != nullptr && D3D12Succeeded(list->QueryInterface(kD3D12LayerRecordingListId, &wrapper)) &&
        wrapper != nullptr) {
      auto* recording = static_cast<D3D12RecordingCommandList*>(wrapper);
      for (size_t b = 0; b < recording->recordedBarriers.size(); ++b) entry += (b == 0 ? "" : "; ") + recording->recordedBarriers[b];
      // Cleared even when recording is off, so that barriers already submitted do not show up
      // again under the list's next execution.
      recording->recordedBarriers.clear();
      inner[i] = recording->Inner();
    } else {
      inner[i] = list;
    }
    entry += "}";
  }
  entry += "])";
  // The loop above cannot be skipped when recording is off, because it also unwraps the lists;
  // only the log write depends on the switch.
  if (GetD3D12LayerState().IsRecording()) GetD3D12LayerState().Log(std::move(entry));
  inner_->ExecuteCommandLists(command_list_count, inner.data());
}
