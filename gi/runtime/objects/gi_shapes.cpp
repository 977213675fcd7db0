/*
 * Keeps a list of shapes, unique by key, and stamps them onto sample bytes or a point state. Set
 * admits a shape only when its kind is in the table and its transform can be inverted, and the two
 * apply methods rely on that. Each apply first resets its target, then stamps the whole list in
 * order. Changes to the list raise the dirty byte, which neither apply method clears.
 */
#include "gi/runtime/objects/gi_shapes.h"

#include <cstddef>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/points/gi_iw_blob_view.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/runtime/memory/gi_string.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Indexed by a shape's kind, so the order of the rows is the meaning of the kind numbers.
constexpr GiShapeKindCode kKinds[kGiShapeKindCount] = {
    {"sphere", &GiSphereShapeWeights, &GiStampShapeOnSampleBytes, &StampShapeOnPointState},
    {"box", &GiBoxShapeWeights, &GiStampShapeOnSampleBytesB, &StampShapeOnPointStateB},
};

void ReportShape(const char* what, const GiRuntimeShape& shape) {
  GiString text;
  FormatGiHashKey(shape.key, &text);
  GiReport(kGiSeverityError, "GI shapes: shape %s (kind %u) %s", text.CStr(), shape.kind, what);
  text.Release();
}

}  // namespace

const GiShapeKindCode* GiFindShapeKind(uint32_t kind) { return kind < kGiShapeKindCount ? &kKinds[kind] : nullptr; }

bool GiShapeSet::Set(const GiRuntimeShape& shape) {
  if (GiFindShapeKind(shape.kind) == nullptr) {
    ReportShape("has no kind the runtime knows", shape);
    return false;
  }
  // The stamping inverts the transform: one without an inverse would weigh every sample by NaN.
  Matrix44 inverse;
  if (!InvertMatrixFull(shape.record.transform, inverse)) {
    ReportShape("has a transform without an inverse", shape);
    return false;
  }
  // A known key is overwritten in place and keeps its position in the stamping order; a new one
  // goes to the end.
  for (GiRuntimeShape* at = shapes_.begin; at != shapes_.end; ++at) {
    if (at->key != shape.key) continue;
    *at = shape;
    dirty = 1;
    return true;
  }
  if (!shapes_.PushBack(shape)) {
    ReportShape("finds no memory", shape);
    return false;
  }
  dirty = 1;
  return true;
}

bool GiShapeSet::Remove(const GiHashKey& key) {
  for (uint32_t i = 0; i < shapes_.Size(); ++i) {
    if (shapes_.begin[i].key != key) continue;
    shapes_.RemoveAt(i);
    dirty = 1;
    return true;
  }
  return false;
}

bool GiShapeSet::ApplyToSampleBytes(const GiScObject* object, uint8_t* bytes) const {
  if (GiScClearSampleBytes(bytes, object) == nullptr) return false;
  const auto* qxsi = static_cast<const uint8_t*>(object->slots[1].blob);
  for (const GiRuntimeShape* shape = shapes_.begin; shape != shapes_.end; ++shape) {
    // No range test is needed here, since Set refuses kinds outside the table.
    kKinds[shape->kind].stampSampleBytes(qxsi, bytes, shape->record);
  }
  return true;
}

bool GiShapeSet::ApplyToPointState(const GiIwObject* object, GiIwPointState* state) const {
  if (object == nullptr || state == nullptr || !ValidateBlobKindIW(object, "GI shapes", false)) return false;
  // The stamping trusts the state's layout: it must be the one the object's counts give.
  const GiIwBlobView view = GiIwBlobView::Of(*object);
  GiIwPointState expected{};
  // Entries per element and texel format come from the state itself, the counts from the object.
  // Points are divided by 4 as integers, so 10 points give 2.
  GiIwPointState::Initialize(&expected, object->key, int32_t(view.elements), int32_t(view.points / 4),
                             state->entriesPerElement, state->texelFormat);
  // Compares the bytes before lastOffset, then recordOffset separately; a difference in lastOffset
  // itself is not tested.
  if (std::memcmp(&expected, state, offsetof(GiIwPointState, lastOffset)) != 0 ||
      expected.recordOffset != state->recordOffset) {
    GiReport(kGiSeverityError, "GI shapes: a point state is not laid out for its object");
    return false;
  }
  // The level is set before stamping; done afterwards, it would work on a state the shapes had
  // already marked.
  if (!SetPointStateLevel(object, state, 0.0f)) return false;
  for (const GiRuntimeShape* shape = shapes_.begin; shape != shapes_.end; ++shape) {
    kKinds[shape->kind].stampPointState(object, state, shape->record);
  }
  return true;
}
