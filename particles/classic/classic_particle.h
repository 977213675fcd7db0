// The records of the classic particle components: one particle as the emitter stores it, the frame
// state the emitter shares with its affector and collider, the 60-byte record scripts exchange, and
// the random stream every classic class draws from.
#pragma once

#include <cstdint>

#include "foundation/math/min_max_box.h"
#include "foundation/math/shared_random_state.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "particles/classic/classic_constants.h"

// Position and velocity are in world space when the emitter simulates in world space, else in the
// emitter's local space. Angles in radians; colour bytes red to alpha. Zero-initialised when made.
struct ClassicParticle {
  Float3 position;
  Float3 velocity;
  float size;
  float rotation;
  float spinRate;
  float lifeLeft;
  float lifeTotal;  // never below lifeLeft for particles the classes store
  Rgba8Color color;
};

struct ClassicParticleFrameState {
  MinMaxBox bounds;
  float largestSize;
  float largestGrownSize;
  float longestLife;
  uint8_t worldSimulation;
  uint8_t emittedOnce;
  uint8_t emittingNow;
};

// The box that holds nothing: minimum at a very large value, maximum at its negation.
inline MinMaxBox EmptyClassicBounds() {
  return MinMaxBox{Float3{kClassicEmptyBoxValue, kClassicEmptyBoxValue, kClassicEmptyBoxValue},
                   Float3{-kClassicEmptyBoxValue, -kClassicEmptyBoxValue, -kClassicEmptyBoxValue}};
}

// What scripts see of one particle: degrees, degrees per second and float colour channels in [0, 1].
struct ClassicParticleSnapshot {
  Float3 position;
  Float3 velocity;
  float size;
  float rotation;
  float spinRate;
  float lifeLeft;
  float lifeTotal;
  float color[4];
};
static_assert(sizeof(ClassicParticleSnapshot) == 60, "scripts exchange 60-byte particle records");

// A colour channel in [0, 1] (NaN as 0) as the nearest byte.
inline uint8_t ClassicColorByte(float channel) {
  const float clamped = channel > 0.0f ? (channel < 1.0f ? channel : 1.0f) : 0.0f;
  return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

// The classic family draws from one-lane xorshift states; a fraction is the low 23 bits of a step.
using ClassicRandomStream = SharedRandomState;

// (1 - r) high + r low for one fraction r of the stream.
inline float ClassicUniform(ClassicRandomStream& stream, float low, float high) {
  const float r = static_cast<float>(stream.Draw() & 0x7FFFFFu) * kClassicRandomScale;
  return (1.0f - r) * high + r * low;
}
inline float ClassicFraction(ClassicRandomStream& stream) {
  return static_cast<float>(stream.Draw() & 0x7FFFFFu) * kClassicRandomScale;
}

// The four streams of the module and their seeding; every firing of the scene-replaced event list
// re-seeds them (each class subscribes its own).
ClassicRandomStream& GetClassicAffectorStream();
ClassicRandomStream& GetClassicVolumeStream();
ClassicRandomStream& GetClassicMeshStream();
ClassicRandomStream& GetClassicEmitterStream();
int32_t SeedClassicAffectorStream();
int32_t SeedClassicVolumeStream();
int32_t SeedClassicMeshStream();
int32_t SeedClassicEmitterStream();
