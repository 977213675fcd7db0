/*
 * Finds the closest points of two convex outlines by walking a simplex of up to three
 * support-point differences (B minus A) towards the origin. ComputeDistance restores a simplex
 * from the warm start, then alternates between reducing it to the part nearest the origin and
 * adding a new support vertex, until nothing new turns up or the origin is enclosed. The weights
 * left by the last reduction blend the vertices into witness points. Radii play no part in the
 * iteration and are applied to its result at the end.
 */
#include "physics2d/engine/distance.h"

namespace {

GjkVertex2D MakeVertex(const DistanceOutline2D& outlineA, const Transform2D& transformA, int32_t indexA,
                       const DistanceOutline2D& outlineB, const Transform2D& transformB, int32_t indexB,
                       float weight) {
  GjkVertex2D vertex;
  vertex.indexA = indexA;
  vertex.indexB = indexB;
  vertex.pointA = transformA.Apply(outlineA.points[indexA]);
  vertex.pointB = transformB.Apply(outlineB.points[indexB]);
  vertex.w = vertex.pointB - vertex.pointA;
  vertex.weight = weight;
  return vertex;
}

}  // namespace

// Measures the simplex so that a cached one can be compared with its rebuilt self: the length for
// two vertices, twice the signed area for three, and 0 for a single vertex, which has no size to
// compare.
float GjkSimplex2D::Metric() const {
  switch (count) {
    case 2:
      return Length2D(vertices[1].w - vertices[0].w);
    case 3:
      return Cross2D(vertices[1].w - vertices[0].w, vertices[2].w - vertices[0].w);
    default:
      return 0.0f;
  }
}

void GjkSimplex2D::ReadWarmStart(const DistanceWarmStart2D& warmStart, const DistanceOutline2D& outlineA,
                                 const Transform2D& transformA, const DistanceOutline2D& outlineB,
                                 const Transform2D& transformB) {
  // Only vertex indices are cached, so the points are rebuilt under the current transforms. A
  // count above three cannot be a simplex and is treated as a cold start.
  count = warmStart.count <= 3 ? warmStart.count : 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t indexA = warmStart.indexA[i];
    const int32_t indexB = warmStart.indexB[i];
    if (indexA >= outlineA.count || indexB >= outlineB.count) {
      count = 0;  // a cache of other outlines
      break;
    }
    vertices[i] = MakeVertex(outlineA, transformA, indexA, outlineB, transformB, indexB, 0.0f);
  }
  // A simplex that grew or shrank a lot since it was cached is a poor start.
  if (count > 1) {
    const float cached = warmStart.metric;
    const float metric = Metric();
    // With a cached metric of 2, a rebuilt one from 1 to 4 is kept and anything outside restarts
    // from a single vertex. The epsilon test also drops a simplex that has collapsed.
    if (metric < 0.5f * cached || metric > 2.0f * cached || metric < NormaliseEpsilon) count = 0;
  }
  if (count == 0) {
    vertices[0] = MakeVertex(outlineA, transformA, 0, outlineB, transformB, 0, 1.0f);
    count = 1;
  }
}

void GjkSimplex2D::WriteWarmStart(DistanceWarmStart2D* warmStart) const {
  warmStart->metric = Metric();
  warmStart->count = static_cast<uint16_t>(count);
  for (int32_t i = 0; i < count; ++i) {
    // Indices are stored in one byte each, so outlines must keep their point indices at 255 or
    // below.
    warmStart->indexA[i] = static_cast<uint8_t>(vertices[i].indexA);
    warmStart->indexB[i] = static_cast<uint8_t>(vertices[i].indexB);
  }
}

// Reduces a segment to the part nearest the origin. For w1 = (-1, 1) and w2 = (3, 1), e is (4, 0),
// d2 is 4 and d1 is 12, so the weights are 0.75 and 0.25 and the nearest point is (0, 1). If both
// vertices coincide, d2 is 0 and the first branch returns before any division.
void GjkSimplex2D::SolveSegment() {
  const Float2 w1 = vertices[0].w;
  const Float2 w2 = vertices[1].w;
  const Float2 e = w2 - w1;
  const float d2 = -Dot2D(w1, e);
  if (d2 <= 0.0f) {
    vertices[0].weight = 1.0f;
    count = 1;
    return;
  }
  const float d1 = Dot2D(w2, e);
  if (d1 <= 0.0f) {
    vertices[0] = vertices[1];
    vertices[0].weight = 1.0f;
    count = 1;
    return;
  }
  const float inverse = 1.0f / (d1 + d2);
  vertices[0].weight = d1 * inverse;
  vertices[1].weight = d2 * inverse;
  count = 2;
}

// Sorts the origin into one of seven regions: three vertices, three edges or the interior. In
// d12_1 and its kin the last digit names the vertex that the value weights, and the digits before
// it name the edge or triangle.
void GjkSimplex2D::SolveTriangle() {
  const Float2 w1 = vertices[0].w;
  const Float2 w2 = vertices[1].w;
  const Float2 w3 = vertices[2].w;
  const Float2 e12 = w2 - w1;
  const Float2 e13 = w3 - w1;
  const Float2 e23 = w3 - w2;
  const float d12_1 = Dot2D(w2, e12);
  const float d12_2 = -Dot2D(w1, e12);
  const float d13_1 = Dot2D(w3, e13);
  const float d13_2 = -Dot2D(w1, e13);
  const float d23_1 = Dot2D(w3, e23);
  const float d23_2 = -Dot2D(w2, e23);
  // Multiplying by n makes the three area weights independent of the winding. Their sum is n
  // squared, so they are positive together only when the origin is inside.
  const float n = Cross2D(e12, e13);
  const float d123_1 = n * Cross2D(w2, w3);
  const float d123_2 = n * Cross2D(w3, w1);
  const float d123_3 = n * Cross2D(w1, w2);

  // The regions in a fixed order: the first that applies decides.
  if (d12_2 <= 0.0f && d13_2 <= 0.0f) {
    vertices[0].weight = 1.0f;
    count = 1;
    return;
  }
  // For w1 = (-1, 1), w2 = (1, 1) and w3 = (0, 3), d12_1 and d12_2 are both 2 and d123_3 is 4 * -2
  // = -8. The origin is therefore beyond edge 12, and each end gets weight 0.5.
  if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f) {
    const float inverse = 1.0f / (d12_1 + d12_2);
    vertices[0].weight = d12_1 * inverse;
    vertices[1].weight = d12_2 * inverse;
    count = 2;
    return;
  }
  if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f) {
    const float inverse = 1.0f / (d13_1 + d13_2);
    vertices[0].weight = d13_1 * inverse;
    vertices[2].weight = d13_2 * inverse;
    // The survivors must fill the front slots, because later code reads only the first count
    // entries. The weight was set before the copy and travels with the vertex.
    vertices[1] = vertices[2];
    count = 2;
    return;
  }
  if (d12_1 <= 0.0f && d23_2 <= 0.0f) {
    vertices[0] = vertices[1];
    vertices[0].weight = 1.0f;
    count = 1;
    return;
  }
  if (d13_1 <= 0.0f && d23_1 <= 0.0f) {
    vertices[0] = vertices[2];
    vertices[0].weight = 1.0f;
    count = 1;
    return;
  }
  if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f) {
    const float inverse = 1.0f / (d23_1 + d23_2);
    vertices[1].weight = d23_1 * inverse;
    vertices[2].weight = d23_2 * inverse;
    vertices[0] = vertices[2];
    count = 2;
    return;
  }
  const float inverse = 1.0f / (d123_1 + d123_2 + d123_3);
  vertices[0].weight = d123_1 * inverse;
  vertices[1].weight = d123_2 * inverse;
  vertices[2].weight = d123_3 * inverse;
  count = 3;
}

void MakeDistanceOutline(DistanceOutline2D* outline, const Shape2D& shape, int32_t childIndex) {
  switch (shape.type) {
    case kShapeCircle2D: {
      const auto& circle = static_cast<const CircleShape2D&>(shape);
      outline->points = &circle.centre;
      outline->count = 1;
      outline->radius = circle.radius;
      break;
    }
    case kShapeSegment2D: {
      const auto& segment = static_cast<const SegmentShape2D&>(shape);
      outline->buffer[0] = segment.vertex1;
      outline->buffer[1] = segment.vertex2;
      outline->points = outline->buffer;
      outline->count = 2;
      outline->radius = segment.radius;
      break;
    }
    case kShapeCapsule2D: {
      const auto& capsule = static_cast<const CapsuleShape2D&>(shape);
      outline->buffer[0] = capsule.point1;
      outline->buffer[1] = capsule.point2;
      outline->points = outline->buffer;
      outline->count = 2;
      outline->radius = capsule.radius;
      break;
    }
    case kShapePolygon2D: {
      const auto& polygon = static_cast<const PolygonShape2D&>(shape);
      outline->points = polygon.vertices;
      outline->count = polygon.vertexCount;
      outline->radius = polygon.radius;
      break;
    }
    case kShapeChain2D: {
      const auto& chain = static_cast<const ChainShape2D&>(shape);
      // The last vertex joins back to the first, so in a chain of four vertices child 3 runs from
      // vertex 3 to vertex 0.
      const int32_t next = childIndex + 1 < chain.vertexCount ? childIndex + 1 : 0;
      outline->buffer[0] = chain.vertices[childIndex];
      outline->buffer[1] = chain.vertices[next];
      outline->points = outline->buffer;
      outline->count = 2;
      outline->radius = chain.radius;
      break;
    }
    default:
      break;
  }
}


void ComputeDistance(DistanceResult2D* result, DistanceWarmStart2D* warmStart, const DistanceQuery2D& query) {
  const DistanceOutline2D& outlineA = query.outlineA;
  const DistanceOutline2D& outlineB = query.outlineB;
  const Transform2D& transformA = query.transformA;
  const Transform2D& transformB = query.transformB;
  // Without points there is nothing to support, so the body origins and distance 0 are returned
  // and the warm start is reset to cold.
  if (outlineA.count <= 0 || outlineB.count <= 0) {
    *result = {transformA.position, transformB.position, 0.0f, 0};
    warmStart->count = 0;
    return;
  }

  GjkSimplex2D simplex;
  simplex.ReadWarmStart(*warmStart, outlineA, transformA, outlineB, transformB);

  int32_t iterations = 0;
  while (iterations < kDistanceMaxIterations2D) {
    int32_t savedA[3];
    int32_t savedB[3];
    // The index pairs are saved before solving, because the reduction may drop a vertex that the
    // search then finds again. Comparing with the reduced simplex alone could cycle.
    const int32_t savedCount = simplex.count;
    for (int32_t i = 0; i < savedCount; ++i) {
      savedA[i] = simplex.vertices[i].indexA;
      savedB[i] = simplex.vertices[i].indexB;
    }
    if (simplex.count == 2) simplex.SolveSegment();
    if (simplex.count == 3) simplex.SolveTriangle();
    if (simplex.count == 3) break;  // the origin is inside: overlap

    Float2 direction;
    if (simplex.count == 1) {
      direction = -simplex.vertices[0].w;
    } else {
      const Float2 e = simplex.vertices[1].w - simplex.vertices[0].w;
      // The perpendicular of the segment on the origin's side is used rather than the vector from
      // the nearest point, which loses its direction as that point nears the origin.
      direction = Cross2D(e, -simplex.vertices[0].w) > 0.0f ? Float2{-e.y, e.x} : Float2{e.y, -e.x};
    }
    if (LengthSquared2D(direction) < kSquaredLengthTolerance2D) break;

    // A vertex is B minus A, so going farthest along the direction takes B's extreme point along
    // it and A's extreme point against it. Each search runs in its outline's own frame.
    const int32_t indexA = SupportIndex(outlineA, transformA.rotation.ApplyInverse(-direction));
    const int32_t indexB = SupportIndex(outlineB, transformB.rotation.ApplyInverse(direction));
    ++iterations;
    // A support pair met before means no progress.
    bool repeated = false;
    for (int32_t i = 0; i < savedCount; ++i) {
      if (savedA[i] == indexA && savedB[i] == indexB) {
        repeated = true;
        break;
      }
    }
    if (repeated) break;
    // Weight 0 keeps the witness points of the solved simplex if the iterations run out here.
    simplex.vertices[simplex.count] = MakeVertex(outlineA, transformA, indexA, outlineB, transformB, indexB, 0.0f);
    ++simplex.count;
  }

  Float2 pointA;
  Float2 pointB;
  const GjkVertex2D* v = simplex.vertices;
  switch (simplex.count) {
    case 1:
      pointA = v[0].pointA;
      pointB = v[0].pointB;
      break;
    case 2:
      pointA = v[0].weight * v[0].pointA + v[1].weight * v[1].pointA;
      pointB = v[0].weight * v[0].pointB + v[1].weight * v[1].pointB;
      break;
    default:
      pointA = v[0].weight * v[0].pointA + v[1].weight * v[1].pointA + v[2].weight * v[2].pointA;
      pointB = pointA;
      break;
  }
  result->pointA = pointA;
  result->pointB = pointB;
  result->distance = Length2D(pointB - pointA);
  result->iterations = iterations;
  simplex.WriteWarmStart(warmStart);

  if (query.useRadii) {
    const float radiusA = outlineA.radius;
    const float radiusB = outlineB.radius;
    // With cores 5 apart and radii 1 and 2, the distance becomes 2, and the points move 1 and 2
    // towards each other onto the surfaces. When the radii close the gap, both points become the
    // midpoint and the distance is 0, not a negative depth.
    if (result->distance > radiusA + radiusB && result->distance > NormaliseEpsilon) {
      result->distance -= radiusA + radiusB;
      const Float2 normal = NormalizeOrKeep2D(pointB - pointA);
      result->pointA += radiusA * normal;
      result->pointB -= radiusB * normal;
    } else {
      const Float2 middle = 0.5f * (pointA + pointB);
      result->pointA = middle;
      result->pointB = middle;
      result->distance = 0.0f;
    }
  }
}

DistanceResult2D ComputeShapeDistance(const Shape2D& shapeA, int32_t childA, const Transform2D& transformA,
                                      const Shape2D& shapeB, int32_t childB, const Transform2D& transformB,
                                      bool useRadii) {
  DistanceQuery2D query;
  MakeDistanceOutline(&query.outlineA, shapeA, childA);
  MakeDistanceOutline(&query.outlineB, shapeB, childB);
  query.transformA = transformA;
  query.transformB = transformB;
  query.useRadii = useRadii ? 1 : 0;
  // The zeroed record gives a cold start, and what the search writes back to it is dropped.
  DistanceWarmStart2D warmStart = {};
  DistanceResult2D result;
  ComputeDistance(&result, &warmStart, query);
  return result;
}

bool ShapesOverlap(const Shape2D& shapeA, int32_t childA, const Shape2D& shapeB, int32_t childB,
                   const Transform2D& transformA, const Transform2D& transformB) {
  return ComputeShapeDistance(shapeA, childA, transformA, shapeB, childB, transformB, true).distance <
         kOverlapThreshold2D;
}
