// EdgeCollision2D (class 68): an open line of connected segments through points in the object's
// space, built as one open engine chain on the body the base chooses. An edge has no inside: it
// collides along its segments only. Main thread only.
#pragma once

#include <cstdint>

#include "physics2d/colliders/collision_component_2d.h"

constexpr ClassId kClassIdEdgeCollision2D = 68;

class EdgeCollision2D : public CollisionComponent2D {
 public:
  EdgeCollision2D(MemoryTag memoryTag, int32_t creationMode);
  ~EdgeCollision2D() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  ENGINE_COLLIDER_2D_KIND_OPERATIONS
  // The first path's points (SetPoints).
  void ApplyOutlinePaths(const OutlinePaths2D& list) override;
  const char* GetKindName() const override { return "edge"; }

  // False, and nothing changed, for fewer than two points; otherwise the points (a non-finite one
  // becomes (0, 0)) and a rebuild.
  bool SetPoints(const Float2* values, int32_t count);
  // The defaults of Reset on a live edge: its shapes are rebuilt from them, so that the world does
  // not keep the old chain.
  void RestoreDefaults();
  // A horizontal segment across the renderer's bounds at their centre height.
  void FitToRenderer();
  // The points mapped by matrix after the offset, each closer than the weld distance to the one kept
  // before it left out, into out (room for the point count); the kept count.
  int32_t TransformPoints(const Matrix44& matrix, Float2* out) const;

  static void RegisterClass();
  static TypeInfo typeInfo;

  DynamicArray<Float2> points;
};
