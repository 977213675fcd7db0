// The clean-up of a carved polygon set: thin polygons collapsed, repeated vertices dropped, vertices
// renumbered by first use and the neighbour links rebuilt from shared edges.
#include "navigation/carving/carved_polygon_set.h"
#include "navigation/carving/carving_constants.h"
#include "navigation/core/navigation_geometry.h"

namespace {

constexpr uint16_t kNoPolygon = 0xFFFFu;

// An edge entered by the polygon that walks it from the smaller to the larger vertex number; the
// other side is filled in when a polygon walking it backwards is met.
struct PolygonEdge {
  uint16_t vertex0;  // smaller
  uint16_t vertex1;  // larger
  uint16_t polygon;
  uint16_t otherPolygon;
  uint16_t slot;
  uint16_t otherSlot;
};

}  // namespace

// Collapsing can leave repeated numbers and orphaned vertices, and links are matched by final
// vertex numbers, so the four steps depend on this order. False means memory ran out.
bool CarvedPolygonSet::Cleanup() {
  if (tooLarge_ || polygons.size > kCarvingMaxPolygons) return true;  // never written
  CollapseDegeneratePolygons();
  RemoveRepeatedVertices();
  return CompactVertices() && BuildPolygonNeighbours();
}

// The last polygon moves into slot k, so a caller's loop must look at k again instead of
// advancing.
void CarvedPolygonSet::RemovePolygon(int32_t k) {
  polygons.SwapRemove(k);
  sources.SwapRemove(k);
}

// Renames in the whole set, so that polygons around a collapsed edge stay joined; the old vertex
// remains unused until CompactVertices.
void CarvedPolygonSet::ReplaceVertexNumber(uint16_t from, uint16_t to) {
  for (CarvedPolygon& polygon : polygons)
    for (int32_t k = 0; k < polygon.vertexCount; ++k)
      if (polygon.vertices[k] == from) polygon.vertices[k] = to;
}

// Folds the edges no longer than the tolerance, shortest first, then drops the polygon. With
// tolerance 0.1 and squared edge lengths 0.0001, 4 and 4, the first edge is within 0.01: its start
// is renamed to its end, two entries remain, and the neighbours along the two long edges now meet.
void CarvedPolygonSet::CollapsePolygon(int32_t k) {
  const CarvedPolygon& polygon = polygons[k];
  uint16_t numbers[kNavigationMaxPolygonVertices];
  float lengths[kNavigationMaxPolygonVertices];
  int32_t n = polygon.vertexCount;
  for (int32_t i = 0; i < n; ++i) {
    numbers[i] = polygon.vertices[i];
    const Float3 d = vertices[polygon.vertices[(i + 1) % n]] - vertices[polygon.vertices[i]];
    lengths[i] = Dot(d, d);
  }
  while (n >= 3) {
    int32_t shortest = 0;
    for (int32_t i = 1; i < n; ++i)
      if (lengths[i] < lengths[shortest]) shortest = i;
    if (lengths[shortest] > tolerance_ * tolerance_) break;
    const uint16_t from = numbers[shortest], to = numbers[(shortest + 1) % n];
    if (from != to) ReplaceVertexNumber(from, to);
    for (int32_t i = shortest; i + 1 < n; ++i) {
      numbers[i] = numbers[i + 1];
      lengths[i] = lengths[i + 1];
    }
    --n;
  }
  RemovePolygon(k);
}

void CarvedPolygonSet::CollapseDegeneratePolygons() {
  int32_t k = 0;
  while (k < polygons.size) {
    const CarvedPolygon& polygon = polygons[k];
    int32_t indices[kNavigationMaxPolygonVertices];
    for (int32_t i = 0; i < polygon.vertexCount; ++i) indices[i] = polygon.vertices[i];
    if (IsPolygonThin2D(&vertices.data[0].x, indices, polygon.vertexCount, tolerance_)) {
      CollapsePolygon(k);
    } else {
      ++k;
    }
  }
}

// Closes up adjacent equal numbers: 5, 7, 7, 9 becomes 5, 7, 9. In 4, 8, 9, 4 the pair spans the
// end, so the first entry goes and 8, 9, 4 remains.
void CarvedPolygonSet::RemoveRepeatedVertices() {
  int32_t k = 0;
  while (k < polygons.size) {
    CarvedPolygon& polygon = polygons[k];
    int32_t i = 0;
    while (i < polygon.vertexCount && polygon.vertexCount > 1) {
      const int32_t next = (i + 1) % polygon.vertexCount;
      if (polygon.vertices[i] != polygon.vertices[next]) {
        ++i;
        continue;
      }
      for (int32_t j = next; j + 1 < polygon.vertexCount; ++j) polygon.vertices[j] = polygon.vertices[j + 1];
      --polygon.vertexCount;
      // Dropping the first moves this vertex to the end, where it meets the new first.
      if (next == 0) i = polygon.vertexCount - 1;
    }
    if (polygon.vertexCount < 3) {
      RemovePolygon(k);
    } else {
      ++k;
    }
  }
}

// Numbers vertices in the order polygons first use them: 7, 3, 9 and 3, 7, 5 become 0, 1, 2 and 1,
// 0, 3. When memory runs out the set is left as it was.
bool CarvedPolygonSet::CompactVertices() {
  CarvingArray<int32_t> remap;
  CarvingArray<Float3> kept;
  if (!remap.Resize(vertices.size) || !kept.Reserve(vertices.size)) {
    remap.Free();
    kept.Free();
    return false;
  }
  for (int32_t& r : remap) r = -1;
  for (CarvedPolygon& polygon : polygons)
    for (int32_t k = 0; k < polygon.vertexCount; ++k) {
      int32_t& r = remap[polygon.vertices[k]];
      if (r == -1) {
        r = kept.size;
        kept.Push(vertices[polygon.vertices[k]]);
      }
      polygon.vertices[k] = static_cast<uint16_t>(r);
    }
  vertices.Free();
  vertices = kept;
  remap.Free();
  // The weld grid indexed the old numbering; nothing welds after the clean-up.
  weld_.Reset();
  return true;
}

// Relies on polygons winding the same way, so that a shared edge runs up in one and down in the
// other. If polygon 0 has 2 to 5 in slot 1 and polygon 3 has 5 to 2 in slot 0, polygon 0 gets 4 in
// slot 1 and polygon 3 gets 1 in slot 0.
bool CarvedPolygonSet::BuildPolygonNeighbours() {
  CarvingArray<PolygonEdge> edges;
  CarvingArray<int32_t> firstEdge, nextEdge;
  int32_t edgeCount = 0;
  for (const CarvedPolygon& polygon : polygons) edgeCount += polygon.vertexCount;
  auto finish = [&](bool result) {
    edges.Free();
    firstEdge.Free();
    nextEdge.Free();
    return result;
  };
  if (!edges.Reserve(edgeCount) || !nextEdge.Reserve(edgeCount) || !firstEdge.Resize(vertices.size))
    return finish(false);
  for (int32_t& e : firstEdge) e = -1;
  for (int32_t p = 0; p < polygons.size; ++p) {
    CarvedPolygon& polygon = polygons[p];
    for (int32_t k = 0; k < polygon.vertexCount; ++k) {
      polygon.neighbours[k] = 0;
      const uint16_t a = polygon.vertices[k], b = polygon.vertices[(k + 1) % polygon.vertexCount];
      if (a >= b) continue;
      edges.Push(PolygonEdge{a, b, static_cast<uint16_t>(p), kNoPolygon, static_cast<uint16_t>(k), 0});
      nextEdge.Push(firstEdge[a]);
      firstEdge[a] = edges.size - 1;
    }
  }
  // A separate pass, since the upward side of an edge may belong to a later polygon.
  for (int32_t p = 0; p < polygons.size; ++p) {
    const CarvedPolygon& polygon = polygons[p];
    for (int32_t k = 0; k < polygon.vertexCount; ++k) {
      const uint16_t a = polygon.vertices[k], b = polygon.vertices[(k + 1) % polygon.vertexCount];
      if (b >= a) continue;
      for (int32_t e = firstEdge[b]; e != -1; e = nextEdge[e]) {
        PolygonEdge& edge = edges[e];
        if (edge.vertex1 != a) continue;
        edge.otherPolygon = static_cast<uint16_t>(p);
        edge.otherSlot = static_cast<uint16_t>(k);
        break;
      }
    }
  }
  for (const PolygonEdge& edge : edges) {
    if (edge.otherPolygon == kNoPolygon) continue;
    polygons[edge.polygon].neighbours[edge.slot] = static_cast<uint16_t>(edge.otherPolygon + 1);
    polygons[edge.otherPolygon].neighbours[edge.otherSlot] = static_cast<uint16_t>(edge.polygon + 1);
  }
  return finish(true);
}
