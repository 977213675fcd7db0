// The sample's chime: sounds/chime.ogg of the data folder, created through the audio engine's sound
// creation at start-up and played once on any free voice when the mix clock reaches two seconds;
// its voice's callback logs when it ends and how long it sounded.
#pragma once

#include <cstdint>

struct AudioEngine;

// The mix clock's frame at which the chime starts: two seconds of the 48 kHz mix.
constexpr uint64_t kSampleChimeStartFrame = 96000;

// False (logged) when the file is missing or refused; the game runs on without it.
bool PrepareSampleChime(AudioEngine* engine);
// After each engine update: plays the prepared chime once the mix clock has reached its frame.
void UpdateSampleChime(AudioEngine* engine);
// Releases the chime's sound (its voice stops with it); before the engine is released.
void ReleaseSampleChime();
