// Arbitrary bytes read as a stored polygon and edge collider (classes 60, 68) by the binary,
// byte-swapping and named readers, then repaired as after a load: every point is finite, the
// component writes itself again, and small outlines go through the decomposition.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/math/matrix44.h"
#include "physics2d/colliders/edge_collision_2d.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/engine/shapes.h"
#include "physics2d/tests/module/physics2d_fuzz_start.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// Outlines up to this many points in all are decomposed (larger ones only cost time).
constexpr size_t kDecomposedPoints = 64;

bool Finite(const Float2& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartPhysics2DFuzzing()) std::abort();
  ReadInEveryForm<PolygonCollision2D>(data, size, "PolygonCollision2D", [](PolygonCollision2D& polygon) {
    polygon.ValidateSettings();
    size_t points = 0;
    for (size_t p = 0; p < polygon.paths.GetPathCount(); ++p) {
      for (const Float2& point : polygon.paths.GetPath(p)) {
        if (!Finite(point)) std::abort();
      }
      points += polygon.paths.GetPath(p).size();
    }
    if (!WritesBinaryAgain(polygon)) std::abort();
    if (points > kDecomposedPoints) return;
    Matrix44 identity;
    identity.SetIdentity();
    DynamicArray<const Shape2D*> shapes;
    PolygonShape2D* block = polygon.Decompose(identity, shapes);
    for (const Shape2D* shape : shapes) {
      const auto* piece = static_cast<const PolygonShape2D*>(shape);
      if (piece->vertexCount < 3 || piece->vertexCount > kPolygonMaxVertices2D) std::abort();
    }
    PolygonCollision2D::FreePieces(block, shapes.size);
    shapes.FreeStorage();
    if (polygon.shapeBuildState > kShapeBuildDroppedPieces2D) std::abort();
  });
  ReadInEveryForm<EdgeCollision2D>(data, size, "EdgeCollision2D", [](EdgeCollision2D& edge) {
    edge.ValidateSettings();
    for (const Float2& point : edge.points) {
      if (!Finite(point)) std::abort();
    }
    if (!WritesBinaryAgain(edge)) std::abort();
  });
  return 0;
}
