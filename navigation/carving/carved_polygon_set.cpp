/*
 * Holds a tile's polygons and vertices and subtracts obstacle footprints from them. Loading copies
 * the baked tile with its numbering intact; cutting then replaces a polygon that a footprint
 * reaches with pieces appended at the end, whose corners go through the weld grid so that
 * adjoining pieces share vertex numbers. The source list runs parallel to the polygons and leads a
 * piece back to its baked polygon. The set must be initialised before loading and destroyed by its
 * user, also after a failure.
 */
#include "navigation/carving/carved_polygon_set.h"

#include "navigation/carving/carving_constants.h"

bool CarvedPolygonSet::Init(float tolerance) {
  tolerance_ = tolerance;
  tooLarge_ = false;
  return weld_.Init(kVertexWeldHash, tolerance);
}

void CarvedPolygonSet::Destroy() {
  polygons.Free();
  vertices.Free();
  sources.Free();
  weld_.Destroy();
}

// Adds without looking for an equal vertex, and takes the vertex back if the grid cannot link it.
int32_t CarvedPolygonSet::AddVertex(const Float3& p) {
  if (!vertices.Push(p)) return -1;
  if (!weld_.Link(vertices, vertices.size - 1)) {
    --vertices.size;
    return -1;
  }
  return vertices.size - 1;
}

int32_t CarvedPolygonSet::WeldVertex(const Float3& p) {
  const int32_t found = weld_.Find(vertices, p);
  return found != -1 ? found : AddVertex(p);
}

// The count may be at most kNavigationMaxPolygonVertices, the room a polygon has.
bool CarvedPolygonSet::AddPolygon(const int32_t* vertexNumbers, int32_t count, uint8_t pieceFlag, int32_t source) {
  CarvedPolygon polygon{};
  polygon.vertexCount = static_cast<uint8_t>(count);
  polygon.pieceFlag = pieceFlag;
  for (int32_t k = 0; k < count; ++k) {
    // A number beyond 16 bits is never stored wrapped: the set is marked and will not be written.
    if (vertexNumbers[k] > kCarvingMaxVertices) tooLarge_ = true;
    polygon.vertices[k] = static_cast<uint16_t>(vertexNumbers[k] > kCarvingMaxVertices ? 0 : vertexNumbers[k]);
  }
  if (!polygons.Push(polygon)) return false;
  // Taken back so that polygons and sources stay the same length.
  if (!sources.Push(source)) {
    --polygons.size;
    return false;
  }
  return true;
}

bool LoadTileIntoSet(const Float3& centre, const TileBlobView& tile, CarvedPolygonSet& set) {
  const NavigationTileHeader& header = *tile.header;
  if (!set.polygons.Reserve(header.PolygonCount) || !set.sources.Reserve(header.PolygonCount) ||
      !set.vertices.Reserve(header.VertexCount))
    return false;
  for (int32_t v = 0; v < header.VertexCount; ++v) {
    const float* p = tile.vertices + 3 * v;
    // Unwelded, so vertex v keeps its number v and the baked polygons' numbers can be used as they
    // are.
    if (set.AddVertex(Float3{p[0], p[1], p[2]} - centre) == -1) return false;
  }
  for (int32_t i = 0; i < header.PolygonCount; ++i) {
    const NavigationPolygon& polygon = tile.polygons[i];
    int32_t numbers[kNavigationMaxPolygonVertices];
    for (int32_t k = 0; k < polygon.VertexCount; ++k) numbers[k] = polygon.Vertices[k];
    if (!set.AddPolygon(numbers, polygon.VertexCount, 0, i)) return false;
  }
  return true;
}

// Cut polygons are gathered at the front: if only polygon 2 of 4 is cut, polygon 0 is copied over
// it and slot 0 is removed afterwards. Pieces land from slot 4 on, beyond n, so this footprint
// does not meet them again but the next one does.
bool CarvedPolygonSet::CarveFootprints(const ObstacleFootprintList& footprints, bool& cut) {
  cut = false;
  CarvingArray<Float3> points, scratchPoints;
  CarvingArray<uint8_t> codes, scratchCodes;
  CarvingArray<CarvedPiece> pieces;
  auto finish = [&](bool result) {
    points.Free();
    scratchPoints.Free();
    codes.Free();
    scratchCodes.Free();
    pieces.Free();
    return result;
  };
  for (const ObstacleFootprint& footprint : footprints) {
    if (footprint.polygons.size == 0) continue;
    const int32_t n = polygons.size;
    int32_t dead = 0;
    for (int32_t i = 0; i < n; ++i) {
      bool listed = false;
      // Footprints list baked polygon numbers, so pieces of earlier cuts are found through their
      // source.
      for (int32_t p : footprint.polygons) listed = listed || p == sources[i];
      if (!listed) continue;
      const CarvedPolygon polygon = polygons[i];
      Float3 original[kNavigationMaxPolygonVertices];
      points.Clear();
      if (!points.Reserve(polygon.vertexCount)) return finish(false);
      for (int32_t k = 0; k < polygon.vertexCount; ++k) {
        original[k] = vertices[polygon.vertices[k]];
        points.Push(original[k]);
      }
      if (!ClipPolygonByFootprint(points, codes, footprint.planes.data, footprint.planes.size, tolerance_))
        return finish(false);
      if (points.size == 0) continue;
      cut = true;
      pieces.Clear();
      if (!FillRemainder(pieces, original, polygon.vertexCount, points, codes, footprint.planes.data, tolerance_))
        return finish(false);
      MergePieces(pieces);
      // Read before slot i is overwritten.
      const int32_t source = sources[i];
      if (i != dead) {
        polygons[i] = polygons[dead];
        sources[i] = sources[dead];
      }
      ++dead;
      for (const CarvedPiece& piece : pieces) {
        int32_t numbers[kNavigationMaxPolygonVertices];
        for (int32_t k = 0; k < piece.count; ++k) {
          numbers[k] = WeldVertex(piece.points[k]);
          if (numbers[k] == -1) return finish(false);
        }
        if (!AddPolygon(numbers, piece.count, 1, source)) return finish(false);
      }
    }
    polygons.RemoveFront(dead);
    sources.RemoveFront(dead);
  }
  return finish(true);
}
