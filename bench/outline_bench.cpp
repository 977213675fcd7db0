// Outline triangulation against GLU's tessellator called directly on the same contour, and the
// scaling of outline reduction with the outline's size (the 8,000-vertex case against 2,000).
#include <GL/glu.h>

#include <array>
#include <cmath>
#include <deque>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "render/geometry/outlines/collinear_vertices.h"
#include "render/geometry/outlines/outline_reduction.h"
#include "render/geometry/outlines/outline_tracing.h"
#include "render/geometry/outlines/outline_triangulation.h"

namespace {

// The outline traced around a noisy opaque blob in an image of size x size pixels, with `vertices`
// angle steps.
Outline NoisyBlob(int32_t vertices, int32_t size = 2048) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  // One corner every few traced pixels: a wavy disc whose radius changes at every angle step.
  const float scale = static_cast<float>(size) / 2048.0f;
  std::vector<float> radius(static_cast<size_t>(vertices));
  for (float& r : radius) r = scale * 900.0f + 25.0f * noise(random);
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
  for (int32_t y = 0; y < size; ++y) {
    for (int32_t x = 0; x < size; ++x) {
      const float dx = x - size / 2.0f, dy = y - size / 2.0f;
      const float angle = std::atan2(dy, dx) + static_cast<float>(M_PI);
      const size_t step = static_cast<size_t>(angle / (2 * M_PI) * vertices) % radius.size();
      if (dx * dx + dy * dy < radius[step] * radius[step]) pixels[(static_cast<size_t>(y) * size + x) * 4 + 3] = 255;
    }
  }
  OutlineSet set;
  TraceOutlines(set, pixels.data(), size, size, 0.0f, 0, false, 0, 1.0f);
  Outline outline = set.outlines.at(0);
  outline.vertices = outline.savedVertices;
  // Both sides get the same contour: without the collinear vertices the triangulation drops.
  RemoveCollinearVertices(outline.vertices, IsPointNearSegment);
  return outline;
}

// A star of n vertices with random radii, positive area: the reduction's input.
Outline NoisyStar(int32_t n) {
  std::mt19937 random(static_cast<uint32_t>(n));
  std::uniform_real_distribution<float> radius(800.0f, 1000.0f);
  Outline o;
  for (int32_t i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    const float r = radius(random);
    OutlineVertex v{};
    v.x = static_cast<float>(1024 + r * std::cos(a));
    v.y = static_cast<float>(1024 + r * std::sin(a));
    o.vertices.push_back(v);
  }
  SetOutlineGridSize(o, 2048, 2048);
  o.savedVertices = o.vertices;
  return o;
}

struct GluMesh {
  std::vector<GLdouble> points;  // the contour, 3 per vertex
  std::deque<std::array<GLdouble, 3>> crossings;
  std::vector<const GLdouble*> corners;
};

void GLAPIENTRY GluVertex(void* vertex, void* data) {
  static_cast<GluMesh*>(data)->corners.push_back(static_cast<const GLdouble*>(vertex));
}
void GLAPIENTRY GluEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY GluCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data) {
  auto* mesh = static_cast<GluMesh*>(data);
  mesh->crossings.push_back({coords[0], coords[1], coords[2]});
  *out = mesh->crossings.back().data();
}

// GLU directly: the contour as doubles, triangles out, no welding.
size_t TessellateWithGlu(GluMesh& mesh) {
  mesh.corners.clear();
  mesh.crossings.clear();
  GLUtesselator* tess = gluNewTess();
  using Callback = void(GLAPIENTRY*)();
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(GluVertex));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(GluEdgeFlag));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(GluCombine));
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
  gluTessNormal(tess, 0, 0, 1);
  gluTessBeginPolygon(tess, &mesh);
  gluTessBeginContour(tess);
  for (size_t i = 0; i < mesh.points.size(); i += 3) gluTessVertex(tess, &mesh.points[i], &mesh.points[i]);
  gluTessEndContour(tess);
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);
  return mesh.corners.size();
}

void BM_TriangulateTracedOutline(benchmark::State& state) {
  const std::vector<Outline> outlines = {NoisyBlob(static_cast<int32_t>(state.range(0)) / 2)};
  GluMesh glu;
  for (const OutlineVertex& v : outlines[0].vertices) glu.points.insert(glu.points.end(), {v.x, v.y, 0.0});
  std::vector<Float2> vertices;
  std::vector<uint16_t> indices;
  PairedTimes times;
  for (auto _ : state) {
    times.engine += TimeNanoseconds([&] { TriangulateOutlines(outlines, vertices, indices, false); });
    times.peer += TimeNanoseconds([&] { benchmark::DoNotOptimize(TessellateWithGlu(glu)); });
  }
  if (indices.size() != glu.corners.size()) state.SkipWithError("the two tessellations differ in size");
  state.counters["vertices"] = static_cast<double>(outlines[0].vertices.size());
  times.Report(state, "glu", 1);
}
BENCHMARK(BM_TriangulateTracedOutline)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReduceOutline(benchmark::State& state) {
  Outline outline = NoisyStar(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    ReduceOutline(outline, 0.5f);
    benchmark::DoNotOptimize(outline.vertices.data());
  }
  state.counters["remaining"] = static_cast<double>(outline.vertices.size());
}
BENCHMARK(BM_ReduceOutline)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Outlines as the engine reduces them: traced around a noisy blob, so that edges stay a few pixels
// long as the count grows (the star's spikes instead get denser at every size: 4 times the vertices
// put 4 times the spikes near every bridge the reduction tests). The same blob traced in an image 4
// times as wide, with 4 times the angle steps, has about 4 times the corners.
void BM_ReduceTracedOutline(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  Outline outline = NoisyBlob(size, size);
  SetOutlineGridSize(outline, size, size);
  outline.savedVertices = outline.vertices;
  for (auto _ : state) {
    ReduceOutline(outline, 0.5f);
    benchmark::DoNotOptimize(outline.vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(outline.savedVertices.size());
  state.counters["remaining"] = static_cast<double>(outline.vertices.size());
}
BENCHMARK(BM_ReduceTracedOutline)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  return RunWithRatios(argc, argv,
                       {{"BM_ReduceOutline/8000", "BM_ReduceOutline/2000"},
                        {"BM_ReduceTracedOutline/2048", "BM_ReduceTracedOutline/512"}});
}
