/*
 * Expands cards into vertices and indices, gathers instances into groups that fit one draw, and
 * derives the axes and angle of a view. GatherImpostorGroup picks a range that ImpostorGroupLimit
 * keeps within 16-bit indices, and GenerateImpostorGeometry relies on that when it narrows its
 * index sums.
 */
#include "render/pipeline/impostors/impostor_geometry.h"

#include <cmath>
#include <utility>

#include "foundation/math/vector_math.h"
#include "render/pipeline/detail/detail_level_constants.h"

float WrapImpostorViewAngle(float angle) {
  // floor handles negative angles too: minus a quarter turn has floor -1, so a whole turn is added
  // and three quarters remain.
  const float wrapped = angle - std::floor(angle / kImpostorFullTurn) * kImpostorFullTurn;
  // A value a rounding below a whole turn (or a tiny negative one) comes out as the turn itself.
  return wrapped >= kImpostorFullTurn || wrapped < 0.0f ? 0.0f : wrapped;
}

void GenerateImpostorGeometry(ImpostorVertex* vertexOut, uint16_t* indexOut, const ImpostorData& data,
                              const ImpostorInstance* instances, int32_t first, int32_t end, int32_t vertexBase) {
  const int32_t corners = static_cast<int32_t>(data.vertices.size);
  const int32_t indices = static_cast<int32_t>(data.indices.size);
  int32_t base = vertexBase;
  for (int32_t i = first; i < end; ++i) {
    // With 4 corners and a base of 8, template index 2 becomes 10 for the first instance and 14
    // for the next.
    for (int32_t k = 0; k < indices; ++k) *indexOut++ = static_cast<uint16_t>(data.indices[static_cast<size_t>(k)] + base);
    base += corners;
  }
  for (int32_t i = first; i < end; ++i) {
    const ImpostorInstance& instance = instances[i];
    const ImpostorVertex shared{instance.position, {0.0f, 0.0f}, instance.widthScale, instance.heightScale,
                                instance.viewAngle, static_cast<float>(instance.fourthValue)};
    int32_t k = 0;
    // Four corners at a time where the outline allows, the rest one by one.
    for (; k + 4 <= corners; k += 4) {
      for (int32_t j = 0; j < 4; ++j) {
        vertexOut[j] = shared;
        vertexOut[j].corner = data.vertices[static_cast<size_t>(k + j)];
      }
      vertexOut += 4;
    }
    for (; k < corners; ++k) {
      *vertexOut = shared;
      vertexOut->corner = data.vertices[static_cast<size_t>(k)];
      ++vertexOut;
    }
  }
}

int32_t ImpostorGroupLimit(const ImpostorData& data) {
  const int32_t corners = static_cast<int32_t>(data.vertices.size);
  // A card of 4 corners allows 16383 instances, whose 65532 vertices have 65531 as their highest
  // index.
  return corners > 0 ? kImpostorIndexLimit / corners : 0;
}

bool IsImpostorInstanceShown(const ImpostorInstance& instance) {
  return instance.widthScale > 0.0f && instance.heightScale > 0.0f;
}

// For example, the cards A, B, A, hidden A, A searched from 0 become A, A, A, hidden A, B, and 3
// is returned. The next call, from 3, skips the hidden entry and starts its group at 4. The order
// of the instances left behind is not kept.
int32_t GatherImpostorGroup(ImpostorInstance* instances, int32_t first, int32_t count, int32_t* groupFirst) {
  int32_t c = first;
  while (c < count && !IsImpostorInstanceShown(instances[c])) ++c;
  *groupFirst = c;
  if (c >= count) return count;
  const ImpostorData* data = instances[c].data;
  // A card without corners draws nothing; its group holds the one instance.
  int32_t limit = ImpostorGroupLimit(*data);
  // At least 1, so the returned end lies past the group's first instance and the caller's loop
  // moves on.
  if (limit < 1) limit = 1;
  int32_t next = c + 1;
  for (int32_t j = c + 1; j < count && next - c < limit; ++j) {
    if (instances[j].data != data || !IsImpostorInstanceShown(instances[j])) continue;
    if (j != next) std::swap(instances[next], instances[j]);
    ++next;
  }
  return next;
}

void ComputeImpostorCameraBasis(const Matrix44& view, Float3* outRight, Float3* outForward, float* outAngle) {
  const Float3 up{kImpostorWorldUp[0], kImpostorWorldUp[1], kImpostorWorldUp[2]};
  const Float3 forward{view.Get(2, 0), view.Get(2, 1), view.Get(2, 2)};
  Float3 right = Cross(forward, up);
  float length = std::sqrt(Dot(right, right));
  // A view straight up or down makes forward and up parallel, and their cross product shrinks to
  // nothing.
  if (length <= kImpostorDegenerateLength) {
    right = {view.Get(0, 0), view.Get(0, 1), view.Get(0, 2)};
    length = std::sqrt(Dot(right, right));
  }
  right = length > 0.0f ? right * (1.0f / length) : Float3{1.0f, 0.0f, 0.0f};
  Float3 flat = Cross(up, right);
  // The fallback right axis need not be horizontal, so this product can be shorter than 1 and has
  // to be normalised.
  const float flatLength = std::sqrt(Dot(flat, flat));
  *outForward = flatLength > 0.0f ? flat * (1.0f / flatLength) : Float3{0.0f, 0.0f, 1.0f};
  *outRight = right;
  // A right axis of (1, 0, 0) gives minus a quarter turn, which becomes three quarters of a turn.
  float angle = std::atan2(-right.x, right.z);
  if (angle < 0.0f) angle += kImpostorFullTurn;
  *outAngle = WrapImpostorViewAngle(angle);
}
