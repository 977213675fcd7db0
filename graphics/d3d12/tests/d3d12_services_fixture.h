// The device record the command-list, upload and descriptor tests install: real pools and retire
// lists, the frame and copy fences, a copy uploader, a current context, a queue wait on the direct
// queue, and counters for the transient buffers, deferred releases and draws. The layer records
// every call (queues and lists included) from bring-up on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/d3d12/d3d12_command_list.h"
#include "graphics/d3d12/d3d12_descriptors.h"
#include "graphics/d3d12/d3d12_dynamic_vertex_buffer.h"
#include "graphics/d3d12/d3d12_fence.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"

class D3D12ServicesTest : public D3D12Test {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    control->SetRecording(true);
    ASSERT_TRUE(LoadDirect3D12());
    ASSERT_TRUE(frameFence.Construct(0));
    ASSERT_TRUE(copyFence.Construct(0));
    services.owner = this;
    services.cbvSrvUavHeapPool = &viewHeapPool;
    services.samplerHeapPool = &samplerHeapPool;
    services.uploadPagePool = &pagePool;
    services.retireLists = &retire;
    services.frameFence = &frameFence;
    services.copyFence = &copyFence;
    services.createTransientUploadBuffer = [](void* owner, uint64_t size) -> D3D12UploadAllocation {
      auto* self = static_cast<D3D12ServicesTest*>(owner);
      uint8_t* cpu = nullptr;
      ID3D12Resource* buffer = CreateD3D12UploadBuffer(size, &cpu);
      if (buffer == nullptr) return {nullptr, nullptr, 0};
      self->transients.push_back(buffer);
      return {cpu, buffer, 0};
    };
    services.deferRelease = [](void* owner, IUnknown* object) {
      static_cast<D3D12ServicesTest*>(owner)->deferred.push_back(object);
    };
    services.setQueueWait = [](void* owner, uint64_t value) {
      auto* self = static_cast<D3D12ServicesTest*>(owner);
      self->queueWaits.push_back(value);
      GetD3D12DirectQueue()->Wait(self->copyFence.fence, value);
    };
    services.currentContext = [](void* owner) -> D3D12CommandContext* {
      return static_cast<D3D12ServicesTest*>(owner)->context.get();
    };
    services.draw = [](void* owner, const D3D12DynamicDraw& draw) {
      static_cast<D3D12ServicesTest*>(owner)->draws.push_back(draw);
    };
    SetD3D12DeviceServices(&services);
    context = std::make_unique<D3D12CommandContext>();
    ASSERT_TRUE(context->Construct());
  }

  void TearDown() override {
    if (uploaderMade) uploader.Destroy();
    // Everything recorded has run before the memory it reads goes.
    if (context != nullptr && context->GetRecordingState() != D3D12CommandList::kIdle) Execute(context.get());
    frameFence.WaitFor(frameFence.nextValue);
    ReturnD3D12Retired(&retire.uploadPages, &pagePool);
    ReturnD3D12Retired(&retire.cbvSrvUavHeaps, &viewHeapPool);
    ReturnD3D12Retired(&retire.samplerHeaps, &samplerHeapPool);
    ClearD3D12Pool(&pagePool, [](void* page) { DestroyD3D12UploadPage(static_cast<D3D12UploadPage*>(page)); });
    ClearD3D12Pool(&viewHeapPool, DestroyD3D12DescriptorHeap);
    ClearD3D12Pool(&samplerHeapPool, DestroyD3D12DescriptorHeap);
    ClearD3D12RetireList(&retire.uploadPages, nullptr);
    ClearD3D12RetireList(&retire.cbvSrvUavHeaps, nullptr);
    ClearD3D12RetireList(&retire.samplerHeaps, nullptr);
    for (ID3D12Resource* buffer : transients) buffer->Release();
    for (IUnknown* object : deferred) object->Release();
    context.reset();
    frameFence.Destroy();
    copyFence.Destroy();
    SetD3D12DeviceServices(nullptr);
    SetD3D12FenceFatalHandler(nullptr);
    SetD3D12FenceTimeoutOverride(0);
    D3D12Test::TearDown();
    // Every resource, heap, list and fence made went: nothing holds the device any more.
    EXPECT_EQ(control->GetLiveCounts().devices, 0);
  }

  void InstallUploader(uint32_t capacity) {
    ASSERT_TRUE(uploader.Construct(capacity));
    uploaderMade = true;
    services.copyUploader = &uploader;
    SetD3D12DeviceServices(&services);
  }

  // Closes, executes on the direct queue, waits, and makes the wrapper idle again.
  void Execute(D3D12CommandList* list) {
    ID3D12GraphicsCommandList* closed = list->Close();
    ASSERT_NE(closed, nullptr);
    ID3D12CommandList* lists[1] = {closed};
    GetD3D12DirectQueue()->ExecuteCommandLists(1, lists);
    const uint64_t value = frameFence.NextValue();
    ASSERT_TRUE(D3D12Succeeded(frameFence.Signal(value, GetD3D12DirectQueue())));
    EXPECT_GE(frameFence.WaitFor(value), value);
    list->ResetIfClosed();
  }

  ID3D12Resource* MakeBuffer(D3D12_HEAP_TYPE type, uint64_t size, D3D12_RESOURCE_STATES state) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = type;
    const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(size);
    ID3D12Resource* resource = nullptr;
    EXPECT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&resource))));
    if (resource != nullptr) transients.push_back(resource);
    return resource;
  }

  // The log entries from index from on whose call name is name.
  std::vector<std::string> Calls(const char* name, int32_t from = 0) {
    std::vector<std::string> found;
    for (int32_t i = control->FindCall(name, from); i >= 0; i = control->FindCall(name, i + 1)) {
      found.push_back(control->GetLogEntry(i));
    }
    return found;
  }

  // Moves the frame's retired pages back to the pool; how many there were.
  int32_t RetiredPages() { return ReturnD3D12Retired(&retire.uploadPages, &pagePool); }

  static std::string ResourceText(const void* resource) {
    char text[32];
    snprintf(text, sizeof(text), "res:%p", resource);
    return text;
  }

  D3D12DeviceServices services;
  D3D12RecyclePool viewHeapPool;
  D3D12RecyclePool samplerHeapPool;
  D3D12RecyclePool pagePool;
  D3D12RetireLists retire;
  D3D12Fence frameFence;
  D3D12Fence copyFence;
  D3D12CopyUploader uploader;
  bool uploaderMade = false;
  std::unique_ptr<D3D12CommandContext> context;
  std::vector<ID3D12Resource*> transients;
  std::vector<IUnknown*> deferred;
  std::vector<uint64_t> queueWaits;
  std::vector<D3D12DynamicDraw> draws;
};
