// Closest points and distance between two convex outlines (point sets inflated by a radius) by the
// GJK iteration on their Minkowski difference. Every shape type, and each chain child, presents
// itself as such an outline; a small warm-start record lets a caller resume from the last result.
#pragma once

#include <cstdint>

#include "physics2d/engine/shapes.h"

struct DistanceOutline2D {
  DistanceOutline2D() : buffer{}, points(nullptr), count(0), radius(0.0f) {}
  // A copy of an outline that uses its own buffer uses the copy's buffer.
  DistanceOutline2D(const DistanceOutline2D& other) { *this = other; }
  DistanceOutline2D& operator=(const DistanceOutline2D& other) {
    buffer[0] = other.buffer[0];
    buffer[1] = other.buffer[1];
    points = other.points == other.buffer ? buffer : other.points;
    count = other.count;
    radius = other.radius;
    return *this;
  }

  Float2 buffer[2];  // the copied points of a chain child
  const Float2* points;
  int32_t count;
  float radius;
};

// Carried by the caller between calls; count 0 is a cold start.
struct DistanceWarmStart2D {
  float metric;
  uint16_t count;
  uint8_t indexA[3];
  uint8_t indexB[3];
};

struct DistanceQuery2D {
  DistanceOutline2D outlineA;
  DistanceOutline2D outlineB;
  Transform2D transformA;
  Transform2D transformB;
  uint8_t useRadii;
};

struct DistanceResult2D {
  Float2 pointA;
  Float2 pointB;
  float distance;
  int32_t iterations;
};

struct GjkVertex2D {
  Float2 pointA;  // world
  Float2 pointB;  // world
  Float2 w;       // pointB - pointA
  float weight;
  int32_t indexA;
  int32_t indexB;
};

struct GjkSimplex2D {
  void ReadWarmStart(const DistanceWarmStart2D& warmStart, const DistanceOutline2D& outlineA,
                     const Transform2D& transformA, const DistanceOutline2D& outlineB,
                     const Transform2D& transformB);
  void WriteWarmStart(DistanceWarmStart2D* warmStart) const;
  void SolveSegment();
  void SolveTriangle();
  float Metric() const;

  GjkVertex2D vertices[3];
  int32_t count;
};

// The outline of a shape's child by its type code; an unknown type leaves the outline unset. It
// points into the shape, which must outlive it, or into its own buffer.
void MakeDistanceOutline(DistanceOutline2D* outline, const Shape2D& shape, int32_t childIndex);

// The index of the point farthest along the direction (the first on ties); 0 below two points.
// Inline: the distance and impact searches call it at every step.
inline int32_t SupportIndex(const DistanceOutline2D& outline, const Float2& direction) {
  int32_t best = 0;
  if (outline.count < 2) return best;
  float bestValue = Dot2D(outline.points[0], direction);
  for (int32_t i = 1; i < outline.count; ++i) {
    const float value = Dot2D(outline.points[i], direction);
    if (value > bestValue) {
      best = i;
      bestValue = value;
    }
  }
  return best;
}

void ComputeDistance(DistanceResult2D* result, DistanceWarmStart2D* warmStart, const DistanceQuery2D& query);

// The distance between two shapes' children from a cold start, with or without their radii.
DistanceResult2D ComputeShapeDistance(const Shape2D& shapeA, int32_t childA, const Transform2D& transformA,
                                      const Shape2D& shapeB, int32_t childB, const Transform2D& transformB,
                                      bool useRadii);

bool ShapesOverlap(const Shape2D& shapeA, int32_t childA, const Shape2D& shapeB, int32_t childB,
                   const Transform2D& transformA, const Transform2D& transformB);
