/*
 * Finds where circles and convex polygons touch and later turns the result into world-space
 * points. The Collide functions write a manifold in local coordinates, choosing a kind that says
 * which shape owns the reference point or face; ComputeWorldContacts reads that kind and applies
 * the transforms. Polygon pairs go through a search for the face of largest separation, the choice
 * of an opposing edge on the other polygon, and two clips against the reference face's ends. Radii
 * are a skin around the core outlines, so they enter the distance tests while the stored points
 * stay on the cores.
 */
#include "physics2d/engine/collide.h"

#include <limits>

namespace {

// The lowest finite value, so that even a deeply negative separation replaces it as the first
// maximum.
constexpr float kMostNegative = std::numeric_limits<float>::lowest();

ManifoldEntry2D Entry(const Float2& localPoint, FeatureKey2D key) { return {localPoint, 0.0f, 0.0f, key}; }

}  // namespace

// Leaves the output untouched for an empty manifold. The manifold holds core points only, so the
// radii are passed again; a negative separation means overlap, and each point lies midway between
// the two skins.
void ComputeWorldContacts(WorldContacts2D* output, const ContactManifold2D& manifold, const Transform2D& transformA,
                          float radiusA, const Transform2D& transformB, float radiusB) {
  if (manifold.pointCount == 0) return;
  switch (manifold.kind) {
    case kManifoldCircles2D: {
      // Stands when the centres practically coincide and give no direction.
      Float2 normal = {1.0f, 0.0f};
      const Float2 pA = transformA.Apply(manifold.localPoint);
      const Float2 pB = transformB.Apply(manifold.points[0].localPoint);
      if (LengthSquared2D(pA - pB) > kSquaredLengthTolerance2D) normal = NormalizeOrKeep2D(pB - pA);
      const Float2 cA = pA + radiusA * normal;
      const Float2 cB = pB - radiusB * normal;
      output->normal = normal;
      output->points[0] = 0.5f * (cA + cB);
      // With centres 1.5 apart and both radii 1, cA lies at 1 and cB at 0.5 along the normal: the
      // separation is -0.5 and the point is at 0.75.
      output->separations[0] = Dot2D(cB - cA, normal);
      break;
    }
    case kManifoldFaceA2D: {
      const Float2 normal = transformA.rotation.Apply(manifold.localNormal);
      const Float2 planePoint = transformA.Apply(manifold.localPoint);
      output->normal = normal;
      for (int32_t i = 0; i < manifold.pointCount; ++i) {
        const Float2 q = transformB.Apply(manifold.points[i].localPoint);
        // Projects q onto the face plane, then moves out by A's radius. For q 0.1 above the plane
        // with radii 0.2 and 0.05, cA is at height 0.2 and cB at 0.05, a separation of -0.15.
        const Float2 cA = q + (radiusA - Dot2D(q - planePoint, normal)) * normal;
        const Float2 cB = q - radiusB * normal;
        output->points[i] = 0.5f * (cA + cB);
        output->separations[i] = Dot2D(cB - cA, normal);
      }
      break;
    }
    case kManifoldFaceB2D: {
      const Float2 normal = transformB.rotation.Apply(manifold.localNormal);
      const Float2 planePoint = transformB.Apply(manifold.localPoint);
      for (int32_t i = 0; i < manifold.pointCount; ++i) {
        const Float2 q = transformA.Apply(manifold.points[i].localPoint);
        const Float2 cB = q + (radiusB - Dot2D(q - planePoint, normal)) * normal;
        const Float2 cA = q - radiusA * normal;
        output->points[i] = 0.5f * (cA + cB);
        // The normal still points out of B here, so the difference is taken from B to A to keep
        // overlap negative.
        output->separations[i] = Dot2D(cA - cB, normal);
      }
      // The face is B's; the normal must still run from A to B.
      output->normal = -normal;
      break;
    }
    default:
      break;
  }
}

// Keeps the part of the segment where dot(normal, point) <= offset and returns how many points
// were written, 0 to 2. When the first point is cut off, the surviving second point is written
// first, so the order of the ends can change.
int32_t ClipToHalfPlane(ClipPoint2D output[2], const ClipPoint2D input[2], const Float2& normal, float offset,
                        int32_t vertexIndex) {
  int32_t count = 0;
  const float d0 = Dot2D(normal, input[0].point) - offset;
  const float d1 = Dot2D(normal, input[1].point) - offset;
  if (d0 <= 0.0f) output[count++] = input[0];
  if (d1 <= 0.0f) output[count++] = input[1];
  // Strictly opposite signs only: an end exactly on the plane has already been kept, and this test
  // stops a third write. With d0 = -1 and d1 = 3 the crossing is at -1 / -4 = 0.25 of the way. Its
  // key names the clipping vertex and takes the other index from the first input point, whichever
  // end was cut.
  if (d0 * d1 < 0.0f) {
    const float interpolation = d0 / (d0 - d1);
    output[count].point = input[0].point + interpolation * (input[1].point - input[0].point);
    output[count].key = FeatureKey2D::Make(vertexIndex, input[0].key.indexB, kFeatureVertex2D, kFeatureFace2D);
    ++count;
  }
  return count;
}

// relative must map polygon1's frame into polygon2's, so that polygon2's vertices are used as
// stored. For each face the deepest vertex gives its separation, and the largest of these wins; a
// positive result means that face's plane separates the cores. Ties keep the lower index.
float LargestFaceSeparation(int32_t* faceIndex, const PolygonShape2D& polygon1, const Transform2D& relative,
                            const PolygonShape2D& polygon2) {
  int32_t bestIndex = 0;
  float bestSeparation = kMostNegative;
  for (int32_t i = 0; i < polygon1.vertexCount; ++i) {
    const Float2 n = relative.rotation.Apply(polygon1.normals[i]);
    const Float2 v = relative.Apply(polygon1.vertices[i]);
    float separation = std::numeric_limits<float>::max();
    for (int32_t j = 0; j < polygon2.vertexCount; ++j) {
      const float s = Dot2D(n, polygon2.vertices[j] - v);
      if (s < separation) separation = s;
    }
    if (separation > bestSeparation) {
      bestSeparation = separation;
      bestIndex = i;
    }
  }
  *faceIndex = bestIndex;
  return bestSeparation;
}

// Picks the edge of polygon2 whose normal is most opposed to the reference face's normal,
// comparing in polygon2's frame so that only one normal is rotated. The two ends come out in world
// space, with keys that name the reference face first and the polygon2 vertex second.
void PickIncidentEdge(ClipPoint2D output[2], const PolygonShape2D& polygon1, const Transform2D& transform1,
                      int32_t face, const PolygonShape2D& polygon2, const Transform2D& transform2) {
  const Float2 n = transform2.rotation.ApplyInverse(transform1.rotation.Apply(polygon1.normals[face]));
  int32_t incident = 0;
  float smallest = std::numeric_limits<float>::max();
  for (int32_t i = 0; i < polygon2.vertexCount; ++i) {
    const float d = Dot2D(n, polygon2.normals[i]);
    if (d < smallest) {
      smallest = d;
      incident = i;
    }
  }
  const int32_t i1 = incident;
  const int32_t i2 = i1 + 1 < polygon2.vertexCount ? i1 + 1 : 0;
  output[0].point = transform2.Apply(polygon2.vertices[i1]);
  output[0].key = FeatureKey2D::Make(face, i1, kFeatureFace2D, kFeatureVertex2D);
  output[1].point = transform2.Apply(polygon2.vertices[i2]);
  output[1].key = FeatureKey2D::Make(face, i2, kFeatureFace2D, kFeatureVertex2D);
}

void CollideCircleCircle(ContactManifold2D* manifold, const CircleShape2D& circleA, const Transform2D& transformA,
                         const CircleShape2D& circleB, const Transform2D& transformB) {
  // Set first so that every early return reports no contact; the other fields then keep their
  // former values.
  manifold->pointCount = 0;
  const Float2 pA = transformA.Apply(circleA.centre);
  const Float2 pB = transformB.Apply(circleB.centre);
  const float radius = circleA.radius + circleB.radius;
  // Compares squares to avoid a root; circles that just touch still count.
  if (LengthSquared2D(pB - pA) > radius * radius) return;
  manifold->kind = kManifoldCircles2D;
  manifold->localPoint = circleA.centre;
  manifold->localNormal = {0.0f, 0.0f};
  // The point is in B's frame while localPoint is in A's, as ComputeWorldContacts expects for this
  // kind.
  manifold->points[0] = Entry(circleB.centre, FeatureKey2D{0, 0, 0, 0});
  manifold->pointCount = 1;
}

// Works in the polygon's frame: finds the face the centre is farthest outside, then decides
// whether the face or one of its ends is nearest. A nonzero faceNormal keeps the face's normal
// even at an end, where the direction from the vertex to the centre would otherwise be used.
void CollidePolygonCircle(ContactManifold2D* manifold, const PolygonShape2D& polygonA, const Transform2D& transformA,
                          const CircleShape2D& circleB, const Transform2D& transformB, uint8_t faceNormal) {
  manifold->pointCount = 0;
  if (polygonA.vertexCount == 0) return;
  const Float2 c = transformA.ApplyInverse(transformB.Apply(circleB.centre));
  const float radius = polygonA.radius + circleB.radius;

  int32_t face = 0;
  float separation = kMostNegative;
  const int32_t count = polygonA.vertexCount;
  for (int32_t i = 0; i < count; ++i) {
    const float s = Dot2D(polygonA.normals[i], c - polygonA.vertices[i]);
    // One plane farther away than the combined radius is enough to separate the shapes.
    if (s > radius) return;
    if (s > separation) {
      separation = s;
      face = i;
    }
  }
  const Float2 v1 = polygonA.vertices[face];
  const Float2 v2 = polygonA.vertices[face + 1 < count ? face + 1 : 0];
  const ManifoldEntry2D entry = Entry(circleB.centre, FeatureKey2D{0, 0, 0, 0});

  manifold->kind = kManifoldFaceA2D;
  // A two-vertex polygon (a capsule's core segment, a chain child) has no inside: a centre on its
  // line is placed by the vertex and face regions, or a circle far along the line would touch.
  if (separation < NormaliseEpsilon && count > 2) {
    // The centre is inside the core polygon, so the face of least penetration supplies the normal.
    manifold->localNormal = polygonA.normals[face];
    manifold->localPoint = 0.5f * (v1 + v2);
    manifold->points[0] = entry;
    manifold->pointCount = 1;
    return;
  }
  // Signed positions along the edge from either end. With v1 = (0, 0), v2 = (4, 0) and c = (5, 1),
  // u1 is 20 and u2 is -4, so v2 is nearest; the squared distance 2 is then tested against the
  // squared radius.
  const float u1 = Dot2D(c - v1, v2 - v1);
  const float u2 = Dot2D(c - v2, v1 - v2);
  if (u1 <= 0.0f || u2 <= 0.0f) {
    const Float2 vertex = u1 <= 0.0f ? v1 : v2;
    if (LengthSquared2D(c - vertex) > radius * radius) return;
    manifold->localNormal = faceNormal ? polygonA.normals[face] : NormalizeOrKeep2D(c - vertex);
    manifold->localPoint = vertex;
  } else {
    const Float2 middle = 0.5f * (v1 + v2);
    if (Dot2D(c - middle, polygonA.normals[face]) > radius) return;
    manifold->localNormal = polygonA.normals[face];
    manifold->localPoint = middle;
  }
  manifold->points[0] = entry;
  manifold->pointCount = 1;
}

// Takes the polygon with the larger face separation as reference (polygon1), clips the facing edge
// of the other (polygon2) to the sides of that face, and keeps the ends within the combined
// radius. The manifold can end up with 0, 1 or 2 points.
void CollidePolygonPolygon(ContactManifold2D* manifold, const PolygonShape2D& polygonA,
                           const Transform2D& transformA, const PolygonShape2D& polygonB,
                           const Transform2D& transformB) {
  manifold->pointCount = 0;
  const float totalRadius = polygonA.radius + polygonB.radius;

  int32_t faceA = 0;
  const float separationA =
      LargestFaceSeparation(&faceA, polygonA, RelativeTransform2D(transformB, transformA), polygonB);
  if (separationA > totalRadius) return;
  int32_t faceB = 0;
  const float separationB =
      LargestFaceSeparation(&faceB, polygonB, RelativeTransform2D(transformA, transformB), polygonA);
  if (separationB > totalRadius) return;

  const PolygonShape2D* polygon1 = &polygonA;
  const PolygonShape2D* polygon2 = &polygonB;
  const Transform2D* transform1 = &transformA;
  const Transform2D* transform2 = &transformB;
  int32_t face = faceA;
  bool flipped = false;
  manifold->kind = kManifoldFaceA2D;
  // B's face must win by more than the tolerance. Near ties stay with A, so tiny motions do not
  // flip the manifold's kind and keys back and forth.
  if (separationB > separationA + kFaceChoiceTolerance2D) {
    polygon1 = &polygonB;
    polygon2 = &polygonA;
    transform1 = &transformB;
    transform2 = &transformA;
    face = faceB;
    flipped = true;
    manifold->kind = kManifoldFaceB2D;
  }
  if (polygon1->vertexCount == 0 || polygon2->vertexCount == 0) return;

  ClipPoint2D incident[2];
  PickIncidentEdge(incident, *polygon1, *transform1, face, *polygon2, *transform2);

  const int32_t iv1 = face;
  const int32_t iv2 = iv1 + 1 < polygon1->vertexCount ? iv1 + 1 : 0;
  Float2 v11 = polygon1->vertices[iv1];
  Float2 v12 = polygon1->vertices[iv2];
  // The normal is the tangent turned clockwise, which points outward for counter-clockwise
  // vertices: a bottom edge running along (1, 0) gives (0, -1). In a two-vertex polygon, face 1
  // wraps back to vertex 0 and so faces the other way.
  const Float2 localTangent = NormalizeOrKeep2D(v12 - v11);
  const Float2 localNormal = {localTangent.y, -localTangent.x};
  const Float2 planePoint = 0.5f * (v11 + v12);
  const Float2 tangent = transform1->rotation.Apply(localTangent);
  const Float2 normal = {tangent.y, -tangent.x};
  v11 = transform1->Apply(v11);
  v12 = transform1->Apply(v12);

  const float frontOffset = Dot2D(normal, v11);
  // The side planes are moved out by the combined radius: a face from 0 to 4 along the tangent
  // with radius 0.1 keeps points from -0.1 to 4.1.
  const float sideOffset1 = -Dot2D(tangent, v11) + totalRadius;
  const float sideOffset2 = Dot2D(tangent, v12) + totalRadius;

  ClipPoint2D clipped1[2];
  ClipPoint2D clipped2[2];
  // Both clips must leave two points, since the second clip and the loop below read both entries.
  if (ClipToHalfPlane(clipped1, incident, -tangent, sideOffset1, iv1) < 2) return;
  if (ClipToHalfPlane(clipped2, clipped1, tangent, sideOffset2, iv2) < 2) return;

  manifold->localNormal = localNormal;
  manifold->localPoint = planePoint;
  int32_t stored = 0;
  for (const ClipPoint2D& clip : clipped2) {
    // Measured from the core face, so a point may lie in front of it by up to the combined radius
    // and still count as touching.
    const float separation = Dot2D(normal, clip.point) - frontOffset;
    if (separation > totalRadius) continue;
    // Points are stored in polygon2's frame, the one ComputeWorldContacts applies to them for
    // either face kind. The keys were built with the reference polygon first, so they are
    // exchanged when that polygon is B.
    manifold->points[stored++] =
        Entry(transform2->ApplyInverse(clip.point), flipped ? clip.key.Exchanged() : clip.key);
  }
  manifold->pointCount = stored;
}
