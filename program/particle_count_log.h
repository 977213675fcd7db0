// The particle systems of the loaded scene in the batch log: every 30th frame and once at shutdown,
// one line per system naming its entity and its live particle count.
#pragma once

#include <cstdint>

constexpr uint64_t kParticleCountLogInterval = 30;

// Logs "particles: frame <n>: '<entity>' <count> particles" when frame is a multiple of the interval,
// or whatever the frame when always is set (the shutdown line).
void LogParticleCounts(uint64_t frame, bool always);
