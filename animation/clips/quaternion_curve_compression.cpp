/*
 * Turns a rotation curve into three packed streams (key times, rotations and slopes) and back.
 * Times are stored as whole ticks, each as the step from the key before it. Slopes are stored once
 * per key when in and out slopes agree on the whole curve, else as all in slopes followed by all
 * out slopes. No flag records which: DecompressQuaternionCurve tells it from the slope count, so
 * both directions must keep the same layout. Wrap modes and path are carried over only after the
 * packing or unpacking has succeeded.
 */
#include "animation/clips/quaternion_curve_compression.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "serialization/transfers/array_transfers.h"

const char* const CompressedQuaternionCurve::kTransferTypeName = "CompressedQuaternionCurve";

namespace {

bool SlopesAreEqual(const QuaternionCurveKey& key) {
  // An exact comparison, since a shared slope is read back for both sides. A NaN equals nothing,
  // so one NaN slope makes the whole curve store both sets.
  return key.inSlope.x == key.outSlope.x && key.inSlope.y == key.outSlope.y && key.inSlope.z == key.outSlope.z &&
         key.inSlope.w == key.outSlope.w;
}

void StoreFloat4(float* out, const Float4& value) {
  out[0] = value.x;
  out[1] = value.y;
  out[2] = value.z;
  out[3] = value.w;
}

Float4 LoadFloat4(const float* in) { return Float4{in[0], in[1], in[2], in[3]}; }

void CopyPackedBytes(DynamicArray<uint8_t>& to, const DynamicArray<uint8_t>& from) {
  if (!ResizeArrayElements(to, from.size, from.tag)) {
    ENGINE_ERROR("No memory to copy %zu bytes of a compressed rotation curve", from.size);
    // After a refused allocation the target is left empty, not with its former bytes.
    ResizeArrayElements(to, 0, from.tag);
    return;
  }
  // An empty array may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (from.size != 0) std::memcpy(to.data, from.data, from.size);
}

}  // namespace

CompressedQuaternionCurve::CompressedQuaternionCurve(const CompressedQuaternionCurve& other) { *this = other; }

// Each packed array gets its own copy of the bytes, together with the count, bit size and range
// needed to read them; a field added to a packed member has to be added here as well.
CompressedQuaternionCurve& CompressedQuaternionCurve::operator=(const CompressedQuaternionCurve& other) {
  if (this == &other) return *this;
  times.itemCount = other.times.itemCount;
  times.bitSize = other.times.bitSize;
  CopyPackedBytes(times.data, other.times.data);
  values.itemCount = other.values.itemCount;
  CopyPackedBytes(values.data, other.values.data);
  slopes.itemCount = other.slopes.itemCount;
  slopes.range = other.slopes.range;
  slopes.start = other.slopes.start;
  slopes.bitSize = other.slopes.bitSize;
  CopyPackedBytes(slopes.data, other.slopes.data);
  preWrapMode = other.preWrapMode;
  postWrapMode = other.postWrapMode;
  path = other.path;
  return *this;
}

bool PackKeyTimes(PackedIntVector& times, const QuaternionCurveKey* keys, uint32_t count) {
  // Starts at 0, so only a negative time moves the origin. A curve whose first key is at 2 seconds
  // keeps that distance in its first step.
  float smallest = 0.0f;
  for (uint32_t i = 0; i < count; ++i) smallest = std::min(smallest, keys[i].time);
  TemporaryArray<uint32_t> stepArray;
  DynamicArray<uint32_t>& steps = stepArray.array;
  if (!ResizeArrayElements(steps, count, kMemoryTagThreadTemp)) {
    ENGINE_ERROR("No memory to pack %u key times", count);
    return false;
  }
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Truncation of a float outside the 32-bit range is undefined; such times clamp to its ends.
    const double ticks = std::trunc(static_cast<double>(kKeyTimeTicksPerSecond) * (keys[i].time - smallest));
    // A NaN fails both comparisons and becomes tick 0.
    const uint32_t tick = ticks >= 4294967295.0 ? 0xFFFFFFFFu : ticks > 0.0 ? static_cast<uint32_t>(ticks) : 0u;
    // Ticks 50, 70 and 100 are stored as 50, 20 and 30; small steps need fewer bits than full
    // times. If a key lies before its predecessor, the unsigned difference wraps, and the equally
    // wrapping sum in UnpackKeyTimes undoes it. Each tick is cut from the full time, so the
    // truncation error does not add up along the curve.
    steps.data[i] = tick - previous;
    previous = tick;
  }
  return times.PackU32(steps.data, count);
}

// Sizes keys to the stored count and fills in the times only; values and slopes are left to the
// caller.
bool UnpackKeyTimes(const PackedIntVector& times, DynamicArray<QuaternionCurveKey>& keys) {
  TemporaryArray<uint32_t> stepArray;
  DynamicArray<uint32_t>& steps = stepArray.array;
  if (!ResizeArrayElements(steps, times.itemCount, kMemoryTagThreadTemp) ||
      !ResizeArrayElements(keys, times.itemCount, keys.tag)) {
    ENGINE_ERROR("No memory to unpack %u key times", times.itemCount);
    return false;
  }
  times.UnpackU32(steps.data, times.itemCount);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < times.itemCount; ++i) {
    // The running sum restores the ticks: steps 50, 20 and 30 give 50, 70 and 100. It stays an
    // integer until the last conversion, so no float error builds up from key to key.
    sum += steps.data[i];
    keys.data[i].time = static_cast<float>(sum) * (1.0f / kKeyTimeTicksPerSecond);
  }
  return true;
}

bool CompressQuaternionCurve(CompressedQuaternionCurve& compressed, const QuaternionCurve& curve, const char* path) {
  const uint32_t count = static_cast<uint32_t>(curve.keys.size);
  const QuaternionCurveKey* keys = curve.keys.data;
  // Packed first, straight into the result: when a later step fails, the function returns false
  // with the times already replaced, so the result is usable only after true.
  if (!PackKeyTimes(compressed.times, keys, count)) return false;

  TemporaryArray<Quat> rotationArray;
  TemporaryArray<float> slopeArray;
  DynamicArray<Quat>& rotations = rotationArray.array;
  DynamicArray<float>& slopes = slopeArray.array;
  // One key with differing slopes is enough to store both sets for all keys. An empty curve counts
  // as shared and has 0 slopes.
  const bool sharedSlopes = std::all_of(keys, keys + count, SlopesAreEqual);
  const uint32_t slopeCount = (sharedSlopes ? 4u : 8u) * count;
  bool ok = ResizeArrayElements(rotations, count, kMemoryTagThreadTemp) &&
            ResizeArrayElements(slopes, slopeCount, kMemoryTagThreadTemp);
  if (!ok) ENGINE_ERROR("No memory to compress a rotation curve of %u keys", count);
  if (ok) {
    for (uint32_t i = 0; i < count; ++i) {
      rotations.data[i] = keys[i].value;
      StoreFloat4(slopes.data + 4 * i, keys[i].inSlope);
      // Out slopes follow the whole block of in slopes. With 3 keys the in slopes fill floats 0 to
      // 11, and the out slope of key 1 starts at 4 * (3 + 1) = 16.
      if (!sharedSlopes) StoreFloat4(slopes.data + 4 * (count + i), keys[i].outSlope);
    }
    ok = compressed.values.Pack(rotations.data, count) &&
         compressed.slopes.Pack(slopes.data, 1, sizeof(float), slopeCount, kCompressedSlopeBits, false);
  }
  if (!ok) return false;
  compressed.preWrapMode = curve.GetPreWrapMode();
  compressed.postWrapMode = curve.GetPostWrapMode();
  compressed.path = path != nullptr ? path : "";
  return true;
}

bool DecompressQuaternionCurve(const CompressedQuaternionCurve& compressed, QuaternionCurve& curve, CoreString& path) {
  const uint32_t count = compressed.times.itemCount;
  const uint32_t slopeCount = compressed.slopes.itemCount;
  // The three streams must agree before anything is unpacked, because the buffers are sized from
  // these counts while the rotations are unpacked without passing a size. The products are taken
  // in 64 bits: with 0x40000000 keys, 4 * count would wrap to 0 in 32 bits and match an empty
  // slope stream.
  if (compressed.values.itemCount != count || (slopeCount != 4 * static_cast<uint64_t>(count) &&
                                               slopeCount != 8 * static_cast<uint64_t>(count))) {
    ENGINE_ERROR("A compressed rotation curve holds %u times, %u rotations and %u slopes; it is not read", count,
                 compressed.values.itemCount, slopeCount);
    return false;
  }
  TemporaryArray<QuaternionCurveKey> keyArray;
  TemporaryArray<Quat> rotationArray;
  TemporaryArray<float> slopeArray;
  DynamicArray<QuaternionCurveKey>& keys = keyArray.array;
  DynamicArray<Quat>& rotations = rotationArray.array;
  DynamicArray<float>& slopes = slopeArray.array;
  // Runs first because it also sizes keys, which the loop below fills with values and slopes.
  bool ok = UnpackKeyTimes(compressed.times, keys);
  if (ok && !(ResizeArrayElements(rotations, count, kMemoryTagThreadTemp) &&
              ResizeArrayElements(slopes, slopeCount, kMemoryTagThreadTemp))) {
    ENGINE_ERROR("No memory to decompress a rotation curve of %u keys", count);
    ok = false;
  }
  if (ok) {
    compressed.values.Unpack(rotations.data);
    compressed.slopes.Unpack(slopes.data, 1, sizeof(float), 0, -1);
    // For 3 keys, 24 slopes mean separate out slopes and 12 mean shared ones. Without keys both
    // counts are 0, and the loop does not run.
    const bool separateOut = slopeCount == 8 * count;
    for (uint32_t i = 0; i < count; ++i) {
      keys.data[i].value = rotations.data[i];
      keys.data[i].inSlope = LoadFloat4(slopes.data + 4 * i);
      keys.data[i].outSlope = separateOut ? LoadFloat4(slopes.data + 4 * (count + i)) : keys.data[i].inSlope;
    }
    // The curve is first changed here. A failure before or in this call returns without setting
    // wrap modes or path.
    ok = curve.AssignKeys(keys.data, keys.data + count);
  }
  if (!ok) return false;
  curve.SetPreWrapMode(compressed.preWrapMode);
  curve.SetPostWrapMode(compressed.postWrapMode);
  path = compressed.path.CStr();
  return true;
}
