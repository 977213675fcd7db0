/*
 * Implements five collision shapes, each of which can duplicate itself into a block pool, test a
 * point, cast a ray, give its bounds and fill a mass record. Geometry is kept in the shape's own
 * space and meets the world through the transform passed to each query. The shapes lean on one
 * another: a thick polygon or chain casts its ray through temporary capsules, a thin chain through
 * a temporary segment, and a capsule through one-sided faces and end discs. A ray cast writes its
 * output only on a hit, so a miss leaves the caller's record untouched. Mass records give inertia
 * about the shape's origin, not about the centre of mass.
 */
#include "physics2d/engine/shapes.h"

#include <cstring>
#include <new>

#include "physics2d/engine/block_pool.h"
#include "physics2d/engine/engine_memory.h"
#include "physics2d/engine/engine_tunables.h"

namespace {

constexpr float kPi2D = 3.14159265358979323846f;

// The block is exactly sizeof(T), and DestroyShape2D hands back the size found by
// ShapeRecordSize2D, so the two must agree for each type made here. The constructor runs in place,
// so the copying methods start from an initialised record.
template <typename T>
T* NewPooledShape(BlockPool2D* pool) {
  return new (pool->Allocate(static_cast<int32_t>(sizeof(T)))) T();
}

// The quarter turn clockwise of a direction: (dy, -dx).
Float2 RightPerpendicular(const Float2& d) { return {d.y, -d.x}; }

// A disc of the given radius at a world centre against the ray; the circle and the capsule caps.
bool CastRayDisc(RayHit2D* output, const RayInput2D& input, const Float2& centre, float discRadius) {
  // Putting start + t * d into the circle's equation gives rr * t^2 + 2 * cs * t + (|s|^2 - r^2) =
  // 0, and sigma is a quarter of its discriminant. Only the smaller root, the entry point, is
  // used, so a ray starting inside the disc misses. With radius 1 at the origin and a ray from
  // (-3, 0) to (1, 0), cs is -12, rr is 16, sigma is 16, a is 8 and the fraction is 0.5.
  const Float2 s = input.start - centre;
  const Float2 d = input.end - input.start;
  const float cs = Dot2D(s, d);
  const float rr = LengthSquared2D(d);
  const float sigma = cs * cs - rr * (LengthSquared2D(s) - discRadius * discRadius);
  // A negative sigma means the line passes the disc by. The test on rr rejects a ray of almost no
  // length before a is divided by it.
  if (sigma < 0.0f || rr < NormaliseEpsilon) return false;
  const float a = -(cs + std::sqrt(sigma));
  // Here a is still the fraction times rr, so the limit is scaled by rr too and the division waits
  // until a hit is certain.
  if (a < 0.0f || a > input.maxFraction * rr) return false;
  output->fraction = a / rr;
  output->normal = NormalizeOrKeep2D(s + output->fraction * d);
  return true;
}

void BoundsOfPoints(Bounds2D* output, const Float2& a, const Float2& b, float inflate) {
  output->lower = {(a.x < b.x ? a.x : b.x) - inflate, (a.y < b.y ? a.y : b.y) - inflate};
  output->upper = {(a.x > b.x ? a.x : b.x) + inflate, (a.y > b.y ? a.y : b.y) + inflate};
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------------

Float2 ClosestPointOnSegment(const Float2& p, const Float2& a, const Float2& b) {
  const Float2 e = b - a;
  const float lengthSquared = LengthSquared2D(e);
  // A segment this short counts as the single point a, which also keeps the division below away
  // from zero.
  if (lengthSquared < kSquaredLengthTolerance2D) return a;
  float t = Dot2D(p - a, e) / lengthSquared;
  // Clamping holds the result between the end points. For a = (0, 0), b = (4, 0) and p = (5, 2), t
  // is 20 / 16 = 1.25, becomes 1, and b is returned.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return a + t * e;
}

// Only a ray that starts on the side faced by the right perpendicular of a to b, and travels
// against it, can hit, so swapping a and b turns the face round. The normal n is left unnormalised
// because its length cancels in numerator / denominator.
bool CastRayOneSidedSegment(RayHit2D* output, const RayInput2D& input, const Float2& a, const Float2& b) {
  const Float2 n = RightPerpendicular(b - a);
  const Float2 d = input.end - input.start;
  const float denominator = -Dot2D(n, d);
  // Written as a negated comparison so that a NaN denominator is rejected as well.
  if (!(denominator > kOneSidedMinimumDenominator)) return false;
  const float numerator = Dot2D(n, input.start - a);
  if (numerator < 0.0f || numerator > input.maxFraction * denominator) return false;
  // mu is the position along a to b, scaled by the denominator. For a = (0, 0), b = (2, 0) and a
  // ray from (1, -1) to (1, 1), the denominator is 4, the numerator 2 and mu 2, so the ray is
  // halfway along both itself and the edge.
  const float mu = (input.start.x - a.x) * d.y - (input.start.y - a.y) * d.x;
  if (mu < denominator * kOneSidedCrossingLower || mu > denominator * kOneSidedCrossingUpper) return false;
  output->fraction = numerator / denominator;
  output->normal = NormalizeOrKeep2D(n);
  return true;
}

// Splits the outline into triangles fanned about the mean of the vertices and weighs each
// triangle's centroid by its signed area. In a clockwise outline both area and sum change sign, so
// the quotient is the same. A count of zero returns the origin.
Float2 PolygonCentroid(const Float2* vertices, int32_t count) {
  Float2 mean = {0.0f, 0.0f};
  for (int32_t i = 0; i < count; ++i) mean += vertices[i];
  if (count > 0) mean = (1.0f / static_cast<float>(count)) * mean;
  Float2 sum = {0.0f, 0.0f};
  float area = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const Float2& v1 = vertices[i];
    const Float2& v2 = vertices[i + 1 < count ? i + 1 : 0];
    const float triangleArea = 0.5f * Cross2D(v1 - mean, v2 - mean);
    area += triangleArea;
    sum += (triangleArea / 3.0f) * (mean + v1 + v2);
  }
  // A two-point or collinear outline has no area to weigh by.
  if (std::fabs(area) < NormaliseEpsilon) return mean;
  return (1.0f / area) * sum;
}

// A new pooled shape type needs a case here, or its block would be handed back to the pool with a
// size of 0.
int32_t ShapeRecordSize2D(int32_t type) {
  switch (type) {
    case kShapeCircle2D: return static_cast<int32_t>(sizeof(CircleShape2D));
    case kShapeSegment2D: return static_cast<int32_t>(sizeof(SegmentShape2D));
    case kShapePolygon2D: return static_cast<int32_t>(sizeof(PolygonShape2D));
    case kShapeChain2D: return static_cast<int32_t>(sizeof(ChainShape2D));
    case kShapeCapsule2D: return static_cast<int32_t>(sizeof(CapsuleShape2D));
    default: return 0;
  }
}

void DestroyShape2D(Shape2D* shape, BlockPool2D* pool) {
  if (shape == nullptr) return;
  // Read before the destructor runs, because the type lives in the object being destroyed.
  const int32_t size = ShapeRecordSize2D(shape->type);
  shape->~Shape2D();
  pool->Free(shape, size);
}

// ---- circle --------------------------------------------------------------------------------------

Shape2D* CircleShape2D::Duplicate(BlockPool2D* pool) const {
  CircleShape2D* copy = NewPooledShape<CircleShape2D>(pool);
  copy->type = type;
  copy->radius = radius;
  copy->centre = centre;
  return copy;
}

bool CircleShape2D::ContainsPoint(const Transform2D& transform, const Float2& point) const {
  const Float2 c = transform.Apply(centre);
  // A point exactly on the rim counts as inside.
  return radius * radius >= LengthSquared2D(point - c);
}

bool CircleShape2D::CastRay(RayHit2D* output, const RayInput2D& input, const Transform2D& transform,
                            int32_t) const {
  return CastRayDisc(output, input, transform.Apply(centre), radius);
}

void CircleShape2D::ComputeBounds(Bounds2D* output, const Transform2D& transform, int32_t, bool) const {
  const Float2 c = transform.Apply(centre);
  output->lower = {c.x - radius, c.y - radius};
  output->upper = {c.x + radius, c.y + radius};
}

void CircleShape2D::ComputeMassRecord(MassRecord2D* output, float density) const {
  output->area = kPi2D * radius * radius;
  output->mass = density * output->area;
  output->centre = centre;
  // The first term is a disc's inertia about its own centre; the second moves it to the shape's
  // origin by the parallel axis rule. With radius 2, density 1 and centre (3, 0), the mass is
  // about 12.57 and the inertia 12.57 * (2 + 9), about 138.2.
  output->inertia = output->mass * (0.5f * radius * radius + LengthSquared2D(centre));
}

// ---- segment -------------------------------------------------------------------------------------

SegmentShape2D::SegmentShape2D()
    : Shape2D(kShapeSegment2D, ShapeSkinRadius),
      vertex1{0.0f, 0.0f},
      vertex2{0.0f, 0.0f},
      previousVertex{0.0f, 0.0f},
      nextVertex{0.0f, 0.0f},
      hasPrevious(false),
      hasNext(false) {}

Shape2D* SegmentShape2D::Duplicate(BlockPool2D* pool) const {
  SegmentShape2D* copy = NewPooledShape<SegmentShape2D>(pool);
  *copy = *this;
  return copy;
}

// A segment encloses no area, so no point is inside it, whatever its radius.
bool SegmentShape2D::ContainsPoint(const Transform2D&, const Float2&) const { return false; }

bool SegmentShape2D::CastRay(RayHit2D* output, const RayInput2D& input, const Transform2D& transform,
                             int32_t) const {
  // The ray is brought into the segment's space, so the vertices need no transform. The fraction
  // is the same in both spaces, and only the normal has to be turned back.
  const Float2 p1 = transform.ApplyInverse(input.start);
  const Float2 p2 = transform.ApplyInverse(input.end);
  const Float2 d = p2 - p1;
  const Float2 n = NormalizeOrKeep2D(RightPerpendicular(vertex2 - vertex1));
  const float denominator = Dot2D(n, d);
  // Zero when the ray runs parallel to the segment or has no length. A ray lying along the segment
  // therefore misses it.
  if (denominator == 0.0f) return false;
  const float numerator = Dot2D(n, vertex1 - p1);
  const float t = numerator / denominator;
  if (t < 0.0f || t > input.maxFraction) return false;
  const Float2 q = p1 + t * d;
  const Float2 r = vertex2 - vertex1;
  const float rr = LengthSquared2D(r);
  if (rr == 0.0f) return false;
  // s is the position of the crossing along the segment, and both end points count as hits.
  const float s = Dot2D(q - vertex1, r) / rr;
  if (s < 0.0f || s > 1.0f) return false;
  output->fraction = t;
  const Float2 normal = transform.rotation.Apply(n);
  // Both sides can be hit, so the normal is flipped to face the ray's start. For a segment from
  // (0, 0) to (2, 0), n is (0, -1). A ray from (1, 2) to (1, -2) gives numerator 2 and denominator
  // 4, so t is 0.5 and the reported normal is (0, 1).
  output->normal = numerator > 0.0f ? -normal : normal;
  return true;
}

void SegmentShape2D::ComputeBounds(Bounds2D* output, const Transform2D& transform, int32_t,
                                   bool includeRadius) const {
  BoundsOfPoints(output, transform.Apply(vertex1), transform.Apply(vertex2), includeRadius ? radius : 0.0f);
}

// A segment has no area to weigh, so the density is ignored and only the midpoint is reported.
void SegmentShape2D::ComputeMassRecord(MassRecord2D* output, float) const {
  output->mass = 0.0f;
  output->centre = 0.5f * (vertex1 + vertex2);
  output->inertia = 0.0f;
  output->area = 0.0f;
}

// ---- polygon -------------------------------------------------------------------------------------

PolygonShape2D::PolygonShape2D()
    : Shape2D(kShapePolygon2D, ShapeSkinRadius), centroid{0.0f, 0.0f}, vertices{}, normals{}, vertexCount(0) {}

Shape2D* PolygonShape2D::Duplicate(BlockPool2D* pool) const {
  PolygonShape2D* copy = NewPooledShape<PolygonShape2D>(pool);
  copy->CopyFrom(*this);
  return copy;
}

// The arrays are part of the record, so copying them whole, unused slots included, needs no
// allocation. Capsules use this for their inner polygon too.
void PolygonShape2D::CopyFrom(const PolygonShape2D& other) {
  type = other.type;
  radius = other.radius;
  centroid = other.centroid;
  std::memcpy(vertices, other.vertices, sizeof vertices);
  std::memcpy(normals, other.normals, sizeof normals);
  vertexCount = other.vertexCount;
}

// Takes half extents and lists the corners counter-clockwise. normals[i] belongs to the edge from
// vertices[i] to the next vertex, a pairing the ray cast and point test depend on. The radius is
// left as it was.
void PolygonShape2D::MakeBox(float hx, float hy) {
  vertexCount = 4;
  vertices[0] = {-hx, -hy};
  vertices[1] = {hx, -hy};
  vertices[2] = {hx, hy};
  vertices[3] = {-hx, hy};
  normals[0] = {0.0f, -1.0f};
  normals[1] = {1.0f, 0.0f};
  normals[2] = {0.0f, 1.0f};
  normals[3] = {-1.0f, 0.0f};
  centroid = {0.0f, 0.0f};
}

void PolygonShape2D::MakeOrientedBox(float hx, float hy, const Float2& centre, float angle) {
  MakeBox(hx, hy);
  const Rotation2D rotation = Rotation2D::FromAngle(angle);
  for (int32_t i = 0; i < 4; ++i) {
    // Vertices are turned and then shifted, while normals are directions and are only turned.
    vertices[i] = centre + rotation.Apply(vertices[i]);
    normals[i] = rotation.Apply(normals[i]);
  }
  centroid = centre;
}

// A segment as a polygon of two vertices: edge 0 runs from a to b and edge 1 back again, so their
// normals are opposite.
void PolygonShape2D::MakeSegment(const Float2& a, const Float2& b) {
  vertexCount = 2;
  vertices[0] = a;
  vertices[1] = b;
  centroid = 0.5f * (a + b);
  normals[0] = NormalizeOrKeep2D(RightPerpendicular(b - a));
  normals[1] = -normals[0];
}

// Builds the convex hull of the points by gift wrapping, in counter-clockwise order. Too few
// points, before or after welding, give a box of half extents 1 instead, so the polygon is never
// left empty.
void PolygonShape2D::SetFromPoints(const Float2* points, int32_t count) {
  if (count < 3) {
    MakeBox(1.0f, 1.0f);
    return;
  }
  // Points past the first kPolygonMaxVertices2D are not looked at, which keeps the fixed arrays
  // below within bounds.
  const int32_t considered = count < kPolygonMaxVertices2D ? count : kPolygonMaxVertices2D;
  Float2 kept[kPolygonMaxVertices2D];
  int32_t keptCount = 0;
  for (int32_t i = 0; i < considered; ++i) {
    bool unique = true;
    for (int32_t j = 0; j < keptCount; ++j) {
      // Of points closer than the weld tolerance only the first is kept, since the edge between
      // them would be too short to give a dependable normal.
      if (LengthSquared2D(points[i] - kept[j]) < kWeldToleranceSquared2D) {
        unique = false;
        break;
      }
    }
    if (unique) kept[keptCount++] = points[i];
  }
  if (keptCount < 3) {
    MakeBox(1.0f, 1.0f);
    return;
  }

  // The rightmost point, the lower one on a tie, is certain to be a corner of the hull, so the
  // wrap can start and end there.
  int32_t start = 0;
  for (int32_t i = 1; i < keptCount; ++i) {
    if (kept[i].x > kept[start].x || (kept[i].x == kept[start].x && kept[i].y < kept[start].y)) start = i;
  }
  int32_t hull[kPolygonMaxVertices2D];
  int32_t hullCount = 0;
  int32_t h = start;
  // The wrap visits each kept point at most once; the bound only guards against rounding.
  while (hullCount < keptCount) {
    hull[hullCount++] = h;
    // e is the best candidate so far for the corner after h. It may begin as h itself, in which
    // case the next point replaces it.
    int32_t e = 0;
    for (int32_t j = 1; j < keptCount; ++j) {
      if (e == h) {
        e = j;
        continue;
      }
      const Float2 r = kept[e] - kept[h];
      const Float2 v = kept[j] - kept[h];
      const float c = Cross2D(r, v);
      // A negative cross product puts j to the right of the line from h to e, so j takes over and
      // in the end no point lies to the right of the edge. On a tie the farther point wins, which
      // drops points in the middle of a straight side: from (1, 0), the candidate (1, 1) gives way
      // to (1, 2).
      if (c < 0.0f || (c == 0.0f && LengthSquared2D(v) > LengthSquared2D(r))) e = j;
    }
    h = e;
    if (e == start) break;
  }

  // Distinct points on one line wrap to a hull of two vertices: (0, 0), (1, 0) and (2, 0) keep
  // only the outer two, and PolygonCentroid then returns their mean.
  vertexCount = hullCount;
  for (int32_t i = 0; i < hullCount; ++i) vertices[i] = kept[hull[i]];
  for (int32_t i = 0; i < hullCount; ++i) {
    const Float2 edge = vertices[i + 1 < hullCount ? i + 1 : 0] - vertices[i];
    normals[i] = NormalizeOrKeep2D(RightPerpendicular(edge));
  }
  centroid = PolygonCentroid(vertices, hullCount);
}

bool PolygonShape2D::ContainsPoint(const Transform2D& transform, const Float2& point) const {
  const Float2 local = transform.ApplyInverse(point);
  for (int32_t i = 0; i < vertexCount; ++i) {
    // The normals point outwards, so being in front of a single edge is enough to be outside.
    // Points on an edge count as inside, and the radius plays no part.
    if (Dot2D(normals[i], local - vertices[i]) > 0.0f) return false;
  }
  return true;
}

bool PolygonShape2D::CastRay(RayHit2D* output, const RayInput2D& input, const Transform2D& transform,
                             int32_t) const {
  if (vertexCount == 0) return false;
  if (radius > ShapeSkinRadius) {
    // Thick: the rounded outline is the union of one capsule per edge.
    CapsuleShape2D capsule;
    // Only the radius beyond the skin thickens the outline, so the result joins up with the sharp
    // polygon handled below as the radius falls to ShapeSkinRadius.
    capsule.radius = radius - ShapeSkinRadius;
    bool hit = false;
    RayHit2D best = {{0.0f, 0.0f}, input.maxFraction};
    for (int32_t i = 1; i <= vertexCount; ++i) {
      capsule.point1 = vertices[i - 1];
      // The modulo closes the outline with the edge from the last vertex back to the first.
      capsule.point2 = vertices[i % vertexCount];
      RayHit2D edgeHit;
      if (capsule.CastRay(&edgeHit, input, transform, 0) && (!hit || edgeHit.fraction < best.fraction)) {
        best = edgeHit;
        hit = true;
      }
    }
    if (hit) *output = best;
    return hit;
  }

  const Float2 p1 = transform.ApplyInverse(input.start);
  const Float2 p2 = transform.ApplyInverse(input.end);
  const Float2 d = p2 - p1;
  // The ray is clipped against one edge line after another: lower is where it has entered all the
  // edges seen so far and upper where it first leaves one. Once lower passes upper, nothing of the
  // ray is left inside.
  float lower = 0.0f;
  float upper = input.maxFraction;
  int32_t best = -1;
  for (int32_t i = 0; i < vertexCount; ++i) {
    const float numerator = Dot2D(normals[i], vertices[i] - p1);
    const float denominator = Dot2D(normals[i], d);
    if (denominator == 0.0f) {
      // The ray runs parallel to this edge: it misses if it starts in front of the edge, otherwise
      // the edge sets no limit.
      if (numerator < 0.0f) return false;
      continue;
    }
    // Both sides are multiplied by the negative denominator, which turns the comparison round and
    // saves a division. For a box of half extents 1 and a ray from (-3, 0) to (1, 0), the left
    // edge gives numerator -2 and denominator -4, so lower rises to 0.5.
    if (denominator < 0.0f && numerator < lower * denominator) {
      lower = numerator / denominator;
      best = i;
    } else if (denominator > 0.0f && numerator < upper * denominator) {
      upper = numerator / denominator;
    }
    if (lower > upper) return false;
  }
  // No edge raised lower above zero, as when the ray starts inside the polygon, and that counts as
  // a miss.
  if (best < 0) return false;
  output->fraction = lower;
  output->normal = transform.rotation.Apply(normals[best]);
  return true;
}

void PolygonShape2D::ComputeBounds(Bounds2D* output, const Transform2D& transform, int32_t,
                                   bool includeRadius) const {
  // The first vertex seeds both corners, so the bounds mean something only for a polygon with at
  // least one vertex.
  Float2 lower = transform.Apply(vertices[0]);
  Float2 upper = lower;
  for (int32_t i = 1; i < vertexCount; ++i) {
    const Float2 v = transform.Apply(vertices[i]);
    lower = Min2D(lower, v);
    upper = Max2D(upper, v);
  }
  const float inflate = includeRadius ? radius : 0.0f;
  output->lower = {lower.x - inflate, lower.y - inflate};
  output->upper = {upper.x + inflate, upper.y + inflate};
}

void PolygonShape2D::ComputeMassRecord(MassRecord2D* output, float density) const {
  Float2 s = {0.0f, 0.0f};
  for (int32_t i = 0; i < vertexCount; ++i) s += vertices[i];
  if (vertexCount > 0) s = (1.0f / static_cast<float>(vertexCount)) * s;
  float area = 0.0f;
  Float2 centre = {0.0f, 0.0f};
  float inertia = 0.0f;
  for (int32_t i = 0; i < vertexCount; ++i) {
    // The sums are taken about the mean s, so each triangle has its apex at zero and only e1 and
    // e2 enter the formulas. For a box of half extents 1, each of the four triangles has cross 2,
    // area 1 and an inertia term of 2 / 12 * 4, which adds up to area 4 and about 2.667.
    const Float2 e1 = vertices[i] - s;
    const Float2 e2 = vertices[i + 1 < vertexCount ? i + 1 : 0] - s;
    const float cross = Cross2D(e1, e2);
    const float triangleArea = 0.5f * cross;
    area += triangleArea;
    centre += (triangleArea / 3.0f) * (e1 + e2);
    inertia += (cross / 12.0f) *
               (e1.x * e1.x + e1.x * e2.x + e2.x * e2.x + e1.y * e1.y + e1.y * e2.y + e2.y * e2.y);
  }
  if (std::fabs(area) < NormaliseEpsilon) {
    // No area: nothing to weigh, the centre is the mean of the outline.
    output->mass = 0.0f;
    output->centre = s;
    output->inertia = 0.0f;
    output->area = 0.0f;
    return;
  }
  output->mass = density * area;
  centre = (1.0f / area) * centre;
  output->centre = centre + s;
  // The summed inertia is about s. Subtracting mass times |centre|^2 moves it to the centre of
  // mass, and adding mass times |output->centre|^2 moves it on to the shape's origin. The local
  // centre must therefore stay relative to s.
  output->inertia = density * inertia + output->mass * (LengthSquared2D(output->centre) - LengthSquared2D(centre));
  output->area = area;
}

// ---- chain ---------------------------------------------------------------------------------------

ChainShape2D::ChainShape2D()
    : Shape2D(kShapeChain2D, ShapeSkinRadius),
      vertices(nullptr),
      vertexCount(0),
      previousVertex{0.0f, 0.0f},
      nextVertex{0.0f, 0.0f},
      hasPrevious(false),
      hasNext(false) {}

// The chain owns its vertex array, which comes from engine memory and not from the block pool that
// holds the record.
ChainShape2D::~ChainShape2D() {
  if (vertices != nullptr) EngineFree(vertices);
  vertices = nullptr;
  vertexCount = 0;
}

Shape2D* ChainShape2D::Duplicate(BlockPool2D* pool) const {
  ChainShape2D* copy = NewPooledShape<ChainShape2D>(pool);
  copy->radius = radius;
  copy->vertexCount = vertexCount;
  if (vertexCount > 0) {
    // The copy gets an array of its own, because each chain's destructor frees the one it points
    // to. An empty chain keeps the null pointer set by the constructor.
    copy->vertices = static_cast<Float2*>(EngineAllocate(sizeof(Float2) * static_cast<size_t>(vertexCount)));
    std::memcpy(copy->vertices, vertices, sizeof(Float2) * static_cast<size_t>(vertexCount));
  }
  copy->previousVertex = previousVertex;
  copy->nextVertex = nextVertex;
  copy->hasPrevious = hasPrevious;
  copy->hasNext = hasNext;
  return copy;
}

void ChainShape2D::SetVertices(const Float2* points, int32_t count) {
  vertexCount = count;
  vertices = static_cast<Float2*>(EngineAllocate(sizeof(Float2) * static_cast<size_t>(count)));
  std::memcpy(vertices, points, sizeof(Float2) * static_cast<size_t>(count));
  // The neighbours beyond both ends are cleared, so a caller that wants them must set them after
  // this call.
  previousVertex = {0.0f, 0.0f};
  nextVertex = {0.0f, 0.0f};
  hasPrevious = false;
  hasNext = false;
}

// The index runs from 0 to vertexCount - 2, as the vertex after it is read. Inner children take
// their neighbours from the array and the outer ones from the chain's own fields. With four
// vertices, child 1 gets vertices 0 and 3 as neighbours, while child 2 gets vertex 1 and the
// chain's nextVertex.
void ChainShape2D::ChildSegment(SegmentShape2D* edge, int32_t index) const {
  edge->type = kShapeSegment2D;
  edge->radius = radius;
  edge->vertex1 = vertices[index];
  edge->vertex2 = vertices[index + 1];
  if (index > 0) {
    edge->previousVertex = vertices[index - 1];
    edge->hasPrevious = true;
  } else {
    edge->previousVertex = previousVertex;
    edge->hasPrevious = hasPrevious;
  }
  if (index < vertexCount - 2) {
    edge->nextVertex = vertices[index + 2];
    edge->hasNext = true;
  } else {
    edge->nextVertex = nextVertex;
    edge->hasNext = hasNext;
  }
}

bool ChainShape2D::ContainsPoint(const Transform2D& transform, const Float2& point) const {
  // A chain no thicker than its skin is a bare line with no inside; a thicker one is tested as the
  // union of a capsule per edge.
  if (radius <= ShapeSkinRadius) return false;
  CapsuleShape2D capsule;
  capsule.radius = radius;
  for (int32_t i = 0; i + 1 < vertexCount; ++i) {
    capsule.point1 = vertices[i];
    capsule.point2 = vertices[i + 1];
    if (capsule.ContainsPoint(transform, point)) return true;
  }
  return false;
}

bool ChainShape2D::CastRay(RayHit2D* output, const RayInput2D& input, const Transform2D& transform,
                           int32_t childIndex) const {
  const Float2& a = vertices[childIndex];
  // A childIndex of vertexCount - 1 wraps round to vertex 0; ComputeBounds pairs its vertices the
  // same way.
  const Float2& b = vertices[childIndex + 1 == vertexCount ? 0 : childIndex + 1];
  if (radius <= ShapeSkinRadius) {
    SegmentShape2D edge;
    edge.radius = ShapeSkinRadius;
    edge.vertex1 = a;
    edge.vertex2 = b;
    return edge.CastRay(output, input, transform, 0);
  }
  CapsuleShape2D capsule;
  // As with thick polygons, only the radius beyond the skin counts for the ray.
  capsule.radius = radius - ShapeSkinRadius;
  capsule.point1 = a;
  capsule.point2 = b;
  return capsule.CastRay(output, input, transform, 0);
}

void ChainShape2D::ComputeBounds(Bounds2D* output, const Transform2D& transform, int32_t childIndex, bool) const {
  const Float2 a = transform.Apply(vertices[childIndex]);
  const Float2 b = transform.Apply(vertices[childIndex + 1 == vertexCount ? 0 : childIndex + 1]);
  // The radius is added whenever it exceeds the skin, whatever the caller's flag says.
  BoundsOfPoints(output, a, b, radius <= ShapeSkinRadius ? 0.0f : radius);
}

void ChainShape2D::ComputeMassRecord(MassRecord2D* output, float) const {
  output->mass = 0.0f;
  output->centre = {0.0f, 0.0f};
  output->inertia = 0.0f;
  output->area = 0.0f;
}

// ---- capsule -------------------------------------------------------------------------------------

CapsuleShape2D::CapsuleShape2D()
    : Shape2D(kShapeCapsule2D, ShapeSkinRadius), point1{0.0f, 0.0f}, point2{0.0f, 0.0f}, innerPolygon() {}

Shape2D* CapsuleShape2D::Duplicate(BlockPool2D* pool) const {
  CapsuleShape2D* copy = NewPooledShape<CapsuleShape2D>(pool);
  copy->CopyFrom(*this);
  return copy;
}

void CapsuleShape2D::CopyFrom(const CapsuleShape2D& other) {
  type = other.type;
  radius = other.radius;
  point1 = other.point1;
  point2 = other.point2;
  innerPolygon.CopyFrom(other.innerPolygon);
}

// length is the distance between the cap centres, so the whole capsule is length + 2 *
// capsuleRadius tall. Radius 1 and length 4 put the points at y = -2 and 2, the tips at -3 and 3,
// and make the inner box 1 by 2 in half extents.
void CapsuleShape2D::SetRadiusAndLength(float capsuleRadius, float length) {
  radius = capsuleRadius;
  point1 = {0.0f, -0.5f * length};
  point2 = {0.0f, 0.5f * length};
  innerPolygon.MakeBox(capsuleRadius, 0.5f * length);
}

void CapsuleShape2D::SetEndpoints(float capsuleRadius, const Float2& p1, const Float2& p2, const Float2& sideOffset) {
  radius = capsuleRadius;
  point1 = p1;
  point2 = p2;
  // With both ends together there is no middle part to describe, so the inner polygon is left
  // empty. The queries here still work, as they use only the points and the radius.
  if (LengthSquared2D(p2 - p1) < kWeldToleranceSquared2D) {
    innerPolygon.vertexCount = 0;
    return;
  }
  // The order of the corners does not matter, since SetFromPoints wraps them into a hull.
  const Float2 corners[4] = {p1 - sideOffset, p1 + sideOffset, p2 + sideOffset, p2 - sideOffset};
  innerPolygon.SetFromPoints(corners, 4);
}

void CapsuleShape2D::SetOriented(float capsuleRadius, float length, const Float2& centre, float angle) {
  radius = capsuleRadius;
  const Rotation2D rotation = Rotation2D::FromAngle(angle);
  point1 = centre + rotation.Apply({0.0f, -0.5f * length});
  point2 = centre + rotation.Apply({0.0f, 0.5f * length});
  innerPolygon.MakeOrientedBox(capsuleRadius, 0.5f * length, centre, angle);
}

bool CapsuleShape2D::ContainsPoint(const Transform2D& transform, const Float2& point) const {
  const Float2 local = transform.ApplyInverse(point);
  const Float2 q = ClosestPointOnSegment(local, point1, point2);
  // A capsule is the set of points within radius of its core segment, so one distance test covers
  // the sides and both caps.
  return radius * radius >= LengthSquared2D(q - local);
}

bool CapsuleShape2D::CastRay(RayHit2D* output, const RayInput2D& input, const Transform2D& transform,
                             int32_t) const {
  // A ray that starts inside reports no hit, so the tests below can take the start to be outside.
  if (ContainsPoint(transform, input.start)) return false;
  const Float2 w1 = transform.Apply(point1);
  const Float2 w2 = transform.Apply(point2);
  const Float2 e = w2 - w1;
  const float u = (w1.y - input.start.y) * e.x - (w1.x - input.start.x) * e.y;
  const float ee = LengthSquared2D(e);
  // u is the start's distance from the axis line times the axis length, with a sign for the side,
  // so comparing squares avoids a root. When both ends coincide, u and ee are zero, the test fails
  // and the division by ee below is never reached.
  if (radius * radius * ee < u * u) {
    // The start lies beyond the side face that looks at it.
    const Float2 n = (radius / std::sqrt(ee)) * Float2{e.y, -e.x};
    // The end points are ordered so that the one-sided face looks towards the start. For an axis
    // from (0, -2) to (0, 2), radius 1 and start (3, 0), u is 12 and n is (1, 0), so the face runs
    // from (1, -2) to (1, 2) and looks towards positive x.
    const bool hit = u < 0.0f ? CastRayOneSidedSegment(output, input, w2 - n, w1 - n)
                              : CastRayOneSidedSegment(output, input, w1 + n, w2 + n);
    if (hit) return true;
  }
  if (LengthSquared2D(input.end - input.start) < NormaliseEpsilon) return false;
  const bool secondNearer = LengthSquared2D(w1 - input.start) > LengthSquared2D(w2 - input.start);
  const Float2& nearCap = secondNearer ? w2 : w1;
  const Float2& farCap = secondNearer ? w1 : w2;
  if (CastRayDisc(output, input, nearCap, radius)) return true;
  return CastRayDisc(output, input, farCap, radius);
}

void CapsuleShape2D::ComputeBounds(Bounds2D* output, const Transform2D& transform, int32_t, bool) const {
  // The radius is part of the capsule's outline, so it is added whatever the caller's flag says.
  BoundsOfPoints(output, transform.Apply(point1), transform.Apply(point2), radius);
}

void CapsuleShape2D::ComputeMassRecord(MassRecord2D* output, float density) const {
  const float length = Length2D(point2 - point1);
  const float discArea = kPi2D * radius * radius;
  const float rectangleArea = radius * length;
  const float discMass = density * discArea;
  const float rectangleMass = density * rectangleArea;
  output->mass = discMass + rectangleMass;
  output->centre = 0.5f * (point1 + point2);
  output->area = discArea + rectangleArea;
  // The last term moves the inertia from the centre of mass to the shape's origin, the same
  // reference the circle and polygon use.
  output->inertia = discMass * (0.5f * radius * radius + kCapsuleInertiaK1 * length * length) +
                    rectangleMass * (radius * radius + length * length) / kCapsuleInertiaK2 +
                    output->mass * LengthSquared2D(output->centre);
}
