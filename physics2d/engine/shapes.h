// The geometry of the 2D engine: circle, segment (edge), convex polygon, chain and capsule, each in
// the local frame of a body and placed in the world by the transform every query takes. Shapes
// are set up once and then only read; no shape operation allocates but a chain's vertex array.
#pragma once

#include <cstdint>

#include "physics2d/engine/engine_math.h"

class BlockPool2D;

enum ShapeType2D : int32_t {
  kShapeCircle2D = 0,
  kShapeSegment2D = 1,
  kShapePolygon2D = 2,
  kShapeChain2D = 3,
  kShapeCapsule2D = 4,
};

constexpr int32_t kPolygonMaxVertices2D = 8;

class Shape2D {
 public:
  virtual ~Shape2D() = default;
  virtual Shape2D* Duplicate(BlockPool2D* pool) const = 0;
  virtual int32_t CountChildren() const = 0;
  virtual bool ContainsPoint(const Transform2D& transform, const Float2& point) const = 0;
  virtual bool CastRay(RayHit2D* output, const RayInput2D& input, const Transform2D& transform,
                       int32_t childIndex) const = 0;
  virtual void ComputeBounds(Bounds2D* output, const Transform2D& transform, int32_t childIndex,
                             bool includeRadius) const = 0;
  virtual void ComputeMassRecord(MassRecord2D* output, float density) const = 0;

  int32_t type;
  float radius;

 protected:
  Shape2D(int32_t typeCode, float shapeRadius) : type(typeCode), radius(shapeRadius) {}
  Shape2D(const Shape2D&) = default;
  Shape2D& operator=(const Shape2D&) = default;
};

// The operations every type overrides but CountChildren, declared once for the five types.
#define SHAPE2D_OPERATIONS                                                                     \
  Shape2D* Duplicate(BlockPool2D* pool) const override;                                        \
  bool ContainsPoint(const Transform2D& transform, const Float2& point) const override;        \
  bool CastRay(RayHit2D* output, const RayInput2D& input, const Transform2D& transform,         \
               int32_t childIndex) const override;                                             \
  void ComputeBounds(Bounds2D* output, const Transform2D& transform, int32_t childIndex,        \
                     bool includeRadius) const override;                                       \
  void ComputeMassRecord(MassRecord2D* output, float density) const override;

class CircleShape2D : public Shape2D {
 public:
  CircleShape2D() : Shape2D(kShapeCircle2D, 0.0f), centre{0.0f, 0.0f} {}
  int32_t CountChildren() const override { return 1; }
  SHAPE2D_OPERATIONS

  Float2 centre;
};

class SegmentShape2D : public Shape2D {
 public:
  SegmentShape2D();
  int32_t CountChildren() const override { return 1; }
  SHAPE2D_OPERATIONS

  Float2 vertex1;
  Float2 vertex2;
  Float2 previousVertex;
  Float2 nextVertex;
  bool hasPrevious;
  bool hasNext;
};

class PolygonShape2D : public Shape2D {
 public:
  PolygonShape2D();
  int32_t CountChildren() const override { return 1; }
  SHAPE2D_OPERATIONS

  void MakeBox(float hx, float hy);
  void MakeOrientedBox(float hx, float hy, const Float2& centre, float angle);
  // The two-vertex polygon of a segment, for the capsule collide routines.
  void MakeSegment(const Float2& a, const Float2& b);
  // The convex hull of the first (at most 8) points after welding; the unit box when fewer than
  // three points remain.
  void SetFromPoints(const Float2* points, int32_t count);
  void CopyFrom(const PolygonShape2D& other);

  Float2 centroid;
  Float2 vertices[kPolygonMaxVertices2D];
  Float2 normals[kPolygonMaxVertices2D];
  int32_t vertexCount;
};

// Area-weighted centroid; the mean of the vertices when the area is negligible.
Float2 PolygonCentroid(const Float2* vertices, int32_t count);

class ChainShape2D : public Shape2D {
 public:
  ChainShape2D();
  ~ChainShape2D() override;
  int32_t CountChildren() const override { return vertexCount - 1; }
  SHAPE2D_OPERATIONS

  // Called once on a fresh chain.
  void SetVertices(const Float2* points, int32_t count);
  void ChildSegment(SegmentShape2D* edge, int32_t index) const;

  Float2* vertices;
  int32_t vertexCount;
  Float2 previousVertex;
  Float2 nextVertex;
  bool hasPrevious;
  bool hasNext;

 private:
  ChainShape2D(const ChainShape2D&) = delete;
  ChainShape2D& operator=(const ChainShape2D&) = delete;
};

class CapsuleShape2D : public Shape2D {
 public:
  CapsuleShape2D();
  int32_t CountChildren() const override { return 1; }
  SHAPE2D_OPERATIONS

  // entry point for tests' setup of an upright capsule; game's colliders and queries shape capsules through
  // SetEndpoints.
  void SetRadiusAndLength(float capsuleRadius, float length);
  void SetEndpoints(float capsuleRadius, const Float2& p1, const Float2& p2, const Float2& sideOffset);
  // entry point for tests' setup of a rotated capsule; game's colliders and queries shape capsules through
  // SetEndpoints.
  void SetOriented(float capsuleRadius, float length, const Float2& centre, float angle);
  void CopyFrom(const CapsuleShape2D& other);

  Float2 point1;
  Float2 point2;
  PolygonShape2D innerPolygon;
};

Float2 ClosestPointOnSegment(const Float2& p, const Float2& a, const Float2& b);
// A ray against the front face of the segment a -> b (its normal is the direction turned a quarter
// turn clockwise).
bool CastRayOneSidedSegment(RayHit2D* output, const RayInput2D& input, const Float2& a, const Float2& b);

// The record size of a type code (0..4); 0 for an unknown code.
int32_t ShapeRecordSize2D(int32_t type);
// Runs the shape's destructor and returns its record to the pool with the size of its type.
void DestroyShape2D(Shape2D* shape, BlockPool2D* pool);
#undef SHAPE2D_OPERATIONS
