// A listener of the engine's 3D scene: where it is and which way its axes point.
#pragma once

#include <cstdint>

constexpr int32_t kAudioMaxListeners = 8;

struct ListenerRecord {
  float velocity[3] = {0.0f, 0.0f, 0.0f};
  float position[3] = {0.0f, 0.0f, 0.0f};
  float up[3] = {0.0f, 1.0f, 0.0f};
  float forward[3] = {0.0f, 0.0f, 1.0f};
  float right[3] = {1.0f, 0.0f, 0.0f};
  // Moved since the voices last updated their 3D gains.
  bool changed = true;
};
