// What the joint kinds' sources share: the relative angle a kept
// reference angle is measured as, the angle factors and the registration of a kind below its parent.
#pragma once

#include <cmath>

#include "objects/core/type_registry.h"
#include "physics2d/engine/body.h"
#include "physics2d/joints/joint_component_2d.h"
#include "physics2d/physics2d_constants.h"
#include "physics2d/setting_clamps_2d.h"

constexpr float kRadiansPerDegree2D = static_cast<float>(DegreesToRadians);
constexpr float kDegreesPerRadian2D = static_cast<float>(RadiansToDegrees);

// The other engine body's current angle minus the own one's.
inline float RelativeBodyAngle(Body2DCore* own, Body2DCore* other) {
  if (own == nullptr || other == nullptr) return 0.0f;
  return other->motion.a - own->motion.a;
}

template <class T>
void RegisterJointKind(ClassId classId, const char* name, TypeInfo* parent, TypeInfo* storage) {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(classId) != nullptr) return;
  PointPairJointComponent2D::RegisterClass();
  RegisterType(MakeTypeRegistration<T>(classId, name, parent, storage));
}

// A kind's stored-form operations and its registration below its parent.
#define DEFINE_JOINT_KIND_2D(Class, Parent, classId)                                           \
  ENGINE_DEFINE_TRANSFER_OPERATIONS(Class, #Class)                                             \
  ENGINE_INSTANTIATE_TRANSFERS(Class);                                                         \
  void Class::RegisterClass() { RegisterJointKind<Class>(classId, #Class, &Parent::typeInfo, &typeInfo); }
