// Command-list wrappers on lavapipe through the recording layer: tracked transitions and what they
// record, the untracked and batched forms, resets, a failed creation, and the context's
// shader-visible heaps and their binding.
#include <cstdio>

#include "graphics/d3d12/tests/d3d12_services_fixture.h"

namespace {

using D3D12CommandLists = D3D12ServicesTest;

// Compares the text the recording layer logs for native calls with lines built from the same
// pointers and states, and checks the wrapper's own bookkeeping beside it. BarrierText spells a
// whole logged call, so a match also proves that the call carried one barrier with flags 0. The
// log is cleared, or its size noted, just before a step, so that Calls returns that step's lines
// alone. Some tests pass made-up addresses as resources: these serve as map keys or go to a list
// that records nothing, and must not be dereferenced.
std::string BarrierText(const void* resource, uint32_t subresource, uint32_t before, uint32_t after) {
  char text[160];
  snprintf(text, sizeof(text), "ResourceBarrier(1, [transition res:%p sub %u 0x%X->0x%X flags 0])", resource,
           subresource, before, after);
  return text;
}

// The first use stores its state as both firstUse and current and records nothing. Later changes
// move current alone: after 0x800, 0x800, 0x4, 0x4 the entry is {0x800, 0x4} and one barrier has
// been recorded.
TEST_F(D3D12CommandLists, TrackedTransitionsRecordOnlyChangesAfterFirstUse) {
  ID3D12Resource* resource = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
  ASSERT_NE(resource, nullptr);
  D3D12CommandList& list = *context;
  struct Step {
    uint32_t state;
    const char* barrier;  // "" none, else "before->after"
    uint16_t firstUse;
    uint16_t current;
  };
  const Step kSteps[] = {
      {0x800, "", 0x800, 0x800},
      {0x800, "", 0x800, 0x800},
      {0x4, "0x800->0x4", 0x800, 0x4},
      {0x4, "", 0x800, 0x4},
  };
  control->ClearLog();
  for (const Step& step : kSteps) {
    const int32_t before = control->GetLogSize();
    list.TransitionResource(resource, step.state);
    const std::vector<std::string> barriers = Calls("ResourceBarrier", before);
    // The row's text only decides whether a barrier is due. The states expected below are written
    // out, so a new row with another transition needs them changed too.
    if (step.barrier[0] == 0) {
      EXPECT_TRUE(barriers.empty()) << step.state;
    } else {
      ASSERT_EQ(barriers.size(), 1u);
      // 0xFFFFFFFF is Direct3D's value for all subresources: a tracked transition moves the
      // resource as a whole.
      EXPECT_EQ(barriers[0], BarrierText(resource, 0xFFFFFFFFu, 0x800, 0x4));
    }
    const D3D12ResourceStates* states = list.GetResourceStates().Find(resource);
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->firstUse, step.firstUse);
    EXPECT_EQ(states->current, step.current);
  }
  EXPECT_EQ(list.GetRecordingState(), D3D12CommandList::kRecording);

  // Untracked: equal states record nothing; others one barrier on the subresource, the map untouched.
  control->ClearLog();
  // The result tells the caller whether a barrier was recorded. The states come before the
  // subresource index in the arguments.
  EXPECT_FALSE(list.TransitionSubresource(resource, 0x80, 0x80, 2));
  EXPECT_TRUE(Calls("ResourceBarrier").empty());
  EXPECT_TRUE(list.TransitionSubresource(resource, 0x4, 0x80, 2));
  EXPECT_EQ(Calls("ResourceBarrier"), std::vector<std::string>{BarrierText(resource, 2, 0x4, 0x80)});
  EXPECT_EQ(list.GetResourceStates().Find(resource)->current, 0x4);
  // Puts subresource 2 back into 0x4. The map still says 0x4 for the whole resource, and the
  // batched transition below takes its before state from there.
  EXPECT_TRUE(list.TransitionSubresource(resource, 0x80, 0x4, 2));

  // The batched form appends the same record for the caller and records nothing itself.
  control->ClearLog();
  DynamicArray<D3D12_RESOURCE_BARRIER> batch;
  list.TransitionResourceBatched(resource, 0x800, &batch);
  EXPECT_TRUE(Calls("ResourceBarrier").empty());
  ASSERT_EQ(batch.size, 1u);
  EXPECT_EQ(batch.data[0].Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
  EXPECT_EQ(batch.data[0].Transition.pResource, resource);
  EXPECT_EQ(batch.data[0].Transition.Subresource, 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(batch.data[0].Transition.StateBefore), 0x4u);
  EXPECT_EQ(static_cast<uint32_t>(batch.data[0].Transition.StateAfter), 0x800u);
  // The map moves on as soon as the record is appended, so whoever holds the batch owes the list
  // that barrier before the resource is next used in the new state.
  EXPECT_EQ(list.GetResourceStates().Find(resource)->current, 0x800);
  batch.FreeStorage();

  // Reset only takes a closed wrapper; then the states are gone and the list runs again.
  list.ResetIfClosed();
  EXPECT_EQ(list.GetRecordingState(), D3D12CommandList::kRecording);
  // The entry is still there because the list was open. Had the call reset it, the size would be
  // 0.
  EXPECT_EQ(list.GetResourceStates().GetSize(), 1u);
  Execute(&list);
  EXPECT_EQ(list.GetRecordingState(), D3D12CommandList::kIdle);
  EXPECT_EQ(list.GetResourceStates().GetSize(), 0u);
  // The bucket array is at its smallest size as well, not merely without entries.
  EXPECT_EQ(list.GetResourceStates().GetMap().GetBucketCount(), kHashMapMinBucketCount);
  list.ResetIfClosed();  // idle: nothing
  EXPECT_EQ(list.GetRecordingState(), D3D12CommandList::kIdle);
}

TEST_F(D3D12CommandLists, TheStateMapKeepsManyResourcesApart) {
  // Keys that differ in high bits only, past the first growth of the map.
  D3D12CommandList list;
  ASSERT_TRUE(list.Construct());
  for (uintptr_t i = 1; i <= 200; ++i) {
    // The low 36 bits of each key are zero, so a hash built from the low bits alone would send all
    // 200 to one bucket. The shift needs 64-bit pointers.
    auto* fake = reinterpret_cast<ID3D12Resource*>(i << 36);
    list.GetResourceStates().Insert(fake, {static_cast<uint16_t>(i), static_cast<uint16_t>(i)});
  }
  for (uintptr_t i = 1; i <= 200; ++i) {
    const D3D12ResourceStates* states = list.GetResourceStates().Find(reinterpret_cast<ID3D12Resource*>(i << 36));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->firstUse, i);
  }
  // 201 was never inserted: its lookup has to end in null, not at another key's entry.
  EXPECT_EQ(list.GetResourceStates().Find(reinterpret_cast<ID3D12Resource*>(201ull << 36)), nullptr);
  // The map's hash is the low 32 bits of the 64-bit mix.
  EXPECT_EQ(D3D12ResourceKeyHash{}(0x12345678ull), static_cast<uint32_t>(D3D12Fmix64(0x12345678ull)));
  // The published finaliser's value for 1.
  EXPECT_EQ(D3D12Fmix64(1), 0xB456BCFC34C2CB2Cull);
}

// Either native creation can fail, and each failure must give one report, a null list and calls
// that do nothing. The injection is cleared at the end of a pass so that the next one fails at its
// own call.
TEST_F(D3D12CommandLists, AFailedCreationLeavesAWrapperThatRecordsNothing) {
  for (const char* call : {"CreateCommandAllocator", "CreateCommandList"}) {
    ASSERT_TRUE(control->InjectFailure(call, 1, E_OUTOFMEMORY));
    ReportCapture reports;
    D3D12CommandList list;
    EXPECT_FALSE(list.Construct()) << call;
    EXPECT_EQ(reports.Count(), 1u) << call;
    EXPECT_EQ(list.GetList(), nullptr);
    EXPECT_FALSE(list.IsUsable());
    ID3D12Resource* fake = reinterpret_cast<ID3D12Resource*>(uintptr_t{0x1000});
    control->ClearLog();
    list.TransitionResource(fake, 0x800);
    // On a working list this second state would record 0x800->0x4, so the empty log below shows
    // that the wrapper holds back and not that there was nothing to do.
    list.TransitionResource(fake, 0x4);
    EXPECT_FALSE(list.TransitionSubresource(fake, 0x4, 0x80, 0));
    EXPECT_TRUE(Calls("ResourceBarrier").empty());
    EXPECT_EQ(list.Close(), nullptr);
    control->InjectFailure("", 0, S_OK);
  }
}

TEST_F(D3D12CommandLists, AContextOutOfDescriptorsTakesAFreshHeapAndRebindsBoth) {
  control->ClearLog();
  ASSERT_TRUE(context->BindDescriptorHeaps(4, 2));
  D3D12DescriptorHeap* views = context->cbvSrvUavHeap;
  D3D12DescriptorHeap* samplers = context->samplerHeap;
  ASSERT_NE(views, nullptr);
  ASSERT_NE(samplers, nullptr);
  EXPECT_EQ(views->capacity, 16384u);
  EXPECT_EQ(samplers->capacity, 2048u);
  EXPECT_NE(views->gpuStart.ptr, 0u);
  EXPECT_EQ(Calls("SetDescriptorHeaps").size(), 1u);

  // Leaves exactly 10 free descriptors by hand: 16384 - 10 = 16374 used. A request for 10 ends at
  // 16384 and fits; one for 11 would end at 16385 and forces a new heap.
  views->used = views->capacity - 10;
  control->ClearLog();
  ASSERT_TRUE(context->BindDescriptorHeaps(10, 2));  // still fits: nothing recorded
  EXPECT_EQ(context->cbvSrvUavHeap, views);
  EXPECT_TRUE(Calls("SetDescriptorHeaps").empty());

  ASSERT_TRUE(context->BindDescriptorHeaps(11, 2));
  D3D12DescriptorHeap* fresh = context->cbvSrvUavHeap;
  ASSERT_NE(fresh, views);
  // Binding makes sure there is room but takes none: used stays 0 until descriptors are written.
  EXPECT_EQ(fresh->used, 0u);
  EXPECT_EQ(context->samplerHeap, samplers);
  char expected[128];
  // SetDescriptorHeaps replaces the whole set of bound heaps, so the unchanged sampler heap has to
  // be named again beside the fresh one.
  snprintf(expected, sizeof(expected), "SetDescriptorHeaps(2, [heap:%p, heap:%p])", static_cast<void*>(fresh->heap),
           static_cast<void*>(samplers->heap));
  EXPECT_EQ(Calls("SetDescriptorHeaps"), std::vector<std::string>{expected});

  // Both view heaps are on the frame's retire list and come back to the pool.
  EXPECT_EQ(ReturnD3D12Retired(&retire.cbvSrvUavHeaps, &viewHeapPool), 2);
  // The sampler heap was never replaced and still counts here: a heap joins the retire list when
  // the context takes it, not when it is dropped.
  EXPECT_EQ(ReturnD3D12Retired(&retire.samplerHeaps, &samplerHeapPool), 1);
  D3D12DescriptorHeap* reused = AcquireShaderVisibleCbvSrvUavHeap(&viewHeapPool);
  EXPECT_TRUE(reused == views || reused == fresh);
  // Hands the heap back, since acquiring took it out of the pool.
  PushD3D12Pooled(&viewHeapPool, reused);
}

}  // namespace
