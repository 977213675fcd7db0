// The primitive 2D colliders: CircleCollision2D (class 58, one engine circle), BoxCollision2D (61,
// one convex polygon of four corners) and CapsuleCollision2D (70, one engine capsule). Each keeps
// its sizes in the object's space; the body-space matrix of the base puts scale, mirroring and
// tilt into the engine shape. ValidateConvexPoints is the check every convex outline passes before
// the engine's polygon construction. Main thread only.
#pragma once

#include <cstdint>

#include "physics2d/colliders/collision_component_2d.h"

constexpr ClassId kClassIdCircleCollision2D = 58;
constexpr ClassId kClassIdBoxCollision2D = 61;
constexpr ClassId kClassIdCapsuleCollision2D = 70;

// The values of CapsuleCollision2D::direction; every value but 0 builds horizontally.
constexpr int32_t kCapsuleVertical2D = 0;
constexpr int32_t kCapsuleHorizontal2D = 1;

// Whether 3 to 8 points, once welded, wrap into a convex hull of at least three points with edges
// and an area that are not negligible.
bool ValidateConvexPoints(const Float2* points, int32_t count);

class CircleCollision2D : public CollisionComponent2D {
 public:
  CircleCollision2D(MemoryTag memoryTag, int32_t creationMode) : CollisionComponent2D(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  ENGINE_COLLIDER_2D_KIND_OPERATIONS
  const char* GetKindName() const override { return "circle"; }

  void SetRadius(float value);
  void FitToRenderer();

  static void RegisterClass();
  static TypeInfo typeInfo;

  float radius = 0.0f;
};

class BoxCollision2D : public CollisionComponent2D {
 public:
  BoxCollision2D(MemoryTag memoryTag, int32_t creationMode) : CollisionComponent2D(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  ENGINE_COLLIDER_2D_KIND_OPERATIONS
  void ApplyOutlinePaths(const OutlinePaths2D& paths) override;
  const char* GetKindName() const override { return "box"; }

  // Nothing within the shape tolerance; else each side not above the minimum takes the minimum,
  // and the box rebuilds.
  void SetSize(const Float2& value);

  static void RegisterClass();
  static TypeInfo typeInfo;

  Float2 size{0.0f, 0.0f};
};

class CapsuleCollision2D : public CollisionComponent2D {
 public:
  CapsuleCollision2D(MemoryTag memoryTag, int32_t creationMode) : CollisionComponent2D(memoryTag, creationMode) {}
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  ENGINE_COLLIDER_2D_KIND_OPERATIONS
  const char* GetKindName() const override { return "capsule"; }

  void SetSize(const Float2& value);
  void SetDirection(int32_t value);
  void FitToRenderer();

  static void RegisterClass();
  static TypeInfo typeInfo;

  Float2 size{0.0f, 0.0f};
  int32_t direction = kCapsuleVertical2D;
};
