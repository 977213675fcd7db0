// PolygonCollision2D (class 60): any number of closed outline paths in the object's space, turned
// into convex engine polygons. The paths are tessellated together under the odd winding rule (a path
// inside another cuts a hole, an overlap of two is a hole) into convex pieces of at most eight
// corners; each piece that passes ValidateConvexPoints becomes one polygon on the body the base
// chooses. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "physics2d/colliders/collision_component_2d.h"
#include "render/geometry/outlines/polygon_path_list.h"

class PolygonShape2D;
class Shape2D;

constexpr ClassId kClassIdPolygonCollision2D = 60;

class PolygonCollision2D : public CollisionComponent2D {
 public:
  PolygonCollision2D(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  ENGINE_COLLIDER_2D_KIND_OPERATIONS
  // Path 0 becomes the list's first path; the other paths stay.
  void ApplyOutlinePaths(const OutlinePaths2D& list) override;
  const char* GetKindName() const override { return "polygon"; }

  // After the paths were edited: non-finite points become (0, 0) and the shapes are rebuilt.
  void CommitPaths();
  // One regular polygon of sides corners, the first straight above offset.
  void CreatePrimitive(int32_t sides, Float2 scale, Float2 offset, bool rebuild);
  // The sprite's traced outline, else a pentagon over the renderer's bounds, else one of UnitLimit
  // at the origin. Rebuilds nothing.
  void FitToRenderer();
  PolygonPathList& GetPaths() { return paths; }

  // The path's points mapped by matrix after the offset, close neighbours welded, into out (room for
  // the path's count); 0 when a point is not finite or lies beyond MaxPointDistanceSquared.
  int32_t TransformPath(const std::vector<Float2>& path, const Matrix44& matrix, Float2* out) const;
  // The convex pieces of every usable path under the body-space matrix: a block of polygon records
  // from the temporary heap (free it with FreePieces) with one shape pointer each in shapes, or null
  // with shapes empty. Sets shapeBuildState to 2 when some pieces were dropped.
  PolygonShape2D* Decompose(const Matrix44& matrix, DynamicArray<const Shape2D*>& shapes);
  static void FreePieces(PolygonShape2D* block, size_t count);

  static void RegisterClass();
  static TypeInfo typeInfo;

  PolygonPathList paths;
};
