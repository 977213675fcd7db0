// The 3D physics system's fixed numbers: class, slot, memory label and hook slots, and the built-in
// defaults of its settings, in one place so that the code and its tests agree.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "objects/core/type_registry.h"
#include "objects/creation/primitive_entities.h"

constexpr ClassId kClassIdRigidBodyComponent = 54;
constexpr ClassId kClassIdPhysics3DSystem = 55;
// The collider base (56) and the capsule (136) are named beside the ready-made shapes.
constexpr ClassId kClassIdBoxCollision = 65;
constexpr ClassId kClassIdSphereCollision = 135;
constexpr ClassId kClassIdMeshCollision = 64;
constexpr int32_t kSlotPhysics3DSystem = 9;
// Every kit allocation, the module interface object and the system's own lists.
constexpr MemoryTag kMemoryTagPhysics = 35;
constexpr size_t kPhysicsAllocationAlignment = 16;

// The frame hooks of the physics frame.
constexpr int32_t kPhysicsBeforeStepsHookSlot = 31;
constexpr int32_t kPhysicsStepHookSlot = 39;
constexpr int32_t kPhysicsAfterStepsHookSlot = 43;

// Built-in defaults of the settings (the contact offset must stay above 0).
constexpr float kDefaultGravityY = -9.81f;
constexpr float kDefaultSleepThreshold = 0.005f;
constexpr float kDefaultContactOffset = 0.01f;
constexpr float kDefaultBounceThreshold = 2.0f;
constexpr int32_t kDefaultPositionIterations = 6;
constexpr int32_t kDefaultVelocityIterations = 1;
constexpr int32_t kMinimumSolverIterations = 1;
constexpr int32_t kMaximumSolverIterations = 255;
// The friction of a new surface material, given to the kit's default material when the system
// names none; and the kit default material's own values when a scene is made.
constexpr float kDefaultSurfaceFriction = 0.6f;
constexpr float kKitMaterialFriction = 0.5f;
constexpr float kKitMaterialRestitution = 0.0f;

constexpr int32_t kPhysicsLayerCount = 32;
constexpr int32_t kHighestPhysicsLayer = 31;
constexpr int32_t kDepthBucketCount = 64;
// Temporary actor and shape lists below this many bytes live on the stack.
constexpr size_t kStackListBytes = 2000;

// Below this the angular velocity of an extrapolated body turns it by nothing.
constexpr float kExtrapolationAngularEpsilon = 1e-6f;

// The visual-debugger connection (only where a connection manager exists).
constexpr const char* kVisualDebuggerHost = "";
constexpr const char* kVisualDebuggerDefaultHost = "127.0.0.1";
constexpr const char* kVisualDebuggerFilePrefix = "file:";
constexpr int32_t kVisualDebuggerPort = 5425;
constexpr uint32_t kVisualDebuggerTimeoutMs = 10;
constexpr uint32_t kVisualDebuggerFlags = 7;

// The error level the kit reports at: everything but debug (2) and performance (128) warnings.
constexpr uint32_t kPhysicsErrorLevel = 0xFFFFFF7Du;
// Kit start-up failures.
constexpr uint32_t kReportPhysicsStartFailure = 0x8011;

// Colliders. Pair flags in filter word 0 (shifted by 8): every contact event with points, or found
// and lost with points.
constexpr uint32_t kPairFlagsAllContacts = 540;
constexpr uint32_t kPairFlagsFoundAndLost = 532;
// Detection bits of filter word 2.
constexpr uint32_t kDetectionStatic = 1;
constexpr uint32_t kDetectionDynamic = 2;
constexpr uint32_t kDetectionContinuous = 4;
constexpr uint32_t kDetectionContinuousDynamic = 12;
// The flags a shape is made with: simulation, scene query and visualization.
constexpr uint32_t kNewShapeFlags = 11;
// Transform-change flags the colliders send themselves: a centre or size changed (with position
// and rotation), an orientation field changed.
constexpr uint32_t kColliderChangedFlag = 0x80000000u;
constexpr uint32_t kColliderMovedFlags = 0x80000003u;
// Sizes below this are raised to it; a box half extent not above the threshold takes the minimum.
constexpr float kMinCollisionExtent = 1e-5f;
constexpr float kBoxHalfExtentThreshold = 1e-5f;
constexpr float kBoxHalfExtentMinimum = 1e-5f;
constexpr float kDefaultColliderRadius = 0.5f;
constexpr int32_t kCapsuleDirectionX = 0;
constexpr int32_t kCapsuleDirectionY = 1;
constexpr int32_t kCapsuleDirectionZ = 2;

// Rigid bodies.
constexpr float kMinMass = 1e-7f;
constexpr float kMaxMass = 1e9f;
constexpr float kDefaultAngularDamping = 0.05f;
constexpr float kMinInertia = 1e-7f;
constexpr float kDefaultInertiaValue = 1.0f;
constexpr float kUnitQuatTolerance = 1e-3f;
constexpr float kSmallLength = 1e-5f;
constexpr float kLargeDistance = 3.402823466e+38f;
// Axis locks.
constexpr uint32_t kFreezePositionX = 0x2;
constexpr uint32_t kFreezePositionY = 0x4;
constexpr uint32_t kFreezePositionZ = 0x8;
constexpr uint32_t kFreezeRotationX = 0x10;
constexpr uint32_t kFreezeRotationY = 0x20;
constexpr uint32_t kFreezeRotationZ = 0x40;
constexpr uint32_t kFreezeRotation = 0x70;
// Script force modes.
constexpr int32_t kForceModeForce = 0;
constexpr int32_t kForceModeImpulse = 1;
constexpr int32_t kForceModeVelocityChange = 2;
constexpr int32_t kForceModeAcceleration = 5;

// Queries: the distance that means "no limit", the largest sphere a query takes, and the arc
// below which the capsule rotation from two points is the half turn about z.
constexpr float kInfiniteDistance = __builtin_inff();
constexpr float kMaxQuerySphereRadius = 1e5f;
constexpr float kSmallArc = 1e-6f;

// Particle collision: the margin of candidate and particle boxes, the skin a resolved particle
// keeps from the surface, the shortest move swept, and the acceptance bound of hits in the mode
// that lets particles starting inside through (the kit gives those minus their depth).
constexpr float kParticleCollisionMargin = 0.01f;
constexpr float kParticleSkin = 0.001f;
constexpr float kMinParticleMove = 1e-6f;
constexpr float kInitialOverlapBound = -1e30f;

// The kit's largest finite float: an unbreakable joint threshold, a drive's default force limit, a
// cloth particle's unlimited distance.
constexpr float kLargestFloat = 3.402823466e+38f;
// Stiffness, damping, force, distance and speed settings are clamped to [0, ceiling]; signed
// settings (targets, velocities, hinge angles) to [floor, ceiling].
constexpr float kSettingCeiling = 1e15f;
constexpr float kSettingFloor = -kSettingCeiling;

// Mesh colliders: the default skin width of an inflated hull (the same stored value as the shear
// tolerance, above which an off-diagonal scale element needs baking) and its smallest value.
constexpr float kDefaultSkinWidth = 0.01f;
constexpr float kShearTolerance = kDefaultSkinWidth;
constexpr float kMinSkinWidth = 0.0001f;
