// Stamping a shape onto a per-sample byte buffer (one byte per sample of a QXSI blob, such as a cube
// map's transparency bytes): each byte moves towards the shape's target value by the shape's weight
// at the sample's position.
#pragma once
#include <cstdint>

#include "foundation/math/matrix44.h"

// A shape as the stamping reads it: its transform (shape space to world), the target value, and the
// extent its weight function reads (the sphere's radius in extent[0]; the box's size).
struct alignas(16) GiShapeRecord {
  Matrix44 transform;
  float target;
  float extent[3];
};

// Four weights in 0..1 for the points (xs, ys, zs) with the shape's inverted transform. Returns out.
using GiShapeWeightFunction = float* (*)(const GiShapeRecord& shape, float out[4], const float xs[4],
                                         const float ys[4], const float zs[4], const Matrix44& inverse);

// The two shape kinds: inside the sphere (1) or not (0); inside the box or not.
float* GiSphereShapeWeights(const GiShapeRecord& shape, float out[4], const float xs[4], const float ys[4],
                            const float zs[4], const Matrix44& inverse);
float* GiBoxShapeWeights(const GiShapeRecord& shape, float out[4], const float xs[4], const float ys[4],
                         const float zs[4], const Matrix44& inverse);

// Blends trunc(clamp(target, 0, upper) x 255) into bytes[s] by the weight w of each sample s of the
// blob's level-3 records: byte = trunc(byte (1 - w) + V w). Bytes of samples outside every record
// stay as they are.
void GiStampShapeWithWeights(const uint8_t* qxsi, uint8_t* bytes, const GiShapeRecord& shape,
                             GiShapeWeightFunction weights);
void GiStampShapeOnSampleBytes(const uint8_t* qxsi, uint8_t* bytes, const GiShapeRecord& sphere);
void GiStampShapeOnSampleBytesB(const uint8_t* qxsi, uint8_t* bytes, const GiShapeRecord& box);
