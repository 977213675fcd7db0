#include "platform/tess/tess.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <algorithm>
#include <new>
#include <vector>

namespace {

// The largest polygon the merge builds.
constexpr int kMaxPolySize = 8;

// One point GLU sees; the records live in a deque so GLU's pointers to them stay valid.
struct TessPoint {
  GLdouble coords[3];
  TESSindex inputIndex;
  int outputIndex;
};

struct PositionKey {
  uint64_t x, y, z;
  bool operator==(const PositionKey& other) const { return x == other.x && y == other.y && z == other.z; }
};
// The table takes its slot from the low bits, and coordinates on a grid (traced outlines are on
// whole pixels) have all their low mantissa bits zero: each word is spread over all 64 bits before
// the next is mixed in, or such points pile into a few slots and every lookup walks them all.
uint64_t MixBits(uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}
struct PositionHash {
  size_t operator()(const PositionKey& key) const {
    return static_cast<size_t>(MixBits(MixBits(MixBits(key.x) ^ key.y) ^ key.z));
  }
};

uint64_t Bits(GLdouble value) {
  if (value == 0.0) value = 0.0;  // -0 and +0 are one position
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A triangle's directed edge (from << 32 | to) and the triangle; sorted, so the triangle across an
// edge is one binary search.
struct MergeEdge {
  uint64_t key;
  uint32_t triangle;
  bool operator<(const MergeEdge& other) const { return key < other.key; }
};

// The merge's working arrays, kept with the tessellator so that their room is reused.
struct MergeScratch {
  std::vector<MergeEdge> edges;
  std::vector<uint8_t> used;
  std::vector<TESSindex> merged;
};

}  // namespace

struct TESStesselator {
  // The added points, contour after contour; GLU gets pointers into it only once it no longer grows.
  std::vector<TessPoint> points;
  // Each contour's first point and count.
  std::vector<std::pair<size_t, size_t>> contours;
  // Points made at crossings while GLU runs; a deque keeps the ones it already holds in place.
  std::deque<TessPoint> combined;
  TESSindex inputCount = 0;
  // Output.
  std::vector<TESSreal> vertices;
  std::vector<TESSindex> vertexIndices;
  std::vector<TESSindex> elements;
  // Output vertices by position: an open-addressing table of output indices (-1 empty) over a
  // power-of-two slot count, with each output vertex's key beside it. It grows at half full.
  std::vector<int> slots;
  std::vector<PositionKey> keys;
  int vertexSize = 2;
  int polySize = 3;
  bool failed = false;
  bool inTriangles = false;
  MergeScratch merge;

  void ClearOutput() {
    vertices.clear();
    vertexIndices.clear();
    elements.clear();
    slots.clear();
    keys.clear();
  }
  void ReserveOutput(size_t count);
  int OutputIndexOf(TessPoint& point);
};

void TESStesselator::ReserveOutput(size_t count) {
  size_t slotCount = 16;
  while (slotCount < 2 * count) slotCount *= 2;
  slots.assign(slotCount, -1);
  keys.reserve(count);
  vertices.reserve(static_cast<size_t>(vertexSize) * count);
  vertexIndices.reserve(count);
  elements.reserve(3 * count);
}

int TESStesselator::OutputIndexOf(TessPoint& point) {
  if (point.outputIndex >= 0) return point.outputIndex;
  const PositionKey key{Bits(point.coords[0]), Bits(point.coords[1]), Bits(point.coords[2])};
  if (2 * (keys.size() + 1) > slots.size()) {
    // Grow and put every key in again.
    std::vector<int> grown(slots.empty() ? 16 : 2 * slots.size(), -1);
    for (size_t i = 0; i < keys.size(); ++i) {
      size_t at = PositionHash()(keys[i]) & (grown.size() - 1);
      while (grown[at] >= 0) at = (at + 1) & (grown.size() - 1);
      grown[at] = static_cast<int>(i);
    }
    slots.swap(grown);
  }
  const size_t mask = slots.size() - 1;
  size_t at = PositionHash()(key) & mask;
  for (; slots[at] >= 0; at = (at + 1) & mask) {
    if (keys[static_cast<size_t>(slots[at])] == key) {
      point.outputIndex = slots[at];
      return point.outputIndex;
    }
  }
  const int index = static_cast<int>(vertexIndices.size());
  for (int c = 0; c < vertexSize; ++c) vertices.push_back(static_cast<TESSreal>(point.coords[c]));
  vertexIndices.push_back(point.inputIndex);
  keys.push_back(key);
  slots[at] = index;
  point.outputIndex = index;
  return index;
}

namespace {

// GLU is C: nothing may unwind through it, so every callback catches and records the failure.
void GLAPIENTRY OnBegin(GLenum type, void* data) {
  auto* tess = static_cast<TESStesselator*>(data);
  tess->inTriangles = type == GL_TRIANGLES;
  if (!tess->inTriangles) tess->failed = true;  // the edge-flag callback should have prevented it
}

void GLAPIENTRY OnVertex(void* vertexData, void* data) {
  auto* tess = static_cast<TESStesselator*>(data);
  if (tess->failed || !tess->inTriangles) return;
  try {
    tess->elements.push_back(tess->OutputIndexOf(*static_cast<TessPoint*>(vertexData)));
  } catch (...) {
    tess->failed = true;
  }
}

void GLAPIENTRY OnEnd(void* data) { static_cast<TESStesselator*>(data)->inTriangles = false; }

// Registered only so that GLU emits independent triangles (no fans or strips).
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY OnCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data) {
  auto* tess = static_cast<TESStesselator*>(data);
  try {
    tess->combined.push_back({{coords[0], coords[1], coords[2]}, TESS_UNDEF, -1});
    *out = &tess->combined.back();
  } catch (...) {
    tess->failed = true;
    *out = nullptr;
  }
}

void GLAPIENTRY OnError(GLenum, void* data) { static_cast<TESStesselator*>(data)->failed = true; }

// GLU's tessellator is made once per thread with the callbacks set and kept for the thread's life:
// making one per run costs as much as tessellating a small outline. A run ends before the next
// starts on the same thread, so one suffices.
struct ThreadGlu {
  GLUtesselator* glu = nullptr;
  ~ThreadGlu() {
    if (glu != nullptr) gluDeleteTess(glu);
  }
};

GLUtesselator* ThreadGluTessellator() {
  thread_local ThreadGlu held;
  if (held.glu == nullptr) {
    held.glu = gluNewTess();
    if (held.glu == nullptr) return nullptr;
    using Callback = void(GLAPIENTRY*)();
    gluTessCallback(held.glu, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(OnBegin));
    gluTessCallback(held.glu, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(OnVertex));
    gluTessCallback(held.glu, GLU_TESS_END_DATA, reinterpret_cast<Callback>(OnEnd));
    gluTessCallback(held.glu, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(OnEdgeFlag));
    gluTessCallback(held.glu, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(OnCombine));
    gluTessCallback(held.glu, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(OnError));
  }
  return held.glu;
}

GLenum GluWindingRule(int rule) {
  switch (rule) {
    case TESS_WINDING_ODD: return GLU_TESS_WINDING_ODD;
    case TESS_WINDING_NONZERO: return GLU_TESS_WINDING_NONZERO;
    case TESS_WINDING_POSITIVE: return GLU_TESS_WINDING_POSITIVE;
    case TESS_WINDING_NEGATIVE: return GLU_TESS_WINDING_NEGATIVE;
    case TESS_WINDING_ABS_GEQ_TWO: return GLU_TESS_WINDING_ABS_GEQ_TWO;
    default: return 0;
  }
}

// The corners of output vertex i.
struct Corner {
  double x, y;
};

double Turn(const Corner& a, const Corner& b, const Corner& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Joins the triangles in elements (three indices each, counter-clockwise) greedily into convex
// polygons of at most polySize corners: a polygon grows across one of its edges by the unused
// triangle on the other side while both corners at the ends of that edge stay strictly convex.
// Triangles without area are left out (they would be no polygon). The result holds polySize
// indices per polygon, unused slots TESS_UNDEF.
bool MergeTriangles(std::vector<TESSindex>& elements, const std::vector<TESSreal>& vertices, int vertexSize,
                    int polySize, MergeScratch& scratch) {
  const size_t triangleCount = elements.size() / 3;
  auto corner = [&](TESSindex index) {
    const size_t at = static_cast<size_t>(index) * static_cast<size_t>(vertexSize);
    return Corner{vertices[at], vertices[at + 1]};
  };
  auto keyOf = [](TESSindex from, TESSindex to) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32) | static_cast<uint32_t>(to);
  };
  std::vector<MergeEdge>& edges = scratch.edges;
  std::vector<uint8_t>& used = scratch.used;
  edges.clear();
  used.assign(triangleCount, 0);
  edges.reserve(triangleCount * 3);
  for (size_t t = 0; t < triangleCount; ++t) {
    const TESSindex* tri = &elements[t * 3];
    if (!(Turn(corner(tri[0]), corner(tri[1]), corner(tri[2])) > 0.0)) {
      used[t] = 1;
      continue;
    }
    for (int k = 0; k < 3; ++k) edges.push_back({keyOf(tri[k], tri[(k + 1) % 3]), static_cast<uint32_t>(t)});
  }
  std::sort(edges.begin(), edges.end());
  auto across = [&](TESSindex from, TESSindex to) -> int64_t {
    const uint64_t key = keyOf(to, from);
    auto found = std::lower_bound(edges.begin(), edges.end(), MergeEdge{key, 0});
    for (; found != edges.end() && found->key == key; ++found) {
      if (!used[found->triangle]) return found->triangle;
    }
    return -1;
  };
  std::vector<TESSindex>& merged = scratch.merged;
  merged.clear();
  merged.reserve(triangleCount * static_cast<size_t>(polySize));
  TESSindex polygon[16];
  for (size_t t = 0; t < triangleCount; ++t) {
    if (used[t]) continue;
    used[t] = 1;
    int count = 3;
    for (int k = 0; k < 3; ++k) polygon[k] = elements[t * 3 + k];
    bool grew = true;
    while (grew && count < polySize) {
      grew = false;
      for (int i = 0; i < count && !grew; ++i) {
        const TESSindex a = polygon[i];
        const TESSindex b = polygon[(i + 1) % count];
        const int64_t other = across(a, b);
        if (other < 0) continue;
        const TESSindex* tri = &elements[static_cast<size_t>(other) * 3];
        TESSindex apex = tri[0];
        for (int k = 0; k < 3; ++k) {
          if (tri[k] != a && tri[k] != b) apex = tri[k];
        }
        const Corner before = corner(polygon[(i + count - 1) % count]);
        const Corner after = corner(polygon[(i + 2) % count]);
        const Corner ca = corner(a), cb = corner(b), cw = corner(apex);
        if (!(Turn(before, ca, cw) > 0.0) || !(Turn(cw, cb, after) > 0.0)) continue;
        for (int k = count; k > i + 1; --k) polygon[k] = polygon[k - 1];
        polygon[i + 1] = apex;
        ++count;
        used[static_cast<size_t>(other)] = 1;
        grew = true;
      }
    }
    for (int k = 0; k < polySize; ++k) merged.push_back(k < count ? polygon[k] : TESS_UNDEF);
  }
  elements.swap(merged);
  return true;
}

}  // namespace

namespace {

// The last tessellator deleted on a thread is kept, emptied, for the next one made there: a shape
// rebuilt every frame then tessellates without asking the heap for its arrays again.
struct SpareTessellator {
  TESStesselator* tess = nullptr;
  ~SpareTessellator() { delete tess; }
};
thread_local SpareTessellator gSpare;

}  // namespace

TESStesselator* tessNewTess(TESSalloc*) {
  if (TESStesselator* spare = gSpare.tess) {
    gSpare.tess = nullptr;
    return spare;
  }
  return new (std::nothrow) TESStesselator;
}

void tessDeleteTess(TESStesselator* tess) {
  if (tess == nullptr) return;
  if (gSpare.tess != nullptr) {
    delete tess;
    return;
  }
  tess->points.clear();
  tess->contours.clear();
  tess->combined.clear();
  tess->inputCount = 0;
  tess->ClearOutput();
  tess->polySize = 3;
  tess->failed = false;
  tess->inTriangles = false;
  gSpare.tess = tess;
}

void tessAddContour(TESStesselator* tess, int size, const void* pointer, int stride, int count) {
  if (tess == nullptr || pointer == nullptr || (size != 2 && size != 3) || count < 1 ||
      stride < size * static_cast<int>(sizeof(TESSreal))) {
    return;
  }
  try {
    const size_t first = tess->points.size();
    const size_t needed = first + static_cast<size_t>(count);
    if (tess->points.capacity() < needed) tess->points.reserve(std::max(needed, 2 * tess->points.capacity()));
    const auto* bytes = static_cast<const unsigned char*>(pointer);
    for (int i = 0; i < count; ++i) {
      TESSreal xyz[3] = {0, 0, 0};
      std::memcpy(xyz, bytes + static_cast<size_t>(i) * static_cast<size_t>(stride), sizeof(TESSreal) * size);
      // GLU only clamps huge coordinates; a NaN would reach its sweep unnoticed.
      if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) tess->failed = true;
      tess->points.push_back({{xyz[0], xyz[1], xyz[2]}, tess->inputCount + i, -1});
    }
    tess->inputCount += count;
    tess->contours.emplace_back(first, static_cast<size_t>(count));
  } catch (...) {
    tess->failed = true;
  }
}

int tessTesselate(TESStesselator* tess, int windingRule, int elementType, int polySize, int vertexSize,
                  const TESSreal* normal) {
  if (tess == nullptr) return 0;
  tess->ClearOutput();
  tess->vertexSize = vertexSize;
  const GLenum rule = GluWindingRule(windingRule);
  bool ok = !tess->failed && rule != 0 && elementType == TESS_POLYGONS && polySize >= 3 && polySize <= kMaxPolySize &&
            (vertexSize == 2 || vertexSize == 3);
  GLUtesselator* glu = ok ? ThreadGluTessellator() : nullptr;
  if (glu == nullptr) ok = false;
  if (ok) {
    gluTessProperty(glu, GLU_TESS_WINDING_RULE, rule);
    if (normal != nullptr) {
      gluTessNormal(glu, normal[0], normal[1], normal[2]);
    } else {
      gluTessNormal(glu, 0.0, 0.0, 1.0);
    }
    gluTessBeginPolygon(glu, tess);
    try {
      tess->ReserveOutput(tess->points.size());
    } catch (...) {
      tess->failed = true;
    }
    for (const auto& [first, count] : tess->contours) {
      if (count < 3) continue;
      gluTessBeginContour(glu);
      for (size_t i = first; i < first + count; ++i) gluTessVertex(glu, tess->points[i].coords, &tess->points[i]);
      gluTessEndContour(glu);
    }
    gluTessEndPolygon(glu);
    ok = !tess->failed && tess->elements.size() % 3 == 0;
    if (ok && polySize > 3) {
      try {
        ok = MergeTriangles(tess->elements, tess->vertices, vertexSize, polySize, tess->merge);
      } catch (...) {
        ok = false;
      }
    }
  }
  tess->polySize = ok ? polySize : 3;
  tess->contours.clear();
  tess->points.clear();
  tess->combined.clear();
  tess->inputCount = 0;
  tess->failed = false;
  if (!ok) tess->ClearOutput();
  return ok ? 1 : 0;
}

int tessGetVertexCount(TESStesselator* tess) {
  return tess != nullptr ? static_cast<int>(tess->vertexIndices.size()) : 0;
}
const TESSreal* tessGetVertices(TESStesselator* tess) { return tess != nullptr ? tess->vertices.data() : nullptr; }
const TESSindex* tessGetVertexIndices(TESStesselator* tess) {
  return tess != nullptr ? tess->vertexIndices.data() : nullptr;
}
int tessGetElementCount(TESStesselator* tess) {
  return tess != nullptr ? static_cast<int>(tess->elements.size() / static_cast<size_t>(tess->polySize)) : 0;
}
const TESSindex* tessGetElements(TESStesselator* tess) { return tess != nullptr ? tess->elements.data() : nullptr; }
