/*
 * Lays out and updates a point state: one caller-owned block holding texels, lookup positions,
 * probe entries, counts, quartet levels and a nested per-element record. Initialize writes the
 * offsets that the other operations use to find their arrays, so it has to run first. Offset
 * changes rewrite the positions, level changes overwrite the quartet and nested bytes, and shape
 * stamps blend into whatever levels are already there. The nested bytes are a per-element summary
 * of the quartet bytes and are refreshed along with them.
 */
#include "gi/data/points/gi_iw_point_state.h"

#include <cstring>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_matrix_ops.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_upsample.h"
#include "gi/data/points/gi_iw_blob_view.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// The fourth lane of a base position; the lookups read x, y and z only.
constexpr float kGiBasePositionW = 1.0f;
// The point vectors' list: a 16-byte header (the count first), then four floats per element.
constexpr uint32_t kGiPointVectorsHeaderBytes = 16;

// Rounds a non-negative value up to a multiple of 16: 16 stays 16 and 17 becomes 32.
int32_t Up16(int32_t value) { return (value + 15) / 16 * 16; }

// Valid once Initialize has stored recordOffset.
GiIwOutputRecord* Nested(GiIwPointState* record) {
  return reinterpret_cast<GiIwOutputRecord*>(record->At(record->recordOffset));
}

// Vector i of the object's point vectors (the third slot, kind 22); zero when the object has none
// or the list is shorter.
void PointVector(const GiIwObject& object, uint32_t i, float out[4]) {
  // Zeroed before the tests so that each early return leaves a zero vector, which places the
  // element's position at the centre of its bounds.
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  const GiDataSlot& slot = object.slots[kGiIwPointVectorSlot];
  if (!GiSlotFilled(slot) || slot.kind != kGiDataKindPointVectors) return;
  const auto* list = static_cast<const uint8_t*>(slot.blob);
  uint32_t count;
  std::memcpy(&count, list, sizeof count);
  // Computed in 64 bits so that a large i cannot wrap round to a small offset and pass the size
  // test.
  const uint64_t at = kGiPointVectorsHeaderBytes + 16ull * i;
  // The index must be below the list's own count and the whole 16-byte vector must lie within the
  // slot's byte size.
  if (i >= count || at + 16 > uint64_t(slot.byteSize)) return;
  std::memcpy(out, list + at, 16);
}

uint8_t LevelByte(float level) {
  if (level > kGiUnitUpper) level = kGiUnitUpper;
  // Written as a negated comparison so that a NaN level becomes 0 too; converting NaN to an
  // integer would be undefined.
  if (!(level > 0.0f)) level = 0.0f;
  return uint8_t(int32_t(level * kGiByteScale));
}

bool CheckState(const GiIwObject* object, const GiIwPointState* record, const char* name) {
  return ValidateBlobKindIW(object, name, false) && GiRequireArgument(object, "object", name) &&
         GiRequireArgument(record, "record", name);
}

// The quartet range [u, v) of element i, kept inside the E level bytes.
void QuartetRange(const GiIwBlobView& view, uint32_t i, uint32_t* u, uint32_t* v) {
  // Four points share one level byte, so this is also the length of the level array and the upper
  // limit for both ends.
  const uint32_t quartets = view.points / 4;
  *v = view.QuartetIndex(i + 1);
  if (*v > quartets) *v = quartets;
  *u = view.QuartetIndex(i);
  // An index that runs backwards yields an empty range instead of a first quartet beyond the end.
  if (*u > *v) *u = *v;
}

}  // namespace

GiIwPointState* GiIwPointState::Initialize(GiIwPointState* state, const GiHashKey& key, int32_t q, int32_t e,
                                           int32_t d, int32_t f) {
  state->key = key;
  state->texelCount = q;
  state->texelFormat = f;
  // With 16-byte texels, q = 10, e = 20 and d = 4, the positions start at 64 + 160 = 224, the
  // entries at 384, the counts at 864 and the levels at 874; the nested record starts at 894
  // rounded up to 896.
  state->positionsOffset = 64 + q * int32_t(BytesPerTexel(f));
  state->positionCount = q;
  state->entriesOffset = state->positionsOffset + 16 * q;
  state->entriesPerElement = d;
  state->countsOffset = state->entriesOffset + 12 * d * q;
  state->levelsOffset = state->countsOffset + q;
  state->lastOffset = 0.0f;
  state->recordOffset = Up16(state->levelsOffset + e);
  return state;
}

GiIwPointState* InitializePointState(const GiIwObject* object, int32_t directions, GiIwPointState* record,
                                     int32_t format) {
  const GiIwBlobView view = GiIwBlobView::Of(*object);
  const int32_t q = int32_t(view.elements), e = int32_t(view.points / 4);
  GiIwPointState::Initialize(record, object->key, q, e, directions, format);
  // Covers everything after the header: texels, 16-byte positions, entries, counts, levels and
  // nested bytes, with 48 bytes for the nested record's own fields and the alignment gap. With
  // 16-byte texels, q = 10, e = 20 and 4 directions this is 888, and the 64-byte header brings it
  // to the 952 that GiIwGetPointStateSize returns.
  const int64_t cleared = int64_t{e} + int64_t{q} * (BytesPerTexel(format) + 1) + int64_t{q} * (12 * directions + 17) + 48;
  std::memset(record->At(sizeof(GiIwPointState)), 0, size_t(cleared));
  // Forced because Initialize has just set lastOffset to 0; without it the call would return early
  // and leave the positions cleared.
  SetPointStateOffset(object, record, 0.0f, true);
  // The nested count is still 0 from the clear, so this call fills the quartet bytes and passes
  // over the nested ones, which are set up just below.
  SetPointStateLevel(object, record, 0.0f);
  GiIwOutputRecord* nested = Nested(record);
  nested->key = object->key;
  nested->count = q;
  std::memset(nested->Entries(), 0, size_t(q));
  return record;
}

GiIwPointState* GiIwInitPointState(GiIwPointState* record, const GiIwObject* object, int32_t directions) {
  const char* name = "GiIwInitPointState";
  if (!ValidateBlobKindIW(object, name, false) || !GiRequireArgument(record, "record", name)) return nullptr;
  if (directions < 0) {
    GiReport(kGiSeverityError, "%s: the entry count %d is negative", name, directions);
    return nullptr;
  }
  return InitializePointState(object, directions, record, 0);
}

bool SetPointStateOffset(const GiIwObject* object, GiIwPointState* record, float offset, bool force) {
  if (!CheckState(object, record, "SetPointStateOffset")) return false;
  // An exact comparison: any change of offset, however small, recomputes the positions.
  if (offset == record->lastOffset && !force) return true;
  const GiIwBlobView view = GiIwBlobView::Of(*object);
  auto* positions = reinterpret_cast<float*>(record->At(record->positionsOffset));
  for (uint32_t i = 0; i < view.elements; ++i) {
    alignas(16) float vector[4];
    PointVector(*object, i, vector);
    NormalizeXyz(vector);
    float position[4];
    // The vector has been normalised, so offset is a distance in position units. Bounds 0 to 2 on
    // an axis, a vector component of 1 and an offset of 0.5 give 1.5.
    for (int c = 0; c < 3; ++c) position[c] = (view.Bound(i, 0, c) + view.Bound(i, 1, c)) * 0.5f + vector[c] * offset;
    position[3] = kGiBasePositionW;
    std::memcpy(positions + 4 * i, position, sizeof position);
  }
  record->lastOffset = offset;
  return true;
}

bool SetPointStateLevel(const GiIwObject* object, GiIwPointState* record, float level) {
  if (!CheckState(object, record, "SetPointStateLevel")) return false;
  const GiIwBlobView view = GiIwBlobView::Of(*object);
  uint32_t n = view.QuartetIndex(view.elements) - view.QuartetIndex(0);
  // Keeps the fill inside the level array, even when the unsigned subtraction above wraps because
  // the last index is below the first.
  if (n > view.points / 4) n = view.points / 4;
  std::memset(record->At(record->levelsOffset), LevelByte(level), n);
  GiIwOutputRecord* nested = Nested(record);
  // A count of 0 means the nested record has not been filled in yet, as during
  // InitializePointState.
  if (nested->count != 0) {
    float scaled = level * kGiByteScale;
    if (scaled > kGiByteScale) scaled = kGiByteScale;
    if (!(scaled > 0.0f)) scaled = 0.0f;
    // Rounds where LevelByte truncates, so level 0.5 (127.5 when scaled) stores 127 in the quartet
    // bytes but 128 here.
    const uint8_t value = uint8_t(int32_t(scaled + kGiRoundBias));
    if (nested->count > 0) std::memset(nested->Entries(), value, size_t(nested->count));
  }
  return true;
}

// Rebuilds each quartet's four points from the element's bounds, has the weight function rate them
// against the inverted shape transform, and blends the level by the summed weight. Stamps
// accumulate, since each one starts from the bytes the last one left; SetPointStateLevel gives a
// fresh start.
void StampShapeOnPointStateWithWeights(const GiIwObject* object, GiIwPointState* record, const GiShapeRecord& shape,
                                       GiShapeWeightFunction weights) {
  const GiIwBlobView view = GiIwBlobView::Of(*object);
  const int32_t v = LevelByte(shape.target);
  // Inverted in place, hence the copy: the caller's shape stays unchanged.
  Matrix44 inverse = shape.transform;
  InvertMatrix4(inverse);
  uint8_t* levels = record->At(record->levelsOffset);
  uint8_t* nested = Nested(record)->Entries();
  for (uint32_t i = 0; i < view.elements; ++i) {
    float minimum[3], extent[3];
    for (int c = 0; c < 3; ++c) {
      minimum[c] = view.Bound(i, 0, c);
      // The size of one packed step, so that a packed byte times this value plus the minimum gives
      // the coordinate.
      extent[c] = (view.Bound(i, 1, c) - minimum[c]) * kGiUnitPerByte;
    }
    uint32_t first, end;
    QuartetRange(view, i, &first, &end);
    int32_t total = 0;
    for (uint32_t k = first; k < end; ++k) {
      alignas(16) float xs[4], ys[4], zs[4], w[4];
      for (int p = 0; p < 4; ++p) {
        const uint64_t point = 4ull * k + uint64_t(p);
        xs[p] = minimum[0] + extent[0] * float(view.Packed(point, 0));
        ys[p] = minimum[1] + extent[1] * float(view.Packed(point, 1));
        zs[p] = minimum[2] + extent[2] * float(view.Packed(point, 2));
      }
      weights(shape, w, xs, ys, zs, inverse);
      float weight = w[0] + w[1] + w[2] + w[3];
      if (weight > 1.0f) weight = 1.0f;
      if (!(weight > 0.0f)) weight = 0.0f;
      // Each product is truncated on its own, so a blend can end one below the exact result: byte
      // 201, V 101 and weight 0.5 give 100 + 50 = 150, not 151. With the weight held to 0..1 the
      // sum cannot exceed 255.
      levels[k] = uint8_t(int32_t((1.0f - weight) * float(levels[k])) + int32_t(float(v) * weight));
      total += levels[k];
    }
    // Handled apart because the average below would divide by zero.
    if (end == first) {
      nested[i] = uint8_t(int32_t(kGiByteScale + kGiRoundBias));
      continue;
    }
    const float average = float(total) / float(end - first);
    // Rounded to nearest: quartet bytes 100 and 101 average 100.5 and store 101.
    nested[i] = average < kGiByteScale ? (average > 0.0f ? uint8_t(int32_t(average + kGiRoundBias)) : 0)
                                       : uint8_t(int32_t(kGiByteScale + kGiRoundBias));
  }
}

void StampShapeOnPointState(const GiIwObject* object, GiIwPointState* record, const GiShapeRecord& shape) {
  StampShapeOnPointStateWithWeights(object, record, shape, GiSphereShapeWeights);
}

void StampShapeOnPointStateB(const GiIwObject* object, GiIwPointState* record, const GiShapeRecord& shape) {
  StampShapeOnPointStateWithWeights(object, record, shape, GiBoxShapeWeights);
}
