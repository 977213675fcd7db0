// What an output sees of one of the engine's record channels: the record driver it records from,
// the format it takes from its target sound when recording starts, and the output's own state of
// that recording.
#pragma once

#include <cstdint>

struct OutputRecordChannel {
  int32_t driver = 0;
  int32_t format = 0;
  int32_t channels = 0;
  int32_t rate = 0;
  // Frames of the ring the output records into (set by recordStart).
  uint32_t ringFrames = 0;
  // The output's (null while not recording).
  void* outputState = nullptr;
};
