// A listener of the engine's 3D scene: where it is, how fast it moves and which way its axes point,
// with the values of the previous pose so the update can tell whether it moved or turned.
#pragma once

#include <cstdint>

constexpr int32_t kAudioMaxListeners = 6;

struct ListenerRecord {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float lastPosition[3] = {0.0f, 0.0f, 0.0f};
  float velocity[3] = {0.0f, 0.0f, 0.0f};
  float previousVelocity[3] = {0.0f, 0.0f, 0.0f};
  float up[3] = {0.0f, 1.0f, 0.0f};
  float previousUp[3] = {0.0f, 1.0f, 0.0f};
  float forward[3] = {0.0f, 0.0f, 1.0f};
  float previousForward[3] = {0.0f, 0.0f, 1.0f};
  float right[3] = {1.0f, 0.0f, 0.0f};
  // Position or velocity changed, forward or up changed, since the voices last updated their 3D gains.
  bool moved = true;
  bool turned = false;
};
