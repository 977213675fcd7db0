/*
 * Turns light descriptions into sources, groups them by kind, expands them into four-lane kernel
 * records, then hashes and culls the result. BuildLightLists stores source pointers in a list, and
 * BuildLightRecords replaces them with record pointers in the same slots. The hashes and filters
 * cast those slots to records, so they have to run after that step. Filters write to a second list
 * prepared by GiLayoutLightListLike, whose total starts at the source's and shrinks with each
 * rejected light. Visibility data is found through the original light index kept beside each
 * entry.
 */
#include "gi/runtime/lights/gi_light_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "gi/data/gi_light_falloff_table.h"
#include "gi/runtime/kernels/direct_light_simd.h"
#include "gi/runtime/lights/gi_light_descriptions.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

void Set4(float (&out)[4], float x, float y, float z, float w) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}
void Splat(float (&out)[4], float v) { Set4(out, v, v, v, v); }
void CopyXyz(float (&out)[4], const float (&in)[4]) { Set4(out, in[0], in[1], in[2], 0.0f); }
float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void Normalize3(float (&v)[4]) {
  const float length = std::sqrt(Dot3(v, v));
  const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
  Set4(v, v[0] * inverse, v[1] * inverse, v[2] * inverse, 0.0f);
}
void Cross3(const float* a, const float* b, float (&out)[4]) {
  Set4(out, a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f);
}

void SplatLanes(float (&out)[3][4], const float* v) {
  for (int i = 0; i < 3; ++i) Splat(out[i], v[i]);
}
void SplatColour(float (&out)[4][4], const float (&colour)[4]) {
  for (int i = 0; i < 4; ++i) Splat(out[i], colour[i]);
}

// Without data the mask is 0, so a sample index ANDed with it reads the start of the shared
// all-ones block; with data the mask keeps the index whole. Readers can index the same way in both
// cases.
void SetVisibility(const uint8_t* visibility, const uint8_t** pointer, uint32_t* mask) {
  *pointer = visibility != nullptr ? visibility : GiAllVisibleBlock();
  *mask = visibility != nullptr ? 0xFFFFFFFFu : 0u;
}

void Header(GiLightRecordHeader& header, uint32_t kind, uint8_t flag) {
  std::memset(&header, 0, sizeof header);
  header.kind = kind;
  header.flag = flag;
}

// The box of everything within range of the light.
void SphereBounds(const float (&position)[4], float range, float (&boundsMin)[4], float (&boundsMax)[4]) {
  for (int i = 0; i < 3; ++i) {
    boundsMin[i] = position[i] - range;
    // A negative range would turn the box inside out; the max collapses it to a point. Position 5
    // with range -2 gives 7 for both ends.
    boundsMax[i] = std::max(position[i] + range, boundsMin[i]);
  }
  boundsMin[3] = boundsMax[3] = 0.0f;
}

// An orthonormal frame around forward, its first axis as close to hint as the hint allows.
void Frame(const float (&forward)[4], const float (&hint)[4], float (&right)[4], float (&up)[4]) {
  const float along = Dot3(hint, forward);
  Set4(right, hint[0] - forward[0] * along, hint[1] - forward[1] * along, hint[2] - forward[2] * along, 0.0f);
  // A zero hint, or one parallel to forward, leaves nothing to normalize, so the y axis stands in,
  // or the x axis when forward is close to y. Forward (0, 0, 1) with a zero hint gives right (1,
  // 0, 0) and up (0, 1, 0).
  if (Dot3(right, right) < 1.0e-8f) {
    const float other[4] = {std::fabs(forward[1]) < 0.9f ? 0.0f : 1.0f, std::fabs(forward[1]) < 0.9f ? 1.0f : 0.0f,
                            0.0f, 0.0f};
    Cross3(other, forward, right);
  }
  Normalize3(right);
  Cross3(forward, right, up);
}

// Samples the cone falloff at evenly spaced cosines. Entry 0 is dark; entry j + 1 stands for
// outerCosine + j * step and holds the squared share of the way to innerCosine, then kGiConeC1
// from there on. Halfway between the two cosines gives 0.25.
void FillAngularTable(float (&table)[kGiAngularEntries][4], float outerCosine, float innerCosine, float step) {
  Splat(table[0], 0.0f);
  const float span = std::max(innerCosine - outerCosine, kGiConeC3);
  for (int j = 0; j < kGiAngularEntries - 1; ++j) {
    const float a = outerCosine + static_cast<float>(j) * step;
    const float ratio = (a - outerCosine) / span;
    Splat(table[j + 1], a < innerCosine ? ratio * ratio : kGiConeC1);
  }
}

// Hashes bytes as words; a tail is zero-padded.
uint32_t HashBytes(const void* bytes, size_t count, uint32_t state) {
  uint32_t chunk[64];
  const uint8_t* cursor = static_cast<const uint8_t*>(bytes);
  while (count != 0) {
    const size_t n = std::min(count, sizeof chunk);
    // Clearing the chunk on each round keeps bytes of the previous one out of a short tail. Five
    // remaining bytes are hashed as two words, the last three bytes zero.
    std::memset(chunk, 0, sizeof chunk);
    std::memcpy(chunk, cursor, n);
    state = GiHashWords(chunk, static_cast<uint32_t>((n + 3) / 4), state);
    cursor += n;
    count -= n;
  }
  return state;
}
template <typename T>
uint32_t HashPart(const T& part, uint32_t state) {
  // Raw bytes go in, so T must hold no pointers and no padding, or equal lights could hash
  // differently.
  return HashBytes(&part, sizeof part, state);
}
// The parts in order, each through the running state.
template <typename... Parts>
uint32_t HashParts(uint32_t seed, const Parts&... parts) {
  uint32_t state = seed;
  ((state = HashPart(parts, state)), ...);
  return state;
}
uint32_t HashVisibility(const uint8_t* visibility, uint32_t mask, uint32_t sampleCount, uint32_t state) {
  // The count is taken in bits: ten samples hash two bytes, spare bits included. A mask of 0
  // leaves nothing to hash, so the shared all-visible block does not change the state.
  const uint32_t bits = sampleCount & mask;
  return visibility != nullptr ? HashBytes(visibility, (bits + 7) / 8, state) : state;
}

// The family rule: the kind count starts at the source's; rejects decrement it and totalCount.
template <typename Record, typename Keep>
void FilterKind(GiLightList& destination, const GiLightList& source, int kind, Keep keep) {
  const GiLightKindList& in = source.kinds[kind];
  GiLightKindList& out = destination.kinds[kind];
  // Kept entries move to the front in source order while the count walks down from the source's:
  // five lights with two rejects leave both at 3. Destination and source must be different lists,
  // because decrementing a shared count would end the loop early. A second run for the same kind
  // would subtract its rejects from totalCount again.
  out.count = in.count;
  int32_t kept = 0;
  for (int32_t i = 0; i < in.count; ++i) {
    const Record* record = static_cast<const Record*>(in.records[i]);
    if (record != nullptr && keep(*record)) {
      out.records[kept] = record;
      out.indices[kept] = in.indices[i];
      ++kept;
      destination.kindFlags |= record->header.flag;
    } else {
      --out.count;
      --destination.totalCount;
    }
  }
  if (out.count != 0) {
    destination.empty = kind == kGiLightDirectional ? static_cast<uint8_t>(destination.empty & ~kGiLightListNoDirectional)
                                                    : uint8_t{0};
  }
}

bool Overlaps(const float (&aMin)[4], const float (&aMax)[4], const float (&bMin)[4], const float (&bMax)[4]) {
  for (int i = 0; i < 3; ++i) {
    if (!(aMin[i] <= bMax[i] && bMin[i] <= aMax[i])) return false;
  }
  return true;
}

// Clamping gives the box's nearest point, so a point inside has distance 0. For a box from 0 to 1
// on each axis, (3, 0.5, -2) gives 4 + 0 + 4 = 8. std::clamp requires boxMin <= boxMax.
float DistanceSquaredToBox(const float (&p)[4], const GiLightQueryRegion& region) {
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = std::clamp(p[i], region.boxMin[i], region.boxMax[i]) - p[i];
    sum += d * d;
  }
  return sum;
}

// The largest v . n over the normal box.
float MaxDotOverNormals(const float* v, const GiLightQueryRegion& region) {
  // Each axis takes its larger product on its own, so this is an upper bound: the corner it picks
  // need not be a normal that occurs.
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) sum += std::max(v[i] * region.normalMin[i], v[i] * region.normalMax[i]);
  return sum;
}

// The box corner furthest along n.
void FurthestCorner(const float* n, const GiLightQueryRegion& region, float (&corner)[4]) {
  // If even this corner lies behind a plane, the whole box does, so the plane tests need one
  // corner instead of eight.
  for (int i = 0; i < 3; ++i) corner[i] = n[i] >= 0.0f ? region.boxMax[i] : region.boxMin[i];
  corner[3] = 0.0f;
}

// No box the cone reaches is rejected: the box's bounding sphere against the cone's side line.
bool SphereMayTouchCone(const float (&apex)[4], const float (&axis)[4], float outerCosine,
                        const GiLightQueryRegion& region) {
  // At a half-angle of 90 degrees or more the side line no longer bounds the cone, so the light is
  // kept.
  if (outerCosine <= 0.0f) return true;
  float centre[4], half = 0.0f;
  for (int i = 0; i < 3; ++i) {
    centre[i] = 0.5f * (region.boxMin[i] + region.boxMax[i]) - apex[i];
    const float h = 0.5f * (region.boxMax[i] - region.boxMin[i]);
    half += h * h;
  }
  const float radius = std::sqrt(half);
  const float along = Dot3(centre, axis);
  // Rounding can push the difference below zero for a centre on the axis; the NaN from sqrt would
  // then reject the box.
  const float lateral = std::sqrt(std::max(0.0f, Dot3(centre, centre) - along * along));
  const float outerSine = std::sqrt(std::max(0.0f, 1.0f - outerCosine * outerCosine));
  // Signed distance from the sphere's centre to the side line, negative inside. With cosine 0.8
  // and sine 0.6, a centre 10 along and 10 aside gives 8 - 6 = 2, so a radius of 2 touches. Behind
  // the apex the value falls short of the true distance, which errs towards keeping the light.
  return lateral * outerCosine - along * outerSine <= radius;
}

bool TwoAxisPlanesPass(const GiTwoAxisSpotLightRecord& r, const GiLightQueryRegion& region) {
  for (const float(&plane)[4] : r.planes) {
    float corner[4];
    FurthestCorner(plane, region, corner);
    if (Dot3(plane, corner) + plane[3] < 0.0f) return false;
  }
  return true;
}

// Asks whether some normal at some point of the box can face the light. The dot product is taken
// from the box centre, and slack adds the most it can grow at another point. Half extents of 1 and
// normals fixed at +z give a slack of 1, so a light up to 1 below the centre still passes.
bool FacingPosition(const float (&position)[4], const GiLightQueryRegion& region) {
  float v[3], slack = 0.0f;
  for (int i = 0; i < 3; ++i) {
    v[i] = position[i] - 0.5f * (region.boxMin[i] + region.boxMax[i]);
    const float n = std::max(std::fabs(region.normalMin[i]), std::fabs(region.normalMax[i]));
    slack += n * 0.5f * (region.boxMax[i] - region.boxMin[i]);
  }
  return MaxDotOverNormals(v, region) + slack >= 0.0f;
}

bool SpotRangeCone(const GiSpotLightRecord& r, const GiLightQueryRegion& region) {
  return DistanceSquaredToBox(r.position, region) <= r.rangeSquared[0] &&
         SphereMayTouchCone(r.position, r.direction, r.outerCone[0], region);
}

// Clip plane k of the matrix (column-major): row 3 + sign x row (k / 2).
void ClipPlane(const float (&m)[16], int k, float (&plane)[4]) {
  // Pairs of k share a row: k = 2 gives w + y >= 0 and k = 3 gives w - y >= 0. The planes are not
  // normalized, which is enough for sign tests.
  const int row = k / 2;
  const float sign = (k & 1) != 0 ? -1.0f : 1.0f;
  for (int c = 0; c < 4; ++c) plane[c] = m[4 * c + 3] + sign * m[4 * c + row];
}

bool FrustumPlanesPass(const GiFrustumLightRecord& r, const GiLightQueryRegion& region) {
  for (int k = 0; k < 6; ++k) {
    float plane[4], corner[4];
    ClipPlane(r.matrix, k, plane);
    FurthestCorner(plane, region, corner);
    if (Dot3(plane, corner) + plane[3] < 0.0f) return false;
  }
  return true;
}

// Drops a box that ends before the near plane. ComputeLightFrame places that plane at the same
// share of the range, so the two have to change together.
bool FrustumReachesPastNear(const GiFrustumLightRecord& r, const GiLightQueryRegion& region) {
  float corner[4];
  FurthestCorner(r.axis, region, corner);
  const float offset[3] = {corner[0] - r.position[0], corner[1] - r.position[1], corner[2] - r.position[2]};
  return Dot3(r.axis, offset) >= std::sqrt(r.rangeSquared[0]) * kGiFrustumNearShare;
}

bool SpotBounds(const GiSpotLightRecord& r, const GiLightQueryRegion& region) {
  return Overlaps(r.boundsMin, r.boundsMax, region.boxMin, region.boxMax);
}

}  // namespace

const uint8_t* GiAllVisibleBlock() {
  alignas(16) static const uint8_t block[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return block;
}

uint32_t GiVisibilityBlockBytes(uint32_t sampleCount) { return (sampleCount + 7) / 8 + kGiVisibilityPadding; }

size_t GiLightListBytes(int32_t count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  // An upper bound for what LayOut uses, however the lights split into kinds: the 16 spare bytes
  // per kind cover its rounding to 8. A negative count is sized as an empty list.
  return AlignUp(sizeof(GiLightList), 16) + kGiLightKindCount * 16 + n * (sizeof(void*) + sizeof(int32_t));
}

namespace {

// Places each kind's pointer array and then its index array after the list header. With eight-byte
// pointers, three lights take 24 + 16 bytes: the 12 index bytes are rounded up so the next pointer
// array stays aligned. The counts are left at 0 for the caller to fill.
uint8_t* LayOut(GiLightList* list, const int32_t (&capacities)[kGiLightKindCount]) {
  uint8_t* cursor = reinterpret_cast<uint8_t*>(list) + AlignUp(sizeof(GiLightList), 16);
  for (int k = 0; k < kGiLightKindCount; ++k) {
    const size_t n = static_cast<size_t>(capacities[k]);
    list->kinds[k].count = 0;
    list->kinds[k].records = reinterpret_cast<const void**>(cursor);
    cursor += AlignUp(n * sizeof(void*), 8);
    list->kinds[k].indices = reinterpret_cast<int32_t*>(cursor);
    cursor += AlignUp(n * sizeof(int32_t), 8);
  }
  return cursor;
}

}  // namespace

// Works in two passes: the first counts each kind so LayOut can size the arrays exactly, the
// second fills them in input order. The slots point at the caller's sources, which must stay alive
// until BuildLightRecords has replaced them. The returned end is where free memory continues.
uint8_t* BuildLightLists(void* memory, const GiLightSource* const* lights, int32_t count, const uint32_t* skipWords) {
  GiLightList* list = static_cast<GiLightList*>(memory);
  int32_t counts[kGiLightKindCount] = {};
  // Both passes share this test; if they differed, an array could be overrun. The kind check
  // guards the counts array, and a skip word other than 1 leaves the light in.
  auto kept = [&](int32_t i) {
    return lights[i] != nullptr && lights[i]->kind < kGiLightKindCount && (skipWords == nullptr || skipWords[i] != 1);
  };
  for (int32_t i = 0; i < count; ++i) {
    if (kept(i)) ++counts[lights[i]->kind];
  }
  uint8_t* end = LayOut(list, counts);
  list->totalCount = 0;
  list->kindFlags = 0;
  list->empty = kGiLightListEmpty;
  list->changed = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!kept(i)) continue;
    GiLightKindList& kind = list->kinds[lights[i]->kind];
    kind.records[kind.count] = lights[i];
    kind.indices[kind.count] = i;
    ++kind.count;
    ++list->totalCount;
    list->kindFlags |= lights[i]->flag;
    // A directional light clears the no-directional bit and other kinds clear the remaining bits,
    // so the two facts stay apart.
    list->empty = static_cast<uint8_t>(list->empty & (lights[i]->kind == kGiLightDirectional
                                                          ? ~kGiLightListNoDirectional
                                                          : ~(kGiLightListEmpty & ~kGiLightListNoDirectional)));
  }
  return end;
}

uint8_t* GiLayoutLightListLike(void* memory, const GiLightList& source) {
  GiLightList* list = static_cast<GiLightList*>(memory);
  int32_t counts[kGiLightKindCount];
  for (int k = 0; k < kGiLightKindCount; ++k) counts[k] = source.kinds[k].count;
  uint8_t* end = LayOut(list, counts);
  // The total starts full although the kind counts are 0, because the filters subtract rejects.
  // Each kind therefore needs one filter pass; a kind left out would still be included in the
  // total.
  list->totalCount = source.totalCount;
  list->kindFlags = 0;
  list->empty = kGiLightListEmpty;
  list->changed = source.changed;
  return end;
}

// Fills a local source with the fields of the description's kind and assigns out at the end, so an
// unknown kind returns false with out untouched.
bool BuildLightSource(const GiLightDescription& description, GiLightSource& out) {
  const int32_t kind = description.header.kind;
  if (kind != kGiDescriptionSpot && kind != kGiDescriptionPoint && kind != kGiDescriptionDirectional) return false;
  GiLightSource source;
  // The description kind becomes the light kind without a mapping, so both sets of constants have
  // to keep the same numbers.
  source.kind = static_cast<uint32_t>(kind);
  source.flag = description.header.flag;
  const GiLightFalloffTable* falloff = nullptr;
  if (kind == kGiDescriptionSpot) {
    const GiSpotLightDescription& spot = description.spot;
    std::memcpy(source.position, spot.position, sizeof source.position);
    std::memcpy(source.direction, spot.direction, sizeof source.direction);
    std::memcpy(source.colour, spot.colour, sizeof source.colour);
    source.rangeStart = spot.zero;
    source.range = spot.range;
    source.outerAngle = spot.coneTerm1;
    source.innerAngle = spot.coneTerm2;
    falloff = spot.falloff;
  } else if (kind == kGiDescriptionPoint) {
    const GiPointLightDescription& point = description.point;
    std::memcpy(source.position, point.position, sizeof source.position);
    std::memcpy(source.colour, point.colour, sizeof source.colour);
    source.rangeStart = point.zero;
    source.range = point.range;
    falloff = point.falloff;
  } else {
    const GiDirectionalLightDescription& directional = description.directional;
    std::memcpy(source.direction, directional.direction, sizeof source.direction);
    std::memcpy(source.colour, directional.colour, sizeof source.colour);
    // The description's all-ones word: the light's visibility data, once it has some, holds one
    // shadow byte per sample.
    source.shadowMode = static_cast<uint32_t>(directional.minusOne);
  }
  if (kind != kGiDescriptionDirectional) {
    GiLightFalloffTable defaults;
    if (falloff == nullptr) {
      defaults.Construct();
      falloff = &defaults;
    }
    // falloff may point at the local defaults, so the copy has to happen before this block ends.
    std::memcpy(source.falloff, falloff->values, sizeof source.falloff);
  }
  out = source;
  return true;
}

// Each of the first 15 entries pairs a curve point with its successor, the two ends of one
// interpolation; the next two pair the final point with zero. Entry 17 holds the scale: a start of
// 2 and an end of 10 give kGiFalloffScaleK / 8, while a start at or past the end takes the plain
// constant and avoids dividing by zero.
void BuildFalloffTable(GiFalloffTable& table, const float (&curve)[16], float start, float end) {
  for (int i = 0; i < 15; ++i) Set4(table.entries[i], curve[i], curve[i + 1], 0.0f, 0.0f);
  Set4(table.entries[15], curve[15], 0.0f, 0.0f, 0.0f);
  Set4(table.entries[16], curve[15], 0.0f, 0.0f, 0.0f);
  Splat(table.entries[17], start < end ? kGiFalloffScaleK / (end - start) : kGiFalloffScaleK);
}

namespace {

// What every record with a range shares: its squared range and start, the falloff table, the
// visibility and the kernels' four-lane copies.
template <typename Record>
void FinishRangedRecord(Record& r, const GiLightSource& s, const uint8_t* visibility) {
  // The four-lane copies read position and colour from the record, not the source, so callers must
  // fill those two first.
  Splat(r.rangeSquared, s.range * s.range);
  Splat(r.rangeStart, s.rangeStart);
  BuildFalloffTable(r.falloff, s.falloff, s.rangeStart, s.range);
  SetVisibility(visibility, &r.visibility, &r.visibilityMask);
  SplatLanes(r.positionSplat, r.position);
  SplatColour(r.colourSplat, r.colour);
}

}  // namespace

void LookupFalloffCurve(const GiFalloffTable& table, const float (&from)[4], const float (&to)[4], float (&out)[4]) {
  _mm_storeu_ps(out, GiFalloffLookup4(table, _mm_loadu_ps(from), _mm_loadu_ps(to)));
}

// Unlike the other kinds, this record is not cleared first, so a field added to it has to be set
// here or it keeps what the memory held before.
void InitLightRecord(GiPointLightRecord& r, const GiLightSource& s, const uint8_t* visibility) {
  Header(r.header, kGiLightPoint, s.flag);
  CopyXyz(r.position, s.position);
  std::memcpy(r.colour, s.colour, sizeof r.colour);
  SphereBounds(r.position, s.range, r.boundsMin, r.boundsMax);
  FinishRangedRecord(r, s, visibility);
  r.reservedWord = 0;
}

void InitLightRecord(GiRectangleLightRecord& r, const GiLightSource& s, const uint8_t* visibility) {
  std::memset(&r, 0, sizeof r);
  Header(r.header, kGiLightRectangle, s.flag);
  CopyXyz(r.centre, s.position);
  std::memcpy(r.colour, s.colour, sizeof r.colour);
  CopyXyz(r.normal, s.direction);
  Normalize3(r.normal);
  CopyXyz(r.axis1, s.axes[0]);
  CopyXyz(r.axis2, s.axes[1]);
  // The kernel's edge walk takes first x second = normal; a mirrored pair is turned round.
  float cross[4];
  Cross3(r.axis1, r.axis2, cross);
  // With axes x and y and a normal of -z, the cross product is +z and the dot -1, so the second
  // axis becomes -y and the product -z.
  if (Dot3(cross, r.normal) < 0.0f) Set4(r.axis2, -r.axis2[0], -r.axis2[1], -r.axis2[2], 0.0f);
  r.width = s.width;
  r.height = s.height;
  SetVisibility(visibility, &r.visibility, &r.visibilityMask);
  SplatColour(r.colourSplat, r.colour);
}

void ComputeLightFrame(const GiLightSource& s, float (&matrix)[16], float (&scale)[4]) {
  float forward[4], right[4], up[4];
  CopyXyz(forward, s.direction);
  Normalize3(forward);
  Frame(forward, s.axes[0], right, up);
  // Width and height are read as tangents of the half-angles, not as lengths. Zero or negative
  // values fall back to 1, a 45 degree half-angle; the range falls back to 1 too, which keeps the
  // divisions below defined.
  const float tanX = s.width > 0.0f ? s.width : 1.0f;
  const float tanY = s.height > 0.0f ? s.height : 1.0f;
  const float farPlane = s.range > 0.0f ? s.range : 1.0f;
  const float nearPlane = farPlane * kGiFrustumNearShare;
  Matrix44 view;
  view.SetRows({right[0], right[1], right[2]}, {up[0], up[1], up[2]}, {forward[0], forward[1], forward[2]});
  view.m[12] = -Dot3(right, s.position);
  view.m[13] = -Dot3(up, s.position);
  view.m[14] = -Dot3(forward, s.position);
  // Clip w is the distance along the axis; z runs from -w at the near plane to +w at the range.
  Matrix44 projection;
  std::memset(projection.m, 0, sizeof projection.m);
  projection.Get(0, 0) = 1.0f / tanX;
  projection.Get(1, 1) = 1.0f / tanY;
  // With far 10 and near 1 the two depth terms are 11/9 and -20/9: depth 1 maps to -1 and depth 10
  // to 10, which are -w and +w there.
  projection.Get(2, 2) = (farPlane + nearPlane) / (farPlane - nearPlane);
  projection.Get(2, 3) = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
  projection.Get(3, 2) = 1.0f;
  Matrix44 product;
  MultiplyMatrices44(projection, view, product);
  std::memcpy(matrix, product.m, sizeof product.m);
  Set4(scale, tanX, tanY, 0.0f, 0.0f);
}

void InitLightRecord(GiFrustumLightRecord& r, const GiLightSource& s, const uint8_t* visibility) {
  std::memset(&r, 0, sizeof r);
  Header(r.header, kGiLightFrustum, s.flag);
  CopyXyz(r.position, s.position);
  CopyXyz(r.axis, s.direction);
  Normalize3(r.axis);
  std::memcpy(r.colour, s.colour, sizeof r.colour);
  ComputeLightFrame(s, r.matrix, r.scale);
  SphereBounds(r.position, s.range, r.boundsMin, r.boundsMax);
  FinishRangedRecord(r, s, visibility);
  SplatLanes(r.axisSplat, r.axis);
  for (int i = 0; i < 16; ++i) Splat(r.matrixSplat[i], r.matrix[i]);
}

void InitLightRecord(GiTwoAxisSpotLightRecord& r, const GiLightSource& s, const uint8_t* visibility) {
  std::memset(&r, 0, sizeof r);
  Header(r.header, kGiLightTwoAxisSpot, s.flag);
  CopyXyz(r.position, s.position);
  std::memcpy(r.colour, s.colour, sizeof r.colour);
  CopyXyz(r.forward, s.direction);
  Normalize3(r.forward);
  Frame(r.forward, s.axes[0], r.axis1, r.axis2);
  // Index = |tan| of the angle about each axis x scale: the outer angle lands on the last entry.
  float tangents[2];
  for (int k = 0; k < 2; ++k) {
    // The clamp, in radians, keeps the tangent above zero for the divisions below and stops short
    // of a right angle, where it would blow up; 1.5 gives about 14.1.
    const float angle = std::clamp(s.lateralAngles[k], 1.0e-3f, 1.5f);
    tangents[k] = std::tan(angle);
  }
  // For a 45 degree angle the tangent is 1, so a direction with tangent 0.5 lands halfway through
  // the table, where the weight is 0.5 * 0.5 = 0.25. On the axis the weight is 1.
  Set4(r.angleScale, kGiAngularTableMax / tangents[0], kGiAngularTableMax / tangents[1], 0.0f, 0.0f);
  for (int j = 0; j < kGiAngularEntries; ++j) {
    const float u = 1.0f - static_cast<float>(j) / kGiAngularTableMax;
    Splat(r.angular[j], u * u);
  }
  float scale[4];
  // ComputeLightFrame reads tangents from width and height, so a copy of the source carries the
  // clamped ones there, and the frame, the table and the planes describe the same opening.
  GiLightSource frameSource = s;
  frameSource.width = tangents[0];
  frameSource.height = tangents[1];
  ComputeLightFrame(frameSource, r.frame, scale);
  // Inside where |d . axis k| <= tan(k) (d . forward): two planes per axis through the apex.
  const float* axes[2] = {r.axis1, r.axis2};
  for (int k = 0; k < 2; ++k) {
    // The cosine and sine that belong to the tangent, which give the plane normals unit length. At
    // tangent 1 both are 0.707: a point straight ahead lies inside both planes of the pair, and
    // one 45 degrees to the side gives 0 on one of them.
    const float c = 1.0f / std::sqrt(1.0f + tangents[k] * tangents[k]);
    const float sn = tangents[k] * c;
    for (int side = 0; side < 2; ++side) {
      float(&plane)[4] = r.planes[2 * k + side];
      const float sign = side == 0 ? 1.0f : -1.0f;
      for (int i = 0; i < 3; ++i) plane[i] = r.forward[i] * sn + sign * axes[k][i] * c;
      plane[3] = -Dot3(plane, r.position);
    }
  }
  SphereBounds(r.position, s.range, r.boundsMin, r.boundsMax);
  FinishRangedRecord(r, s, visibility);
}

void InitLightRecord(GiSpotLightRecord& r, const GiLightSource& s, const uint8_t* visibility) {
  std::memset(&r, 0, sizeof r);
  Header(r.header, kGiLightSpot, s.flag);
  CopyXyz(r.position, s.position);
  CopyXyz(r.direction, s.direction);
  Normalize3(r.direction);
  const float co = std::cos(s.outerAngle);
  // An inner angle wider than the outer one is cut to it, so the falloff cannot run backwards.
  const float ci = std::cos(std::min(s.innerAngle, s.outerAngle));
  const float step = std::max((kGiConeC1 - co) * kGiConeC2, kGiConeC3);
  const float k = 1.0f / step;
  Set4(r.coneReciprocal, k, k, k, 0.0f);
  Splat(r.outerCone, co);
  // Length of the chord between the unit axis and a ray at the outer angle: 60 degrees gives 1.
  // The box below and FilterKind0BoundsFacing use it as the furthest a ray leans from the axis.
  Splat(r.outerCone2, 2.0f * std::sin(0.5f * s.outerAngle));
  // k * cosine + bias equals kGiConeC1 at the outer cosine and grows by 1 per step, the spacing of
  // the angular table. axisSplat below is scaled by the same k, so a dot product with it plus bias
  // gives this value directly.
  Splat(r.bias, kGiConeC1 - k * co);
  std::memcpy(r.colour, s.colour, sizeof r.colour);
  // A ray inside the cone leans at most 2 sin(o/2) from the axis, so w = r x that encloses the cone.
  const float w = s.range * r.outerCone2[0];
  for (int i = 0; i < 3; ++i) {
    const float p = r.position[i];
    const float far = p + r.direction[i] * s.range;
    // Joins the apex with far plus or minus w, then clips to the range's box. With p 0, range 10
    // and a 60 degree half-angle, w is 10: along the axis far is 10 and the box runs from 0 to 10;
    // across it far is 0 and the box runs from -10 to 10.
    r.boundsMin[i] = std::max(p - s.range, std::min(p, far - w));
    r.boundsMax[i] = std::max(std::min(p + s.range, std::max(p, far + w)), r.boundsMin[i]);
  }
  FillAngularTable(r.angular, co, ci, step);
  FinishRangedRecord(r, s, visibility);
  const float axis[3] = {r.direction[0] * k, r.direction[1] * k, r.direction[2] * k};
  SplatLanes(r.axisSplat, axis);
}

void InitLightRecord(GiDirectionalLightRecord& r, const GiLightSource& s, const uint8_t* visibility) {
  std::memset(&r, 0, sizeof r);
  Header(r.header, kGiLightDirectional, s.flag);
  // Negated, so the record points towards the light, while spot records keep the direction of
  // travel. FilterKind2Facing and AccumulateDirectionalLights use it directly and need this sign.
  Set4(r.direction, -s.direction[0], -s.direction[1], -s.direction[2], 0.0f);
  Normalize3(r.direction);
  std::memcpy(r.colour, s.colour, sizeof r.colour);
  SetVisibility(visibility, &r.visibility, &r.visibilityMask);
  r.shadowMode = s.shadowMode;
}

size_t GiLightRecordBytes(int kind) {
  switch (kind) {
    case kGiLightSpot: return sizeof(GiSpotLightRecord);
    case kGiLightPoint: return sizeof(GiPointLightRecord);
    case kGiLightDirectional: return sizeof(GiDirectionalLightRecord);
    case kGiLightRectangle: return sizeof(GiRectangleLightRecord);
    case kGiLightFrustum: return sizeof(GiFrustumLightRecord);
    case kGiLightTwoAxisSpot: return sizeof(GiTwoAxisSpotLightRecord);
    default: return 0;
  }
}

namespace {

// at is the output position as a number: the sizing pass (writing false) starts at 0 and only counts.
template <typename Record>
uintptr_t BuildKind(GiLightList& list, int kind, uintptr_t at, bool writing, const uint8_t* const* visibility) {
  GiLightKindList& entries = list.kinds[kind];
  for (int32_t i = 0; i < entries.count; ++i) {
    const GiLightSource* source = static_cast<const GiLightSource*>(entries.records[i]);
    const uint8_t* data = visibility != nullptr ? visibility[entries.indices[i]] : nullptr;
    // A sizing pass leaves null in the slots, so the list has to be built again before a writing
    // pass. Writing swaps each source pointer for its record; a second run would read records as
    // sources.
    if (writing && source != nullptr) {
      Record* record = reinterpret_cast<Record*>(at);
      InitLightRecord(*record, *source, data);
      entries.records[i] = record;
    } else {
      entries.records[i] = nullptr;
    }
    // Advances past an empty slot too, so sizing and writing reach the same length.
    at += sizeof(Record);
  }
  return at;
}

}  // namespace

uint8_t* BuildLightRecords(GiLightList& list, uint8_t* out, const uint8_t* const* visibility) {
  const bool writing = out != nullptr;
  // Records are packed in the order of the calls below, so out must be aligned for the record
  // types and have room for the byte count a sizing call returns.
  uintptr_t at = reinterpret_cast<uintptr_t>(out);
  at = BuildKind<GiRectangleLightRecord>(list, kGiLightRectangle, at, writing, visibility);
  at = BuildKind<GiDirectionalLightRecord>(list, kGiLightDirectional, at, writing, visibility);
  at = BuildKind<GiPointLightRecord>(list, kGiLightPoint, at, writing, visibility);
  at = BuildKind<GiSpotLightRecord>(list, kGiLightSpot, at, writing, visibility);
  at = BuildKind<GiFrustumLightRecord>(list, kGiLightFrustum, at, writing, visibility);
  at = BuildKind<GiTwoAxisSpotLightRecord>(list, kGiLightTwoAxisSpot, at, writing, visibility);
  // Without an output the end is the byte count the records would take.
  return reinterpret_cast<uint8_t*>(at);
}

uint32_t HashLightRecord(const GiSpotLightRecord& r, uint32_t seed, uint32_t sampleCount) {
  return HashVisibility(r.visibility, r.visibilityMask, sampleCount,
                        HashParts(seed, r.position, r.direction, r.colour, r.rangeSquared, r.angular, r.falloff));
}

uint32_t HashLightRecord(const GiDirectionalLightRecord& r, uint32_t seed, uint32_t sampleCount) {
  const uint32_t state = HashVisibility(r.visibility, r.visibilityMask, sampleCount,
                                        HashParts(seed, r.direction, r.colour, r.shadowMode));
  return HashPart(r.visibilityMask, state);
}

// The forward direction is left to axis1 and axis2, whose cross product gives it back; angleScale
// stands for the two lateral angles.
uint32_t HashLightRecord(const GiTwoAxisSpotLightRecord& r, uint32_t seed, uint32_t sampleCount) {
  return HashVisibility(r.visibility, r.visibilityMask, sampleCount,
                        HashParts(seed, r.position, r.colour, r.axis1, r.axis2, r.angleScale, r.rangeSquared,
                                  r.falloff));
}

uint32_t HashLightRecord(const GiPointLightRecord& r, uint32_t seed, uint32_t sampleCount) {
  return HashVisibility(r.visibility, r.visibilityMask, sampleCount,
                        HashParts(seed, r.position, r.colour, r.rangeSquared, r.rangeStart, r.falloff));
}

uint32_t HashLightRecord(const GiRectangleLightRecord& r, uint32_t seed, uint32_t sampleCount) {
  const float size[2] = {r.width, r.height};
  return HashVisibility(r.visibility, r.visibilityMask, sampleCount,
                        HashParts(seed, r.centre, r.colour, r.normal, r.axis2, r.axis1, size));
}

// The matrix stands for the opening tangents and, through its depth offset, for the range, so
// neither is hashed by itself.
uint32_t HashLightRecord(const GiFrustumLightRecord& r, uint32_t seed, uint32_t sampleCount) {
  return HashVisibility(r.visibility, r.visibilityMask, sampleCount,
                        HashParts(seed, r.position, r.axis, r.colour, r.matrix, r.falloff));
}

namespace {

template <typename Record>
uint32_t HashKind(const GiLightList& list, int kind, uint32_t state, uint32_t sampleCount) {
  const GiLightKindList& entries = list.kinds[kind];
  // The count marks where a kind ends, so the same values split differently between kinds make a
  // different input. It includes null slots, which are skipped below.
  state = HashPart(entries.count, state);
  for (int32_t i = 0; i < entries.count; ++i) {
    if (entries.records[i] != nullptr) {
      state = HashLightRecord(*static_cast<const Record*>(entries.records[i]), state, sampleCount);
    }
  }
  return state;
}

}  // namespace

// Each kind continues from the previous one's state, so the seed, the order of kinds and the order
// of lights within a kind all shape the value.
uint32_t HashLightList(uint32_t seed, const GiLightList& list, uint32_t sampleCount) {
  uint32_t state = HashKind<GiSpotLightRecord>(list, kGiLightSpot, seed, sampleCount);
  state = HashKind<GiPointLightRecord>(list, kGiLightPoint, state, sampleCount);
  state = HashKind<GiDirectionalLightRecord>(list, kGiLightDirectional, state, sampleCount);
  state = HashKind<GiRectangleLightRecord>(list, kGiLightRectangle, state, sampleCount);
  state = HashKind<GiFrustumLightRecord>(list, kGiLightFrustum, state, sampleCount);
  return HashKind<GiTwoAxisSpotLightRecord>(list, kGiLightTwoAxisSpot, state, sampleCount);
}

void FilterKind1Range(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiPointLightRecord>(d, s, kGiLightPoint, [&](const GiPointLightRecord& r) {
    return DistanceSquaredToBox(r.position, region) <= r.rangeSquared[0];
  });
}

void FilterKind1Bounds(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiPointLightRecord>(d, s, kGiLightPoint, [&](const GiPointLightRecord& r) {
    return Overlaps(r.boundsMin, r.boundsMax, region.boxMin, region.boxMax);
  });
}

// The distance test trims the corners the box test lets through. With a light at the origin, range
// 10 and a region whose nearest point is (8, 8, 0), the boxes overlap, but 64 + 64 = 128 exceeds
// 100 and the light is dropped.
void FilterKind1BoundsRange(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiPointLightRecord>(d, s, kGiLightPoint, [&](const GiPointLightRecord& r) {
    return Overlaps(r.boundsMin, r.boundsMax, region.boxMin, region.boxMax) &&
           DistanceSquaredToBox(r.position, region) <= r.rangeSquared[0];
  });
}

void FilterKind5Bounds(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiTwoAxisSpotLightRecord>(d, s, kGiLightTwoAxisSpot, [&](const GiTwoAxisSpotLightRecord& r) {
    return Overlaps(r.boundsMin, r.boundsMax, region.boxMin, region.boxMax);
  });
}

void FilterKind5RangeCone(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiTwoAxisSpotLightRecord>(d, s, kGiLightTwoAxisSpot, [&](const GiTwoAxisSpotLightRecord& r) {
    return DistanceSquaredToBox(r.position, region) <= r.rangeSquared[0] && TwoAxisPlanesPass(r, region);
  });
}

void FilterKind5FacingCone(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiTwoAxisSpotLightRecord>(d, s, kGiLightTwoAxisSpot, [&](const GiTwoAxisSpotLightRecord& r) {
    return FacingPosition(r.position, region) && DistanceSquaredToBox(r.position, region) <= r.rangeSquared[0] &&
           TwoAxisPlanesPass(r, region);
  });
}

void FilterKind4Bounds(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiFrustumLightRecord>(d, s, kGiLightFrustum, [&](const GiFrustumLightRecord& r) {
    return Overlaps(r.boundsMin, r.boundsMax, region.boxMin, region.boxMax);
  });
}

void FilterKind4Planes(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiFrustumLightRecord>(d, s, kGiLightFrustum,
                                   [&](const GiFrustumLightRecord& r) { return FrustumPlanesPass(r, region); });
}

void FilterKind4BoundsNearPlanes(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiFrustumLightRecord>(d, s, kGiLightFrustum, [&](const GiFrustumLightRecord& r) {
    return Overlaps(r.boundsMin, r.boundsMax, region.boxMin, region.boxMax) && FrustumReachesPastNear(r, region) &&
           FrustumPlanesPass(r, region);
  });
}

void FilterKind2Facing(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiDirectionalLightRecord>(d, s, kGiLightDirectional, [&](const GiDirectionalLightRecord& r) {
    // Strictly greater, so a light that at best grazes the normals is dropped, whereas
    // FacingPosition keeps a result of 0.
    return MaxDotOverNormals(r.direction, region) > 0.0f;
  });
}

void FilterKind0BoundsFacing(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiSpotLightRecord>(d, s, kGiLightSpot, [&](const GiSpotLightRecord& r) {
    // A lit normal faces some ray of the cone, which leans at most outerCone2 from the axis.
    const float towards[3] = {-r.direction[0], -r.direction[1], -r.direction[2]};
    // The threshold widens with the cone: a 10 degree half-angle allows about -0.17, 60 degrees
    // allows -1.
    return SpotBounds(r, region) && MaxDotOverNormals(towards, region) >= -r.outerCone2[0];
  });
}

void FilterKind0RangeCone(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiSpotLightRecord>(d, s, kGiLightSpot,
                                [&](const GiSpotLightRecord& r) { return SpotRangeCone(r, region); });
}

void FilterKind0BoundsRangeCone(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind<GiSpotLightRecord>(d, s, kGiLightSpot, [&](const GiSpotLightRecord& r) {
    return SpotBounds(r, region) && SpotRangeCone(r, region);
  });
}

// Goes through FilterKind although nothing is tested, because the destination's records, indices,
// count and flags still have to be filled.
void CopyKind3(GiLightList& d, const GiLightList& s, const GiLightQueryRegion&) {
  FilterKind<GiRectangleLightRecord>(d, s, kGiLightRectangle, [](const GiRectangleLightRecord&) { return true; });
}

void CopyKind2(GiLightList& d, const GiLightList& s, const GiLightQueryRegion&) {
  FilterKind<GiDirectionalLightRecord>(d, s, kGiLightDirectional,
                                       [](const GiDirectionalLightRecord&) { return true; });
}

void CullSpotLightsBySphere(GiLightList& d, const GiLightList& s, const float (&boxMin)[4], const float (&boxMax)[4]) {
  // The normal bounds stay zero; the range and cone tests read the box alone.
  GiLightQueryRegion region{};
  std::memcpy(region.boxMin, boxMin, sizeof(region.boxMin));
  std::memcpy(region.boxMax, boxMax, sizeof(region.boxMax));
  FilterKind0RangeCone(d, s, region);
}

void CullSpotLightsByBox(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind0BoundsFacing(d, s, region);
}

void CullFrustumLights(GiLightList& d, const GiLightList& s) {
  FilterKind<GiFrustumLightRecord>(d, s, kGiLightFrustum, [](const GiFrustumLightRecord& r) {
    // The record's own bounds stand for the region: a light whose bounds no plane keeps lights nothing.
    GiLightQueryRegion own{};
    std::memcpy(own.boxMin, r.boundsMin, sizeof(own.boxMin));
    std::memcpy(own.boxMax, r.boundsMax, sizeof(own.boxMax));
    return FrustumPlanesPass(r, own);
  });
}

void CullFrustumLightsByBox(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind4BoundsNearPlanes(d, s, region);
}

// Runs one filter per kind, as the total requires. These tests read the box alone, so directional
// lights are copied untested and the normal bounds play no part.
void CullLightListToSystemBox(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& box) {
  CullSpotLightsBySphere(d, s, box.boxMin, box.boxMax);
  FilterKind1BoundsRange(d, s, box);
  CopyKind2(d, s, box);
  CopyKind3(d, s, box);
  CullFrustumLightsByBox(d, s, box);
  FilterKind5RangeCone(d, s, box);
}

// Uses the normal bounds as well: spots, directional lights and two-axis spots have to face some
// normal of the region to stay.
void CullLightListToRun(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  CullSpotLightsByBox(d, s, region);
  FilterKind1BoundsRange(d, s, region);
  FilterKind2Facing(d, s, region);
  CopyKind3(d, s, region);
  CullFrustumLights(d, s);
  FilterKind5FacingCone(d, s, region);
}

// Differs from CullLightListToRun in two kinds: spots are tested by range and cone instead of
// facing, and frustums against the region instead of their own bounds.
void CullLightList(GiLightList& d, const GiLightList& s, const GiLightQueryRegion& region) {
  FilterKind0BoundsRangeCone(d, s, region);
  FilterKind1BoundsRange(d, s, region);
  FilterKind2Facing(d, s, region);
  CopyKind3(d, s, region);
  FilterKind4BoundsNearPlanes(d, s, region);
  FilterKind5FacingCone(d, s, region);
}

// Adds to the accumulators without clearing them, so the caller sets their starting values. The
// first three weight the colour by the clamped dot product with a basis vector and by visibility,
// the fourth by visibility alone.
void AccumulateDirectionalLights(const GiLightList& list, const GiDirectionalSample& sample,
                                 float (&accumulators)[4][4]) {
  const GiLightKindList& entries = list.kinds[kGiLightDirectional];
  for (int32_t i = 0; i < entries.count; ++i) {
    const auto* r = static_cast<const GiDirectionalLightRecord*>(entries.records[i]);
    if (r == nullptr) continue;
    float visibility = 1.0f;
    if (r->visibilityMask != 0) {
      const uint32_t at = r->visibilityMask & sample.index;
      // An all-ones shadowMode reads one byte per sample as a scaled value; otherwise one bit per
      // sample is read, so sample 13 is bit 5 of byte 1.
      visibility = r->shadowMode == 0xFFFFFFFFu ? static_cast<float>(r->visibility[at]) * kGiShadowByteScale
                                                : static_cast<float>((r->visibility[at >> 3] >> (at & 7)) & 1u);
    }
    float weights[4];
    for (int k = 0; k < 3; ++k) weights[k] = std::max(0.0f, Dot3(sample.basis[k], r->direction)) * visibility;
    weights[3] = visibility;
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < 4; ++c) accumulators[k][c] += weights[k] * r->colour[c];
    }
  }
}

// Grows the buffer but never shrinks it: a count within capacity keeps an existing buffer and its
// contents. Growing frees first and allocates afresh, so the old words are lost and pointers to
// them dangle. A failed allocation leaves a null buffer with capacity 0 and returns false.
bool EnsureCountedWordBuffer(uint32_t** buffer, uint32_t* capacity, uint32_t count) {
  if (count > *capacity) {
    GiFreeCountedArray(*buffer, __FILE__, __LINE__, "EnsureCountedWordBuffer");
    *buffer = nullptr;
    *capacity = 0;
  }
  if (*buffer == nullptr) {
    *buffer = static_cast<uint32_t*>(
        GiAllocateCountedArray(count, 4, 4, __FILE__, __LINE__, "EnsureCountedWordBuffer"));
    *capacity = *buffer != nullptr ? count : 0;
  }
  return *buffer != nullptr;
}
