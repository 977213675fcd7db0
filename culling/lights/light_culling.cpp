/*
 * Narrows a job's range of light indices in two stages: a box test against the occlusion buffer,
 * then, for selected lights, a flood through the baked cells towards those the camera sees.
 * CullLights compacts the range in place and hands its selected part to CullLightsByCells, which
 * locates each sphere's cell and calls Reachable. One LightReachTraversal serves all floods of a
 * call, so BeginLightReachTraversal must succeed before the first. A flood that overflows its
 * stack keeps the light.
 */
#include "culling/lights/light_culling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "culling/data/block_words.h"
#include "culling/query/bounds_test.h"
#include "culling/query/cell_location.h"
#include "culling/query/query_handles.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

// The gated bit also decides how the other words of a connection are read: gated, word 2 is a run
// of gates and word 3 a run of vertices; otherwise words 1 to 3 hold a quantised rectangle.
constexpr uint32_t kReachGated = 1u << 27;
constexpr uint32_t kReachNeverFollowed = 1u << 28;
constexpr uint32_t kReachTargetMask = 0x03FFFFFFu;

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float DistanceSquared3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Dot3(d, d);
}

bool HasBit(const uint32_t* bits, uint32_t index) { return (bits[index / 32] >> (index % 32) & 1u) != 0; }
void SetBit(uint32_t* bits, uint32_t index) { bits[index / 32] |= 1u << (index % 32); }

// Appends past the capacity as every index list writer does; false when it did not fit.
bool AppendIndex(VisibleIndexList* list, uint32_t value) {
  // The count rises even when nothing is stored, so a count above capacity is a lasting mark of
  // overflow, which CullLightsByCells tests after its loop. With capacity 2, the third call leaves
  // count at 3.
  if (list->count < list->capacity) list->indices[list->count] = value;
  return ++list->count <= list->capacity;
}

// The point of the disc of the given radius around m (in the plane of q) nearest to q.
void NearestDiscPoint(const float* m, const float* q, float length, float radius, float* out) {
  // The factor stays at or below 1, so a q inside the disc maps to itself; length 4 and radius 1
  // give 0.25. The zero test covers q lying on m.
  const float f = length > 0.0f ? std::min(length, radius) / length : 0.0f;
  for (int k = 0; k < 3; ++k) out[k] = m[k] + (q[k] - m[k]) * f;
}

// The outer disc can only refuse, the inner disc can only accept, and the triangles decide the
// rest. This needs the polygon to lie within the outer disc and to cover the inner one.
bool PolygonTouchesSphere(const uint32_t* words, const VisibilityDataBlock* block, const float* c, float r) {
  const uint32_t count = words[3] & 0xFFFu;
  const uint8_t* vertices = BlockTable(block, kBlockWordPortalVertices);
  if (vertices == nullptr || count < 3) return false;
  // Word 3 holds the first entry in its upper 20 bits and the entry count in its lower 12. For
  // 0x5007 that is 7 entries from entry 5: 84 bytes at byte 60.
  const uint8_t* run = BlockRange(block, vertices, static_cast<int64_t>(words[3] >> 12) * 12, uint64_t{count} * 12);
  if (run == nullptr) return false;
  float v[3][3];
  // The first three entries are not corners: they hold the disc centre, the plane normal, then the
  // plane's distance with the inner and outer radius.
  for (int e = 0; e < 3; ++e) {
    for (int k = 0; k < 3; ++k) v[e][k] = LoadBlockFloat(run + 12 * e + 4 * k);
  }
  const float* m = v[0];
  const float* n = v[1];
  const float d = v[2][0], inner = v[2][1], outer = v[2][2];
  const float s = Dot3(n, c) + d;
  const float q[3] = {c[0] - n[0] * s, c[1] - n[1] * s, c[2] - n[2] * s};
  const float length = std::sqrt(DistanceSquared3(q, m));
  const float r2 = r * r;
  float p[3];
  NearestDiscPoint(m, q, length, outer, p);
  if (DistanceSquared3(c, p) > r2) return false;
  NearestDiscPoint(m, q, length, inner, p);
  if (DistanceSquared3(c, p) < r2) return true;
  float best = std::numeric_limits<float>::infinity();
  float a[3], b[3], e[3];
  // Corners start at entry 3 and form a strip. With count 7 the triangles are 3-4-5 and 4-5-6;
  // with fewer than 6 entries there are none and best stays infinite.
  for (uint32_t k = 3; k + 2 < count; ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      a[axis] = LoadBlockFloat(run + 12 * k + 4 * axis);
      b[axis] = LoadBlockFloat(run + 12 * (k + 1) + 4 * axis);
      e[axis] = LoadBlockFloat(run + 12 * (k + 2) + 4 * axis);
    }
    best = std::min(best, PointTriangleDistanceSquared(c, a, b, e));
  }
  return best <= r2;
}

// Treats the rectangle as a box that is flat along one axis, so each axis is clamped on its own.
// Offsets of 3, 4 and 0 sum to 25, which radius 5 still touches.
bool RectangleTouchesSphere(const uint32_t* words, const VisibilityDataBlock* block, const float* c, float r) {
  float lo[3], hi[3];
  if (!QuantisedConnectionRectangle(words, lo, hi)) return false;
  float distance = 0.0f;
  for (uint32_t k = 0; k < 3; ++k) {
    const float origin = BlockFloat(block, kBlockWordWorldMin + 4 * k);
    const float extent = BlockFloat(block, kBlockWordWorldMax + 4 * k) - origin;
    const float low = origin + lo[k] * kKitQuantisationScale * extent;
    const float high = origin + hi[k] * kKitQuantisationScale * extent;
    // std::clamp is undefined when its lower bound exceeds its upper one, so the two corners are
    // put in order first.
    const float nearest = std::clamp(c[k], std::min(low, high), std::max(low, high));
    distance += (c[k] - nearest) * (c[k] - nearest);
  }
  return distance <= r * r;
}

}  // namespace

// The flat axis takes its one coordinate from the low half of word 1; words 2 and 3 serve the next
// two axes in cyclic order, lo in the upper half. For axis 1, word 2 = 0x01000200 gives z from 256
// to 512, and word 3 gives x. On false, lo and hi are not written.
bool QuantisedConnectionRectangle(const uint32_t* words, float* lo, float* hi) {
  const uint32_t axis = words[0] >> 30;
  if (axis > 2) return false;
  const uint32_t a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
  lo[axis] = hi[axis] = static_cast<float>(words[1] & 0xFFFFu);
  lo[a1] = static_cast<float>(words[2] >> 16);
  hi[a1] = static_cast<float>(words[2] & 0xFFFFu);
  lo[a2] = static_cast<float>(words[3] >> 16);
  hi[a2] = static_cast<float>(words[3] & 0xFFFFu);
  return true;
}

// Call this only for a connection with the gated bit, as otherwise word 2 holds rectangle corners.
// An empty gate run is open, but a run with no gate table in the block is closed.
bool ConnectionOpen(const QueryWorkArea* area, const uint32_t* words) {
  const auto* bits = static_cast<const uint32_t*>(area->portalBits);
  if (bits == nullptr) return true;
  const uint32_t count = words[2] & 0xFFFu;
  if (count == 0) return true;
  const VisibilityDataBlock* block = area->block;
  const uint8_t* gates = BlockTable(block, kBlockWordGateIndices);
  if (gates == nullptr) return false;
  const uint8_t* run = BlockRange(block, gates, static_cast<int64_t>(words[2] >> 12) * 4, uint64_t{count} * 4);
  if (run == nullptr) return false;
  const int32_t portals = GetBlockPortalCount(block);
  for (uint32_t k = 0; k < count; ++k) {
    const auto portal = static_cast<int32_t>(LoadBlockWord(run + 4 * k));
    if (portal < 0) continue;
    if (portal >= portals || !HasBit(bits, static_cast<uint32_t>(portal))) return false;
  }
  return true;
}

float PointTriangleDistanceSquared(const float* p, const float* a, const float* b, const float* c) {
  const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const float cross[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
  // The negated comparison also catches a NaN. Infinity leaves the running minimum in
  // PolygonTouchesSphere unchanged.
  if (!(Dot3(cross, cross) >= kKitDegenerateTriangleCross)) return std::numeric_limits<float>::infinity();
  const float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  float q[3];
  auto at = [&](const float* origin, const float* edge, float t) {
    for (int k = 0; k < 3; ++k) q[k] = origin[k] + edge[k] * t;
    return DistanceSquared3(p, q);
  };
  // The regions of the closest point: vertex a, b or c, edge ab, ac or bc, or the interior.
  const float d1 = Dot3(ab, ap), d2 = Dot3(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return DistanceSquared3(p, a);
  const float bp[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
  const float d3 = Dot3(ab, bp), d4 = Dot3(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return DistanceSquared3(p, b);
  // vc is the unscaled weight of corner c; at zero or below, p projects onto or beyond edge ab. d1
  // - d3 is the squared length of ab, so the parameter runs from 0 at a to 1 at b.
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return at(a, ab, d1 / (d1 - d3));
  const float cp[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  const float d5 = Dot3(ab, cp), d6 = Dot3(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return DistanceSquared3(p, c);
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return at(a, ac, d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
    const float bc[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    return at(b, bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
  }
  // Scales the weights to sum to 1. For a = (0,0,0), b = (4,0,0), c = (0,4,0) and p = (1,1,3), va,
  // vb and vc are 128, 64 and 64, so v and w are 0.25, q is (1,1,0) and the result is 9.
  const float denominator = 1.0f / (va + vb + vc);
  const float v = vb * denominator, w = vc * denominator;
  for (int k = 0; k < 3; ++k) q[k] = a[k] + ab[k] * v + ac[k] * w;
  return DistanceSquared3(p, q);
}

bool ConnectionTouchesSphere(const uint32_t* words, const VisibilityDataBlock* block, const float* centre,
                             float radius) {
  return (words[0] & kReachGated) != 0 ? PolygonTouchesSphere(words, block, centre, radius)
                                       : RectangleTouchesSphere(words, block, centre, radius);
}

// Claims the memory once for any number of floods. The visited bits are not cleared here;
// Reachable does that.
bool BeginLightReachTraversal(LightReachTraversal* traversal, QueryScratch* scratch) {
  const VisibilityDataBlock* block = scratch->header->block;
  traversal->scratch = scratch;
  traversal->cellCount = BlockWord(block, kBlockWordCellCount);
  traversal->cells = BlockTable(block, kBlockWordCells);
  traversal->connections = BlockTable(block, kBlockWordConnections);
  traversal->visited = static_cast<uint32_t*>(ScratchAllocate(scratch, (size_t{traversal->cellCount} + 31) / 32 * 4));
  traversal->stack = static_cast<int32_t*>(ScratchAllocate(scratch, sizeof(int32_t) * kLightReachStackSize));
  return traversal->visited != nullptr && traversal->stack != nullptr;
}

// Depth-first flood that stops at the first cell found in targetBits, without appending that cell
// to output. Status set by an overflow stays in the scratch; later floods do not reset it.
bool Reachable(LightReachTraversal* traversal, VisibleIndexList* output, const uint32_t* targetBits, int32_t start,
               const float* centre, float radius) {
  QueryScratch* scratch = traversal->scratch;
  const VisibilityDataBlock* block = scratch->header->block;
  // A cell the data cannot name is not for the flood to cull.
  if (start < 0 || static_cast<uint32_t>(start) >= traversal->cellCount) return true;
  if (HasBit(targetBits, static_cast<uint32_t>(start))) return true;
  if (output != nullptr && !AppendIndex(output, static_cast<uint32_t>(start))) {
    scratch->status = kCullingStatusOutOfScratch;
    return true;
  }
  // The traversal is reused from light to light, and marks left by the previous flood would block
  // cells this one must enter.
  std::memset(traversal->visited, 0, (size_t{traversal->cellCount} + 31) / 32 * 4);
  SetBit(traversal->visited, static_cast<uint32_t>(start));
  int32_t depth = 0;
  traversal->stack[depth++] = start;
  while (depth > 0) {
    const int32_t cell = traversal->stack[--depth];
    const uint8_t* record = traversal->cells == nullptr
                                ? nullptr
                                : BlockRange(block, traversal->cells, int64_t{cell} * kBlockCellRecordSize,
                                             kBlockCellRecordSize);
    if (record == nullptr || traversal->connections == nullptr) continue;
    // A cell record starts with its first connection and its connection count. The products below
    // are 64-bit because connection 0x10000000 times 16 would wrap to 0 in 32 bits and pass as the
    // table's start.
    const uint32_t first = LoadBlockWord(record), count = LoadBlockWord(record + 4);
    const uint8_t* run = BlockRange(block, traversal->connections, int64_t{first} * kBlockConnectionSize,
                                    uint64_t{count} * kBlockConnectionSize);
    if (run == nullptr) continue;
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t words[4];
      std::memcpy(words, run + size_t{k} * kBlockConnectionSize, sizeof words);
      if ((words[0] & kReachNeverFollowed) != 0) continue;
      if ((words[0] & kReachGated) != 0 && !ConnectionOpen(scratch->header, words)) continue;
      const uint32_t target = words[0] & kReachTargetMask;
      if (target >= traversal->cellCount || HasBit(traversal->visited, target)) continue;
      // A target refused here stays unmarked, because another connection to the same cell may
      // still touch the sphere. A radius of zero or less skips the test.
      if (radius > 0.0f && !ConnectionTouchesSphere(words, block, centre, radius)) continue;
      if (HasBit(targetBits, target)) return true;
      if ((output != nullptr && !AppendIndex(output, target)) || depth == kLightReachStackSize) {
        scratch->status = kCullingStatusOutOfScratch;
        return true;
      }
      // Marking on push, not on pop, puts a cell on the stack at most once per flood.
      SetBit(traversal->visited, target);
      traversal->stack[depth++] = static_cast<int32_t>(target);
    }
  }
  return false;
}

// output may share its index array with candidates, as CullLights arranges: each candidate read
// stores at most one index, so writes never overtake reads. The scratch is begun before the first
// check, so every return has to end it.
int32_t CullLightsByCells(QueryWorkArea* area, VisibleIndexList* output, const Sphere* spheres, int32_t sphereCount,
                          const VisibleIndexList* visibleCells, const VisibleIndexList* candidates) {
  QueryScratch scratch;
  BeginQueryScratch(&scratch, area, 0);
  if (!WorkAreaBound(area)) {
    EndQueryScratch(&scratch);
    return kCullingStatusNoData;
  }
  output->count = 0;
  const uint32_t cellCount = BlockWord(area->block, kBlockWordCellCount);
  auto* visible = static_cast<uint32_t*>(ScratchAllocate(&scratch, (size_t{cellCount} + 31) / 32 * 4));
  auto* walker = static_cast<CellTreeWalker*>(ScratchAllocate(&scratch, sizeof(CellTreeWalker)));
  LightReachTraversal traversal;
  if (visible == nullptr || walker == nullptr || !BeginLightReachTraversal(&traversal, &scratch)) {
    scratch.status = kCullingStatusOutOfScratch;
    const int32_t status = scratch.status;
    EndQueryScratch(&scratch);
    return status;
  }
  std::memset(visible, 0, (size_t{cellCount} + 31) / 32 * 4);
  if (visibleCells != nullptr) {
    for (uint32_t k = 0, n = IndexListCount(visibleCells); k < n; ++k) {
      if (visibleCells->indices[k] < cellCount) SetBit(visible, visibleCells->indices[k]);
    }
  }
  const uint32_t n = candidates != nullptr ? IndexListCount(candidates) : static_cast<uint32_t>(std::max(sphereCount, 0));
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t index = candidates != nullptr ? candidates->indices[c] : c;
    // An index beyond the spheres ends the loop: earlier results stay in output, and later
    // candidates are not examined.
    if (index >= static_cast<uint32_t>(std::max(sphereCount, 0))) {
      scratch.status = kCullingStatusInvalidRequest;
      break;
    }
    const Sphere& sphere = spheres[index];
    const float centre[3] = {sphere.center.x, sphere.center.y, sphere.center.z};
    const CellLocation location = LocateCellWithWalker(area->block, walker, centre);
    const uint8_t* tile = location.tile >= 0 && location.cell >= 0
                              ? BlockTileRecord(area->block, static_cast<uint32_t>(location.tile))
                              : nullptr;
    // A centre for which no cell is found gives -1, and that light is kept without a flood.
    const int32_t global = tile != nullptr ? GlobalCellNumber(tile, location.cell) : -1;
    if (global != -1 && !Reachable(&traversal, nullptr, visible, global, centre, sphere.radius)) continue;
    AppendIndex(output, index);
  }
  if (output->count > output->capacity) scratch.status = kCullingStatusOutOfScratch;
  const int32_t status = scratch.status;
  EndQueryScratch(&scratch);
  return status;
}

// Selected lights are compacted at the front of the range and the others held aside, then copied
// in behind the survivors of the cell test. Of 10 lights with 2 hidden, 5 selected and 3 deferred,
// a cell test that keeps 4 leaves a count of 7.
void CullLights(const LightKitCullRecord* record, JobRange* range) {
  if (record == nullptr || range == nullptr || record->kit == nullptr || record->kit->kitUse == 0) return;
  if (range->count <= 0) return;
  const auto* context = static_cast<const VisibilityQueryContext*>(record->kit->kitContext);
  const OcclusionBuffer* buffer = context != nullptr ? context->buffer : nullptr;
  auto* deferred = static_cast<uint32_t*>(
      AllocateTagged(sizeof(uint32_t) * static_cast<size_t>(range->count), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
  if (deferred == nullptr) {
    ENGINE_ERROR("light culling: no memory for %d deferred lights; the range stays as it is", range->count);
    return;
  }
  uint32_t* entries = record->indices + range->start;
  uint32_t kept = 0, deferredCount = 0;
  for (int32_t p = 0; p < range->count; ++p) {
    const uint32_t k = entries[p];
    // An index beyond the spheres goes on to the cell test, which stops there (status 3).
    if (k >= static_cast<uint32_t>(std::max(record->sphereCount, 0))) {
      entries[kept++] = k;
      continue;
    }
    const Sphere& s = record->spheres[k];
    const float lo[3] = {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius};
    const float hi[3] = {s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius};
    // With no buffer, no light is dropped here. With no selectors, every light that passes is
    // deferred and skips the cell test.
    if (buffer != nullptr && TestBox(buffer, lo, hi, 0, nullptr) == kBoxHidden) continue;
    if (record->selectors != nullptr && record->selectors[k] != 0) {
      entries[kept++] = k;
    } else {
      deferred[deferredCount++] = k;
    }
  }
  // Both lists use the same entries but have their own counts, so resetting output's count leaves
  // candidates whole.
  VisibleIndexList candidates{entries, kept, kept};
  VisibleIndexList output = candidates;
  uint32_t m = kept;
  const CullingParameters* parameters = record->parameters;
  QueryWorkArea* area = parameters != nullptr ? CreateWorkArea(static_cast<const VisibilityDataBlock*>(parameters->kitDataSet),
                                                               parameters->portalStateBits,
                                                               static_cast<DebugSink*>(parameters->debugSink))
                                              : nullptr;
  if (area != nullptr) {
    CullLightsByCells(area, &output, record->spheres, record->sphereCount, context != nullptr ? context->cells : nullptr,
                      &candidates);
    m = IndexListCount(&output);
    DestroyWorkArea(area);
  }
  // This fits, since survivors and deferred lights together never exceed the count the range came
  // with.
  std::memcpy(entries + m, deferred, sizeof(uint32_t) * deferredCount);
  range->count = static_cast<int32_t>(m + deferredCount);
  FreeTagged(deferred, kMemoryTagFrame);
}
