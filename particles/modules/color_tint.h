// What the age tint and the speed tint share: the four-lane pass that samples a colour range per
// group of four particles and multiplies the render copy of their colours by it, and the byte
// multiplies of both paths. The two multiplies round differently on purpose: the four-lane one
// divides by 255 exactly, the single-particle one by 256 after adding one to the tint.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "particles/modules/particle_property.h"

class ParticleBuffer;
class ParticleEffectComponent;
struct ColorRange;
struct ScriptParticle;

// Per byte x of four packed colours: (y + (y >> 8)) >> 8 with y = x * c + kTintRounding in unsigned
// 16-bit lanes, c the matching byte of tint.
__m128i MultiplyTintLanes(__m128i colors, __m128i tint);
// Per byte x of color: ((c + 1) * x) >> 8, c the matching byte of tint.
uint32_t MultiplyTintOne(uint32_t color, uint32_t tint);

// Where the four-lane pass takes a lane's sample time from.
struct TintTimeSource {
  bool bySpeed;  // false: the normalised age times kAgeToUnit
  float scale;   // speed: |velocity + module velocity| * scale + offset, held to [0, kSpeedTintLaneMax]
  float offset;
};

// Multiplies colors (one per particle of buffer, rounded up to whole groups of four) by range
// sampled at each particle's time and random fraction (the particle's seed plus laneSeedOffsets,
// first generator output).
void ApplyRangeTint(const ColorRange& range, const TintTimeSource& source, const uint32_t laneSeedOffsets[4],
                    const ParticleBuffer& buffer, uint32_t* colors);

// The eight colour-byte properties of both tints: 0 to 3 the min colour's r, g, b, a, 4 to 7 the
// max colour's. A read gives the byte as a float; a write stores the low 8 bits of the value
// truncated toward zero (a value out of the integer range or not a number stores 0).
constexpr int32_t kTintColorPropertyCount = 8;
float GetTintColorByte(const ColorRange& range, int32_t index);
void SetTintColorByte(ColorRange& range, int32_t index, float value);
void RegisterTintColorProperties(const void* owner, const char* const names[kTintColorPropertyCount],
                                 ParticlePropertyList& list);

// The tint one particle gets at time t with random fraction r: the same rule and tables as the
// four-lane pass, so both paths agree.
uint32_t SampleRangeTintOne(const ColorRange& range, float t, float r);

// One particle's current colour: its colour times the age tint, then the speed tint, each when
// enabled (the component's slots 7 and 17).
uint32_t CurrentParticleColor(const ParticleEffectComponent& component, const ScriptParticle& particle);
