// Edges and chain children against circles and polygons. The neighbouring vertices decide which
// side of the edge is solid and which normals are admissible, so that bodies sliding along a chain
// do not catch on its inner vertices.
#include <limits>

#include "physics2d/engine/collide.h"

namespace {

// (q - p) normalised and turned a quarter turn clockwise.
Float2 SegmentNormal(const Float2& p, const Float2& q) {
  // The normal is on the right when walking from p to q: from (0, 0) to (2, 0) it is (0, -1). This
  // side is what the code below calls the front.
  const Float2 d = NormalizeOrKeep2D(q - p);
  return {d.y, -d.x};
}

}  // namespace

void CollideEdgeCircle(ContactManifold2D* manifold, const SegmentShape2D& edgeA, const Transform2D& transformA,
                       const CircleShape2D& circleB, const Transform2D& transformB) {
  manifold->pointCount = 0;
  // All tests run in the edge's frame, while the stored contact point stays in the circle's own
  // frame.
  const Float2 q = transformA.ApplyInverse(transformB.Apply(circleB.centre));
  const Float2 a = edgeA.vertex1;
  const Float2 b = edgeA.vertex2;
  const Float2 e = b - a;
  const float radius = edgeA.radius + circleB.radius;
  // u and v are unnormalised weights of a and b that add up to the squared edge length. With a =
  // (0, 0), b = (4, 0) and q = (1, 0.5) they are 12 and 4 out of 16, which puts the nearest point
  // at (1, 0). An edge of zero length gives v = 0 and takes the vertex branch, so the division
  // further down is not reached.
  const float u = Dot2D(e, b - q);
  const float v = Dot2D(e, q - a);
  const ManifoldEntry2D entry = {circleB.centre, 0.0f, 0.0f, FeatureKey2D{0, 0, 0, 0}};

  if (v <= 0.0f) {
    if (LengthSquared2D(q - a) > radius * radius) return;
    // The previous segment owns the points beyond its end.
    if (edgeA.hasPrevious && Dot2D(a - edgeA.previousVertex, a - q) > 0.0f) return;
    manifold->kind = kManifoldCircles2D;
    manifold->localNormal = {0.0f, 0.0f};
    manifold->localPoint = a;
    manifold->points[0] = entry;
    manifold->pointCount = 1;
    return;
  }
  if (u <= 0.0f) {
    if (LengthSquared2D(q - b) > radius * radius) return;
    // As at the other end, a centre that projects past b onto the next segment is left to that
    // segment, so the shared vertex does not add a second contact there.
    if (edgeA.hasNext && Dot2D(edgeA.nextVertex - b, q - b) > 0.0f) return;
    manifold->kind = kManifoldCircles2D;
    manifold->localNormal = {0.0f, 0.0f};
    manifold->localPoint = b;
    manifold->points[0] = entry;
    // The index sets a contact on vertex2 apart from one on vertex1.
    manifold->points[0].key.indexA = 1;
    manifold->pointCount = 1;
    return;
  }
  const float inverseLengthSquared = 1.0f / Dot2D(e, e);
  const Float2 p = inverseLengthSquared * (u * a + v * b);
  if (LengthSquared2D(q - p) > radius * radius) return;
  // The edge is two-sided for circles: the normal is turned towards whichever side holds the
  // centre.
  Float2 n = {-e.y, e.x};
  if (Dot2D(n, q - a) < 0.0f) n = -n;
  manifold->kind = kManifoldFaceA2D;
  manifold->localNormal = NormalizeOrKeep2D(n);
  manifold->localPoint = a;
  manifold->points[0] = entry;
  manifold->points[0].key.kindA = kFeatureFace2D;
  manifold->pointCount = 1;
}

// Moves the polygon into the edge's frame and fixes the state the other methods read: the side it
// is on, the collision normal and the limits on admissible normals. It must run before Collide,
// and the polygon must outlive that call because only a pointer to it is kept.
void EdgeVersusPolygon2D::Prepare(const SegmentShape2D& edgeA, const Transform2D& transformA,
                                  const PolygonShape2D& polygonB, const Transform2D& transformB) {
  polygon = &polygonB;
  relative = RelativeTransform2D(transformA, transformB);
  centroid = relative.Apply(polygonB.centroid);
  v0 = edgeA.previousVertex;
  v1 = edgeA.vertex1;
  v2 = edgeA.vertex2;
  v3 = edgeA.nextVertex;
  const bool has0 = edgeA.hasPrevious;
  const bool has3 = edgeA.hasNext;

  const Float2 e1 = NormalizeOrKeep2D(v2 - v1);
  n1 = SegmentNormal(v1, v2);
  // Which side the polygon is on is judged by its centroid, so it does not flip when a few
  // vertices poke through the edge.
  const bool o1 = Dot2D(n1, centroid - v1) >= 0.0f;
  bool o0 = false;
  bool o2 = false;
  bool convex1 = false;
  bool convex2 = false;
  n0 = n2 = {0.0f, 0.0f};
  if (has0) {
    const Float2 e0 = NormalizeOrKeep2D(v1 - v0);
    n0 = SegmentNormal(v0, v1);
    o0 = Dot2D(n0, centroid - v0) >= 0.0f;
    // A left turn makes the corner bulge towards the front. With v0 = (0, 2), v1 = (0, 0) and v2 =
    // (2, 0) the cross product is 1, so the corner is convex and the front range opens from n1 to
    // n0 = (-1, 0).
    convex1 = Cross2D(e0, e1) >= 0.0f;
  }
  if (has3) {
    const Float2 e2 = NormalizeOrKeep2D(v3 - v2);
    n2 = SegmentNormal(v2, v3);
    o2 = Dot2D(n2, centroid - v2) >= 0.0f;
    convex2 = Cross2D(e1, e2) > 0.0f;
  }

  // The side the polygon is on and the range of normals the neighbours leave open, one case per
  // neighbour and corner combination.
  const Float2 m0 = -n0;
  const Float2 m1 = -n1;
  const Float2 m2 = -n2;
  // The lower limit bounds normals leaning against the perpendicular used in
  // PolygonAxisSeparation, the upper one those leaning along it. That perpendicular turns round
  // with the normal, so on the back the lower limit belongs to vertex2 and the upper to vertex1.
  auto set = [this](bool isFront, Float2 frontLower, Float2 frontUpper, Float2 backLower, Float2 backUpper) {
    front = isFront ? 1 : 0;
    normal = isFront ? n1 : -n1;
    lowerLimit = isFront ? frontLower : backLower;
    upperLimit = isFront ? frontUpper : backUpper;
  };
  // A convex corner widens the front range to the neighbour's normal and closes the back range at
  // -n1; a concave corner does the reverse. Being in front of one line is enough across a convex
  // corner, while a concave one needs both. Where a neighbour is missing, that end stays open up
  // to the opposite of the chosen normal.
  if (has0 && has3) {
    if (convex1 && convex2) {
      set(o0 || o1 || o2, n0, n2, m1, m1);
    } else if (convex1) {
      set(o0 || (o1 && o2), n0, n1, m2, m1);
    } else if (convex2) {
      set(o2 || (o0 && o1), n1, n2, m1, m0);
    } else {
      set(o0 && o1 && o2, n1, n1, m2, m0);
    }
  } else if (has0) {
    if (convex1) {
      set(o0 || o1, n0, m1, n1, m1);
    } else {
      set(o0 && o1, n1, m1, n1, m0);
    }
  } else if (has3) {
    if (convex2) {
      set(o1 || o2, m1, n2, m1, n1);
    } else {
      set(o1 && o2, m1, n1, m2, n1);
    }
  } else {
    set(o1, m1, m1, n1, n1);
  }

  polygonCount = polygonB.vertexCount;
  for (int32_t i = 0; i < polygonCount; ++i) {
    polygonVertices[i] = relative.Apply(polygonB.vertices[i]);
    polygonNormals[i] = relative.rotation.Apply(polygonB.normals[i]);
  }
  radius = edgeA.radius + polygonB.radius;
}

// Takes the smallest distance of the polygon's vertices along the chosen normal, which is negative
// once a vertex has passed through the edge's line.
SeparationAxis2D EdgeVersusPolygon2D::EdgeAxisSeparation() const {
  SeparationAxis2D axis = {kAxisEdgeA2D, front ? 0 : 1, std::numeric_limits<float>::max()};
  for (int32_t i = 0; i < polygonCount; ++i) {
    const float s = Dot2D(normal, polygonVertices[i] - v1);
    if (s < axis.separation) axis.separation = s;
  }
  return axis;
}

SeparationAxis2D EdgeVersusPolygon2D::PolygonAxisSeparation() const {
  SeparationAxis2D axis = {kAxisNone2D, -1, std::numeric_limits<float>::lowest()};
  const Float2 perp = {-normal.y, normal.x};
  for (int32_t i = 0; i < polygonCount; ++i) {
    const Float2 n = -polygonNormals[i];
    // With the face normal negated, the smaller of the two values is how far the nearer edge end
    // lies outside this polygon face.
    const float s1 = Dot2D(n, polygonVertices[i] - v1);
    const float s2 = Dot2D(n, polygonVertices[i] - v2);
    const float s = s1 < s2 ? s1 : s2;
    // A gap wider than the radii proves there is no contact, so it is returned before the
    // neighbour limits are consulted; they only choose between normals of a real contact.
    if (s > radius) return {kAxisEdgeB2D, i, s};
    // Normals outside the range the neighbours admit are no candidates.
    if (Dot2D(n, perp) >= 0.0f) {
      if (Dot2D(n - upperLimit, normal) < kEdgeAngularTolerance2D) continue;
    } else {
      if (Dot2D(n - lowerLimit, normal) < kEdgeAngularTolerance2D) continue;
    }
    if (s > axis.separation) axis = {kAxisEdgeB2D, i, s};
  }
  return axis;
}

void EdgeVersusPolygon2D::Collide(ContactManifold2D* manifold) const {
  manifold->pointCount = 0;
  if (polygonCount == 0) return;
  const SeparationAxis2D edgeAxis = EdgeAxisSeparation();
  if (edgeAxis.separation > radius) return;
  const SeparationAxis2D polygonAxis = PolygonAxisSeparation();
  if (polygonAxis.kind == kAxisEdgeB2D && polygonAxis.separation > radius) return;

  // The polygon's face must win by a clear margin. Otherwise two nearly equal axes could swap
  // roles from step to step, and with them the manifold's kind and keys. With no admissible
  // polygon axis the edge is used.
  const bool edgePrimary =
      !(polygonAxis.kind == kAxisEdgeB2D &&
        polygonAxis.separation > kEdgeAxisRelativeTolerance2D * edgeAxis.separation + kEdgeAxisAbsoluteTolerance2D);

  ClipPoint2D incident[2];
  ClipFace2D face;
  if (edgePrimary) {
    manifold->kind = kManifoldFaceA2D;
    int32_t best = 0;
    float smallest = std::numeric_limits<float>::max();
    // The incident face is the one whose normal points most directly against the edge's normal.
    for (int32_t i = 0; i < polygonCount; ++i) {
      const float d = Dot2D(normal, polygonNormals[i]);
      if (d < smallest) {
        smallest = d;
        best = i;
      }
    }
    const int32_t i1 = best;
    const int32_t i2 = i1 + 1 < polygonCount ? i1 + 1 : 0;
    incident[0] = {polygonVertices[i1], FeatureKey2D::Make(0, i1, kFeatureFace2D, kFeatureVertex2D)};
    incident[1] = {polygonVertices[i2], FeatureKey2D::Make(0, i2, kFeatureFace2D, kFeatureVertex2D)};
    if (front) {
      face.i1 = 0;
      face.i2 = 1;
      face.v1 = v1;
      face.v2 = v2;
      face.normal = n1;
    } else {
      // On the back the ends are exchanged along with the normal, so the side planes below still
      // point outwards past v1 and v2.
      face.i1 = 1;
      face.i2 = 0;
      face.v1 = v2;
      face.v2 = v1;
      face.normal = -n1;
    }
  } else {
    manifold->kind = kManifoldFaceB2D;
    const int32_t k = polygonAxis.index;
    incident[0] = {v1, FeatureKey2D::Make(0, k, kFeatureVertex2D, kFeatureFace2D)};
    incident[1] = {v2, FeatureKey2D::Make(0, k, kFeatureVertex2D, kFeatureFace2D)};
    face.i1 = k;
    face.i2 = k + 1 < polygonCount ? k + 1 : 0;
    face.v1 = polygonVertices[face.i1];
    face.v2 = polygonVertices[face.i2];
    face.normal = polygonNormals[face.i1];
  }
  // For an edge from (0, 0) to (2, 0) seen from its front, the side normals are (-1, 0) and (1, 0)
  // with offsets 0 and 2, which keeps the incident points with x between 0 and 2.
  face.sideNormal1 = {face.normal.y, -face.normal.x};
  face.sideOffset1 = Dot2D(face.sideNormal1, face.v1);
  face.sideNormal2 = -face.sideNormal1;
  face.sideOffset2 = Dot2D(face.sideNormal2, face.v2);

  ClipPoint2D clipped1[2];
  ClipPoint2D clipped2[2];
  if (ClipToHalfPlane(clipped1, incident, face.sideNormal1, face.sideOffset1, face.i1) < 2) return;
  if (ClipToHalfPlane(clipped2, clipped1, face.sideNormal2, face.sideOffset2, face.i2) < 2) return;

  // The manifold is kept in the reference shape's own frame, so the polygon case reads the
  // untransformed normal and vertex instead of the copies made in the edge's frame.
  if (edgePrimary) {
    manifold->localNormal = face.normal;
    manifold->localPoint = face.v1;
  } else {
    manifold->localNormal = polygon->normals[face.i1];
    manifold->localPoint = polygon->vertices[face.i1];
  }
  int32_t stored = 0;
  for (const ClipPoint2D& clip : clipped2) {
    // Clipping limits points only sideways; one that is still farther than the radii in front of
    // the face is dropped here, so none, one or two may remain.
    if (Dot2D(face.normal, clip.point - face.v1) > radius) continue;
    ManifoldEntry2D& entry = manifold->points[stored++];
    entry.normalImpulse = 0.0f;
    entry.tangentImpulse = 0.0f;
    if (edgePrimary) {
      // Incident polygon points go back into the polygon's frame, whereas the edge's points
      // already are in their own.
      entry.localPoint = relative.ApplyInverse(clip.point);
      entry.key = clip.key;
    } else {
      entry.localPoint = clip.point;
      entry.key = clip.key.Exchanged();
    }
  }
  manifold->pointCount = stored;
}

void CollideEdgePolygon(ContactManifold2D* manifold, const SegmentShape2D& edgeA, const Transform2D& transformA,
                        const PolygonShape2D& polygonB, const Transform2D& transformB) {
  EdgeVersusPolygon2D collider;
  collider.Prepare(edgeA, transformA, polygonB, transformB);
  collider.Collide(manifold);
}
