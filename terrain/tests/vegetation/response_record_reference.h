// A second, plain implementation of the response record's step, written from the algorithm alone
// and kept apart from the engine's code: it reads the settings as the words of their 1376-byte
// stored form and keeps its own state. The record tests compare the engine against it bit for bit.
#pragma once

#include <cstdint>

struct ReferenceResponse {
  uint8_t settings[1376];
  float strength = 0.0f;
  float direction[3] = {1.0f, 0.0f, 0.0f};
  double last = 0.0;
  bool updated = false;
  float targetStrength = 0.0f;
  double strengthStart = 0.0, strengthEnd = 0.0;
  float strengthFrom = 0.0f;
  float targetDirection[3] = {1.0f, 0.0f, 0.0f};
  float middle[3] = {1.0f, 0.0f, 0.0f};
  double directionStart = 0.0, directionEnd = 0.0;
  float directionFrom[3] = {1.0f, 0.0f, 0.0f};
  float increments[10] = {};
  float phases[10] = {};
  float lanes[60] = {};

  void Target(float x, float y, float z, float s);
  void Step(double time);
};
