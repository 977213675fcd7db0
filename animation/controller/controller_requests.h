// What scripts ask of a controller instance between evaluations: its speed and, per layer, a state
// to go to with the offsets and duration of the transition there. An in-memory record.
#pragma once

#include <cstdint>

#include "animation/controller/controller_records.h"

struct LayerStateRequest {
  uint32_t targetStateId;  // 0 none
  float normalizedOffset;
  float transitionDuration;
  float initialProgress;
  float offsetSeconds;
  uint8_t fixedDuration;
  uint8_t padding[3];
};
static_assert(sizeof(LayerStateRequest) == 24);

struct ControllerRequests {
  float speed;
  uint32_t reserved[2];
  LayerStateRequest* layers;  // one per layer, null without layers

  // Speed 1 and an empty request per layer of definition; null (reported, nothing kept) when memory
  // runs out.
  static ControllerRequests* Create(const ControllerDefinition* definition, BlobAllocator& allocator);
  // Frees the requests, then the record; null does nothing.
  static void Destroy(ControllerRequests* requests, BlobAllocator& allocator);
};

// Copies source into destination unless destination is null.
inline void CopyLayerStateRequest(LayerStateRequest* destination, const LayerStateRequest& source) {
  if (destination != nullptr) *destination = source;
}
