// The particle systems of the loaded scene in the batch log: every 30th frame and once at shutdown,
// one line per system naming its entity, its live particle count and its world bounds, then one line
// of what the last camera pass scheduled for the billboard geometry jobs.
#pragma once

#include <cstdint>

constexpr uint64_t kParticleCountLogInterval = 30;

// Logs "particles: frame <n>: '<entity>' <count> particles, bounds centre (x, y, z) extent (x, y, z)"
// when frame is a multiple of the interval, or whatever the frame when always is set (the shutdown
// line).
void LogParticleCounts(uint64_t frame, bool always);
