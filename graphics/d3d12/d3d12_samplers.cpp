/*
 * Keeps one descriptor per distinct sampler key in a hash map and counts the references to it. A
 * lookup either raises an entry's count or allocates a descriptor, creates the sampler in it and
 * inserts the entry with count 1. Reference objects lower the count when they move to another key
 * or let go, but the entry and its descriptor stay, so a state that comes back is found again. The
 * map, the allocator, the default sampler and the built-in references share one global cache,
 * which must be initialised before a sampler is asked for.
 */
#include "graphics/d3d12/d3d12_samplers.h"

#include <cfloat>
#include <cstring>

#include "foundation/containers/int_hash_map.h"
#include "foundation/hashes/murmur_hash.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"

namespace {

// Hashes the key's raw bytes, and equality compares them too, which works because the 8-byte key
// has no padding. A bias of -0.0 and one of 0.0 are therefore two different samplers.
struct SamplerKeyHash {
  uint32_t operator()(const D3D12SamplerKey& key) const {
    uint32_t hash = 0;
    MurmurHash3_32(&key, sizeof(key), kD3D12SamplerKeySeed, &hash);
    return hash;
  }
};
struct SamplerKeyEqual {
  bool operator()(const D3D12SamplerKey& a, const D3D12SamplerKey& b) const { return memcmp(&a, &b, sizeof(a)) == 0; }
};

// The record goes with the handle so that a hit can return a full descriptor; the count may be 0
// while the entry lives on.
struct SamplerEntry {
  D3D12_CPU_DESCRIPTOR_HANDLE handle;
  D3D12DescriptorHeapRecord* record;
  uint32_t references;
};

using SamplerMap = IntHashMap<D3D12SamplerKey, SamplerEntry, SamplerKeyHash, SamplerKeyEqual>;

D3D12SamplerKey FilledKey(uint8_t byte) {
  D3D12SamplerKey key;
  memset(&key, byte, sizeof(key));
  return key;
}

struct SamplerCache {
  // Non-null means the cache can be used: initialisation, lookup and release all test this
  // pointer.
  SamplerMap* map = nullptr;
  D3D12DescriptorAllocator* allocator = nullptr;
  D3D12Descriptor defaultSampler{};
  D3D12SamplerRef* builtins[kD3D12BuiltinSamplerCount] = {};
};
SamplerCache gCache;

// Point, bilinear and trilinear, then their comparison forms.
constexpr D3D12_FILTER kPlainFilters[3] = {D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT,
                                           D3D12_FILTER_MIN_MAG_MIP_LINEAR};
constexpr D3D12_FILTER kComparisonFilters[3] = {D3D12_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
                                                D3D12_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
                                                D3D12_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR};

}  // namespace

void FillD3D12SamplerDesc(const D3D12SamplerKey& key, D3D12_SAMPLER_DESC* desc) {
  *desc = D3D12_SAMPLER_DESC{};
  // Anything above trilinear counts as trilinear, which also keeps the index inside the filter
  // tables.
  const int filter = key.filter <= 2 ? key.filter : 2;
  const bool comparison = (key.flags & kD3D12SamplerFlagComparison) != 0 &&
                          (key.flags & kD3D12SamplerFlagComparisonOff) == 0;
  // Comparison wins over anisotropy: flags 2 with anisotropy 8 gives a plain comparison filter,
  // while flags 6 has comparison switched off and gives the anisotropic one.
  if (comparison) {
    desc->Filter = kComparisonFilters[filter];
  } else if (key.anisotropy > 1) {
    desc->Filter = D3D12_FILTER_ANISOTROPIC;
  } else {
    desc->Filter = kPlainFilters[filter];
  }
  const D3D12_TEXTURE_ADDRESS_MODE address =
      key.wrap == 0 ? D3D12_TEXTURE_ADDRESS_MODE_WRAP : D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
  desc->AddressU = address;
  desc->AddressV = address;
  desc->AddressW = address;
  desc->MipLODBias = key.bias;
  // Direct3D 12 reads this only for anisotropic filters, so the 0 of the default key does no harm.
  desc->MaxAnisotropy = key.anisotropy;
  // Depth is reversed: nearer is greater.
  desc->ComparisonFunc = D3D12_COMPARISON_FUNC_GREATER;
  desc->MinLOD = -FLT_MAX;
  desc->MaxLOD = FLT_MAX;
}

bool InitD3D12SamplerCache() {
  if (gCache.map != nullptr) return true;
  gCache.map = NewTagged<SamplerMap>(kMemoryTagD3D12Objects, 0u, kMemoryTagOperatorNew);
  gCache.allocator = NewTagged<D3D12DescriptorAllocator>(kMemoryTagD3D12Objects);
  if (gCache.map == nullptr || gCache.allocator == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for the sampler cache");
    DestroyD3D12SamplerCache();
    return false;
  }
  // The map marks empty and deleted slots with these two keys, so no sampler may use them; their
  // filter bytes, 254 and 255, lie outside the real range of 0 to 2. Both must be set before the
  // first lookup below.
  gCache.map->SetEmptyKey({FilledKey(0xFE), {}});
  gCache.map->SetDeletedKey({FilledKey(0xFF), {}});
  gCache.allocator->Construct(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 0);
  // The cache holds this reference itself. It comes before the built-ins because their Init also
  // lands on the all-zero key.
  gCache.defaultSampler = GetD3D12Sampler(D3D12SamplerKey{});
  if (gCache.defaultSampler.record == nullptr) {
    DestroyD3D12SamplerCache();
    return false;
  }
  static constexpr uint8_t kBuiltinFilterWrap[kD3D12BuiltinSamplerCount][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  for (int32_t i = 0; i < kD3D12BuiltinSamplerCount; ++i) {
    D3D12SamplerRef* ref = NewTagged<D3D12SamplerRef>(kMemoryTagD3D12Objects);
    if (ref == nullptr) {
      ENGINE_ERROR("Direct3D 12: no memory for a built-in sampler");
      DestroyD3D12SamplerCache();
      return false;
    }
    // Init takes a reference on the default sampler and Assign gives it back before taking the
    // wanted one. Built-in 2 has the all-zero key, so it shares the default's entry, which ends at
    // count 2.
    ref->Init();
    D3D12SamplerKey key{};
    key.filter = kBuiltinFilterWrap[i][0];
    key.wrap = kBuiltinFilterWrap[i][1];
    ref->Assign(key);
    gCache.builtins[i] = ref;
  }
  return true;
}

// Also clears up a half-built cache, hence the null tests. The built-in references go first
// because their release looks in the map; the allocator and the map follow.
void DestroyD3D12SamplerCache() {
  for (D3D12SamplerRef*& ref : gCache.builtins) {
    if (ref == nullptr) continue;
    ref->Release();
    DeleteTagged(ref, kMemoryTagD3D12Objects);
    ref = nullptr;
  }
  // The default sampler is held as a bare descriptor, not a reference object, so its count is
  // lowered by hand.
  if (gCache.map != nullptr && gCache.defaultSampler.record != nullptr) {
    SamplerMap::Iterator found = gCache.map->Find(D3D12SamplerKey{});
    if (found != gCache.map->end() && found->value.references > 0) --found->value.references;
  }
  gCache.defaultSampler = D3D12Descriptor{};
  if (gCache.allocator != nullptr) {
    gCache.allocator->Destroy();
    DeleteTagged(gCache.allocator, kMemoryTagD3D12Objects);
  }
  gCache.allocator = nullptr;
  if (gCache.map != nullptr) DeleteTagged(gCache.map, kMemoryTagD3D12Objects);
  gCache.map = nullptr;
}

D3D12Descriptor GetD3D12Sampler(const D3D12SamplerKey& key) {
  if (gCache.map == nullptr) {
    ENGINE_ERROR("Direct3D 12: a sampler was asked for before the sampler cache exists");
    return D3D12Descriptor{};
  }
  SamplerMap::Iterator found = gCache.map->Find(key);
  if (found != gCache.map->end()) {
    ++found->value.references;
    return {found->value.handle, found->value.record};
  }
  D3D12Descriptor descriptor = gCache.allocator->Allocate();
  if (descriptor.record == nullptr) return descriptor;
  D3D12_SAMPLER_DESC desc;
  FillD3D12SamplerDesc(key, &desc);
  GetD3D12Device()->CreateSampler(&desc, descriptor.handle);
  // An entry that could not be inserted would leave the descriptor without an owner, so it goes
  // back to the allocator and the caller gets a null record.
  if (gCache.map->Insert(key, SamplerEntry{descriptor.handle, descriptor.record, 1}).first == gCache.map->end()) {
    gCache.allocator->Free(&descriptor);
    return D3D12Descriptor{};
  }
  return descriptor;
}

D3D12_CPU_DESCRIPTOR_HANDLE GetD3D12DefaultSamplerHandle() { return gCache.defaultSampler.handle; }

int32_t GetD3D12SamplerReferences(const D3D12SamplerKey& key) {
  if (gCache.map == nullptr) return -1;
  SamplerMap::Iterator found = gCache.map->Find(key);
  return found == gCache.map->end() ? -1 : static_cast<int32_t>(found->value.references);
}

int32_t GetD3D12SamplerCacheSize() { return gCache.map != nullptr ? static_cast<int32_t>(gCache.map->GetSize()) : 0; }

D3D12SamplerRef* GetBuiltinD3D12Sampler(int32_t index) {
  return index >= 0 && index < kD3D12BuiltinSamplerCount ? gCache.builtins[index] : nullptr;
}

// For a reference that holds nothing yet: the fields are overwritten without lowering a count. The
// null record turns the release inside Assign into a no-op.
void D3D12SamplerRef::Init() {
  key = D3D12SamplerKey{};
  handle.ptr = 0;
  record = nullptr;
  Assign(D3D12SamplerKey{});
}

// Releasing first loses nothing even when the key is the same, as an entry at count 0 stays in the
// map. If no descriptor can be had, the record is null but the key is still stored.
void D3D12SamplerRef::Assign(const D3D12SamplerKey& wanted) {
  Release();
  const D3D12Descriptor descriptor = GetD3D12Sampler(wanted);
  handle = descriptor.handle;
  record = descriptor.record;
  key = wanted;
}

void D3D12SamplerRef::SetState(int32_t filter, int32_t wrap, int32_t anisotropy, float bias, bool flag, int32_t mode) {
  D3D12SamplerKey wanted{};
  wanted.bias = bias;
  wanted.filter = static_cast<uint8_t>(filter);
  wanted.wrap = static_cast<uint8_t>(wrap);
  wanted.anisotropy = static_cast<uint8_t>(anisotropy);
  // The comparison bit is carried over from the present key; the other two are set anew. From
  // flags 2, flag true and mode 1 give 7, and a later call with false and 0 returns to 2.
  uint8_t flags = key.flags;
  flags = static_cast<uint8_t>((flags & ~kD3D12SamplerFlagDistinct) | (flag ? kD3D12SamplerFlagDistinct : 0));
  flags = static_cast<uint8_t>((flags & ~kD3D12SamplerFlagComparisonOff) | (mode == 1 ? kD3D12SamplerFlagComparisonOff : 0));
  wanted.flags = flags;
  // An unchanged state costs no lookup, but one whose descriptor could not be had is tried again.
  if (memcmp(&wanted, &key, sizeof(key)) == 0 && record != nullptr) return;
  Assign(wanted);
}

// Finds the entry by the stored key, so the key must not be changed directly while a record is
// held. A second call does nothing, and after the cache has gone only the fields are cleared.
void D3D12SamplerRef::Release() {
  if (record == nullptr) return;
  if (gCache.map != nullptr) {
    SamplerMap::Iterator found = gCache.map->Find(key);
    if (found != gCache.map->end() && found->value.references > 0) --found->value.references;
  }
  handle.ptr = 0;
  record = nullptr;
}
