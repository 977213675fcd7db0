// Arbitrary bytes as a tile blob (as they are, after the two byte-order swaps, and with a fitting
// header) into a mesh that already holds a valid neighbour, then box queries, point links and
// removal, and every query of a query object over the polygons found. Nothing may crash, hang, leak or
// read outside the blob.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "navigation/core/navigation_mesh.h"
#include "navigation/core/navigation_query.h"
#include "navigation/tests/core/navigation_test_tiles.h"

namespace {

// Every query from one polygon, towards another polygon of the same box.
void Query(NavigationQuery& query, NavigationPolygonRef polygon, NavigationPolygonRef other) {
  PolygonFilter filter{};
  for (float& cost : filter.AreaCost) cost = 1.0f;
  filter.IncludeMask = ~0u;
  const float a[3] = {3, 0, 3}, b[3] = {13, 0, 5};
  float point[3 * 8], height, distance, normal[3];
  NavigationPolygonRef refs[8], parents[8];
  uint8_t flags[8];
  int32_t count = 0;
  query.NearestPointOnPolygon(polygon, a, point);
  query.SamplePolygonHeight(polygon, b, &height);
  query.GetCrossingPoints(polygon, other, point, point + 3);
  query.CollectPolygonWalls(polygon, filter, point, refs, &count, 4);
  query.MeasureDistanceToWall(polygon, a, filter, &distance, point, normal, nullptr);
  NavigationRaycastHit hit;
  query.CastRay(polygon, a, b, filter, &hit, refs, &count, 8);
  query.SlideAlongSurface(polygon, a, b, filter, point, refs, &count, 8);
  query.CollectNearbyPolygons(polygon, a, 6.0f, filter, refs, parents, &count, 8);
  if (NavigationInProgress(query.BeginPathSearch(polygon, other, a, b, &filter))) query.ContinuePathSearch(256, nullptr);
  query.FinishPathSearch(&count);
  if (NavigationSucceeded(query.GetSlicedPath(refs, &count, 8)) && count > 0)
    query.ExtractPathCorners(a, b, refs, count, point, flags, parents, &count, 8);
}

void Exercise(NavigationMesh& mesh, NavigationTileBlob& blob, int32_t surfaceId) {
  NavigationPolygonRef ref = 0;
  const NavigationStatus status = mesh.AddTile(blob.data(), blob.size(), 0, surfaceId, &ref);
  // A refused tile leaves the mesh as every input starts it, with only the neighbour: the box
  // queries over it would repeat the same work for most inputs, so they run when the tile went in.
  const bool added = NavigationSucceeded(status);
  // Queries around the neighbour and the new tile (small boxes: hostile tile positions may lie far
  // apart, and a box spanning them would walk every grid position between).
  const float centres[][3] = {{4, 0, 4}, {12, 0, 4}, {-4, 0, -4}, {8, 0, 8}};
  const float half[3] = {6, 4, 6};
  for (const float* centre : centres) {
    if (!added) break;
    RecordingPolyVisitor visitor;
    mesh.CollectPolygonsInBox(centre, half, visitor);
    for (NavigationPolygonRef polygon : visitor.refs) {
      float verts[18];
      NavigationPolygonRef neighbours[6 * 4];
      mesh.GetPolyVerticesAndNeighbours(polygon, verts, neighbours, 4);
      (void)NavigationLinksOf(mesh, polygon);
    }
    NavigationQuery* query = NavigationQuery::Create(&mesh, 64);
    if (query != nullptr && !visitor.refs.empty()) {
      // The first and the last polygon of each box, each towards the first: a hostile tile may hold
      // thousands, and every query from a polygon walks the tile around it, so more starts per box
      // repeat the same walks at the cost of most of the run.
      const size_t last = visitor.refs.size() - 1;
      Query(*query, visitor.refs[0], visitor.refs[0]);
      if (last != 0) Query(*query, visitor.refs[last], visitor.refs[0]);
    }
    NavigationQuery::Delete(query);
  }
  const float start[3] = {1, 0, 1}, end[3] = {9, 0, 3};
  NavigationPointLinkParams params = PointLinkBetween(start, end, 0.0f, 0.0f);
  params.Bidirectional = 1;
  const NavigationPolygonRef link = mesh.AddPointLink(params);
  if (NavigationFailed(status)) return;
  mesh.RemoveTile(ref, nullptr, nullptr);
  if (link != 0) mesh.RemovePointLink(link);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CountingNavigationHooks hooks;
  if (size > (1u << 20)) return 0;
  NavigationMesh* mesh = NavigationMesh::Create();
  if (mesh == nullptr) return 0;
  NavigationMeshSettings settings = NavigationTestMeshSettings(8.0f);
  mesh->Init(settings);
  NavigationTileBlob neighbour = NavigationSquareGridTile(0, 0, 8.0f, 2, true);
  mesh->AddTile(neighbour.data(), neighbour.size(), 0, 0, nullptr);

  NavigationTileBlob blob(size);
  if (size > 0) std::memcpy(blob.data(), data, size);
  Exercise(*mesh, blob, 0);
  // The swapped forms: reversed to native (header first), and native to reversed and back.
  if (size >= sizeof(NavigationTileHeader)) {
    NavigationTileBlob swapped(size);
    std::memcpy(swapped.data(), data, size);
    if (SwapNavigationTileHeader(swapped.data())) {
      SwapNavigationTileData(swapped.data(), size);
      Exercise(*mesh, swapped, 1);
    }
    NavigationTileBlob round(size);
    std::memcpy(round.data(), data, size);
    if (SwapNavigationTileData(round.data(), size) && SwapNavigationTileHeader(round.data()) &&
        SwapNavigationTileHeader(round.data()) && SwapNavigationTileData(round.data(), size)) {
      if (std::memcmp(round.data(), data, size) != 0) std::abort();
    }
  }
  // Most arbitrary bytes stop at the magic, version or size check; the same bytes with a native
  // header prefix and the size their counts give reach the validation and the linking behind them.
  if (size >= sizeof(NavigationTileHeader)) {
    NavigationTileHeader header;
    std::memcpy(&header, data, sizeof(header));
    header.Magic = kNavigationTileMagic;
    header.Version = kNavigationTileVersion;
    const NavigationTileLayout layout = ComputeNavigationTileLayout(header);
    if (layout.Valid && layout.TotalSize <= (1u << 20)) {
      NavigationTileBlob fitted(static_cast<size_t>(layout.TotalSize));
      std::memcpy(fitted.data(), data, size < layout.TotalSize ? size : static_cast<size_t>(layout.TotalSize));
      fitted.header() = header;
      Exercise(*mesh, fitted, 0);
    }
  }
  NavigationMesh::Delete(mesh);
  if (CountingNavigationHooks::LiveBlocks() != 0) std::abort();
  return 0;
}
