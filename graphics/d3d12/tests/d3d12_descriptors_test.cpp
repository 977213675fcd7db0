// CPU descriptor allocation (slots, reuse, a second heap, several threads at once) and the sampler
// cache: descriptions from keys, sharing by key, references and the built-ins.
#include <algorithm>
#include <thread>
#include <vector>

#include "graphics/d3d12/d3d12_samplers.h"
#include "graphics/d3d12/tests/d3d12_services_fixture.h"

namespace {

using D3D12Descriptors = D3D12ServicesTest;

// Divides the byte distance from the heap's start by the increment of the given type, so a handle
// 7 increments in gives 7. The type must be the allocator's own, and the descriptor must still be
// allocated, because Free clears the record read here.
SIZE_T SlotOf(const D3D12Descriptor& descriptor, D3D12_DESCRIPTOR_HEAP_TYPE type) {
  return (descriptor.handle.ptr - descriptor.record->start.ptr) / GetD3D12DescriptorSize(type);
}

TEST_F(D3D12Descriptors, TheAllocatorHandsOutSlotsInOrderAndReusesFreedOnes) {
  D3D12DescriptorAllocator allocator;
  allocator.Construct(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 0);
  std::vector<D3D12Descriptor> descriptors;
  for (int i = 0; i < 256; ++i) descriptors.push_back(allocator.Allocate());
  for (int i = 0; i < 256; ++i) {
    // One shared record for all 256 shows they come from a single heap; without it, equal slot
    // numbers in different heaps could pass the next check.
    ASSERT_EQ(descriptors[i].record, descriptors[0].record);
    EXPECT_EQ(SlotOf(descriptors[i], D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), static_cast<SIZE_T>(i));
  }
  EXPECT_EQ(allocator.GetHeapCount(), 1);
  // The record is kept before Free, which nulls both the record and the handle in the caller's
  // descriptor.
  D3D12DescriptorHeapRecord* first = descriptors[7].record;
  allocator.Free(&descriptors[7]);
  EXPECT_EQ(descriptors[7].record, nullptr);
  EXPECT_EQ(descriptors[7].handle.ptr, 0u);
  // Slot 7 is the only gap among the 256, so this allocation has to land there without a new heap.
  const D3D12Descriptor again = allocator.Allocate();
  EXPECT_EQ(again.record, first);
  EXPECT_EQ(SlotOf(again, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), 7u);
  EXPECT_EQ(allocator.GetHeapCount(), 1);

  // The 257th opens a second heap, which stays remembered after a slot of the first is freed.
  const D3D12Descriptor second = allocator.Allocate();
  EXPECT_NE(second.record, first);
  EXPECT_EQ(SlotOf(second, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), 0u);
  // Slot 3 of the first heap is now free, yet the next allocation takes slot 1 of the second: a
  // freed slot does not pull allocation back to an earlier heap.
  allocator.Free(&descriptors[3]);
  const D3D12Descriptor next = allocator.Allocate();
  EXPECT_EQ(next.record, second.record);
  EXPECT_EQ(SlotOf(next, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), 1u);
  EXPECT_EQ(allocator.GetHeapCount(), 2);
  allocator.Destroy();
}

TEST_F(D3D12Descriptors, JobsAllocatingAtOnceNeverShareASlot) {
  D3D12DescriptorAllocator allocator;
  allocator.Construct(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 0);
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  // Sized before the threads start, and each thread touches only its own list, so the test needs
  // no lock and the allocator is the only shared state.
  std::vector<std::vector<SIZE_T>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        D3D12Descriptor descriptor = allocator.Allocate();
        handles[t].push_back(descriptor.handle.ptr);
        if (i % 3 == 0) {
          allocator.Free(&descriptor);
          // A freed handle is dropped from the list, since another thread may rightly be given the
          // same slot later.
          handles[t].pop_back();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<SIZE_T> all;
  for (const auto& list : handles) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  // Sorting puts equal handles side by side, so one adjacent pair would reveal a slot held twice.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // Each thread frees the 100 of its 300 whose index divides by 3 and keeps 200, which makes 800
  // in all.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach * 2 / 3));
  allocator.Destroy();
}

// Fills descriptions only, so it runs without the device fixture.
TEST(D3D12SamplerDescs, KeysMapToFiltersAddressesAndComparison) {
  struct Case {
    uint8_t filter, wrap, anisotropy, flags;
    uint32_t expectedFilter;
    uint32_t expectedAddress;
  };
  // Flag 2 adds 0x80 to the plain filter (0x15 becomes 0x95) and flag 4 beside it cancels that.
  // Anisotropy above 1 otherwise overrides the filter number, as in the last row, where filter 1
  // gives 0x55 and not 0x14.
  const Case kCases[] = {
      {2, 1, 1, 0, 0x15, 3},      // trilinear clamp
      {2, 1, 8, 0, 0x55, 3},      // anisotropic
      {0, 0, 1, 0, 0x0, 1},       // point repeat
      {1, 0, 1, 0, 0x14, 1},      // bilinear repeat
      {0, 1, 1, 2, 0x80, 3},      // comparison forms
      {1, 1, 1, 2, 0x94, 3},
      {2, 1, 8, 2, 0x95, 3},      // comparison wins over anisotropy
      {2, 1, 1, 2 | 4, 0x15, 3},  // comparison switched off
      {1, 0, 8, 2 | 4, 0x55, 1},
  };
  for (const Case& c : kCases) {
    D3D12_SAMPLER_DESC desc;
    FillD3D12SamplerDesc(D3D12SamplerKey{0.5f, c.filter, c.wrap, c.anisotropy, c.flags}, &desc);
    EXPECT_EQ(static_cast<uint32_t>(desc.Filter), c.expectedFilter) << int(c.filter) << " " << int(c.flags);
    EXPECT_EQ(static_cast<uint32_t>(desc.AddressU), c.expectedAddress);
    EXPECT_EQ(desc.AddressV, desc.AddressU);
    EXPECT_EQ(desc.AddressW, desc.AddressU);
    // The key's value is passed on even where the comparison filter won and the filter is not
    // anisotropic.
    EXPECT_EQ(desc.MaxAnisotropy, c.anisotropy);
    EXPECT_EQ(desc.MipLODBias, 0.5f);
    EXPECT_EQ(static_cast<uint32_t>(desc.ComparisonFunc), 5u);
    // Loose bounds: the LOD range only has to be wide enough never to clamp a mip.
    EXPECT_LT(desc.MinLOD, -1e30f);
    EXPECT_GT(desc.MaxLOD, 1e30f);
  }
}

TEST_F(D3D12Descriptors, TheSamplerCacheSharesOneDescriptorPerKey) {
  control->ClearLog();
  ASSERT_TRUE(InitD3D12SamplerCache());
  // The default sampler and the four built-ins, of which point repeat is the default's key.
  EXPECT_EQ(GetD3D12SamplerCacheSize(), 4);
  EXPECT_EQ(Calls("CreateSampler").size(), 4u);
  // Five users on four keys: the default sampler and one built-in each hold a reference to this
  // one.
  EXPECT_EQ(GetD3D12SamplerReferences(D3D12SamplerKey{}), 2);
  EXPECT_NE(GetD3D12DefaultSamplerHandle().ptr, 0u);
  ASSERT_NE(GetBuiltinD3D12Sampler(3), nullptr);
  EXPECT_EQ(GetBuiltinD3D12Sampler(3)->key.filter, 1);
  EXPECT_EQ(GetBuiltinD3D12Sampler(3)->key.wrap, 0);
  EXPECT_EQ(GetBuiltinD3D12Sampler(4), nullptr);

  const D3D12SamplerKey key{0.0f, 2, 1, 8, 0};
  D3D12SamplerRef a;
  D3D12SamplerRef b;
  a.Init();
  b.Init();
  a.Assign(key);
  b.Assign(key);
  EXPECT_EQ(a.handle.ptr, b.handle.ptr);
  EXPECT_EQ(GetD3D12SamplerReferences(key), 2);
  EXPECT_EQ(GetD3D12SamplerCacheSize(), 5);
  a.Release();
  b.Release();
  // An entry without references stays in the cache, so the size below is still 5 and the key can
  // be taken up again.
  EXPECT_EQ(GetD3D12SamplerReferences(key), 0);
  EXPECT_EQ(GetD3D12SamplerCacheSize(), 5);
  EXPECT_EQ(a.record, nullptr);

  // SetState: the same state again changes nothing; a key differing in flag bit 0 only is a
  // descriptor of its own with the same description.
  a.SetState(2, 1, 8, 0.0f, false, 0);
  EXPECT_EQ(GetD3D12SamplerReferences(key), 1);
  const D3D12_CPU_DESCRIPTOR_HANDLE plain = a.handle;
  a.SetState(2, 1, 8, 0.0f, false, 0);
  // Still 1: setting an unchanged state must not take a second reference, which a single Release
  // would leave behind.
  EXPECT_EQ(GetD3D12SamplerReferences(key), 1);
  control->ClearLog();
  a.SetState(2, 1, 8, 0.0f, true, 0);
  EXPECT_NE(a.handle.ptr, plain.ptr);
  EXPECT_EQ(a.key.flags, kD3D12SamplerFlagDistinct);
  EXPECT_EQ(Calls("CreateSampler").size(), 1u);
  // Moving to another key gave back the reference on the old one.
  EXPECT_EQ(GetD3D12SamplerReferences(key), 0);
  a.SetState(2, 1, 8, 0.0f, true, 1);
  EXPECT_EQ(a.key.flags, kD3D12SamplerFlagDistinct | kD3D12SamplerFlagComparisonOff);
  // The last reference is given back before the cache it belongs to is destroyed.
  a.Release();
  DestroyD3D12SamplerCache();
  EXPECT_EQ(GetD3D12SamplerCacheSize(), 0);
}

}  // namespace
