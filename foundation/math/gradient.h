// Colour gradients (up to eight colour keys and eight alpha keys over a normalised time), the sampled
// table the particle system evaluates, and the colour helpers beside them: colour texts, 16-bit
// fractions, half-precision conversion and channel scaling.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// Colour values are 32-bit RGBA with r in the lowest byte (memory order r, g, b, a).
using PackedColor = uint32_t;

struct ColorKeyRecord {
  float r, g, b, a;  // a is ignored by SetColorKeys
  float time;
};
struct AlphaKeyRecord {
  float alpha;
  float time;
};

// What BuildSampledTable fills: the gradient's colours at up to 16 times, four to a 16-byte block.
struct alignas(16) SampledGradient {
  uint8_t colors[16][4];
  float times[16];
  float reciprocalSteps[16];  // [m] = 1 / (times[m] - times[m - 1]) for m >= 1
  int32_t timeCount;
};

enum GradientMode : int32_t { kGradientBlend = 0, kGradientFixed = 1 };

struct Gradient {
  static constexpr int kMaxKeys = 8;

  uint8_t keys[kMaxKeys][4];  // r, g, b of colour key i and a of alpha key i
  uint16_t colorTimes[kMaxKeys];
  uint16_t alphaTimes[kMaxKeys];
  uint8_t colorKeyCount;
  uint8_t alphaKeyCount;
  int32_t mode;

  Gradient() { Construct(); }
  // Two opaque white keys at the start and the end, blend mode.
  void Construct();
  void SetColorKeys(const ColorKeyRecord* records, int count);
  void SetAlphaKeys(const AlphaKeyRecord* records, int count);
  void SetKeys(const ColorKeyRecord* colors, int colorCount, const AlphaKeyRecord* alphas, int alphaCount);
  void EnsureTwoColorKeys();
  void EnsureTwoAlphaKeys();
  // The colour at time (0..1): interpolated between neighbouring keys, or in fixed mode the value of
  // the first key at or after the time.
  PackedColor Evaluate(float time) const;
  // Four times at once (lanes of times, 0..1), four packed colours out, one per lane: blended
  // between the neighbouring keys, or stepped to the first key at or after each time. Callers pick
  // by mode (0 blended, any other stepped). No per-lane branches, no allocation.
  __m128i EvaluateBlended(__m128 times) const;
  __m128i EvaluateStepped(__m128 times) const;
  void BuildSampledTable(SampledGradient& out) const;
};

// Per lane and channel a + (((b - a) * w + 128) >> 8), w the lane's weight byte (repeated in the
// lane's four bytes of weights): colour a blended towards colour b by w / 256.
__m128i BlendPackedColors4(PackedColor a, PackedColor b, __m128i weights);

// x clamped to [0, 1], scaled to 0..65535 and rounded to nearest.
uint16_t FloatToUnorm16(float x);
// "#RGB", "#RGBA", "#RRGGBB", "#RRGGBBAA" or a colour name (any letter case). out is first set to
// opaque white; false when the text is none of these.
bool ParseColorText(const char* text, PackedColor& out);
// (color & mask) >> shift, times factor / 510, at most 255, shifted back: 510 keeps the channel.
// entry point for callers outside the engine that scale one colour channel: nothing in game calls it.
uint32_t ScaleColorChannel(uint32_t color, uint32_t factor, uint32_t mask, uint32_t shift);

// The colour space of the player settings (1 linear), or -1 while no settings exist. The settings
// install their source when they load.
using ColorSpaceSource = int (*)();
void SetColorSpaceSettingSource(ColorSpaceSource source);
int GetColorSpaceSetting();
// Whether colours are stored and blended linear (the settings' colour space is 1).
inline bool IsLinearColorSpace() { return GetColorSpaceSetting() == 1; }

// The tables of the float-to-half conversion, indexed by the float's exponent field. They are
// constant, so building them (once, at start-up) has nothing left to do.
// entry point for start-up code that builds the half-float tables; game's tables are constants, so nothing is left to
// build.
void BuildHalfFloatTables();
const uint16_t* GetHalfFloatBaseTable();
const uint8_t* GetHalfFloatShiftTable();
// half = sign | base[exponent] + (mantissa >> shift[exponent]) (truncating).
uint16_t FloatToHalf(float value);
// The exact inverse direction: signed zeros, subnormals, normals, infinities and NaNs.
float HalfToFloat(uint16_t bits);
