// SurfaceTargetMap: the process-wide map from a device surface to the render target that owns it.
// It tells which render target is active and lets the binding code resolve multisampled targets that
// are being replaced. Created with the main render device and freed when the device layer shuts
// down; while it does not exist registration does nothing and look-ups answer null. Writers exclude
// everyone through the one spin reader/writer word; readers may run together on any thread.
#pragma once

#include <cstdint>

#include "foundation/containers/int_hash_map.h"

class RenderSurface;
class RenderTarget;
class RenderDevice;

// Surface keys are pointer values. Device records are 16-byte aligned, so the bits below 4 are always
// zero and a 64-bit address spreads over more than 32 bits: the address is folded to 32 bits first,
// then mixed by the 32-bit multiplicative hash, so that aligned surfaces start from every bucket.
constexpr uint32_t kSurfaceKeyMultiplier = 0x5497FDB5u;
constexpr uint32_t FoldSurfaceKey(uintptr_t key) {
  return static_cast<uint32_t>(key >> 4) ^ static_cast<uint32_t>(static_cast<uint64_t>(key) >> 36);
}
struct SurfaceKeyHash {
  uint32_t operator()(uintptr_t key) const { return FoldSurfaceKey(key) * kSurfaceKeyMultiplier; }
};
using SurfaceTargetTable = IntHashMap<uintptr_t, RenderTarget*, SurfaceKeyHash>;

namespace SurfaceTargetMap {
// False (reported) when the map cannot be allocated; true when it exists already.
bool Create();
void Destroy();
bool Exists();
}  // namespace SurfaceTargetMap

// A null surface is ignored; an entry of a known surface takes the new target.
void RegisterSurfaceTarget(RenderSurface* surface, RenderTarget* target);
void UnregisterSurfaceTarget(RenderSurface* surface);
RenderTarget* FindSurfaceTarget(const RenderSurface* surface);
// The target owning the device's active colour surface of the slot, or when that is null its active
// depth surface; null for the back buffer or a surface of no target.
RenderTarget* GetActiveRenderTarget(RenderDevice& device, int32_t index);
// The mean number of buckets a look-up of a present entry visits (1 when every entry sits in its home
// bucket), for benchmarks and tests.
// Entry point for the hash-map benchmark (bench/hash_map_bench.cpp), which prints the probe length.
double GetSurfaceTargetMapAverageProbeLength();
