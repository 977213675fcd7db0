// The engine part of an output object: the engine it feeds, how the mix reaches it (a mixer thread
// of the engine's for polled outputs, the output's own pulls otherwise), the mix callback it calls
// and a copy of its descriptor. An output's own fields follow in the same block.
#pragma once

#include <cstdint>

#include "audio/engine/core/output_descriptor.h"

struct AudioEngine;

// Mixes frames of the engine's output into buffer.
using OutputMixCallback = int32_t (*)(AudioEngine* engine, void* buffer, uint32_t frames);

class OutputInstance {
 public:
  OutputInstance();
  virtual ~OutputInstance();
  OutputInstance(const OutputInstance&) = delete;
  OutputInstance& operator=(const OutputInstance&) = delete;

  AudioEngine* engine = nullptr;
  OutputMixCallback mixCallback = nullptr;
  // Polled outputs are fed by a mixer thread of the engine's.
  bool fedByMixerThread = false;
  OutputDescriptor descriptor{};
  // Allocated by the registry (freed with the instance).
  bool ownsMemory = false;
};
