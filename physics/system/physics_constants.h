// The 3D physics system's fixed numbers: class, slot, memory label and hook slots, and the built-in
// defaults of its settings, in one place so that the code and its tests agree.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "objects/core/type_registry.h"

constexpr ClassId kClassIdRigidBodyComponent = 54;
constexpr ClassId kClassIdPhysics3DSystem = 55;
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
