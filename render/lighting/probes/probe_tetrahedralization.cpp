/*
 * Finds the cell around a position and the weights of its vertices by stepping from cell to
 * neighbouring cell. FindCell gets an inner cell's weights from the stored matrix and leaves hull
 * cells to HullCellWeights, which pushes the hull triangle outwards until it meets the position
 * and then calls ComputeTriangleBarycentric. Both kinds of cell show by a negative weight that the
 * position lies beyond a face, so a single rule picks the next cell. The cell index is both input
 * and output, which lets a caller start the next search from the last answer.
 */
#include "render/lighting/probes/probe_tetrahedralization.h"

#include <cmath>
#include <cstddef>

#include "foundation/math/equation_solvers.h"

namespace {

// A hull cell whose face the position lies behind: a negative fourth weight makes the walk cross
// that face (neighbour 3 of a hull cell is the inner cell behind it).
constexpr float kBehindHullWeight = -1.0f;

float Cross2(float p0, float p1, float q0, float q1) { return p0 * q1 - p1 * q0; }

}  // namespace

// Each weight is a signed projected area divided by that of the whole triangle. For a = (0,0,0), b
// = (1,0,0), c = (0,1,0) and point (0.25, 0.25, 0), d is 1 and the weights are 0.5, 0.25 and 0.25.
// A point off the plane is projected along the dropped axis. A triangle without area makes d zero
// and the weights not finite.
void ComputeTriangleBarycentric(const Float3& a, const Float3& b, const Float3& c, const Float3& point,
                                float weights[3]) {
  const Float3 n = Cross(b - a, c - a);
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  // The plane's two axes and the normal component d.
  auto pick = [](const Float3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; };
  int first, second;
  float d;
  if (ax >= ay && ax >= az) {
    first = 1, second = 2, d = n.x;
  } else if (ay >= az) {
    // The x, z pair winds the opposite way to the normal's y component, so the sign is turned;
    // otherwise u and v would come out negated.
    first = 0, second = 2, d = -n.y;
  } else {
    first = 0, second = 1, d = n.z;
  }
  const Float3 pb = point - b, bc = b - c, pc = point - c, ca = c - a;
  const float u = Cross2(pick(pb, first), pick(pb, second), pick(bc, first), pick(bc, second)) / d;
  const float v = Cross2(pick(pc, first), pick(pc, second), pick(ca, first), pick(ca, second)) / d;
  weights[0] = u;
  weights[1] = v;
  weights[2] = 1.0f - u - v;
}

void ProbeTetrahedralization::HullCellWeights(const Float3 vertices[3], const Float3 rays[3], const Float3& position,
                                              const ProbeTetrahedron& cell, float weights[4], float* hullParameter) {
  const Float3& p0 = vertices[0];
  // Only the sign matters: it tells which side of the triangle the position is on. The vertex
  // order must make this normal point out of the hull.
  const float h = Dot(position - p0, Cross(vertices[2] - p0, vertices[1] - p0));
  *hullParameter = h;
  if (h < 0.0f) {
    weights[0] = weights[1] = weights[2] = 0.0f;
    weights[3] = kBehindHullWeight;
    return;
  }
  const Matrix3x4& m = cell.matrix;
  float coefficient[3];
  for (int r = 0; r < 3; ++r) {
    coefficient[r] = m.Get(r, 0) * position.x + m.Get(r, 1) * position.y + m.Get(r, 2) * position.z + m.Get(r, 3);
  }
  float t = 0.0f;
  if (cell.probes[3] == -1) {
    double roots[3];
    // A single root is taken whatever its sign. Otherwise the smallest root not below zero wins,
    // or the largest if all are negative: -2, 0.5, 3 gives 0.5, and -3, -2, -1 gives -1.
    if (SolveCubic(coefficient[0], coefficient[1], coefficient[2], &roots[0], &roots[1], &roots[2]) == 1) {
      t = static_cast<float>(roots[0]);
    } else {
      double smallest = INFINITY, largest = -INFINITY;
      for (double root : roots) {
        if (root >= 0.0 && root < smallest) smallest = root;
        if (root > largest) largest = root;
      }
      t = static_cast<float>(std::isfinite(smallest) ? smallest : largest);
    }
  } else {
    // No root or no real root: the triangle stays where it is; of two, (sqrt(disc) - D) / 2C.
    float firstRoot = 0.0f, secondRoot = 0.0f;
    if (SolveQuadratic(coefficient[0], coefficient[1], coefficient[2], &firstRoot, &secondRoot) > 0) t = firstRoot;
  }
  *hullParameter = t;
  const Float3 moved0 = p0 + rays[0] * t;
  const Float3 moved1 = vertices[1] + rays[1] * t;
  const Float3 moved2 = vertices[2] + rays[2] * t;
  ComputeTriangleBarycentric(moved0, moved1, moved2, position, weights);
  // Zero never sends the walk back inside. A negative weight among the first three sends it
  // sideways across that face instead.
  weights[3] = 0.0f;
}

// Without cells, *cell becomes 0 and the weights are not written. An inner cell does not write
// hullParameter, so its value counts only when the final cell is a hull cell.
int32_t ProbeTetrahedralization::FindCell(const ProbeSetRecord& record, const Float3& position, int32_t* cell,
                                          float weights[4], float* hullParameter) {
  const DynamicArray<ProbeTetrahedron>& cells = record.tetrahedralization.tetrahedra;
  const DynamicArray<Float3>& rays = record.tetrahedralization.hullRays;
  const size_t n = cells.size;
  int32_t index = *cell;
  if (index < 0 || static_cast<size_t>(index) >= n) index = 0;
  *cell = index;
  if (n == 0) return 0;
  int32_t previous = -1, beforePrevious = -1;
  // A vertex naming no probe keeps the position of the step before (valid sets have none).
  Float3 corners[4] = {};
  Float3 cornerRays[3] = {};
  int32_t steps = 0;
  for (size_t step = 0; step < n; ++step) {
    const ProbeTetrahedron& current = cells.data[index];
    ++steps;
    for (int i = 0; i < 4; ++i) {
      // As unsigned, a negative index becomes very large, so the single comparison with the size
      // rejects it as well.
      const uint32_t probe = static_cast<uint32_t>(current.probes[i]);
      if (probe < record.positions.size) corners[i] = record.positions.data[probe];
      if (i < 3) cornerRays[i] = probe < rays.size ? rays.data[probe] : Float3{0.0f, 0.0f, 0.0f};
    }
    if (current.probes[3] < 0) {
      HullCellWeights(corners, cornerRays, position, current, weights, hullParameter);
    } else {
      const double d[3] = {static_cast<double>(position.x) - corners[3].x,
                           static_cast<double>(position.y) - corners[3].y,
                           static_cast<double>(position.z) - corners[3].z};
      double w[3];
      for (int r = 0; r < 3; ++r) {
        w[r] = current.matrix.Get(r, 0) * d[0] + current.matrix.Get(r, 1) * d[1] + current.matrix.Get(r, 2) * d[2];
        weights[r] = static_cast<float>(w[r]);
      }
      // Taking the remainder makes the four weights sum to 1; it is formed from the doubles,
      // before rounding to float.
      weights[3] = static_cast<float>(1.0 - w[0] - w[1] - w[2]);
    }
    const double w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
    // NaN fails every comparison and counts as negative.
    if (w0 >= 0.0 && w1 >= 0.0 && w2 >= 0.0 && w3 >= 0.0) break;
    // On a shared face, rounding can make two cells each point to the other. The walk A, B, A
    // stops here on its third step, with the weights already computed for A.
    if (index == beforePrevious) break;
    beforePrevious = previous;
    previous = index;
    int next;
    // Crosses the face opposite the smallest weight: 0.5, -0.3, 0.9, -0.1 picks face 1. The
    // comparisons are strict, so a tie goes to the later index.
    if (w0 < w1 && w0 < w2 && w0 < w3) {
      next = 0;
    } else if (w1 < w2 && w1 < w3) {
      next = 1;
    } else if (w2 < w3) {
      next = 2;
    } else {
      next = 3;
    }
    const int32_t neighbour = current.neighbours[next];
    if (neighbour < 0 || static_cast<size_t>(neighbour) >= n) break;  // damaged data: stay
    index = neighbour;
  }
  *cell = index;
  return steps;
}
