// The stored fields of a version-1 sound emitter, under their names of the time (three rolloff
// floats before the curves), for the tests and the fuzzer that read old data.
#pragma once

#include <cstdint>

#include "serialization/archives/archive_flags.h"

struct VersionOneEmitter {
  static constexpr const char* kTransferTypeName = "SoundEmitter";
  static constexpr int16_t kTransferVersion = 1;
  float volume = 1.0f;
  float pitch = 1.0f;
  float minVolume = 0.0f;
  float maxVolume = 1.0f;
  float rolloffFactor = 1.0f;
  uint8_t loop = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(volume, "volume");
    archive.Transfer(pitch, "pitch");
    archive.Transfer(minVolume, "minVolume");
    archive.Transfer(maxVolume, "maxVolume");
    archive.Transfer(rolloffFactor, "rolloffFactor");
    archive.Transfer(loop, "loop", kFieldBool);
    archive.Align();
  }
};
