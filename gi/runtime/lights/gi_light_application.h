// Pushing light data into objects: the light application passes (every object with both of its
// blocks, then every light-position object with a block, through the engine side's transfers),
// the volume light refresh, and the sampling views that hand a sampling source's blocks to the
// sampling kernels. Two forms of each transfer, one per output form (0 or 1).
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

class GiUpdateScheduler;

struct GiLightTransferObject {
  const void* sourceBlock;
  void* targetBlock;
  uint8_t updated;
};

struct GiLightPositionObject {
  GiHashKey key;
  void* block;
};

// Objects without both blocks and positions without a block are passed over.
void ApplyLightsToObjects(int form, GiLightTransferObject* objects, int32_t objectCount,
                          const GiLightPositionObject* positions, int32_t positionCount, const void* lightContext);

// What the volume light refresh keeps for one object.
struct GiVolumeLightState {
  bool hasValidInput;
  const void* lightData;
  void* lightBlock;
  int32_t cachedDescriptorCount;
};
// For an object without a valid input that has light data and a block: the light update over the
// scheduler's descriptors (or its listener), changed when the descriptor count differs from the
// cached one or force is set; then the count is cached. False when nothing ran.
// Entry point for volumes that carry light data and a light block: no part of game calls it.
bool RefreshVolumeLight(int form, GiVolumeLightState& state, const GiUpdateScheduler& scheduler, bool force);

// A sampling source: three words, a vector, a count, a parameter block (its first word the offset of
// its payload), three data blocks and a last word.
struct alignas(16) GiSamplingSource {
  uint32_t words[3];
  float vector[4];
  int32_t count;
  const uint8_t* parameterBlock;
  const uint8_t* blocks[3];
  uint32_t lastWord;
};

struct alignas(16) GiSamplingView {
  uint32_t words[3];
  float vector[4];
  int32_t count;
  const uint8_t* parameters;  // 64 bytes into the parameter block
  const uint8_t* data[3];     // 32 bytes into the data blocks the form uses (null for the others)
  const uint8_t* payload;     // 32 bytes after the parameter block's own offset
  uint32_t lastWord;
};

// Form A: the first, second and third blocks; B: the first and second; C: the first only.
// Entry point for a sampling dispatcher: game's solve step lights its inputs through the direct-light passes
// and builds no sampling view; no part of game calls it.
void MakeSamplingViewA(GiSamplingView& out, const GiSamplingSource& source);
void MakeSamplingViewB(GiSamplingView& out, const GiSamplingSource& source);
// Entry point for a sampling dispatcher: game's solve step lights its inputs through the direct-light passes
// and builds no sampling view; no part of game calls it.
void MakeSamplingViewC(GiSamplingView& out, const GiSamplingSource& source);
