// The polygon collider's decomposition of concave outlines with holes (a toothed ring around a
// toothed hole, 50, 500 and 5,000 points in all) into convex pieces of at most eight corners, the
// merge of the tessellated triangles included. The peer is GLU's tessellator triangulating the same
// contours under the odd rule (gluTessBeginPolygon ... gluTessEndPolygon) with the triangles
// collected in a plain vector.
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_support.h"
#include "bench/physics2d_bench_scene.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/engine/shapes.h"

namespace {

// A closed toothed outline of count points around the origin: radius r, teeth of depth d.
std::vector<Float2> Toothed(int count, float r, float d, bool clockwise) {
  // The parity of i picks tooth or notch, so count must be even for the teeth to alternate across
  // the closing edge. The benchmark's sizes give 40 and 10, 400 and 100, 4,000 and 1,000 points.
  std::vector<Float2> points;
  for (int i = 0; i < count; ++i) {
    // Clockwise runs the angle down from a full turn instead of up from zero; the closing point is
    // not repeated, since both consumers take closed contours.
    const float angle = 6.2831853f * static_cast<float>(clockwise ? count - i : i) / static_cast<float>(count);
    const float radius = (i % 2 == 0) ? r : r - d;
    points.push_back(Float2{radius * std::cos(angle), radius * std::sin(angle)});
  }
  return points;
}

struct Outline {
  std::vector<Float2> outer;
  std::vector<Float2> inner;
};

Outline MakeOutline(int points) {
  // 50 points split into 40 outer and 10 inner. The outer notches reach in to radius 9.4 and the
  // inner teeth out to 5, so the two outlines never cross.
  const int outer = points * 4 / 5, inner = points - outer;
  return Outline{Toothed(outer, 10.0f, 0.6f, false), Toothed(inner, 5.0f, 0.4f, true)};
}

// Holds pointers, not copies: triangles points into coords or at the vertices owned by combined,
// three entries per triangle.
struct PeerResult {
  std::vector<GLdouble> coords;
  std::vector<GLdouble*> combined;
  std::vector<const GLdouble*> triangles;
};

void GLAPIENTRY PeerVertex(void* vertex, void* data) {
  static_cast<PeerResult*>(data)->triangles.push_back(static_cast<const GLdouble*>(vertex));
}
// GLU calls this when it needs a vertex that is not in the input. The new vertex must stay alive
// until gluTessEndPolygon returns, so combined owns it until PeerTriangulate deletes it.
void GLAPIENTRY PeerCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
  auto* result = static_cast<PeerResult*>(data);
  auto* made = new GLdouble[3]{coords[0], coords[1], coords[2]};
  result->combined.push_back(made);
  *out = made;
}
// Does nothing, but having an edge flag callback registered makes GLU emit separate triangles
// only, no fans or strips. The count divided by 3 relies on that, and PeerBegin can ignore the
// primitive type.
void GLAPIENTRY PeerEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY PeerBegin(GLenum, void*) {}
void GLAPIENTRY PeerEnd(void*) {}

size_t PeerTriangulate(GLUtesselator* glu, const Outline& outline, PeerResult& result) {
  result.coords.clear();
  result.triangles.clear();
  // Fill coords completely before passing any address to GLU: a later insert could reallocate the
  // vector and leave the tessellator with dangling pointers.
  for (const auto* path : {&outline.outer, &outline.inner}) {
    for (const Float2& p : *path) result.coords.insert(result.coords.end(), {p.x, p.y, 0.0});
  }
  gluTessBeginPolygon(glu, &result);
  // Runs on across both contours: with 40 outer points the inner contour starts at coords[120].
  size_t at = 0;
  for (const auto* path : {&outline.outer, &outline.inner}) {
    gluTessBeginContour(glu);
    for (size_t i = 0; i < path->size(); ++i, at += 3) gluTessVertex(glu, &result.coords[at], &result.coords[at]);
    gluTessEndContour(glu);
  }
  gluTessEndPolygon(glu);
  // Triangles may still refer to these vertices, so after this only its size may be used.
  for (GLdouble* made : result.combined) delete[] made;
  result.combined.clear();
  return result.triangles.size() / 3;
}

void BM_DecomposeOutlineWithHole(benchmark::State& state) {
  const Outline outline = MakeOutline(static_cast<int>(state.range(0)));
  Entity* entity = NewActiveBenchEntity2D("polygon");
  auto* polygon = static_cast<PolygonCollision2D*>(AddNewComponentOfClass(entity, kClassIdPolygonCollision2D));
  polygon->paths.SetPathCount(2);
  polygon->paths.SetPath(0, outline.outer.data(), outline.outer.size());
  polygon->paths.SetPath(1, outline.inner.data(), outline.inner.size());
  Matrix44 identity;
  identity.SetIdentity();

  GLUtesselator* glu = gluNewTess();
  using Callback = void(GLAPIENTRY*)();
  gluTessCallback(glu, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(PeerBegin));
  gluTessCallback(glu, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(PeerVertex));
  gluTessCallback(glu, GLU_TESS_END_DATA, reinterpret_cast<Callback>(PeerEnd));
  gluTessCallback(glu, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(PeerEdgeFlag));
  gluTessCallback(glu, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(PeerCombine));
  // A point in the ring lies inside one contour and is filled; a point in the hole lies inside two
  // and is not.
  gluTessProperty(glu, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  gluTessNormal(glu, 0.0, 0.0, 1.0);
  PeerResult peer;

  // Both cover the ring between the outlines: the pieces are convex and at most eight corners.
  DynamicArray<const Shape2D*> shapes;
  PolygonShape2D* block = polygon->Decompose(identity, shapes);
  const size_t pieces = shapes.size;
  bool sound = block != nullptr && pieces > 0;
  for (const Shape2D* shape : shapes) {
    sound = sound && static_cast<const PolygonShape2D*>(shape)->vertexCount <= kPolygonMaxVertices2D;
  }
  PolygonCollision2D::FreePieces(block, shapes.size);
  // Merging can only lower the number of pieces, so fewer triangles than pieces means the two
  // sides did not cover the same area. This untimed call also grows the peer's vectors, whose
  // capacity the timed calls reuse.
  if (!sound || PeerTriangulate(glu, outline, peer) < pieces) {
    shapes.FreeStorage();
    gluDeleteTess(glu);
    state.SkipWithError("the decomposition made no sound pieces");
    return;
  }
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] {
      PolygonShape2D* made = polygon->Decompose(identity, shapes);
      PolygonCollision2D::FreePieces(made, shapes.size);
    });
    times.peer += TimeNanoseconds([&] { benchmark::DoNotOptimize(PeerTriangulate(glu, outline, peer)); });
  }
  times.Report(state, "glu", 1.0);
  state.counters["pieces"] = static_cast<double>(pieces);
  shapes.FreeStorage();
  gluDeleteTess(glu);
}
BENCHMARK(BM_DecomposeOutlineWithHole)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunPhysics2DBenchmarks(argc, argv); }
