#include "gi/data/probes/gi_probe_weights.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_upsample.h"
#include "gi/data/probes/gi_box_frame.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Probe data blobs are 16-byte aligned; fields are read through memcpy all the same.
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
float F32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint64_t Up4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

float Length3(const float v[4]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float Distance3(const float a[4], const float b[4]) {
  const float d[4] = {a[0] - b[0], a[1] - b[1], a[2] - b[2], 0.0f};
  return Length3(d);
}
// Limits to [0, 1]; not-a-number becomes 0.
float Saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
int32_t ClampIndex(int32_t v, int32_t n) { return v < 0 ? 0 : (v > n - 1 ? n - 1 : v); }

// --- Kind 17: grid of extra values, node table, pair table ----------------------------------------
constexpr uint32_t kOctreeNodeCount = 8;
constexpr uint32_t kOctreeExtraWidth = 10;
constexpr uint32_t kOctreeExtraRows = 12;
constexpr uint32_t kOctreePairCount = 16;
constexpr uint32_t kOctreeHeaderBytes = 20;
constexpr uint32_t kOctreeNodeBytes = 288;
constexpr uint32_t kOctreeEntryBytes = 36;
constexpr uint32_t kOctreeEntryLink = 32;
constexpr uint32_t kOctreeEntryLevel = 34;
constexpr uint16_t kOctreeNone = 0xFFFF;
// Virtual probes nest through the pair table; well-formed data stay far below this depth.
constexpr int kMaxPairDepth = 32;

uint64_t OctreeNodeTable(const uint8_t* octree) {
  return kOctreeHeaderBytes + 4 * Up4(uint64_t(U16(octree + kOctreeExtraWidth)) * U32(octree + kOctreeExtraRows));
}
// After the nodes; after the single entry of an octree without nodes.
uint64_t OctreePairTable(const uint8_t* octree) {
  const uint32_t nodes = U16(octree + kOctreeNodeCount);
  return OctreeNodeTable(octree) + (nodes > 0 ? uint64_t(nodes) * kOctreeNodeBytes : 8 * 4);
}
int32_t CornerProbe(const uint8_t* entry, int corner) { return static_cast<int32_t>(U32(entry + 4 * corner)); }

// --- Kind 20: per node eight 12-byte child records (pair mask, eight radius bytes) ----------------
constexpr uint32_t kNodeRecordsCount = 8;
constexpr uint32_t kNodeRecordsStart = 12;
constexpr uint32_t kChildRecordBytes = 12;
constexpr uint32_t kAllPairsVisible = 0x0FFFFFFF;
// Bit of the unordered corner pair (i, j), i < j: T[i] + j - i - 1.
constexpr int kPairBitStart[7] = {0, 7, 13, 18, 22, 25, 27};
int PairBit(int i, int j) {
  if (i > j) {
    const int t = i;
    i = j;
    j = t;
  }
  return kPairBitStart[i] + j - i - 1;
}

// --- Kinds 18 and 19 --------------------------------------------------------------------------------
const uint8_t* ValidityBytes(const GiShObject& object) {
  const GiDataSlot& slot = object.slots[2];
  if (!GiSlotFilled(slot) || slot.kind != kGiDataKindProbeMatrix) return nullptr;
  const uint8_t* data = static_cast<const uint8_t*>(slot.blob);
  return data + 16 + 4 * Up4(uint64_t(U32(data + 8)) * U32(data + 12));
}
constexpr uint8_t kInvalidProbe = 255;
constexpr uint32_t kAllNeighboursVisible = 0x7FFFFFF;
constexpr uint32_t kPositiveBlock = 0x6C36000;
constexpr uint32_t kMaskCount = 8;
constexpr uint32_t kMaskRadiusScale = 12;
constexpr uint32_t kMasksStart = 16;

bool ProbeValid(const GiShObject& object, const uint8_t* validity, int32_t probe) {
  if (validity != nullptr) return validity[probe] != kInvalidProbe;
  return !IsProbeEmpty(probe, &object);
}

// A grid point's neighbourhood bit for the offset d (each component in -1..1; otherwise not visible).
bool NeighbourVisible(uint32_t mask, int32_t dx, int32_t dy, int32_t dz) {
  if (dx < -1 || dx > 1 || dy < -1 || dy > 1 || dz < -1 || dz > 1) return false;
  return (mask >> (13 + dx + 3 * dy + 9 * dz)) & 1u;
}

void ClearList(GiProbeWeight* list, int32_t capacity) {
  for (int32_t i = 0; i < capacity; ++i) list[i] = {-1, -1, FLT_MAX};
}

// Inserts before the first entry of larger weight (ascending); a full list drops its last entry,
// and an entry past every kept one is not added. False when dropped.
bool InsertAscending(GiProbeWeight* list, int32_t capacity, int32_t* count, const GiProbeWeight& entry) {
  int32_t at = 0;
  while (at < *count && !(list[at].weight > entry.weight)) ++at;
  if (at >= capacity) return false;
  const int32_t last = *count < capacity ? *count : capacity - 1;
  for (int32_t i = last; i > at; --i) list[i] = list[i - 1];
  list[at] = entry;
  if (*count < capacity) ++*count;
  return true;
}

// Inserts before the first entry of smaller weight (descending); the same dropping rule.
void InsertDescending(GiProbeWeight* list, int32_t capacity, int32_t* count, const GiProbeWeight& entry) {
  int32_t at = 0;
  while (at < *count && !(list[at].weight < entry.weight)) ++at;
  if (at >= capacity) return;
  const int32_t last = *count < capacity ? *count : capacity - 1;
  for (int32_t i = last; i > at; --i) list[i] = list[i - 1];
  list[at] = entry;
  if (*count < capacity) ++*count;
}

float AddProbeWeightAt(const uint8_t* octree, int32_t probeCount, uint32_t probe, float weight, GiProbeWeight* list,
                       int32_t capacity, int32_t* count, int depth) {
  if (probe >= static_cast<uint32_t>(probeCount)) {
    const uint32_t pair = probe - static_cast<uint32_t>(probeCount);
    if (pair >= U32(octree + kOctreePairCount) || depth >= kMaxPairDepth) return 0.0f;
    const uint8_t* parents = octree + OctreePairTable(octree) + 8ull * pair;
    const float half = weight * 0.5f;
    const float second = AddProbeWeightAt(octree, probeCount, U32(parents + 4), half, list, capacity, count, depth + 1);
    const float first = AddProbeWeightAt(octree, probeCount, U32(parents), half, list, capacity, count, depth + 1);
    return second + first;
  }
  for (int32_t i = 0; i < *count; ++i) {
    if (list[i].probeIndex == static_cast<int32_t>(probe)) {
      list[i].weight += weight;
      return weight;
    }
  }
  if (*count >= capacity) return 0.0f;
  list[(*count)++] = {-1, static_cast<int32_t>(probe), weight};
  return weight;
}

float ProbeSpacing(const GiShObject& object, float exponent) {
  const float volume = Length3(GiShBoxEdge(object, 0)) * Length3(GiShBoxEdge(object, 1)) *
                       Length3(GiShBoxEdge(object, 2));
  return std::pow(volume / static_cast<float>(GiShProbeCount(object)) * kGiSpacingScaleA * kGiSpacingScaleB,
                  exponent);
}

// --- Octree mode -----------------------------------------------------------------------------------

float OctreeWeights(const float p[4], const GiShOwner& owner, GiProbeWeight* list, int32_t capacity, int32_t* count) {
  const GiShObject& object = *owner.object;
  const uint8_t* octree = static_cast<const uint8_t*>(object.slots[2].blob);
  const float* box = GiShBoxOrigin(object);
  const float origin[4] = {box[0], box[1], box[2], 1.0f};
  const GiOctreeCell cell = DescendProbeOctree(origin, p, GiShBoxEdge(object, 0)[0], octree);
  const float* x = cell.local;

  uint32_t enabled = 0xFF;
  const GiDataSlot& visibility = object.slots[3];
  const uint32_t nodes = U16(octree + kOctreeNodeCount);
  if (GiSlotFilled(visibility) && nodes > 0) {
    const uint8_t* records = static_cast<const uint8_t*>(visibility.blob);
    const uint64_t index = uint64_t(cell.node) * 8 + uint64_t(cell.child);
    if (index < uint64_t(U32(records + kNodeRecordsCount)) * 8) {
      const uint8_t* record = records + kNodeRecordsStart + kChildRecordBytes * index;
      const uint32_t mask = U32(record);
      if (mask != kAllPairsVisible) {
        // The nearest corner whose radius reaches the position, else the one that misses it least;
        // the corners it sees are the ones weighted.
        int chosen = -1;
        bool chosenCovers = false;
        float best = FLT_MAX;
        for (int k = 0; k < 8; ++k) {
          if (CornerProbe(cell.entry, k) == -1) continue;
          float d[4];
          for (int a = 0; a < 3; ++a) d[a] = ((k >> a) & 1) ? 1.0f - x[a] : x[a];
          d[3] = 0.0f;
          const float dist = Length3(d);
          const float radius = static_cast<float>(record[4 + k]) * kGiOctreeRadiusScale;
          const bool covers = radius >= dist;
          const float value = covers ? dist : dist - radius;
          if (covers && !chosenCovers) {
            chosen = k, chosenCovers = true, best = value;
          } else if (covers == chosenCovers && value < best) {
            chosen = k, best = value;
          }
        }
        enabled = 0;
        if (chosen >= 0) {
          for (int k = 0; k < 8; ++k) {
            if (k == chosen || ((mask >> PairBit(k, chosen)) & 1u)) enabled |= 1u << k;
          }
        }
      }
    }
  }

  GiProbeWeight local[24];
  ClearList(local, 24);
  for (GiProbeWeight& e : local) e.weight = 0.0f;
  int32_t localCount = 0;
  float total = 0.0f;
  for (int k = 0; k < 8; ++k) {
    const int32_t probe = CornerProbe(cell.entry, k);
    if (((enabled >> k) & 1u) == 0 || probe == -1) continue;
    float w = 1.0f;
    for (int a = 0; a < 3; ++a) w *= ((k >> a) & 1) ? x[a] : 1.0f - x[a];
    if (w > 0.0f) total += AddProbeWeight(octree, GiShProbeCount(object), probe, w, local, 24, &localCount);
  }
  for (int32_t i = 0; i < localCount; ++i) InsertDescending(list, capacity, count, local[i]);
  return total;
}

// --- Grid mode ---------------------------------------------------------------------------------------

struct GridView {
  const GiShObject* object;
  const uint8_t* validity;
  int32_t n[3];
  const float* origin;
  const float* edges[3];

  int32_t Index(int32_t x, int32_t y, int32_t z) const { return (z * n[1] + y) * n[0] + x; }
  bool Valid(int32_t index) const { return ProbeValid(*object, validity, index); }
  // origin + (x + offset) a / nx + ...: the grid point centres with offset 0.5.
  void Position(const int32_t (&g)[3], float offset, float out[4]) const {
    for (int c = 0; c < 3; ++c) {
      out[c] = origin[c];
      for (int a = 0; a < 3; ++a) out[c] += (static_cast<float>(g[a]) + offset) * edges[a][c] / static_cast<float>(n[a]);
    }
    out[3] = 0.0f;
  }
};

// The eight corners of the base block with trilinear weights: each appended when its weight passes
// the epsilon, it is valid and (with an anchor) the anchor sees it. The total of what was appended.
float TrilinearCorners(const GridView& grid, const int32_t (&i)[3], const float (&f)[3], const uint32_t* anchorMask,
                       const int32_t (&anchor)[3], GiProbeWeight* list, int32_t* count) {
  float total = 0.0f;
  for (int k = 0; k < 8; ++k) {
    int32_t g[3];
    float w = 1.0f;
    for (int a = 0; a < 3; ++a) {
      const int32_t offset = (k >> a) & 1;
      g[a] = ClampIndex(i[a] + offset, grid.n[a]);
      w *= offset ? f[a] : 1.0f - f[a];
    }
    if (!(w > kGiWeightEpsilon)) continue;
    const int32_t index = grid.Index(g[0], g[1], g[2]);
    if (!grid.Valid(index)) continue;
    if (anchorMask != nullptr &&
        !NeighbourVisible(*anchorMask, g[0] - anchor[0], g[1] - anchor[1], g[2] - anchor[2])) {
      continue;
    }
    list[(*count)++] = {-1, index, w};
    total += w;
  }
  return total;
}

// Shells around the base block, one ring of faces per round, until a valid point turns up (weight
// 1) or every running bound has left the grid.
float ShellSearch(const GridView& grid, const float p[4], const int32_t (&i)[3], GiProbeWeight* list, int32_t* count,
                  float* distance) {
  int32_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = ClampIndex(i[a], grid.n[a]);
    hi[a] = ClampIndex(i[a] + 1, grid.n[a]);
  }
  for (;;) {
    bool anyInside = false;
    int32_t L[3], H[3];
    bool loIn[3], hiIn[3];
    for (int a = 0; a < 3; ++a) {
      --lo[a];
      ++hi[a];
      L[a] = ClampIndex(lo[a], grid.n[a]);
      H[a] = ClampIndex(hi[a], grid.n[a]);
      loIn[a] = lo[a] >= 0;
      hiIn[a] = hi[a] <= grid.n[a] - 1;
      anyInside = anyInside || loIn[a] || hiIn[a];
    }
    if (!anyInside) return 0.0f;
    int32_t found = -1;
    float best = FLT_MAX;
    auto examine = [&](int32_t x, int32_t y, int32_t z) {
      const int32_t index = grid.Index(x, y, z);
      if (!grid.Valid(index)) return;
      float at[4];
      grid.Position({x, y, z}, -kGiShellPointOffset, at);
      const float d = Distance3(p, at);
      if (d < best) best = d, found = index;
    };
    // x faces over the whole y and z ranges; y faces inside the x range; z faces inside both.
    for (int side = 0; side < 2; ++side) {
      if (!(side == 0 ? loIn[0] : hiIn[0])) continue;
      const int32_t x = side == 0 ? L[0] : H[0];
      for (int32_t y = L[1]; y <= H[1]; ++y) {
        for (int32_t z = L[2]; z <= H[2]; ++z) examine(x, y, z);
      }
    }
    for (int side = 0; side < 2; ++side) {
      if (!(side == 0 ? loIn[1] : hiIn[1])) continue;
      const int32_t y = side == 0 ? L[1] : H[1];
      for (int32_t x = L[0] + 1; x <= H[0] - 1; ++x) {
        for (int32_t z = L[2]; z <= H[2]; ++z) examine(x, y, z);
      }
    }
    for (int side = 0; side < 2; ++side) {
      if (!(side == 0 ? loIn[2] : hiIn[2])) continue;
      const int32_t z = side == 0 ? L[2] : H[2];
      for (int32_t x = L[0] + 1; x <= H[0] - 1; ++x) {
        for (int32_t y = L[1] + 1; y <= H[1] - 1; ++y) examine(x, y, z);
      }
    }
    if (found >= 0) {
      list[(*count)++] = {-1, found, 1.0f};
      *distance = best;
      return 1.0f;
    }
  }
}

float GridWeights(const float p[4], const GiShOwner& owner, GiProbeWeight* list, int32_t* count, float* distance) {
  const GiShObject& object = *owner.object;
  GridView grid{&object, ValidityBytes(object), {}, GiShBoxOrigin(object), {}};
  for (int a = 0; a < 3; ++a) {
    grid.n[a] = GiShGridSize(object, a);
    grid.edges[a] = GiShBoxEdge(object, a);
  }
  float l[4];
  BoxLocalCoordinates(l, p, owner);
  float g[3], f[3];
  int32_t i[3];
  for (int a = 0; a < 3; ++a) {
    g[a] = Saturate(0.5f * l[a] + 0.5f) * static_cast<float>(grid.n[a]) - 0.5f;
    i[a] = ClampIndex(static_cast<int32_t>(std::floor(g[a])), grid.n[a]);
    f[a] = g[a] - static_cast<float>(i[a]);
    if (!(f[a] > 0.0f)) f[a] = 0.0f;
  }
  const int32_t base = grid.Index(i[0], i[1], i[2]);
  const GiDataSlot& maskSlot = object.slots[3];
  const uint8_t* masks = GiSlotFilled(maskSlot) ? static_cast<const uint8_t*>(maskSlot.blob) : nullptr;
  const int32_t noAnchor[3] = {0, 0, 0};
  float total = 0.0f;
  bool plain = masks == nullptr;
  if (!plain) {
    const uint32_t mask = U32(masks + kMasksStart + 4ull * uint32_t(base));
    plain = mask == kAllNeighboursVisible ||
            ((mask & kPositiveBlock) == kPositiveBlock && g[0] > 0.0f && g[1] > 0.0f && g[2] > 0.0f);
  }
  if (!plain) {
    const uint32_t points = U32(masks + kMaskCount);
    const float radiusScale = F32(masks + kMaskRadiusScale);
    const uint8_t* radii = masks + kMasksStart + 4ull * points;
    int32_t top[3];
    for (int a = 0; a < 3; ++a) top[a] = g[a] > 0.0f ? ClampIndex(i[a] + 1, grid.n[a]) : i[a];
    int32_t anchor[3] = {0, 0, 0};
    int32_t anchorIndex = -1;
    bool anchorCovers = false;
    float best = FLT_MAX, anchorDist = 0.0f, anchorRadius = 0.0f;
    for (int32_t z = i[2]; z <= top[2]; ++z) {
      for (int32_t y = i[1]; y <= top[1]; ++y) {
        for (int32_t x = i[0]; x <= top[0]; ++x) {
          const int32_t index = grid.Index(x, y, z);
          if (!grid.Valid(index)) continue;
          float at[4];
          grid.Position({x, y, z}, 0.5f, at);
          const float dist = Distance3(p, at);
          const float radius = static_cast<float>(radii[index]) * radiusScale;
          const bool covers = radius > dist;
          const float value = covers ? dist : dist - radius;
          if ((covers && !anchorCovers) || (covers == anchorCovers && value < best)) {
            anchorCovers = covers, best = value, anchorIndex = index;
            anchor[0] = x, anchor[1] = y, anchor[2] = z;
            anchorDist = dist, anchorRadius = radius;
          }
        }
      }
    }
    if (anchorIndex < 0) {
      plain = true;
    } else {
      *distance = anchorCovers ? 0.0f : anchorDist - anchorRadius;
      const uint32_t anchorMask = U32(masks + kMasksStart + 4ull * uint32_t(anchorIndex));
      if (!anchorCovers) {
        bool allVisible = true;
        for (int k = 0; k < 8 && allVisible; ++k) {
          int32_t d[3];
          for (int a = 0; a < 3; ++a) {
            const int32_t s = static_cast<float>(i[a]) > g[a] ? -1 : 1;
            d[a] = i[a] + ((k >> a) & 1) * s - anchor[a];
          }
          allVisible = NeighbourVisible(anchorMask, d[0], d[1], d[2]);
        }
        if (allVisible) *distance = 0.0f;
      } else {
        *distance = 0.0f;
      }
      total = TrilinearCorners(grid, i, f, &anchorMask, anchor, list, count);
    }
  }
  if (plain) total = TrilinearCorners(grid, i, f, nullptr, noAnchor, list, count);
  if (*count == 0) total = ShellSearch(grid, p, i, list, count, distance);
  return total;
}

// --- Scattered mode ------------------------------------------------------------------------------------

// The capacity nearest valid probes to q in ascending distance; the number found. The list is kept
// in ascending squared distance (the same order) and turned into distances once the scan is done:
// most probes lie farther than the farthest kept one and are passed over on one comparison.
template <typename Valid>
int32_t ScanNearest(const float q[4], const float* positions, int32_t probes, GiProbeWeight* list, int32_t capacity,
                    Valid valid) {
  float limitSquared = FLT_MAX;
  int32_t kept = 0;
  for (int32_t j = 0; j < probes; ++j) {
    const float* at = positions + 4 * static_cast<int64_t>(j);
    const float dx = q[0] - at[0], dy = q[1] - at[1], dz = q[2] - at[2];
    const float squared = dx * dx + dy * dy + dz * dz;
    if (!(squared < limitSquared) || !valid(j)) continue;
    // Before the first entry farther away; a full list drops its last entry.
    int32_t k = kept < capacity ? kept++ : capacity - 1;
    while (k > 0 && list[k - 1].weight > squared) {
      list[k] = list[k - 1];
      --k;
    }
    list[k] = {-1, j, squared};
    if (kept == capacity) limitSquared = list[capacity - 1].weight;
  }
  for (int32_t k = 0; k < kept; ++k) list[k].weight = std::sqrt(list[k].weight);
  return kept;
}

float ScatteredWeights(const float p[4], const GiShOwner& owner, GiProbeWeight* list, int32_t capacity,
                       int32_t* count) {
  const GiShObject& object = *owner.object;
  for (int32_t i = 0; i < capacity; ++i) list[i].weight = FLT_MAX;
  // The position clamped into the box, through the box's frame.
  GiBoxFrame frame;
  frame.InitIdentity();
  for (int c = 0; c < 3; ++c) frame.origin[c] = GiShBoxOrigin(object)[c];
  for (int a = 0; a < 3; ++a) {
    for (int c = 0; c < 4; ++c) frame.axes[a][c] = c < 3 ? GiShBoxEdge(object, a)[c] : 0.0f;
    NormalizeXyz(frame.axes[a]);
    frame.lengths[a] = Length3(GiShBoxEdge(object, a));
  }
  frame.Rebuild();
  float local[4], q[4];
  frame.WorldToFrame(local, p);
  for (int a = 0; a < 3; ++a) local[a] = std::isnan(local[a]) ? 1.0f : (local[a] < 0.0f ? 0.0f : (local[a] > 1.0f ? 1.0f : local[a]));
  frame.FrameToWorld(q, local);

  const int32_t probes = GiShProbeCount(object);
  const uint8_t* validity = ValidityBytes(object);
  const float* positions = owner.probePositions;
  const int32_t kept =
      validity != nullptr
          ? ScanNearest(q, positions, probes, list, capacity, [validity](int32_t j) { return validity[j] != kInvalidProbe; })
          : ScanNearest(q, positions, probes, list, capacity,
                        [&object](int32_t j) { return !IsProbeEmpty(j, &object); });
  *count = kept;
  float total = 0.0f;
  if (*count > 0) {
    // UpdateBounds keeps the spacing of its own exponent: the same one needs no power here.
    const float spacing = kGiScatteredSpacingExponent == kGiSpacingExponent
                              ? owner.extents[3]
                              : ProbeSpacing(object, kGiScatteredSpacingExponent);
    const float radius = (list[0].weight > spacing ? list[0].weight : spacing) * kGiScatteredRadiusFactor;
    int32_t weighted = 0;
    while (weighted < *count && list[weighted].weight <= radius) {
      const float t = radius > 0.0f ? list[weighted].weight / radius : 0.0f;
      list[weighted].weight = GiScatteredFalloff(kGiScatteredFalloffScale * t * t);
      total += list[weighted].weight;
      ++weighted;
    }
    *count = weighted;
  }
  return total;
}

}  // namespace

void TransformPoint(float out[4], const float point[4], const float (&columns)[4][4]) {
  float r[4];
  for (int c = 0; c < 4; ++c) {
    r[c] = point[0] * columns[0][c] + point[1] * columns[1][c] + point[2] * columns[2][c] + point[3] * columns[3][c];
  }
  for (int c = 0; c < 4; ++c) out[c] = r[c];
}

void GiOwnerPosition(float out[4], const float position[4], const GiShOwner& owner) {
  if (owner.flags & kGiShOwnerIdentity) {
    for (int c = 0; c < 4; ++c) out[c] = position[c];
    return;
  }
  TransformPoint(out, position, owner.transform);
}

void BoxLocalCoordinates(float out[4], const float point[4], const GiShOwner& owner) {
  const float d[3] = {point[0] - owner.centre[0], point[1] - owner.centre[1], point[2] - owner.centre[2]};
  for (int a = 0; a < 3; ++a) {
    const float projection = d[0] * owner.axisRows[0][a] + d[1] * owner.axisRows[1][a] + d[2] * owner.axisRows[2][a];
    out[a] = projection / owner.extents[a];
  }
  out[3] = 0.0f;
}

float BoxOutsideDistanceSquared(const float point[4], const GiShOwner& owner) {
  const float d[3] = {point[0] - owner.centre[0], point[1] - owner.centre[1], point[2] - owner.centre[2]};
  float sum = 0.0f;
  for (int a = 0; a < 3; ++a) {
    const float projection = d[0] * owner.axisRows[0][a] + d[1] * owner.axisRows[1][a] + d[2] * owner.axisRows[2][a];
    const float outside = std::fabs(projection) - owner.extents[a];
    if (outside > 0.0f) sum += outside * outside;
  }
  return sum;
}

void GiShOwner::UpdateBounds() {
  if (object == nullptr || GiShProbeCount(*object) <= 0) {
    flags &= ~kGiShOwnerUsable;
    return;
  }
  flags |= kGiShOwnerUsable;
  const GiDataSlot& placement = object->slots[2];
  // An octree set reads its node table: a kind-17 slot without one cannot be descended.
  if (placement.kind == kGiDataKindProbeGrid && placement.blob != nullptr) {
    flags |= kGiShOwnerOctree;
  } else {
    flags &= ~kGiShOwnerOctree;
  }
  const float* origin = GiShBoxOrigin(*object);
  float unit[3][4];
  for (int a = 0; a < 3; ++a) {
    const float* edge = GiShBoxEdge(*object, a);
    for (int c = 0; c < 4; ++c) unit[a][c] = edge[c];
    NormalizeXyz(unit[a]);
    extents[a] = Length3(edge) * 0.5f;
  }
  for (int c = 0; c < 3; ++c) {
    centre[c] = origin[c] + 0.5f * GiShBoxEdge(*object, 0)[c] + 0.5f * GiShBoxEdge(*object, 1)[c] +
                0.5f * GiShBoxEdge(*object, 2)[c];
    for (int a = 0; a < 3; ++a) axisRows[c][a] = unit[a][c];
    axisRows[c][3] = 0.0f;
  }
  centre[3] = origin[3] + 0.5f * (GiShBoxEdge(*object, 0)[3] + GiShBoxEdge(*object, 1)[3] + GiShBoxEdge(*object, 2)[3]);
  extents[3] = ProbeSpacing(*object, kGiSpacingExponent);
}

GiOctreeCell DescendProbeOctree(const float origin[4], const float position[4], float size, const uint8_t* octree) {
  GiOctreeCell cell{};
  float d[3];
  for (int a = 0; a < 3; ++a) d[a] = (position[a] - origin[a]) / size;
  const uint8_t* table = octree + OctreeNodeTable(octree);
  const uint32_t nodes = U16(octree + kOctreeNodeCount);
  if (nodes == 0) {
    for (int a = 0; a < 3; ++a) cell.local[a] = d[a];
    cell.entry = table;
    return cell;
  }
  uint32_t node = 0;
  for (;;) {
    int32_t m = 0;
    for (int a = 0; a < 3; ++a) {
      const int32_t s = d[a] > 0.5f ? 1 : 0;
      m += s << a;
      d[a] = 2.0f * d[a] - static_cast<float>(s);
    }
    const uint8_t* entry = table + uint64_t(node) * kOctreeNodeBytes + uint64_t(m) * kOctreeEntryBytes;
    const uint16_t level = U16(entry + kOctreeEntryLevel);
    if (node == 0 || level != kOctreeNone) {
      for (int a = 0; a < 3; ++a) cell.local[a] = d[a];
      cell.entry = entry;
      cell.node = static_cast<int32_t>(node);
      cell.child = m;
      cell.level = node == 0 ? 0 : level;
    }
    const uint16_t link = U16(entry + kOctreeEntryLink);
    // A link past the table ends the descent as no link does.
    if (link == kOctreeNone || uint64_t(node) + link >= nodes || link == 0) return cell;
    node += link;
  }
}

float AddProbeWeight(const uint8_t* octree, int32_t probeCount, int32_t probe, float weight, GiProbeWeight* list,
                     int32_t capacity, int32_t* count) {
  return AddProbeWeightAt(octree, probeCount, static_cast<uint32_t>(probe), weight, list, capacity, count, 0);
}

bool GiShProbeValid(const GiShObject& object, int32_t probe) { return ProbeValid(object, ValidityBytes(object), probe); }

bool ComputeProbeWeights(const float position[4], const GiShOwner& owner, GiProbeWeight* list, int32_t capacity,
                         int32_t* count, float* distance) {
  *count = 0;
  *distance = 0.0f;
  float p[4];
  GiOwnerPosition(p, position, owner);
  const GiShObject& object = *owner.object;
  float total;
  if (owner.flags & kGiShOwnerOctree) {
    total = OctreeWeights(p, owner, list, capacity, count);
  } else if (GiShIsGrid(object)) {
    if (capacity < 8) {
      GiReport(kGiSeverityError, "ComputeProbeWeights: a grid set needs room for 8 weights, the list holds %d",
               capacity);
      return false;
    }
    total = GridWeights(p, owner, list, count, distance);
  } else {
    if (owner.probePositions == nullptr) {
      GiReport(kGiSeverityError, "ComputeProbeWeights: the scattered set has no probe positions");
      return false;
    }
    total = ScatteredWeights(p, owner, list, capacity, count);
  }
  if (*count > 0) {
    const float scale = 1.0f / total;
    for (int32_t i = 0; i < *count; ++i) list[i].weight *= scale;
  }
  return true;
}

float ScoreOctreeProbeSet(const float position[4], const GiShOwner& owner) {
  float p[4];
  GiOwnerPosition(p, position, owner);
  const float outside = BoxOutsideDistanceSquared(p, owner);
  if (outside > 0.0f) return outside;
  const GiShObject& object = *owner.object;
  const float* box = GiShBoxOrigin(object);
  const float origin[4] = {box[0], box[1], box[2], 1.0f};
  const float size = GiShBoxEdge(object, 0)[0];
  const GiOctreeCell cell =
      DescendProbeOctree(origin, p, size, static_cast<const uint8_t*>(object.slots[2].blob));
  return -std::ldexp(1.0f, cell.level) / size;
}

int32_t InsertProbeSetCandidate(const float position[4], const GiShOwner* owners, int32_t index,
                                GiProbeWeight* candidates, int32_t capacity, int32_t* count) {
  const GiShOwner& owner = owners[index];
  float p[4];
  GiOwnerPosition(p, position, owner);
  const float score = std::sqrt(BoxOutsideDistanceSquared(p, owner)) + owner.extents[3];
  int32_t at = 0;
  while (at < capacity && !(candidates[at].weight > score)) ++at;
  if (at >= capacity) return capacity;
  for (int32_t i = capacity - 1; i > at; --i) candidates[i] = candidates[i - 1];
  candidates[at] = {index, -1, score};
  if (*count < capacity) ++*count;
  return at;
}

bool SelectProbeSets(const float position[4], const GiShOwner* owners, int32_t ownerCount, GiProbeWeight* candidates,
                     int32_t capacity, int32_t* count) {
  *count = 0;
  ClearList(candidates, capacity);
  int32_t best = -1;
  float bestScore = 0.0f;
  bool bestScored = false;
  for (int32_t i = 0; i < ownerCount; ++i) {
    const GiShOwner& owner = owners[i];
    if ((owner.flags & kGiShOwnerUsable) == 0) continue;
    if ((owner.flags & kGiShOwnerOctree) == 0) {
      InsertProbeSetCandidate(position, owners, i, candidates, capacity, count);
      continue;
    }
    if (best < 0) {
      best = i;
      continue;
    }
    if (!bestScored) {
      bestScore = ScoreOctreeProbeSet(position, owners[best]);
      bestScored = true;
    }
    const float score = ScoreOctreeProbeSet(position, owner);
    if (score < bestScore || (score == bestScore && owner.object < owners[best].object)) {
      best = i;
      bestScore = score;
    }
  }
  if (best >= 0) InsertProbeSetCandidate(position, owners, best, candidates, capacity, count);
  if (*count > 0) {
    const float radius = candidates[0].weight * kGiSetRadiusFactor;
    float total = 0.0f;
    int32_t kept = 0;
    while (kept < *count && candidates[kept].weight <= radius) {
      const float t = (radius > 0.0f ? candidates[kept].weight / radius : 0.0f) * kGiSetRadiusFactor - 0.5f;
      candidates[kept].weight = std::exp2(std::log2(kGiSetWeightBase) * -kGiSetWeightSharpness * t * t);
      total += candidates[kept].weight;
      ++kept;
    }
    *count = kept;
    const float scale = 1.0f / total;
    for (int32_t i = 0; i < kept; ++i) candidates[i].weight *= scale;
  }
  return true;
}

bool GatherProbeWeights(const float position[4], const GiShOwner* owners, int32_t ownerCount, GiProbeWeight* list,
                        int32_t capacity, int32_t* count) {
  constexpr int32_t kCandidates = 8;
  GiProbeWeight candidates[kCandidates];
  int32_t candidateCount = 0;
  *count = 0;
  if (!SelectProbeSets(position, owners, ownerCount, candidates, kCandidates, &candidateCount)) return false;
  if (candidateCount == 0) return true;
  for (int32_t i = 0; i < capacity; ++i) list[i].weight = FLT_MAX;
  float bestDistance = FLT_MAX;
  bool covered = false;
  for (int32_t c = 0; c < candidateCount; ++c) {
    const int32_t set = candidates[c].setIndex;
    GiProbeWeight local[kCandidates];
    for (GiProbeWeight& e : local) e = {-1, -1, 0.0f};
    int32_t localCount = 0;
    float distance = 0.0f;
    if (!ComputeProbeWeights(position, owners[set], local, kCandidates, &localCount, &distance)) return false;
    if (covered) {
      if (distance > 0.0f) continue;
    } else if (distance == 0.0f || distance < bestDistance) {
      // The first set that covers the position, or one nearer than any before: what came before goes.
      for (int32_t i = 0; i < capacity; ++i) list[i].weight = FLT_MAX;
      *count = 0;
      bestDistance = distance;
      covered = distance == 0.0f;
    } else {
      continue;
    }
    for (int32_t i = 0; i < localCount; ++i) {
      InsertAscending(list, capacity, count, {set, local[i].probeIndex, candidates[c].weight * local[i].weight});
    }
  }
  return true;
}

bool GiGetProbeWeights(const float position[4], const GiShOwner* owners, int32_t ownerCount, GiProbeWeight* list,
                       int32_t capacity, int32_t* count) {
  constexpr const char* kName = "GiGetProbeWeights";
  if (!GiRequireArgument(owners, "owners", kName) || !GiRequireArgument(list, "list", kName) ||
      !GiRequireArgument(count, "count", kName) || !GiRequireArgument(position, "position", kName)) {
    return false;
  }
  if (capacity <= 0) {
    GiReport(kGiSeverityError, "%s: the list capacity %d is not positive", kName, capacity);
    return false;
  }
  for (int32_t i = 0; i < ownerCount; ++i) {
    if (!ValidateShOwner(&owners[i], kName)) return false;
  }
  GiFloatControlScope floatControl;
  return GatherProbeWeights(position, owners, ownerCount, list, capacity, count);
}
