/*
 * Moves point lists between script arrays and the edge and polygon colliders. Reading builds a new
 * managed array by raw memory copy; writing first copies the managed array into a native
 * temporary, hands that to the collider and then frees it. Polygon setters edit the path list and
 * then commit it, so an edited list takes effect only through CommitPaths.
 */
#include "physics2d/colliders/collider_point_arrays_2d.h"

#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "foundation/reporting/report.h"
#include "physics2d/colliders/edge_collision_2d.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/contacts/collision_script_object_2d.h"
#include "physics2d/queries/query_objects_2d.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"

namespace {

// The element class comes from the bindings cache, so without that cache the result is null and no
// array is made. A count of 0 gives a valid empty array, not null.
ManagedObject* NewPointArray(const Float2* points, size_t count) {
  const Physics2DScriptClassCache* classes = GetPhysics2DBindingsClassCache();
  if (classes == nullptr || classes->float2Class == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(classes->float2Class, sizeof(Float2), count);
  if (array == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the points of a 2D collider");
    return nullptr;
  }
  // An empty array has no element 0 whose address could be taken, and points may be null here, as
  // PolygonPathToScript2D passes it.
  if (count > 0) {
    std::memcpy(gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(Float2), 0), points, count * sizeof(Float2));
  }
  return array;
}

// The array's points copied out (none for a null array).
void CopyPoints(ManagedObject* array, DynamicArray<Float2>& out) {
  out.tag = kMemoryTagCastCandidates2D;
  // A null array counts as length 0, so a script's null and its empty array take the same way out,
  // with nothing copied.
  const uintptr_t count = array != nullptr ? GetManagedArrayLength(array) : 0;
  if (count == 0) return;
  if (!ResizeArrayElements(out, count, kMemoryTagCastCandidates2D)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the points given to a 2D collider");
    return;
  }
  std::memcpy(out.data, gScriptRuntimeApi.RuntimeArrayElementAddress(array, sizeof(Float2), 0), count * sizeof(Float2));
}

}  // namespace

ManagedObject* EdgePointsToScript2D(const EdgeCollision2D& edge) { return NewPointArray(edge.points.data, edge.points.size); }

bool SetEdgePointsFromScript2D(EdgeCollision2D& edge, ManagedObject* points) {
  DynamicArray<Float2> copy;
  CopyPoints(points, copy);
  // The size test comes first, so SetPoints is not called with one point or none. A refusal by
  // SetPoints itself ends in the same report and a false result.
  const bool set = copy.size >= 2 && edge.SetPoints(copy.data, static_cast<int32_t>(copy.size));
  if (!set) ENGINE_REPORT(kReportError, "A 2D edge collider needs at least two points; its points are kept");
  copy.FreeStorage();
  return set;
}

ManagedObject* PolygonPathToScript2D(const PolygonCollision2D& polygon, int32_t index) {
  // GetPaths is reached through a const_cast; the list is only read here, and must stay so because
  // the caller passed a const polygon.
  const PolygonPathList& paths = const_cast<PolygonCollision2D&>(polygon).GetPaths();
  if (index < 0 || static_cast<size_t>(index) >= paths.GetPathCount()) return NewPointArray(nullptr, 0);
  const std::vector<Float2>& path = paths.GetPath(static_cast<size_t>(index));
  return NewPointArray(path.data(), path.size());
}

void SetPolygonPathFromScript2D(PolygonCollision2D& polygon, int32_t index, ManagedObject* points) {
  DynamicArray<Float2> copy;
  CopyPoints(points, copy);
  // The commit depends on SetPath accepting the index and points; after a refusal no commit is
  // made.
  if (polygon.GetPaths().SetPath(index, copy.data, copy.size)) polygon.CommitPaths();
  copy.FreeStorage();
}

void SetPolygonPointsFromScript2D(PolygonCollision2D& polygon, ManagedObject* points) {
  DynamicArray<Float2> copy;
  CopyPoints(points, copy);
  polygon.GetPaths().SetSinglePath(copy.data, copy.size);
  polygon.CommitPaths();
  copy.FreeStorage();
}

void SetPolygonPathCountFromScript2D(PolygonCollision2D& polygon, int32_t count) {
  // A negative count is treated as 0: without the test, -1 cast to size_t would ask for a huge
  // number of paths.
  polygon.GetPaths().SetPathCount(count > 0 ? static_cast<size_t>(count) : 0);
  polygon.CommitPaths();
}

int32_t CountPolygonPoints2D(const PolygonCollision2D& polygon) {
  const PolygonPathList& paths = const_cast<PolygonCollision2D&>(polygon).GetPaths();
  size_t total = 0;
  for (size_t i = 0; i < paths.GetPathCount(); ++i) total += paths.GetPath(i).size();
  return static_cast<int32_t>(total);
}
