// Submission, presentation, the frame's end and deferred release of the main device.
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/memory/ref_counted.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_compute_shader.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_swap_chain.h"
#include "graphics/device/programs/gpu_program_bindings.h"

namespace {

// Only the bytes the frame was handed out: the rest of the page holds no data of the frame (it is
// fresh or already poisoned), and writing it would touch every page of a mostly empty megabyte.
void PoisonUploadPage(void* payload) {
  auto* page = static_cast<D3D12UploadPage*>(payload);
  if (page != nullptr && page->cpuAddress != nullptr) memset(page->cpuAddress, kD3D12RetiredPagePoison, page->used);
}

}  // namespace

void D3D12RenderDevice::SubmitCurrentCommandList() {
  if (currentContext == nullptr) TakeContext();
  if (currentContext == nullptr) return;
  const uint64_t value = frameFence_.nextValue + 1;
  D3D12CommandList* lists[1] = {currentContext};
  worker_.SubmitCommandLists(value, lists, 1);
  if (inFlightContexts_.PushBack(D3D12InFlightContext{value, currentContext}) == nullptr) {
    // Untracked it could be reset while the GPU runs it; the wait makes it safe to reuse at once.
    ENGINE_ERROR("Direct3D 12: a submitted context could not be tracked; waiting for it");
    const uint64_t handed = frameFence_.NextValue();
    worker_.SignalFence(handed);
    frameFence_.WaitFor(handed);
    freeContexts_.PushBack(currentContext);
  }
  currentContext = nullptr;
  TakeContext();
}

D3D12CommandContext* D3D12RenderDevice::SubmitAndWait(D3D12CommandContext* context) {
  if (context == nullptr) return nullptr;
  const uint64_t value = frameFence_.NextValue();
  D3D12CommandList* lists[1] = {context};
  worker_.SubmitCommandLists(value, lists, 1);
  worker_.SignalFence(value);
  frameFence_.WaitFor(value);
  context->ResetIfClosed();
  return context;
}

void D3D12RenderDevice::FinishGpuWork() {
  SubmitCurrentCommandList();
  const uint64_t value = frameFence_.NextValue();
  worker_.SignalFence(value);
  frameFence_.WaitFor(value);
}

void D3D12RenderDevice::PresentSwapChain(D3D12SwapChain* swapChain, bool isLast) {
  if (swapChain != nullptr) swapChain->ResolveForPresent(currentContext);
  if (currentContext != nullptr) {
    const uint64_t value = frameFence_.nextValue + 1;
    D3D12CommandList* lists[1] = {currentContext};
    worker_.SubmitCommandLists(value, lists, 1);
    if (inFlightContexts_.PushBack(D3D12InFlightContext{value, currentContext}) == nullptr) {
      ENGINE_ERROR("Direct3D 12: a presented context could not be tracked");
    }
    currentContext = nullptr;
  }
  if (!isLast) TakeContext();
  if (swapChain != nullptr) {
    worker_.Present(swapChain, swapChain->syncInterval, swapChain->PresentFlags());
  } else {
    worker_.Present(nullptr, 0, 0);
  }
  if (swapChain != nullptr) swapChain->AdvanceBackBuffer();
  if (isLast) EndFrameStep();
}

void D3D12RenderDevice::PresentFrame(const int32_t* argument) {
  (void)argument;
  // Display windows present first, each not last; the main swap chain ends the frame.
  displayWindows_.PresentAll();
  PresentSwapChain(mainSwapChain_, true);
}

void D3D12RenderDevice::EndFrameStep() {
  const uint64_t value = frameFence_.NextValue();
  worker_.SignalFence(value);
  // Recording jobs read the caches' main maps without a lock: none may run while they are merged.
  WaitForParallelJobs();
  if (caches_ != nullptr) caches_->MergePending();
  // The upload memory of every block's last placement is recycled with its frame.
  if (constantBlocks != nullptr) constantBlocks->MarkAllForUpload();
  frameSlots_[frameSlotIndex_].fenceValue = value;
  ++framesEnded_;
  frameSlotIndex_ = (frameSlotIndex_ + 1) % kD3D12FrameSlotCount;
  D3D12FrameSlot& slot = frameSlots_[frameSlotIndex_];
  const uint64_t awaited = slot.fenceValue;
  // WaitFor never returns before the value: the slot is only recycled once its frame completed.
  if (frameFence_.GetCompletedValue() < awaited) frameFence_.WaitFor(awaited);
  ReturnSlotPages(&slot);
  // Contexts whose frame completed are reset once, by the queue's thread: an allocator's reset frees
  // its commands one by one (milliseconds for a frame of draws), which this thread's frame should not
  // pay, and the recording jobs should not either, beside whose recording it fights for the heaps'
  // locks. A context taken before the queue got to it is reset by its taker.
  const size_t freeBefore = freeContexts_.size;
  RecycleCompletedCommandLists(&inFlightContexts_, &freeContexts_, awaited);
  if (freeContexts_.size > freeBefore) {
    D3D12CommandContext** recycled = freeContexts_.data + freeBefore;
    const auto count = static_cast<uint32_t>(freeContexts_.size - freeBefore);
    for (uint32_t i = 0; i < count; ++i) recycled[i]->MarkResetPending();
    // The worker takes the contexts as lists, a batch at a time.
    constexpr uint32_t kBatch = 64;
    D3D12CommandList* lists[kBatch];
    for (uint32_t first = 0; first < count; first += kBatch) {
      const uint32_t n = count - first < kBatch ? count - first : kBatch;
      for (uint32_t i = 0; i < n; ++i) lists[i] = recycled[first + i];
      worker_.ResetCommandLists(lists, n);
    }
  }
  RunDeletions(&slot);
  if (currentContext == nullptr) TakeContext();
  currentRetireLists = &slot.retireLists;
  services_.retireLists = currentRetireLists;
  SetD3D12DeviceRetireLists(currentRetireLists);
  textures_.EndFrame();
}

void D3D12RenderDevice::ReturnSlotPages(D3D12FrameSlot* slot) {
  ReturnD3D12Retired(&slot->retireLists.uploadPages, &uploadPagePool_, poisonRetiredPages_ ? PoisonUploadPage : nullptr);
  ReturnD3D12Retired(&slot->retireLists.cbvSrvUavHeaps, &cbvSrvUavHeapPool_);
  ReturnD3D12Retired(&slot->retireLists.samplerHeaps, &samplerHeapPool_);
}

void D3D12RenderDevice::DeferRelease(int32_t kind, void* object) {
  auto* node = static_cast<D3D12ReleaseNode*>(releaseNodes_.Pop());
  if (node == nullptr) node = static_cast<D3D12ReleaseNode*>(ENGINE_ALLOCATE(sizeof(D3D12ReleaseNode), kMemoryTagD3D12Objects));
  if (node == nullptr) {
    // Without a node the object cannot wait for its frame; the GPU is waited for instead.
    ENGINE_ERROR("Direct3D 12: no memory for a deferred release; waiting for the GPU");
    FinishGpuWork();
    DestroyReleased(kind, object);
    return;
  }
  node->object = object;
  node->kind = kind;
  frameSlots_[frameSlotIndex_].deletions.Push(node);
}

void D3D12RenderDevice::ReleaseWhenRetired(IUnknown* object) {
  if (object != nullptr) DeferRelease(kReleaseComObject, object);
}

void D3D12RenderDevice::FreeSmallTextureSlotWhenRetired(int32_t handle) {
  if (handle >= 0) DeferRelease(kReleaseSmallTextureSlot, reinterpret_cast<void*>(static_cast<uintptr_t>(handle) + 1));
}

void D3D12RenderDevice::FreeLargeTextureRangeWhenRetired(int64_t offset) {
  if (offset >= 0) DeferRelease(kReleaseLargeTextureRange, reinterpret_cast<void*>(static_cast<uintptr_t>(offset) + 1));
}

void D3D12RenderDevice::DestroyProgramWhenRetired(GpuProgramBindings* program) {
  if (program != nullptr) DeferRelease(kReleaseProgram, program);
}

void D3D12RenderDevice::DestroyComputeShaderWhenRetired(D3D12ComputeShader** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  D3D12ComputeShader* shader = *holder;
  *holder = nullptr;
  DeferRelease(kReleaseComputeShader, shader);
}

void D3D12RenderDevice::ReleaseWhenDone(RefCounted* record, MemoryTag tag) {
  if (record == nullptr) return;
  // The queue worker drops objects of the command-stream tag once the commands before ran.
  if (tag == kMemoryTagCommandStreamObject) {
    worker_.ReleaseObject(record);
    return;
  }
  RenderDevice::ReleaseWhenDone(record, tag);
}

void D3D12RenderDevice::DestroyReleased(int32_t kind, void* object) {
  switch (kind) {
    case kReleaseComObject: {
      auto* com = static_cast<IUnknown*>(object);
      ID3D12Resource* resource = nullptr;
      if (D3D12Succeeded(com->QueryInterface(IID_ID3D12Resource, reinterpret_cast<void**>(&resource))) &&
          resource != nullptr) {
        worker_.ForgetResource(resource);
        resource->Release();
      }
      com->Release();
      break;
    }
    case kReleaseProgram: {
      // Pipeline states built from the program's stages leave the cache with it.
      auto* program = static_cast<GpuProgramBindings*>(object);
      if (auto* own = dynamic_cast<D3D12GpuProgram*>(program)) RemovePipelineStatesOfProgram(&own->bytecode);
      delete program;
      break;
    }
    case kReleaseSmallTextureSlot:
      // The handle was stored one up, so that slot 0 of heap 0 is no null object.
      textures_.GetSmallTextureHeaps().FreeSlot(static_cast<int32_t>(reinterpret_cast<uintptr_t>(object)) - 1);
      break;
    case kReleaseLargeTextureRange:
      textures_.GetLargeTextureHeap().FreeRange(static_cast<int64_t>(reinterpret_cast<uintptr_t>(object)) - 1);
      break;
    case kReleaseComputeShader: {
      // Compute pipeline states built from the shader's bytecode leave the cache with it.
      auto* shader = static_cast<D3D12ComputeShader*>(object);
      RemovePipelineStatesOfComputeShader(shader->bytecode);
      FreeD3D12ComputeShader(shader);
      break;
    }
    default:
      break;
  }
}

void D3D12RenderDevice::RunDeletions(D3D12FrameSlot* slot) {
  auto* node = static_cast<D3D12ReleaseNode*>(slot->deletions.PopAll());
  while (node != nullptr) {
    auto* next = static_cast<D3D12ReleaseNode*>(LockFreeStack::GetNext(node));
    DestroyReleased(node->kind, node->object);
    node->object = nullptr;
    releaseNodes_.Push(node);
    node = next;
  }
}

D3D12UploadAllocation D3D12RenderDevice::CreateTransientUploadBuffer(uint64_t size) {
  uint8_t* cpu = nullptr;
  ID3D12Resource* buffer = CreateD3D12UploadBuffer(size, &cpu);
  if (buffer == nullptr || cpu == nullptr) {
    ENGINE_ERROR("Direct3D 12: a transient upload buffer of %llu bytes could not be had",
                 static_cast<unsigned long long>(size));
    if (buffer != nullptr) buffer->Release();
    return {nullptr, nullptr, 0};
  }
  ReleaseWhenRetired(buffer);
  return {cpu, buffer, 0};
}

uint32_t D3D12RenderDevice::RemovePipelineStatesOfProgram(const D3D12ShaderBytecode* stage) {
  return caches_ != nullptr ? caches_->RemovePipelineStatesOfProgram(stage) : 0;
}

uint32_t D3D12RenderDevice::RemovePipelineStatesOfComputeShader(const void* bytecode) {
  return caches_ != nullptr ? caches_->RemovePipelineStatesOfComputeShader(bytecode) : 0;
}
