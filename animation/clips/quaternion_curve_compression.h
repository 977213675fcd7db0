// The compressed form of a clip's rotation track: key times as differences of whole ticks, each
// rotation in 32 bits and the slopes in 6 bits, on the packed vectors compressed meshes use.
#pragma once

#include <cstdint>

#include "curves/keyframe_curve.h"
#include "foundation/text/core_string.h"
#include "render/geometry/meshes/compression/packed_vectors.h"

// Ticks per second of the stored key times; packing and unpacking must agree on it.
inline constexpr float kKeyTimeTicksPerSecond = 100000.0f;
// Slopes are quantised to this many bits, without growing by their range.
inline constexpr int32_t kCompressedSlopeBits = 6;

struct CompressedQuaternionCurve {
  CompressedQuaternionCurve() = default;
  // Deep copies; a byte array that cannot be copied is left empty (reported).
  CompressedQuaternionCurve(const CompressedQuaternionCurve& other);
  CompressedQuaternionCurve& operator=(const CompressedQuaternionCurve& other);

  PackedIntVector times;
  PackedQuatVector values;
  PackedFloatVector slopes;
  int32_t preWrapMode = 0;
  int32_t postWrapMode = 0;
  CoreString path;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(path, "path");
    archive.Align();
    archive.Transfer(times, "times");
    archive.Transfer(values, "values");
    archive.Transfer(slopes, "slopes");
    archive.Transfer(preWrapMode, "preWrapMode");
    archive.Transfer(postWrapMode, "postWrapMode");
  }
};

// Key times relative to the smallest time (never above 0), as tick differences. False when the
// storage cannot be had (reported; the vector is unchanged).
bool PackKeyTimes(PackedIntVector& times, const QuaternionCurveKey* keys, uint32_t count);
// The key array resized to the stored count, each key's time the running tick sum; false when the
// keys cannot be allocated (reported; the keys are unchanged).
bool UnpackKeyTimes(const PackedIntVector& times, DynamicArray<QuaternionCurveKey>& keys);

// The curve's keys, wrap modes and path into compressed. False on a failed allocation (reported).
bool CompressQuaternionCurve(CompressedQuaternionCurve& compressed, const QuaternionCurve& curve, const char* path);
// The reverse: keys, wrap modes through the curve's setters, and the path. A stored form whose
// rotation or slope counts do not match its key count is reported and changes nothing.
bool DecompressQuaternionCurve(const CompressedQuaternionCurve& compressed, QuaternionCurve& curve, CoreString& path);
