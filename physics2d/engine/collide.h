// Narrow-phase collision between two placed shapes. Each routine writes a manifold of at most two
// points in the local frame of one shape, so the solver can rebuild world points and normals at any
// later pose with ComputeWorldContacts. Feature keys let a contact match this step's points to the
// previous step's. No routine allocates.
#pragma once

#include <cstdint>

#include "physics2d/engine/shapes.h"

enum FeatureKind2D : uint8_t { kFeatureVertex2D = 0, kFeatureFace2D = 1 };

// Four bytes that compare as one 32-bit key, the index on A in the lowest byte.
struct FeatureKey2D {
  uint8_t indexA;
  uint8_t indexB;
  uint8_t kindA;
  uint8_t kindB;

  uint32_t Value() const {
    return static_cast<uint32_t>(indexA) | static_cast<uint32_t>(indexB) << 8 |
           static_cast<uint32_t>(kindA) << 16 | static_cast<uint32_t>(kindB) << 24;
  }
  static FeatureKey2D Make(int32_t indexOnA, int32_t indexOnB, uint8_t kindOnA, uint8_t kindOnB) {
    return {static_cast<uint8_t>(indexOnA), static_cast<uint8_t>(indexOnB), kindOnA, kindOnB};
  }
  // The key seen from the other shape: indices and kinds exchanged.
  FeatureKey2D Exchanged() const { return {indexB, indexA, kindB, kindA}; }
};
inline bool operator==(const FeatureKey2D& a, const FeatureKey2D& b) { return a.Value() == b.Value(); }
static_assert(sizeof(FeatureKey2D) == 4, "a feature key is one 32-bit word");

struct ManifoldEntry2D {
  Float2 localPoint;
  float normalImpulse;
  float tangentImpulse;
  FeatureKey2D key;
};

enum ManifoldKind2D : int32_t { kManifoldCircles2D = 0, kManifoldFaceA2D = 1, kManifoldFaceB2D = 2 };

// circles: localPoint is A's contact centre (A's frame), the point's localPoint B's (B's frame).
// face of A: localNormal and localPoint are A's reference face (A's frame), points in B's frame.
// face of B: the same with A and B exchanged.
struct ContactManifold2D {
  ManifoldEntry2D points[2];
  Float2 localNormal;
  Float2 localPoint;
  int32_t kind;
  int32_t pointCount;
};

struct WorldContacts2D {
  Float2 normal;  // unit, from A to B
  Float2 points[2];
  float separations[2];  // negative when penetrating
};

struct ClipPoint2D {
  Float2 point;
  FeatureKey2D key;
};

void ComputeWorldContacts(WorldContacts2D* output, const ContactManifold2D& manifold, const Transform2D& transformA,
                          float radiusA, const Transform2D& transformB, float radiusB);

// Keeps the input points on the negative side of the plane (normal·p <= offset) and adds the
// crossing point when the two lie on different sides. Returns the number of output points.
int32_t ClipToHalfPlane(ClipPoint2D output[2], const ClipPoint2D input[2], const Float2& normal, float offset,
                        int32_t vertexIndex);

// The largest separation over polygon 1's faces; relative takes polygon 1's frame into polygon 2's.
float LargestFaceSeparation(int32_t* faceIndex, const PolygonShape2D& polygon1, const Transform2D& relative,
                            const PolygonShape2D& polygon2);

// Polygon 2's edge most opposed to polygon 1's face, in world coordinates.
void PickIncidentEdge(ClipPoint2D output[2], const PolygonShape2D& polygon1, const Transform2D& transform1,
                      int32_t face, const PolygonShape2D& polygon2, const Transform2D& transform2);

void CollideCircleCircle(ContactManifold2D* manifold, const CircleShape2D& circleA, const Transform2D& transformA,
                         const CircleShape2D& circleB, const Transform2D& transformB);
// faceNormal set: the vertex regions report the face normal instead of the direction to the centre.
void CollidePolygonCircle(ContactManifold2D* manifold, const PolygonShape2D& polygonA, const Transform2D& transformA,
                          const CircleShape2D& circleB, const Transform2D& transformB, uint8_t faceNormal);
void CollidePolygonPolygon(ContactManifold2D* manifold, const PolygonShape2D& polygonA,
                           const Transform2D& transformA, const PolygonShape2D& polygonB,
                           const Transform2D& transformB);

// Edges (and chain children, which carry their neighbours): contacts only on the sides and in the
// directions the neighbouring segments leave open.
void CollideEdgeCircle(ContactManifold2D* manifold, const SegmentShape2D& edgeA, const Transform2D& transformA,
                       const CircleShape2D& circleB, const Transform2D& transformB);
void CollideEdgePolygon(ContactManifold2D* manifold, const SegmentShape2D& edgeA, const Transform2D& transformA,
                        const PolygonShape2D& polygonB, const Transform2D& transformB);

enum SeparationAxisKind2D : int32_t { kAxisNone2D = 0, kAxisEdgeA2D = 1, kAxisEdgeB2D = 2 };

struct SeparationAxis2D {
  int32_t kind;
  int32_t index;
  float separation;
};

struct ClipFace2D {
  int32_t i1;
  int32_t i2;
  Float2 v1;
  Float2 v2;
  Float2 normal;
  Float2 sideNormal1;
  float sideOffset1;
  Float2 sideNormal2;
  float sideOffset2;
};

// The work record of CollideEdgePolygon, on the stack per call.
struct EdgeVersusPolygon2D {
  // Fills the record: the polygon in the edge's frame, the side the polygon is on and the range
  // of admissible polygon normals.
  void Prepare(const SegmentShape2D& edgeA, const Transform2D& transformA, const PolygonShape2D& polygonB,
               const Transform2D& transformB);
  void Collide(ContactManifold2D* manifold) const;
  SeparationAxis2D EdgeAxisSeparation() const;
  SeparationAxis2D PolygonAxisSeparation() const;

  Float2 polygonVertices[kPolygonMaxVertices2D];
  Float2 polygonNormals[kPolygonMaxVertices2D];
  int32_t polygonCount;
  Transform2D relative;
  Float2 centroid;
  Float2 v0, v1, v2, v3;
  Float2 n0, n1, n2;
  Float2 normal;
  Float2 lowerLimit;
  Float2 upperLimit;
  float radius;
  uint8_t front;
  const PolygonShape2D* polygon;  // B in its own frame
};
