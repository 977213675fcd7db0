/*
 * Lays the cube sampling pass over a cube map's sample data and keeps the per-item arrays that the
 * pass reads. Bind makes its checks and allocations first and swaps its state in afterwards, so a
 * failed call leaves an earlier binding as it was. The pass and its request then hold raw pointers
 * into this object, to its arrays and its lightmap copy, so the object must keep its address and
 * outlive each run of the pass.
 */
#include "gi/integration/gi_engine_cube_map.h"

#include <cstring>
#include <new>

#include "gi/data/cubemaps/cube_sample_data.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

// Both are added to a byte pointer, so they count bytes: 40 is the eleventh 32-bit word of the
// blob, 48 the thirteenth.
constexpr int kQxsiFaceSizeWord = 40;
constexpr int kQxsiSampleCountWord = 48;

// A count of zero still asks for one element, so a null result means the allocator refused and not
// that the cube map has no items.
template <typename T>
T* AllocateArray(int32_t count) {
  return static_cast<T*>(GiAllocate(uint64_t(count > 0 ? count : 1) * sizeof(T), 16, __FILE__, __LINE__,
                                    "GiEngineCubeMap"));
}

const uint8_t* SampleData(const GiScObject* object) {
  return object != nullptr ? static_cast<const uint8_t*>(object->slots[1].blob) : nullptr;
}

}  // namespace

GiEngineCubeMap::~GiEngineCubeMap() { FreeArrays(); }

void GiEngineCubeMap::FreeArrays() {
  GiFree(textures_, __FILE__, __LINE__, "GiEngineCubeMap");
  GiFree(pointStates_, __FILE__, __LINE__, "GiEngineCubeMap");
  GiFree(neededTexels_, __FILE__, __LINE__, "GiEngineCubeMap");
  textures_ = nullptr;
  pointStates_ = nullptr;
  neededTexels_ = nullptr;
}

bool GiEngineCubeMap::Bind(const GiScObject* cubeData, const GiHashKey& systemKey, const CubeInputTexture& lightmap,
                           void* const (&faces)[6], uint32_t outputFormat) {
  const uint8_t* samples = SampleData(cubeData);
  if (samples == nullptr) return false;
  GiCubeSampleLayout layout;
  if (!GiLayCubeSampleData(samples, uint64_t(cubeData->slots[1].byteSize), &layout)) return false;
  const int32_t items = layout.items;
  auto* textures = AllocateArray<const CubeInputTexture*>(items);
  auto* states = AllocateArray<const GiIwPointState*>(items);
  auto* needed = AllocateArray<int32_t>(items);
  if (textures == nullptr || states == nullptr || needed == nullptr) {
    GiFree(textures, __FILE__, __LINE__, "GiEngineCubeMap");
    GiFree(states, __FILE__, __LINE__, "GiEngineCubeMap");
    GiFree(needed, __FILE__, __LINE__, "GiEngineCubeMap");
    return false;
  }
  // Runs after the three new arrays are known to exist; freeing earlier would leave the pass with
  // dangling pointers when an allocation fails.
  FreeArrays();
  textures_ = textures;
  pointStates_ = states;
  neededTexels_ = needed;
  lightmap_ = lightmap;
  for (int32_t i = 0; i < items; ++i) {
    // The address taken is that of the member copy, not of the argument, so the caller's lightmap
    // record may go away after Bind.
    textures_[i] = GiCubeSampleItemKey(samples, i) == systemKey ? &lightmap_ : nullptr;
    pointStates_[i] = nullptr;
    neededTexels_[i] = GiCubeSampleSeenThroughTexels(samples, i);
  }
  key = cubeData->key;
  data = cubeData;
  CubeMapUpdateRequest& request = *pass.request.Reset();
  request.scObject = cubeData;
  request.inputTextures = textures_;
  request.outputFormat = outputFormat;
  for (int f = 0; f < 6; ++f) request.faces[f] = faces[f];
  pass.pointStates = pointStates_;
  pass.neededTexels = neededTexels_;
  pass.itemCount = items;
  cubeMap = &pass;
  // Worked on every cycle: the lightmap it samples changes while it lives.
  updateCountdown = -1;
  return true;
}

// Yields 0 when there is no sample data; memcpy reads the word without assuming that the blob is
// aligned for it.
uint32_t GiEngineCubeMap::FaceSize() const {
  const uint8_t* samples = SampleData(static_cast<const GiScObject*>(data));
  uint32_t size = 0;
  if (samples != nullptr) std::memcpy(&size, samples + kQxsiFaceSizeWord, 4);
  return size;
}

int32_t GiEngineCubeMap::SampleCount() const {
  const uint8_t* samples = SampleData(static_cast<const GiScObject*>(data));
  int32_t count = 0;
  if (samples != nullptr) std::memcpy(&count, samples + kQxsiSampleCountWord, 4);
  return count;
}

GiEngineCubeMap* NewGiEngineCubeMap() {
  void* block = GiAllocate(sizeof(GiEngineCubeMap), alignof(GiEngineCubeMap), __FILE__, __LINE__, "NewGiEngineCubeMap");
  return block != nullptr ? new (block) GiEngineCubeMap() : nullptr;
}
