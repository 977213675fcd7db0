/*
 * Answers size queries about a QXIW object's point list and decodes single points from it. The
 * size functions work in 64 bits from the blob's counts and pass the result through GiFitSize to
 * get the 32-bit return value. Decoding finds the group that owns a point, scales the packed bytes
 * by that group's bounds and takes the normal from the point's quartet. The lit variant then uses
 * the group number as the texel index for the colour.
 */
#include "gi/data/points/gi_iw_points.h"

#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/points/gi_iw_blob_view.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

bool Check(const GiIwObject* object, const char* name) { return ValidateBlobKindIW(object, name, false); }

// Expects a non-negative value; Up(33, 32) is 64 and Up(32, 32) is 32.
int64_t Up(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }
int64_t ElementMaskBytes(const GiIwBlobView& v) { return Up(v.elements, 32); }
// For 100 points the bits take 13 bytes, which become 16.
int64_t PointMaskBytes(const GiIwBlobView& v) { return Up((int64_t{v.points} + 7) / 8, 4); }

// The group of point i: the first group whose running point count passes i. The search stays in
// the g2 group bytes and inside the blob; -1 when no group holds the point.
int64_t FindGroup(const GiIwBlobView& v, uint64_t i) {
  const uint64_t first = uint64_t(v.groupsAt) + 16;
  uint64_t groups = v.groupCount;
  // A byteSize of 0 sets no limit here and leaves the group count as the sole bound. Otherwise the
  // search stops at the end of the blob, and a group array that starts past the end gives no
  // groups.
  if (v.byteSize != 0) groups = first >= v.byteSize ? 0 : (groups < v.byteSize - first ? groups : v.byteSize - first);
  const uint8_t* bytes = v.GroupBytes();
  uint64_t total = 0;
  for (uint64_t g = 0; g < groups; ++g) {
    // A group byte counts quartets, hence the factor 4. Group bytes 2 and 3 give running totals of
    // 8 and 20, so point 9 falls in group 1. An empty group adds nothing and is never returned.
    total += 4ull * bytes[g];
    if (total > i) return int64_t(g);
  }
  return -1;
}

// Expects i below the point count, which GetPoint has already checked. The point is written only
// after its group is found, so a failed search leaves it unchanged.
bool Decode(const GiIwBlobView& v, uint32_t i, GiIwPoint* point, const char* name) {
  const int64_t group = FindGroup(v, i);
  if (group < 0) {
    GiReport(kGiSeverityError, "%s: no group of the point list holds point %u", name, i);
    return false;
  }
  const uint32_t g = uint32_t(group);
  for (int c = 0; c < 3; ++c) {
    const float minimum = v.Bound(g, 0, c);
    // The bounds divided into byte steps, so a packed value of 0 lands exactly on the minimum.
    const float step = (v.Bound(g, 1, c) - minimum) * kGiUnitPerByte;
    point->position[c] = minimum + float(v.Packed(i, c)) * step;
  }
  // The quartet's fourth byte row: normal x, y, z and the extra byte; a quartet cut short by the
  // point count has zero bytes for its missing points.
  const uint32_t k = i / 4;
  uint8_t shared[4];
  // The four points of a quartet each carry one of the shared values in their fourth byte, so
  // point 6 reads those of points 4 to 7.
  for (uint32_t j = 0; j < 4; ++j) shared[j] = 4 * k + j < v.points ? v.Packed(4 * k + j, 3) : 0;
  // Maps a byte to a signed component; byte 0 becomes -1. The result is not normalised here.
  for (int c = 0; c < 3; ++c) point->normal[c] = float(shared[c]) * kGiNormalScale - 1.0f;
  point->extra = shared[3];
  point->group = int32_t(g);
  return true;
}

bool GetPoint(const GiIwObject* object, GiIwPoint* point, int32_t index, const char* name) {
  if (!Check(object, name) || !GiRequireArgument(point, "point", name)) return false;
  const GiIwBlobView v = GiIwBlobView::Of(*object);
  // The sign is tested before the cast, which would turn a negative index into a large unsigned
  // one.
  if (index < 0 || uint32_t(index) >= v.points) {
    GiReport(kGiSeverityError, "%s: point index %d outside the %u points", name, index, v.points);
    return false;
  }
  return Decode(v, uint32_t(index), point, name);
}

// Lanes 0 to 2 of texel t of a texel buffer: zero for a format without storage or a texel the
// buffer holds neither by its byte size nor by its element count.
void ReadTexelColour(const uint8_t* buffer, int32_t t, float colour[3]) {
  colour[0] = colour[1] = colour[2] = 0.0f;
  const int32_t format = GiTexelBuffer::Format(buffer);
  const uint32_t size = BytesPerTexel(format);
  if (size == 0 || t < 0) return;
  // The offset just past texel t, worked out in 64 bits so that a large index cannot overflow.
  const int64_t end = kGiTexelBufferHeaderBytes + int64_t(size) * (int64_t(t) + 1);
  const int64_t byCount = int64_t(GiTexelBufferSize(GiTexelBuffer::ElementCount(buffer) > 0
                                                         ? GiTexelBuffer::ElementCount(buffer) : 0, format));
  // Either measure is enough to allow the read: the texel is refused only when it ends beyond both
  // the stored byte size and the size implied by the element count.
  if (end > GiTexelBuffer::ByteSize(buffer) && end > byCount) return;
  float lanes[4];
  ReadTexelLanes(buffer + kGiTexelBufferHeaderBytes + int64_t(size) * t, format, lanes);
  std::memcpy(colour, lanes, 3 * sizeof(float));
}

}  // namespace

int32_t GiIwGetPointCount(const GiIwObject* object) {
  if (!Check(object, "GiIwGetPointCount")) return -1;
  return GiFitSize(GiIwBlobView::Of(*object).points, "GiIwGetPointCount");
}

int32_t GiIwGetMaskSize(const GiIwObject* object, int32_t mode) {
  const char* name = "GiIwGetMaskSize";
  if (!Check(object, name)) return -1;
  const GiIwBlobView v = GiIwBlobView::Of(*object);
  // An unknown mode gives 0, but a refused object still gives -1 because it is checked first.
  return mode == -1 ? GiFitSize(ElementMaskBytes(v), name) : mode == 0 ? GiFitSize(PointMaskBytes(v), name) : 0;
}

int32_t GiIwGetBufferSizeByKind(const GiIwObject* object, uint32_t kind) {
  const char* name = "GiIwGetBufferSizeByKind";
  // Tested before the object, so these kinds return 0 even for an object that would be refused.
  if (kind == 3 || kind > 5) return 0;
  if (!Check(object, name)) return -1;
  const GiIwBlobView v = GiIwBlobView::Of(*object);
  return GiFitSize(kind == 2 ? ElementMaskBytes(v) : PointMaskBytes(v), name);
}

int32_t GiIwGetGroupOutputSize(const GiIwObject* object, int32_t format) {
  const char* name = "GiIwGetGroupOutputSize";
  if (!Check(object, name)) return -1;
  const GiIwBlobView v = GiIwBlobView::Of(*object);
  // Widened before adding so that the sum of the two counts cannot wrap.
  const int64_t texels = int64_t{v.groupCount} + v.reducedCount + 1;
  return GiFitSize(int64_t(GiTexelBufferSize(texels, format)), name);
}

namespace {
int32_t TexelOutputSize(const GiIwObject* object, int32_t format, const char* name) {
  if (!Check(object, name)) return -1;
  return GiFitSize(int64_t(GiTexelBufferSize(GiIwBlobView::Of(*object).elements, format)), name);
}
}  // namespace

int32_t GiIwGetTexelOutputSize(const GiIwObject* object, int32_t format) {
  return TexelOutputSize(object, format, "GiIwGetTexelOutputSize");
}
int32_t GiIwGetOutputSize(const GiIwObject* object, int32_t format) {
  return TexelOutputSize(object, format, "GiIwGetOutputSize");
}

int32_t GiIwGetDirectionalOutputSize(const GiIwObject* object, int32_t directions) {
  const char* name = "GiIwGetDirectionalOutputSize";
  if (!Check(object, name)) return -1;
  const int64_t q = GiIwBlobView::Of(*object).elements;
  // With 4 directions and 10 elements this is 49 x 10 + 48 = 538.
  return GiFitSize((12 * int64_t{directions} + 1) * q + 48, name);
}

int32_t GiIwGetPointStateSize(const GiIwObject* object, int32_t directions) {
  const char* name = "GiIwGetPointStateSize";
  if (!Check(object, name)) return -1;
  const GiIwBlobView v = GiIwBlobView::Of(*object);
  // Must stay in step with the layout in GiIwPointState::Initialize and the clear in
  // InitializePointState. With 80 points, 10 elements and 4 directions it is 20 + 82 x 10 + 112 =
  // 952.
  return GiFitSize(int64_t{v.points / 4} + (12 * int64_t{directions} + 34) * v.elements + 112, name);
}

bool GiIwGetPoint(const GiIwObject* object, GiIwPoint* point, int32_t index) {
  return GetPoint(object, point, index, "GiIwGetPoint");
}

// A failed decode returns before the colour is touched; after a successful one the colour is
// always written, as zero when there is no buffer.
bool GiIwGetPointLit(const GiIwObject* object, GiIwPoint* point, int32_t index, const uint8_t* buffer) {
  if (!GetPoint(object, point, index, "GiIwGetPointLit")) return false;
  if (buffer != nullptr) {
    ReadTexelColour(buffer, point->group, point->colour);
  } else {
    point->colour[0] = point->colour[1] = point->colour[2] = 0.0f;
  }
  return true;
}
