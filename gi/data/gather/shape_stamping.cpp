/*
 * Moves per-sample bytes towards a shape's target, box by box and four samples at a time. For each
 * level-3 record the samples are unpacked to positions, a weight function tests them against the
 * inverted transform, and Blend writes the bytes. The sphere and box entry points differ only in
 * the weight function they pass.
 */
#include "gi/data/gather/shape_stamping.h"

#include <cstring>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gather/sample_blocks.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_matrix_ops.h"

float* GiSphereShapeWeights(const GiShapeRecord& shape, float out[4], const float xs[4], const float ys[4],
                            const float zs[4], const Matrix44& inverse) {
  return PointsInsideSphere(shape.extent[0], out, xs, ys, zs, inverse);
}

float* GiBoxShapeWeights(const GiShapeRecord& shape, float out[4], const float xs[4], const float ys[4],
                         const float zs[4], const Matrix44& inverse) {
  return PointsInsideBox(shape.extent, out, xs, ys, zs, inverse);
}

namespace {
void Blend(uint8_t* bytes, int32_t first, int32_t count, const float w[4], float target) {
  for (int32_t i = 0; i < count; ++i) {
    uint8_t& byte = bytes[first + i];
    // Weight 0 keeps the byte and weight 1 stores the target; byte 100, target 200 and weight 0.5
    // give 150. The cast drops the fraction.
    byte = uint8_t(int32_t(float(byte) * (1.0f - w[i]) + target * w[i]));
  }
}
}  // namespace

void GiStampShapeWithWeights(const uint8_t* qxsi, uint8_t* bytes, const GiShapeRecord& shape,
                             GiShapeWeightFunction weights) {
  float v = shape.target;
  if (v > kGiUnitUpper) v = kGiUnitUpper;
  // The negated test also turns NaN into 0, before the conversion to an integer.
  if (!(v > 0.0f)) v = 0.0f;
  const float target = float(int32_t(v * kGiByteScale));
  // Inverted in place, so it works on a copy and the shape's own transform stays as it was.
  Matrix44 inverse = shape.transform;
  InvertMatrix4(inverse);
  const GiQxsiLayout layout = GiGetQxsiLayout(qxsi);
  const uint8_t* samples = qxsi + 80;
  for (int32_t j = 0; j < layout.level3; ++j) {
    const GiSampleBox box = GiDecodeSampleBox(qxsi, layout, j);
    const int32_t first = GiLoadI32(qxsi + layout.table3At + 4 * uint64_t(j));
    // The end is the next record's start, so table 3 needs one entry more than there are records.
    const int32_t end = GiLoadI32(qxsi + layout.table3At + 4 * uint64_t(j) + 4);
    GiSampleBlock block;
    alignas(16) float w[4];
    int32_t s = first;
    // Groups start at the box's own first sample and never cross into another box, whose bytes
    // decode with other bounds. Samples 10 to 15 make one block from 10 and a tail of 2 from 14.
    for (; end - s >= 4; s += 4) {
      GiUnpackSampleBlock(&block, samples, s, box);
      weights(shape, w, block.x, block.y, block.z, inverse);
      Blend(bytes, s, 4, w, target);
    }
    if (s < end) {
      // The tail's block is decoded from a copy, so it never reads past the blob's last record.
      uint8_t tail[4 * 16] = {};
      std::memcpy(tail, samples + 16 * int64_t(s), 16 * size_t(end - s));
      GiUnpackSampleBlock(&block, tail, 0, box);
      block.first = s;
      weights(shape, w, block.x, block.y, block.z, inverse);
      // The zeroed spare lanes get weights too, but only the end - s real samples are written.
      Blend(bytes, s, end - s, w, target);
    }
  }
}

void GiStampShapeOnSampleBytes(const uint8_t* qxsi, uint8_t* bytes, const GiShapeRecord& sphere) {
  GiStampShapeWithWeights(qxsi, bytes, sphere, GiSphereShapeWeights);
}

void GiStampShapeOnSampleBytesB(const uint8_t* qxsi, uint8_t* bytes, const GiShapeRecord& box) {
  GiStampShapeWithWeights(qxsi, bytes, box, GiBoxShapeWeights);
}
