// Small value types of the GI runtime: nine coefficients, the transform record that places a volume
// in the world, and a tagged value of fourteen kinds.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_string.h"

struct GiCoefficients9 {
  float values[9] = {};

  void Clear();
  // False (nothing changed) for an index above 8.
  bool Set(uint32_t index, float value);
  bool Add(uint32_t index, float value);
  // Adds source[i] x scale to coefficient i for every i below count, skipping indices above 8;
  // answers count.
  int32_t AddScaled(const float* source, int32_t count, float scale);
};

// The w of origin and scale.
constexpr float kGiTransformPointW = 1.0f;
// Largest |dot| of two axes that still counts as orthogonal.
constexpr float kGiTransformOrthogonalityTolerance = 1.0e-3f;

// Thirteen rows of four floats. The matrices take column vectors as v.x row 0 + v.y row 1 +
// v.z row 2 + v.w row 3.
struct alignas(16) GiTransformRecord {
  float origin[4];
  float scale[4];
  float axes[3][4];
  float forward[4][4];
  float inverse[4][4];

  // The unit pose: origin 0, scale 1, the three unit axes, identity matrices.
  GiTransformRecord();
  // Builds the matrices from origin, scale and axes (one severity-8 report when the axes are not
  // orthogonal, the record is still built); true when every component of the inverse is finite.
  bool Update();
  // Entry point for callers applying a transform to a vector: no part of game calls it.
  void TransformVector(const float v[4], float out[4]) const;
  // Entry point for callers mapping a point into a transform's frame: no part of game calls it.
  void InverseTransformPoint(const float p[4], float out[4]) const;
};
static_assert(sizeof(GiTransformRecord) == 13 * 16);

constexpr uint32_t kGiTypedValueKinds = 14;
constexpr uint32_t kGiTypedValueText = 12;

class GiTypedValue {
 public:
  // Kind 0..13 with its default (an unknown kind counts as 0).
  explicit GiTypedValue(uint32_t kind = 0);
  // Kind 12 holding a copy of the string.
  explicit GiTypedValue(const GiString& text);
  GiTypedValue(const GiTypedValue& other);
  GiTypedValue& operator=(const GiTypedValue& other);
  ~GiTypedValue();

  uint32_t Kind() const { return kind_; }
  // Kind 12: the text (terminated) or null; its size counts the terminator.
  const char* Text() const;
  uint32_t TextSize() const;
  const uint8_t* Payload() const { return payload_; }

 private:
  struct TextPayload {
    char* text;
    uint32_t size;
  };
  void SetText(const char* text, uint32_t size);
  void FreeText();

  alignas(16) uint8_t payload_[64];
  uint32_t kind_;
};
